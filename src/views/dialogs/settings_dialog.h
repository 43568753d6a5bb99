#pragma once

// The settings dialog: a frameless card with a title bar, a segmented control of five
// sections and one page per section (Appearance, Data, Reminders, Updates, Language). Theme
// and language changes take effect at once, in this dialog too; the reminder policy is
// handed to the owner through reminder_settings_saved.

#include "models/records.h"

#include <QDialog>
#include <QString>
#include <array>
#include <optional>

class QButtonGroup;
class QPushButton;
class QStackedWidget;

namespace tarnwick {

class AppearancePage;
class DataPage;
class DialogTitleBar;
class LanguagePage;
class RemindersPage;
class UpdatesPage;

class SettingsDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsDialog)
public:
    static constexpr int SECTION_APPEARANCE = 0;
    static constexpr int SECTION_DATA = 1;
    static constexpr int SECTION_REMINDERS = 2;
    static constexpr int SECTION_UPDATES = 3;
    static constexpr int SECTION_LANGUAGE = 4;
    static constexpr int SECTION_COUNT = 5;

    explicit SettingsDialog(int initial_section = SECTION_APPEARANCE,
                            std::optional<QString> last_sync_at = std::nullopt,
                            std::optional<QString> last_sync_device = std::nullopt,
                            std::optional<ReminderSettings> reminder_settings = std::nullopt,
                            QWidget* parent = nullptr);

    // The owner's answer to reminder_settings_saved: true when the policy was stored.
    void set_reminders_save_result(bool ok);

    // What the owner could not read: the pages say so rather than show defaults.
    void set_reminders_unavailable();
    void set_last_sync_unavailable();

    int current_section() const;
    void show_section(int section);

    QPushButton* segment(int section) const { return m_segments.at(section); }
    AppearancePage* appearance_page() const { return m_appearance; }
    DataPage* data_page() const { return m_data; }
    RemindersPage* reminders_page() const { return m_reminders; }
    UpdatesPage* updates_page() const { return m_updates; }
    LanguagePage* language_page() const { return m_language; }

Q_SIGNALS:
    void reminder_settings_saved(bool enabled, const QString& start_time, const QString& end_time,
                                 int count, int days_of_week,
                                 const std::optional<QString>& start_date,
                                 const std::optional<QString>& end_date);

private:
    DialogTitleBar* m_title_bar;
    QButtonGroup* m_group;
    std::array<QPushButton*, SECTION_COUNT> m_segments{};
    QStackedWidget* m_stack;
    AppearancePage* m_appearance;
    DataPage* m_data;
    RemindersPage* m_reminders;
    UpdatesPage* m_updates;
    LanguagePage* m_language;
};

} // namespace tarnwick
