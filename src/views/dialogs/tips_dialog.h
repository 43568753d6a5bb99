#pragma once

// A browsable list of every tip, grouped under its category. A tip the user has not yet
// acknowledged carries a "new" badge and a button that stores the acknowledgement; the tip
// itself stays in the list.

#include <QDialog>
#include <QSet>
#include <QString>

class QLabel;
class QScrollArea;

namespace tarnwick {

class DialogTitleBar;

class TipsDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TipsDialog)
public:
    static constexpr int LIST_MAX_HEIGHT = 520;

    // `dismissed`: the ids already acknowledged (every tip counts as new when it is empty).
    explicit TipsDialog(QSet<QString> dismissed, QWidget* parent = nullptr);

    // The dialog's own copy, with what was acknowledged while it is open.
    const QSet<QString>& dismissed() const { return m_dismissed; }

    QScrollArea* list_area() const { return m_scroll; }

private:
    void acknowledge(const QString& tip_id, QWidget* badge, QWidget* button);

    QSet<QString> m_dismissed;
    DialogTitleBar* m_title_bar;
    QScrollArea* m_scroll;
};

} // namespace tarnwick
