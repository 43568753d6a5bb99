#pragma once

// The Appearance page of the settings dialog: light, dark or system theme, applied to the
// whole application and saved the moment a choice is made.

#include "views/theme.h"

#include <QWidget>

class QButtonGroup;
class QRadioButton;

namespace tarnwick {

class AppearancePage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppearancePage)
public:
    AppearancePage(QWidget* parent = nullptr);

    QRadioButton* radio(ThemeMode mode) const;

private:
    void choose(ThemeMode mode);

    QRadioButton* m_light;
    QRadioButton* m_dark;
    QRadioButton* m_system;
    QButtonGroup* m_group;
};

} // namespace tarnwick
