#pragma once

// The Language page of the settings dialog: every supported language by its own name,
// switched live the moment one is chosen.

#include <QWidget>

class QComboBox;

namespace tarnwick {

class LanguagePage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LanguagePage)
public:
    LanguagePage(QWidget* parent = nullptr);

    QComboBox* combo() const { return m_combo; }

private:
    QComboBox* m_combo;
};

} // namespace tarnwick
