// The settings dialog's frame, sections, and its Appearance and Language pages: live theme
// and language switching inside the open dialog, and the choices kept in the preferences file.

#include "config/preferences.h"
#include "services/locale_service.h"
#include "settings_test_support.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/dialogs/settings/appearance_page.h"
#include "views/dialogs/settings/language_page.h"
#include "views/dialogs/settings_dialog.h"
#include "views/retranslate.h"
#include "views/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QtTest>
#include <memory>
#include <nlohmann/json.hpp>

using namespace tarnwick;
using test::child;

namespace {

// Follows the application's layout direction as start-up wires it.
void follow_layout_direction() {
    // On each locale change the application's layout direction becomes right-to-left for
    // right-to-left codes; qApp is the context object, so the connection lasts for the whole run,
    // and the Arabic test depends on it.
    QObject::connect(locale_changed(), &LocaleNotifier::changed, qApp, [](const QString& code) {
        QApplication::setLayoutDirection(is_rtl_locale(code) ? Qt::RightToLeft : Qt::LeftToRight);
    });
}

// An unreadable or missing file gives an empty object; parse with exceptions off returns a
// discarded value on malformed JSON instead of throwing.
nlohmann::json preferences_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

// Reads one string in another language, then puts the previous locale back so the caller's
// language is left unchanged.
QString text_in(const QString& code, StringKey key) {
    const QString before = current_locale();
    locale_service::set_locale(code);
    const QString text = tarnwick::tr(key);
    locale_service::set_locale(before);
    return text;
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SettingsScope> m_scope;

private Q_SLOTS:
    void initTestCase() { follow_layout_direction(); }
    void init() { m_scope = std::make_unique<test::SettingsScope>(); }
    void cleanup() { m_scope.reset(); }

    void opens_at_its_initial_section_data() {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("page");
        QTest::newRow("appearance")
            << int(SettingsDialog::SECTION_APPEARANCE) << QStringLiteral("AppearancePage");
        QTest::newRow("data") << int(SettingsDialog::SECTION_DATA) << QStringLiteral("DataPage");
        QTest::newRow("reminders")
            << int(SettingsDialog::SECTION_REMINDERS) << QStringLiteral("RemindersPage");
        QTest::newRow("updates (update button)")
            << int(SettingsDialog::SECTION_UPDATES) << QStringLiteral("UpdatesPage");
        QTest::newRow("language") << int(SettingsDialog::SECTION_LANGUAGE)
                                  << QStringLiteral("LanguagePage");
    }
    // The stack must show the named page, only the matching segment must be checked, and the width
    // and English title must be fixed.
    void opens_at_its_initial_section() {
        QFETCH(int, section);
        QFETCH(QString, page);
        SettingsDialog dialog(section);
        auto* stack = child<QStackedWidget>(&dialog, "SettingsPages");
        QCOMPARE(stack->currentWidget()->objectName(), page);
        for (int i = 0; i < SettingsDialog::SECTION_COUNT; ++i) {
            QCOMPARE(dialog.segment(i)->isChecked(), i == section);
        }
        QCOMPARE(dialog.width(), 520);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    }

    // Switching segments keeps each page's widgets, so the ticked RemindersEnable is still ticked
    // on return, and only one segment is checked at a time.
    void segments_switch_pages_and_pages_keep_their_state() {
        SettingsDialog dialog;
        dialog.show();
        auto* stack = child<QStackedWidget>(&dialog, "SettingsPages");
        QTest::mouseClick(dialog.segment(SettingsDialog::SECTION_REMINDERS), Qt::LeftButton);
        QCOMPARE(stack->currentIndex(), int(SettingsDialog::SECTION_REMINDERS));
        auto* enable = child<QCheckBox>(&dialog, "RemindersEnable");
        enable->setChecked(true);
        QTest::mouseClick(dialog.segment(SettingsDialog::SECTION_LANGUAGE), Qt::LeftButton);
        QCOMPARE(stack->currentIndex(), int(SettingsDialog::SECTION_LANGUAGE));
        QVERIFY(!dialog.segment(SettingsDialog::SECTION_REMINDERS)->isChecked());
        QTest::mouseClick(dialog.segment(SettingsDialog::SECTION_REMINDERS), Qt::LeftButton);
        QVERIFY(enable->isChecked());
    }

    void initial_theme_radio_follows_the_saved_preference_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("checked");
        QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("ThemeDark");
        QTest::newRow("system") << QStringLiteral("system") << QStringLiteral("ThemeSystem");
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("ThemeLight");
        // Both an unknown value and no stored value fall back to Light.
        QTest::newRow("unknown value") << QStringLiteral("sepia") << QStringLiteral("ThemeLight");
        QTest::newRow("nothing stored") << QString() << QStringLiteral("ThemeLight");
    }
    void initial_theme_radio_follows_the_saved_preference() {
        QFETCH(QString, stored);
        QFETCH(QString, checked);
        // A null QString stands for nothing stored, so no theme member is written for that row.
        if (!stored.isNull()) {
            QVERIFY(preferences::set_member("theme", stored.toStdString()));
        }
        // The file contents and the stylesheet are snapshotted before the dialog is built, so the
        // checks below can show that building it changed neither.
        const std::string before = preferences_file(m_scope->settings_path()).dump();
        const QString sheet_before = qApp->styleSheet();
        SettingsDialog dialog;
        for (const char* name : {"ThemeLight", "ThemeDark", "ThemeSystem"}) {
            QCOMPARE(child<QRadioButton>(&dialog, name)->isChecked(),
                     checked == QLatin1String(name));
        }
        // Building the page neither saves nor applies anything.
        QCOMPARE(preferences_file(m_scope->settings_path()).dump(), before);
        QCOMPARE(qApp->styleSheet(), sheet_before);
    }

    void choosing_dark_restyles_the_open_dialog_and_what_lies_behind_it() {
        // Light is applied first so the starting colours are known; behind is a separate widget
        // outside the dialog, used to check that the switch reaches it too.
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        Md3FilledButton behind(QStringLiteral("Behind"));
        behind.resize(120, 40);
        SettingsDialog dialog;
        dialog.show();
        auto* card = child<QFrame>(&dialog, "SettingsCard");
        auto* segments = child<QFrame>(&dialog, "segmentedControl");
        auto* checked_segment = child<QPushButton>(&dialog, "SegmentAppearance");
        auto* heading = child<QLabel>(dialog.appearance_page(), "SettingsHeading");
        auto* title = child<QLabel>(&dialog, "DialogTitle");
        // What each shows, as painted or as the sheet set its text colour.
        const auto at = [](QWidget* widget, QPoint point) {
            return widget->grab().toImage().pixelColor(point);
        };
        const auto card_fill = [&] {
            return at(card, QPoint(card->width() / 2, card->height() - 3));
        };
        const auto segments_fill = [&] {
            // Below the middle segment, clear of the focus ring around the focused one.
            return at(segments, QPoint(segments->width() / 2, segments->height() - 2));
        };
        const auto checked_fill = [&] {
            return at(checked_segment, QPoint(2, checked_segment->height() / 2));
        };
        const auto text = [](QLabel* label) {
            return label->palette().color(QPalette::WindowText);
        };
        const auto color = [](const theme::ColorMap& c, const char* token) {
            return theme::to_color(c.at(token));
        };
        const theme::ColorMap light = theme::colors_for(false);
        const theme::ColorMap dark = theme::colors_for(true);
        QVERIFY(checked_segment->isChecked());
        QCOMPARE(card_fill(), color(light, "surface_container_high"));
        // In the light set the checked segment uses the fixed SURFACE_CONTAINER_LOWEST colour, not
        // a map entry.
        QCOMPARE(checked_fill(), QColor(theme::SURFACE_CONTAINER_LOWEST));
        QCOMPARE(at(&behind, QPoint(60, 4)), color(light, "primary"));

        QTest::mouseClick(child<QRadioButton>(&dialog, "ThemeDark"), Qt::LeftButton);

        QCOMPARE(card_fill(), color(dark, "surface_container_high"));
        QCOMPARE(segments_fill(), color(dark, "surface_container_low"));
        // The checked segment sits on surface_container_highest in the dark set.
        QCOMPARE(checked_fill(), color(dark, "surface_container_highest"));
        QCOMPARE(text(heading), color(dark, "on_surface"));
        QCOMPARE(text(title), color(dark, "on_surface"));
        QCOMPARE(at(&behind, QPoint(60, 4)), color(dark, "primary"));
        // Choosing Dark at once swaps the global stylesheet, writes "dark" to the preferences file
        // and makes the stored preference read back as DARK.
        QCOMPARE(qApp->styleSheet(), theme::DARK_GLOBAL_QSS());
        QCOMPARE(preferences_file(m_scope->settings_path())["theme"].get<std::string>(),
                 std::string("dark"));
        QCOMPARE(theme::load_theme_preference(), ThemeMode::DARK);

        QTest::mouseClick(child<QRadioButton>(&dialog, "ThemeLight"), Qt::LeftButton);
        QCOMPARE(card_fill(), color(light, "surface_container_high"));
        QCOMPARE(qApp->styleSheet(), theme::GLOBAL_QSS());
        QCOMPARE(theme::load_theme_preference(), ThemeMode::LIGHT);
    }

    // 82 codes from af to zu, each strictly greater than the one before, so the list is sorted
    // with no duplicate; English is selected.
    void language_list_has_every_language_by_code() {
        SettingsDialog dialog;
        auto* combo = dialog.language_page()->combo();
        QCOMPARE(combo->count(), 82);
        QCOMPARE(combo->itemData(0).toString(), QStringLiteral("af"));
        QCOMPARE(combo->itemData(81).toString(), QStringLiteral("zu"));
        QCOMPARE(combo->currentData().toString(), QStringLiteral("en"));
        QCOMPARE(combo->currentText(), QStringLiteral("English"));
        for (int i = 1; i < combo->count(); ++i) {
            QVERIFY(combo->itemData(i - 1).toString() < combo->itemData(i).toString());
        }
    }

    void choosing_arabic_retexts_the_open_dialog_right_to_left() {
        QLabel behind;
        // Registered with translated, so this label outside the dialog follows locale changes as
        // well.
        translated(&behind, SETTINGS_SYNC_DONE);
        SettingsDialog dialog(SettingsDialog::SECTION_LANGUAGE);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Left to right, the first segment lies left of the fifth; after the switch to Arabic the
        // order must reverse.
        const int appearance_x = dialog.segment(0)->mapTo(&dialog, QPoint(0, 0)).x();
        const int language_x = dialog.segment(4)->mapTo(&dialog, QPoint(0, 0)).x();
        QVERIFY(appearance_x < language_x);

        auto* combo = dialog.language_page()->combo();
        combo->setCurrentIndex(combo->findData(QStringLiteral("ar")));

        QCOMPARE(current_locale(), QStringLiteral("ar"));
        const QString title = text_in(QStringLiteral("ar"), SETTINGS_DIALOG_TITLE);
        QVERIFY(title != QStringLiteral("Settings"));
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(child<QLabel>(&dialog, "DialogTitle")->text(), title);
        QCOMPARE(dialog.segment(SettingsDialog::SECTION_DATA)->text(),
                 text_in(QStringLiteral("ar"), SETTINGS_SECTION_DATA));
        QCOMPARE(child<QRadioButton>(&dialog, "ThemeDark")->text(),
                 text_in(QStringLiteral("ar"), SETTINGS_THEME_DARK));
        QCOMPARE(child<QPushButton>(&dialog, "SyncButton")->text(),
                 text_in(QStringLiteral("ar"), SETTINGS_BTN_SYNC_NOW));
        QCOMPARE(behind.text(), text_in(QStringLiteral("ar"), SETTINGS_SYNC_DONE));
        QCOMPARE(dialog.layoutDirection(), Qt::RightToLeft);
        // QTRY_VERIFY waits while events are processed, because the segments move only after the
        // layout reruns.
        QTRY_VERIFY(dialog.segment(0)->mapTo(&dialog, QPoint(0, 0)).x() >
                    dialog.segment(4)->mapTo(&dialog, QPoint(0, 0)).x());
        QVERIFY(dialog.isVisible()); // switched in place, not closed

        combo->setCurrentIndex(combo->findData(QStringLiteral("en")));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(dialog.layoutDirection(), Qt::LeftToRight);
    }

    void choices_survive_a_restart() {
        {
            SettingsDialog dialog;
            dialog.show();
            QTest::mouseClick(child<QRadioButton>(&dialog, "ThemeDark"), Qt::LeftButton);
            auto* combo = dialog.language_page()->combo();
            combo->setCurrentIndex(combo->findData(QStringLiteral("fi")));
        }
        const nlohmann::json stored = preferences_file(m_scope->settings_path());
        QCOMPARE(stored["theme"].get<std::string>(), std::string("dark"));
        QCOMPARE(stored["locale"].get<std::string>(), std::string("fi"));

        // What the next start reads.
        QCOMPARE(theme::load_theme_preference(), ThemeMode::DARK);
        // The stored "fi" wins over the en_US fallback; setting it reproduces what the next start
        // would do before the dialog is reopened.
        QCOMPARE(load_locale_preference(QStringLiteral("en_US")), QStringLiteral("fi"));
        locale_service::set_locale(load_locale_preference(QStringLiteral("en_US")));
        SettingsDialog reopened;
        QVERIFY(child<QRadioButton>(&reopened, "ThemeDark")->isChecked());
        QCOMPARE(reopened.language_page()->combo()->currentData().toString(), QStringLiteral("fi"));
        QCOMPARE(reopened.windowTitle(), text_in(QStringLiteral("fi"), SETTINGS_DIALOG_TITLE));
    }

    // The close light hides the dialog and leaves Rejected as its result.
    void title_bar_close_light_rejects() {
        SettingsDialog dialog;
        dialog.show();
        QTest::mouseClick(child<QWidget>(&dialog, "DialogCloseLight"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

TARNWICK_TEST(TestSettingsDialog)
#include "test_settings_dialog.moc"
