#pragma once

// The Reminders page's "Start at login" row: this machine's autostart entry, switched on and
// off at once (it is a local file, not part of the account's policy that Save stores).

#include <QWidget>

class QCheckBox;
class QLabel;

namespace tarnwick {

class StartAtLoginSwitch final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartAtLoginSwitch)
public:
    StartAtLoginSwitch(QWidget* parent = nullptr);

    QCheckBox* check_box() const { return m_check; }

private:
    void apply(bool enabled);

    QCheckBox* m_check;
    QLabel* m_failure; // shown while the last change could not be made
};

} // namespace tarnwick
