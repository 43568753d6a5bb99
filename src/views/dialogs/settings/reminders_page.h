#pragma once

// The Reminders page of the settings dialog: the account's reminder policy (on or off, the
// daily window, the days, the number of reminders and an optional date range) with a live
// spacing label. Nothing is stored until the save button is pressed; the owner stores the
// policy and answers with set_save_result.

#include "models/records.h"
#include "strings/strings.h"

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;

namespace tarnwick {

class AppleStepper;
class Md3FilledButton;

class RemindersPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemindersPage)
public:
    // Built from the stored policy, or from the defaults when there is none.
    RemindersPage(const std::optional<ReminderSettings>& settings, QWidget* parent = nullptr);

    // The owner's answer to a save: true when the policy was stored.
    void set_save_result(bool ok);

    // The stored policy could not be read: the page says so and offers no save, so that the
    // defaults it shows can never overwrite the policy the user has.
    void set_load_failed();
    bool load_failed() const { return m_load_failed; }

    // The text of the spacing label ("" when the window or period is empty or reversed).
    QString spacing_text() const;

Q_SIGNALS:
    void reminder_settings_saved(bool enabled, const QString& start_time, const QString& end_time,
                                 int count, int days_of_week,
                                 const std::optional<QString>& start_date,
                                 const std::optional<QString>& end_date);

private:
    void update_spacing();
    void retranslate();
    void show_outcome();
    void save();

    QCheckBox* m_enabled;
    QTimeEdit* m_start;
    QTimeEdit* m_end;
    std::array<QPushButton*, 7> m_days{};
    AppleStepper* m_count;
    QLabel* m_spacing;
    QCheckBox* m_range;
    QWidget* m_range_row;
    QDateEdit* m_range_start;
    QDateEdit* m_range_end;
    Md3FilledButton* m_save;
    QLabel* m_result;
    std::optional<StringKey> m_outcome; // the key of the last save outcome
    bool m_load_failed = false;
};

} // namespace tarnwick
