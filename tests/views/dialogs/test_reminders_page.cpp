// The Reminders page: defaults, the spacing label, what the save button hands over, and the
// policy's round trip through the test backend and back into a new page.

#include "db/repository.h"
#include "db/repository_fixture.h"
#include "services/auth.h"
#include "services/autostart.h"
#include "settings_test_support.h"
#include "support/test_registry.h"
#include "views/custom_controls.h"
#include "views/dialogs/settings/reminders_page.h"
#include "views/dialogs/settings_dialog.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeEdit>
#include <QtTest>
#include <memory>
#include <optional>

using namespace tarnwick;
using test::child;

// Registers the optional string so QVariant can hold it; emitted_at needs this to pull the two
// date arguments out of a QSignalSpy with value<std::optional<QString>>().
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// One reminder_settings_saved emission unpacked into named fields, in the same order as the
// signal's seven arguments.
struct Emitted {
    bool enabled;
    QString start;
    QString end;
    int count;
    int days;
    std::optional<QString> start_date;
    std::optional<QString> end_date;
};

// Maps argument positions 0 to 6 of the recorded emission onto the Emitted fields; index must be
// below spy.count(), since QList::at does not check it.
Emitted emitted_at(const QSignalSpy& spy, int index) {
    const QList<QVariant> args = spy.at(index);
    return {args.at(0).toBool(),
            args.at(1).toString(),
            args.at(2).toString(),
            args.at(3).toInt(),
            args.at(4).toInt(),
            args.at(5).value<std::optional<QString>>(),
            args.at(6).value<std::optional<QString>>()};
}

// A null pointer becomes nullopt, so a date left out of a data row stays absent rather than
// turning into a string.
std::optional<QString> opt(const char* text) {
    return text == nullptr ? std::nullopt : std::optional<QString>(QString::fromUtf8(text));
}

// Builds a policy for the data rows; both dates default to nullptr, which opt turns into absent
// dates.
ReminderSettings policy(bool enabled, const char* start, const char* end, int count, int days,
                        const char* start_date = nullptr, const char* end_date = nullptr) {
    ReminderSettings settings;
    settings.enabled = enabled;
    settings.start_time = QString::fromLatin1(start);
    settings.end_time = QString::fromLatin1(end);
    settings.count = count;
    settings.days_of_week = days;
    settings.start_date = opt(start_date);
    settings.end_date = opt(end_date);
    return settings;
}

} // namespace

// Registered so ReminderSettings can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(ReminderSettings)

class TestRemindersPage : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SettingsScope> m_scope;

    // Finds the weekday toggle named RemindersDay0 to RemindersDay6, Monday first; it returns null
    // when no such button exists, and callers dereference it without checking.
    static QPushButton* day(QWidget* page, int i) {
        return page->findChild<QPushButton*>(QStringLiteral("RemindersDay%1").arg(i));
    }

private Q_SLOTS:
    // A failed QVERIFY in initTestCase stops the whole class, so every test below runs only after
    // the test backend is selected and the sign-up has succeeded.
    void initTestCase() {
        test::use_test_backend();
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("reminders")),
                              QStringLiteral("correct horse battery"))
                    .has_value());
    }
    // Each test function gets a fresh SettingsScope, and cleanup destroys it before the next init
    // builds another one.
    void init() { m_scope = std::make_unique<test::SettingsScope>(); }
    void cleanup() { m_scope.reset(); }

    // With no stored policy the page shows reminders off, 09:00 to 21:00, all seven days, 6
    // reminders, and the range switched off with its row hidden; the range dates still hold today
    // and today plus seven days.
    void without_a_policy_the_page_shows_the_defaults() {
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS);
        RemindersPage* page = dialog.reminders_page();
        QVERIFY(!child<QCheckBox>(page, "RemindersEnable")->isChecked());
        QCOMPARE(child<QTimeEdit>(page, "RemindersStart")->time(), QTime(9, 0));
        QCOMPARE(child<QTimeEdit>(page, "RemindersEnd")->time(), QTime(21, 0));
        for (int i = 0; i < 7; ++i) {
            QVERIFY(day(page, i)->isChecked());
        }
        QCOMPARE(child<AppleStepper>(page, "RemindersCount")->value(), 6);
        QVERIFY(!child<QCheckBox>(page, "RemindersRange")->isChecked());
        QVERIFY(child<QWidget>(page, "RemindersRangeRow")->isHidden());
        QCOMPARE(child<QDateEdit>(page, "RemindersRangeStart")->date(), QDate::currentDate());
        QCOMPARE(child<QDateEdit>(page, "RemindersRangeEnd")->date(),
                 QDate::currentDate().addDays(7));
        // A 12-hour window split by 6 reminders gives 2 hours.
        QCOMPARE(page->spacing_text(), QStringLiteral("≈ every 2h"));
        // The result line stays empty until Save is pressed.
        QVERIFY(child<QLabel>(page, "RemindersResult")->text().isEmpty());
        // Day labels and tooltips come from the language's lists, Monday first.
        QCOMPARE(day(page, 0)->toolTip(), tr_list(REMINDERS_DAY_FULL_NAMES).at(0));
        QCOMPARE(day(page, 6)->text(), tr_list(REMINDERS_DAY_LABELS).at(6));
    }

    // The spacing is the window divided by the count: 8 h / 3 = 160 min = 2h 40m, and 12 h / 24 =
    // 30m; a reversed or zero-length window gives an empty label.
    void spacing_label_of_a_stored_policy_data() {
        QTest::addColumn<ReminderSettings>("settings");
        QTest::addColumn<QString>("label");
        QTest::newRow("six over twelve hours")
            << policy(true, "09:00", "21:00", 6, 127) << QStringLiteral("≈ every 2h");
        QTest::newRow("three in a working day")
            << policy(true, "09:00", "17:00", 3, 127) << QStringLiteral("≈ every 2h 40m");
        QTest::newRow("twenty-four")
            << policy(true, "09:00", "21:00", 24, 127) << QStringLiteral("≈ every 30m");
        QTest::newRow("end before start") << policy(true, "21:00", "09:00", 6, 127) << QString();
        QTest::newRow("empty window") << policy(true, "09:00", "09:00", 6, 127) << QString();
        // With both dates set, the span runs from the start date at the start time to the end date
        // at the end time: 03-01 09:00 to 03-08 21:00 is 7 d 12 h = 180 h, and 180 h / 6 = 30 h =
        // 1d 6h.
        QTest::newRow("a week's period")
            << policy(true, "09:00", "21:00", 6, 127, "2030-03-01", "2030-03-08")
            << QStringLiteral("≈ every 1d 6h");
        QTest::newRow("period ending before it starts")
            << policy(true, "09:00", "21:00", 6, 127, "2030-03-08", "2030-03-01") << QString();
        // With only one date present, the page falls back to the 12-hour daily window.
        QTest::newRow("only one date: daily window")
            << policy(true, "09:00", "21:00", 6, 127, "2030-03-01", nullptr)
            << QStringLiteral("≈ every 2h");
    }
    void spacing_label_of_a_stored_policy() {
        QFETCH(ReminderSettings, settings);
        QFETCH(QString, label);
        // The page is built on its own, without a dialog and without being shown; spacing_text is
        // already derived from the policy it was given.
        RemindersPage page(settings);
        QCOMPARE(page.spacing_text(), label);
    }

    // Right-to-left is set only while the page is built, then put back, so later tests start left
    // to right; the fields must still read 09:15 and the year-month-day date in that order.
    void times_and_dates_read_left_to_right_in_a_right_to_left_language() {
        QApplication::setLayoutDirection(Qt::RightToLeft);
        RemindersPage page(policy(true, "09:15", "21:00", 6, 127, "2030-03-01", "2030-03-08"));
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QCOMPARE(child<QTimeEdit>(&page, "RemindersStart")->text(), QStringLiteral("09:15"));
        QCOMPARE(child<QDateEdit>(&page, "RemindersRangeStart")->text(),
                 QStringLiteral("2030-03-01"));
    }

    // No policy means the defaults, so the count starts at 6 and the window at 12 h.
    void spacing_label_follows_the_edits() {
        RemindersPage page(std::nullopt);
        page.show();
        auto* stepper = child<AppleStepper>(&page, "RemindersCount");
        auto* plus = child<QPushButton>(stepper, "stepperPlus");
        // Eighteen clicks take the count from 6 to 24, the stepper's top; at 24 the plus button is
        // disabled and 12 h / 24 gives 30m.
        for (int i = 6; i < 24; ++i) {
            QTest::mouseClick(plus, Qt::LeftButton);
        }
        QCOMPARE(stepper->value(), 24);
        QCOMPARE(page.spacing_text(), QStringLiteral("≈ every 30m"));
        QVERIFY(!plus->isEnabled());

        child<QTimeEdit>(&page, "RemindersEnd")->setTime(QTime(8, 0));
        // An end before the start leaves the label empty but does not block saving.
        QCOMPARE(page.spacing_text(), QString()); // reversed: empty, saving still possible
        QVERIFY(child<QPushButton>(&page, "RemindersSave")->isEnabled());
        child<QTimeEdit>(&page, "RemindersEnd")->setTime(QTime(21, 0));

        auto* range = child<QCheckBox>(&page, "RemindersRange");
        // The click lands 10 px from the left edge at mid-height, so it falls inside the checkbox
        // rather than on an edge pixel.
        QTest::mouseClick(range, Qt::LeftButton, {}, QPoint(10, range->height() / 2));
        QVERIFY(range->isChecked());
        QVERIFY(child<QWidget>(&page, "RemindersRangeRow")->isVisible());
        // The default range runs from today 09:00 to today plus seven days at 21:00: 7 d 12 h =
        // 180 h, and 180 h / 24 = 7.5 h.
        QCOMPARE(page.spacing_text(), QStringLiteral("≈ every 7h 30m")); // 7 d 12 h over 24
        QTest::mouseClick(range, Qt::LeftButton, {}, QPoint(10, range->height() / 2));
        QVERIFY(child<QWidget>(&page, "RemindersRangeRow")->isHidden());
        QCOMPARE(page.spacing_text(), QStringLiteral("≈ every 30m"));
    }

    // Save goes through the dialog, so the spy listens on SettingsDialog's own
    // reminder_settings_saved.
    void save_hands_over_the_days_and_the_range() {
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS);
        RemindersPage* page = dialog.reminders_page();
        QSignalSpy saved(&dialog, &SettingsDialog::reminder_settings_saved);
        for (int i = 0; i < 7; ++i) {
            // Day button i is bit i of the mask: Monday, Wednesday and Friday are 1 + 4 + 16 = 21.
            day(page, i)->setChecked(i == 0 || i == 2 || i == 4); // Mon, Wed, Fri
        }
        // A start date is changed while the range stays off, to show that the date fields are
        // ignored unless the range is on.
        child<QDateEdit>(page, "RemindersRangeStart")->setDate(QDate(2031, 1, 1));
        QTest::mouseClick(child<QPushButton>(page, "RemindersSave"), Qt::LeftButton);
        QCOMPARE(saved.count(), 1);
        Emitted e = emitted_at(saved, 0);
        QCOMPARE(e.days, 21);
        QVERIFY(!e.start_date.has_value()); // range off: both absent whatever the fields hold
        QVERIFY(!e.end_date.has_value());

        for (int i = 0; i < 7; ++i) {
            day(page, i)->setChecked(false);
        }
        // After a click, Save stays disabled until the owner reports an outcome, so without this
        // answer the second click would emit nothing.
        dialog.set_reminders_save_result(true);
        QTest::mouseClick(child<QPushButton>(page, "RemindersSave"), Qt::LeftButton);
        // A mask with no day is still handed over as 0 rather than refused.
        QCOMPARE(emitted_at(saved, 1).days, 0);
    }

    // Save disables itself and shows the saving text until set_reminders_save_result answers;
    // false re-enables it with the error text.
    void save_outcome_is_shown_and_retranslated() {
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS);
        auto* save = child<QPushButton>(dialog.reminders_page(), "RemindersSave");
        auto* result = child<QLabel>(dialog.reminders_page(), "RemindersResult");

        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(!save->isEnabled()); // until the owner answers
        QCOMPARE(result->text(), tarnwick::tr(SETTINGS_REMINDERS_SAVING));

        dialog.set_reminders_save_result(false);
        QVERIFY(save->isEnabled());
        QCOMPARE(result->text(), tarnwick::tr(ERR_REMINDER));

        // The owner answers within the signal, as the application does.
        connect(&dialog, &SettingsDialog::reminder_settings_saved, &dialog,
                [&dialog] { dialog.set_reminders_save_result(true); });
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(save->isEnabled());
        QCOMPARE(result->text(), QStringLiteral("Reminders saved."));

        // Switching to German retranslates both the result line and the day tooltips on the open
        // page.
        locale_service::set_locale(QStringLiteral("de"));
        QCOMPARE(result->text(), tarnwick::tr(SETTINGS_REMINDERS_SAVED));
        QVERIFY(result->text() != QStringLiteral("Reminders saved."));
        QCOMPARE(child<QPushButton>(dialog.reminders_page(), "RemindersDay0")->toolTip(),
                 tr_list(REMINDERS_DAY_FULL_NAMES).at(0));
    }

    // The rows include cases that the page would show with an empty label or never offer (reversed
    // window, reversed period, no day), to check that storage keeps them unchanged; 31 is Monday
    // to Friday, 64 is Sunday alone, and 21 is Monday, Wednesday and Friday.
    void policy_round_trips_through_the_backend_data() {
        QTest::addColumn<ReminderSettings>("settings");
        QTest::newRow("weekday evenings") << policy(true, "18:00", "22:00", 3, 31);
        QTest::newRow("off, Sunday only, odd minutes") << policy(false, "07:05", "07:55", 1, 64);
        QTest::newRow("a period") << policy(true, "09:00", "21:00", 6, 127, "2030-01-01",
                                            "2030-01-08");
        QTest::newRow("reversed window is kept") << policy(true, "21:00", "09:00", 4, 21);
        QTest::newRow("no day at all") << policy(true, "08:00", "20:00", 24, 0);
        QTest::newRow("period ending before it starts is kept")
            << policy(true, "09:00", "21:00", 2, 127, "2030-02-10", "2030-02-01");
    }
    void policy_round_trips_through_the_backend() {
        QFETCH(ReminderSettings, settings);
        // What the owner does with the signal: store it, answer with the outcome.
        auto store = [](SettingsDialog* dialog) {
            // The handler stores the values and answers in the same call; an exception from the
            // upsert becomes a false outcome, which the result-label check below would catch.
            connect(dialog, &SettingsDialog::reminder_settings_saved, dialog,
                    [dialog](bool enabled, const QString& start, const QString& end, int count,
                             int days, const std::optional<QString>& start_date,
                             const std::optional<QString>& end_date) {
                        bool ok = true;
                        try {
                            repository::upsert_reminder_settings(enabled, start, end, count, days,
                                                                 start_date, end_date);
                        } catch (const std::exception&) {
                            ok = false;
                        }
                        dialog->set_reminders_save_result(ok);
                    });
        };

        // The fourth argument seeds the Reminders page with the row's policy.
        SettingsDialog first(SettingsDialog::SECTION_REMINDERS, {}, {}, settings);
        store(&first);
        QTest::mouseClick(child<QPushButton>(first.reminders_page(), "RemindersSave"),
                          Qt::LeftButton);
        QCOMPARE(child<QLabel>(first.reminders_page(), "RemindersResult")->text(),
                 tarnwick::tr(SETTINGS_REMINDERS_SAVED));

        // Each field read back must equal what was sent, including absent dates and the reversed
        // values.
        const std::optional<ReminderSettings> stored = repository::get_reminder_settings();
        QVERIFY(stored.has_value());
        QCOMPARE(stored->enabled, settings.enabled);
        QCOMPARE(stored->start_time, settings.start_time);
        QCOMPARE(stored->end_time, settings.end_time);
        QCOMPARE(stored->count, settings.count);
        QCOMPARE(stored->days_of_week, settings.days_of_week);
        QCOMPARE(stored->start_date, settings.start_date);
        QCOMPARE(stored->end_date, settings.end_date);

        // A page built from what was stored hands back exactly the same policy.
        SettingsDialog second(SettingsDialog::SECTION_REMINDERS, {}, {}, stored);
        // Nothing is connected to store this second save, so the spy only records what the page
        // hands over.
        QSignalSpy saved(&second, &SettingsDialog::reminder_settings_saved);
        QTest::mouseClick(child<QPushButton>(second.reminders_page(), "RemindersSave"),
                          Qt::LeftButton);
        QCOMPARE(saved.count(), 1);
        const Emitted e = emitted_at(saved, 0);
        QCOMPARE(e.enabled, settings.enabled);
        QCOMPARE(e.start, settings.start_time);
        QCOMPARE(e.end, settings.end_time);
        QCOMPARE(e.count, settings.count);
        QCOMPARE(e.days, settings.days_of_week);
        QCOMPARE(e.start_date, settings.start_date);
        QCOMPARE(e.end_date, settings.end_date);
    }

    // The upsert's return value shows the backend kept the 0 as given.
    void a_stored_count_outside_the_steppers_range_is_brought_into_it() {
        // The backend accepts 0; the page offers 1 to 24 and saves what it shows.
        const ReminderSettings stored = repository::upsert_reminder_settings(
            true, QStringLiteral("09:00"), QStringLiteral("21:00"), 0, 127);
        QCOMPARE(stored.count, 0);
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS, {}, {},
                              repository::get_reminder_settings());
        // The stepper clamps the stored 0 up to its minimum of 1, and Save then emits 1, not the
        // stored value.
        QCOMPARE(child<AppleStepper>(dialog.reminders_page(), "RemindersCount")->value(), 1);
        QSignalSpy saved(&dialog, &SettingsDialog::reminder_settings_saved);
        QTest::mouseClick(child<QPushButton>(dialog.reminders_page(), "RemindersSave"),
                          Qt::LeftButton);
        QCOMPARE(emitted_at(saved, 0).count, 1);
    }

    // The start-at-login row acts at once on this machine's autostart entry, apart from Save.
    void start_at_login_switch_writes_and_removes_the_entry() {
        SettingsDialog dialog(SettingsDialog::SECTION_REMINDERS);
        RemindersPage* page = dialog.reminders_page();
        auto* check = child<QCheckBox>(page, "RemindersStartAtLogin");
        auto* failed = child<QLabel>(page, "RemindersStartAtLoginFailed");
        // The spy is on the page, to show that toggling the switch never emits the save signal.
        QSignalSpy saved(page, &RemindersPage::reminder_settings_saved);
        QVERIFY(!check->isChecked());
        check->click();
        QVERIFY(autostart::is_enabled());
        check->click();
        QVERIFY(!autostart::is_enabled());
        QCOMPARE(saved.count(), 0);
        QVERIFY(!failed->isVisibleTo(page));

        // A file where the autostart directory should be: the row says so and stays off.
        const QString dir = QFileInfo(autostart::entry_path()).absolutePath();
        // rmdir fails on a directory that is missing or not empty; if a directory remains, opening
        // a file at that path fails and the QVERIFY below stops the test.
        QDir().rmdir(dir);
        QFile blocker(dir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Writing the entry fails because a file sits at the directory's path, so the checkbox
        // falls back to unchecked and the failure label appears.
        check->click();
        QVERIFY(!check->isChecked());
        QVERIFY(failed->isVisibleTo(page));
        QVERIFY(!autostart::is_enabled());
    }
};

TARNWICK_TEST(TestRemindersPage)
#include "test_reminders_page.moc"
