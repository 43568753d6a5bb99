#pragma once

// A strip under the app bar, shown once: starting at login has just been switched on for the
// user, who can change it in the settings' Reminders page or dismiss the strip.

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace tarnwick {

class StartAtLoginNotice final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartAtLoginNotice)
public:
    static constexpr int HEIGHT = 40;

    explicit StartAtLoginNotice(QWidget* parent = nullptr);

Q_SIGNALS:
    // The user wants the Reminders settings, where the switch is.
    void settings_requested();

private:
    QLabel* m_message;
    QPushButton* m_settings;
    QPushButton* m_dismiss;
};

} // namespace tarnwick
