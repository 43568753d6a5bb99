/*
 * Tests the theme module: the light and dark palette tables, turning colour text into QColor, the
 * generated global style sheets, icons compiled into resources, and loading and saving the theme
 * mode in a settings JSON file. It also tests how darkness is resolved from an explicit mode, the
 * stored mode, or a desktop portal answer on a private D-Bus session bus, and what apply_theme
 * does to the application sheet, font, notifier and painted widgets. Each slot ending in _data
 * feeds rows to the slot of the same name without the suffix, by QtTest convention. File tests
 * build paths under a test::ScopedHome. cleanup clears the global style sheet after every test
 * function.
 */
#include "config/preferences.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/style_sheet.h"
#include "views/theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

using namespace tarnwick;

namespace {

// The well-known bus name that the service connection claims, so that calls addressed to the
// portal reach the FakePortal object.
const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");

// A stand-in for the desktop portal's settings interface. It answers from its own thread,
// because the reader under test blocks the calling thread while it waits.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Set before the object moves to the service thread, and read there only afterwards by Read.
    QVariant answer;

public Q_SLOTS:
    // Exported as a D-Bus method through ExportAllSlots. Wrapping the result in QDBusVariant makes
    // the reply carry a variant, so a QDBusVariant stored in answer arrives as a variant inside a
    // variant.
    QDBusVariant Read(const QString& space, const QString& key) {
        if (space != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            // A string is the "unexpected type" case, which should resolve to light, so a call
            // with the wrong namespace or key would make the dark rows fail.
            return QDBusVariant(QVariant(QStringLiteral("wrong key")));
        }
        return QDBusVariant(answer);
    }
};

// Returns an empty string when the file cannot be opened, so a missing file fails any comparison
// against expected text.
QString read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Parent directories are created first because a fresh scoped home may lack .config/tarnwick. A
// failed QVERIFY here returns only from this helper.
void write_file(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The tests expect the theme preference and other preferences to share this one file under the
// scoped home.
QString settings_path(const test::ScopedHome& home) {
    return home.path() + QStringLiteral("/.config/tarnwick/settings.json");
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and resets the sheet that the focus and apply_theme tests
    // install, so it cannot leak into later tests.
    void cleanup() { qApp->setStyleSheet(QString()); }

    // Both maps have 35 entries and every light key is found in dark, so together the two key sets
    // are identical. Every value must also parse with to_color.
    void both_palettes_hold_the_same_35_tokens() {
        const auto light = theme::colors_for(false);
        const auto dark = theme::colors_for(true);
        QCOMPARE(light.size(), std::size_t{35});
        QCOMPARE(dark.size(), std::size_t{35});
        for (const auto& [name, value] : light) {
            QVERIFY2(dark.count(name) == 1, name.c_str());
            QVERIFY2(theme::to_color(value).isValid(), name.c_str());
            QVERIFY2(theme::to_color(dark.at(name)).isValid(), name.c_str());
        }
        // Ties header_gradient_bottom to surface in both palettes, so changing one token without
        // the other fails here.
        QCOMPARE(light.at("header_gradient_bottom"), light.at("surface"));
        QCOMPARE(dark.at("header_gradient_bottom"), dark.at("surface"));
    }

    // Pins the exact text of a sample of tokens in both hex and rgba forms. The rgba alpha is an
    // integer on 0 to 255, as the to_color rows confirm.
    void token_values_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        QTest::newRow("surface") << "surface"
                                 << "#FAFCFF"
                                 << "#111318";
        QTest::newRow("primary") << "primary"
                                 << "#4F72FF"
                                 << "#9DBAFF";
        QTest::newRow("on_primary") << "on_primary"
                                    << "#FFFFFF"
                                    << "#002783";
        QTest::newRow("primary_hover") << "primary_hover"
                                       << "#3A5CE8"
                                       << "#B8CCFF";
        QTest::newRow("secondary_container_pressed") << "secondary_container_pressed"
                                                     << "#C5CCEF"
                                                     << "#5A5D7C";
        QTest::newRow("error") << "error"
                               << "#B3261E"
                               << "#FFB4AB";
        QTest::newRow("state_primary_hover_active") << "state_primary_hover_active"
                                                    << "rgba(79, 114, 255, 40)"
                                                    << "rgba(157, 186, 255, 40)";
        QTest::newRow("disabled_fg") << "disabled_fg"
                                     << "rgba(25, 28, 32, 97)"
                                     << "rgba(226, 226, 233, 97)";
        QTest::newRow("review_fg") << "review_fg"
                                   << "#E65100"
                                   << "#FFB86B";
        QTest::newRow("primary_container_pressed") << "primary_container_pressed"
                                                   << "#BECFFF"
                                                   << "#3355E0";
        QTest::newRow("header_gradient_top") << "header_gradient_top"
                                             << "#EEF3FF"
                                             << "#1B2138";
    }

    void token_values() {
        QFETCH(QString, token);
        QFETCH(QString, light);
        QFETCH(QString, dark);
        // The palette is looked up by std::string, hence toStdString on the row's QString.
        QCOMPARE(theme::colors_for(false).at(token.toStdString()), light);
        QCOMPARE(theme::colors_for(true).at(token.toStdString()), dark);
    }

    // rgba text takes alpha as a 0 to 255 integer, not a CSS fraction. Unparseable text or an
    // out-of-range channel gives a default QColor, which is invalid, and the isValid checks on the
    // palettes rely on that.
    void colour_text_parses_for_painting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("hex") << "#4F72FF" << QColor(0x4F, 0x72, 0xFF);
        QTest::newRow("rgba on 0-255") << "rgba(25, 28, 32, 97)" << QColor(25, 28, 32, 97);
        // 300 exceeds the 255 channel limit, so the whole text is rejected rather than clamped.
        QTest::newRow("channel out of range") << "rgba(300, 0, 0, 1)" << QColor();
        QTest::newRow("garbage") << "blue-ish" << QColor();
    }

    void colour_text_parses_for_painting() {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        QCOMPARE(theme::to_color(text), expected);
    }

    // Builds rows for both modes from the same palette that the sheet uses, so expected colours
    // follow token changes. The mode tag keeps row names unique across the two passes.
    void style_sheets_hold_each_rule_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("fragment");
        for (bool dark : {false, true}) {
            const char* tag = dark ? "dark: " : "light: ";
            // Captures tag and dark by reference; it is only called inside the current loop
            // iteration, so both hold that pass's values.
            auto row = [&](const char* name, const QString& fragment) {
                QTest::newRow(QByteArray(QByteArray(tag) + name).constData()) << dark << fragment;
            };
            const auto c = theme::colors_for(dark);
            // The base widget background comes from the BACKGROUND constants, not from a palette
            // token.
            row("widget background",
                QStringLiteral("QWidget { background-color: ") +
                    (dark ? QString(theme::DARK_BACKGROUND) : QString(theme::BACKGROUND)));
            row("font list", QStringLiteral("font-family: \"Roboto\", \"Segoe UI\", \"Helvetica "
                                            "Neue\", sans-serif; font-size: 14px"));
            row("label", QStringLiteral("QLabel { background-color: transparent; }"));
            row("dialog",
                QStringLiteral("QDialog { background-color: ") + c.at("surface_container_high"));
            row("scroll handle", QStringLiteral("QScrollBar::handle:vertical { background: ") +
                                     c.at("outline_variant") +
                                     QStringLiteral("; border-radius: 3px; min-height: 32px; }"));
            // The 2px focus border with 11px horizontal padding keeps content where a 1px border
            // with 12px padding puts it: 1 + 12 = 2 + 11 = 13.
            row("line edit focus", QStringLiteral("QLineEdit:focus { border: 2px solid ") +
                                       c.at("primary") + QStringLiteral("; padding: 0px 11px; }"));
            row("text edit focus", QStringLiteral("QTextEdit:focus { border: 2px solid ") +
                                       c.at("primary") + QStringLiteral("; padding: 7px 11px; }"));
            row("text edit hover",
                QStringLiteral("QTextEdit:hover:!focus { border-color: ") + c.at("on_surface"));
            row("time edit disabled", QStringLiteral("QTimeEdit:disabled { color: ") +
                                          c.at("disabled_fg") + QStringLiteral("; border-color: ") +
                                          c.at("outline_variant"));
            row("time edit arrow", QStringLiteral("QTimeEdit::up-arrow { image: url(") +
                                       (dark ? QString(theme::CHEVRON_UP_ICON_DARK)
                                             : QString(theme::CHEVRON_UP_ICON)) +
                                       QStringLiteral("); width: 10px; height: 6px; }"));
            // The Qt style sheet syntax writes the namespaced class tarnwick::AppleStepper with
            // "--" in place of "::".
            row("stepper focused", QStringLiteral("tarnwick--AppleStepper[focused=\"true\"] { "
                                                  "border: 2px solid ") +
                                       c.at("primary"));
            // These are literal rgba strings rather than a token; they share disabled_fg's RGB
            // values but use alpha 61 instead of 97.
            row("stepper disabled button",
                QStringLiteral("tarnwick--AppleStepper QPushButton:disabled { color: ") +
                    (dark ? QStringLiteral("rgba(226, 226, 233, 61)")
                          : QStringLiteral("rgba(25, 28, 32, 61)")));
            row("stepper divider",
                QStringLiteral("QFrame#stepperDiv { background-color: ") + c.at("outline_variant"));
            row("check box checked",
                QStringLiteral("QCheckBox::indicator:checked { background-color: ") +
                    c.at("primary") + QStringLiteral("; border-color: ") + c.at("primary") +
                    QStringLiteral("; image: url(") +
                    (dark ? QStringLiteral(":/icons/check-dark.svg")
                          : QStringLiteral(":/icons/check.svg")) +
                    QStringLiteral("); }"));
            row("progress chunk", QStringLiteral("QProgressBar::chunk { background-color: ") +
                                      c.at("primary") + QStringLiteral("; border-radius: 2px; }"));
            row("tool tip", QStringLiteral("QToolTip { background-color: ") + c.at("on_surface") +
                                QStringLiteral("; color: ") + c.at("surface"));
            row("scroll area",
                QStringLiteral("QScrollArea { border: none; background-color: transparent; }"));
        }
    }

    // contains() matches a substring, so fragments without a closing brace still match rules that
    // carry more properties.
    void style_sheets_hold_each_rule() {
        QFETCH(bool, dark);
        QFETCH(QString, fragment);
        const QString& qss = dark ? theme::DARK_GLOBAL_QSS() : theme::GLOBAL_QSS();
        QVERIFY2(qss.contains(fragment), qPrintable(fragment));
    }

    // QFile::exists is true for a ":/" path only when that resource is compiled into the test
    // binary.
    void icons_are_compiled_in() {
        for (const QLatin1String path :
             {theme::CHECK_ICON, theme::CHECK_ICON_DARK, theme::CHEVRON_UP_ICON,
              theme::CHEVRON_DOWN_ICON, theme::CHEVRON_UP_ICON_DARK, theme::CHEVRON_DOWN_ICON_DARK,
              theme::APP_ICON}) {
            QVERIFY2(QFile::exists(path), path.data());
        }
    }

    // Border 1 -> 2 px and padding 12 -> 11 px: the text must not move on focus.
    void focused_text_field_keeps_its_text_in_place() {
        // The light sheet is installed globally so the new line edits get the focus rule with its
        // border and padding change.
        qApp->setStyleSheet(theme::GLOBAL_QSS());
        QWidget window;
        // This field exists only to hold focus first, so the target field is measured while truly
        // unfocused.
        auto* other = new QLineEdit(&window);
        auto* field = new QLineEdit(QStringLiteral("Some text"), &window);
        other->move(0, 0);
        field->move(0, 60);
        field->setFixedWidth(240);
        window.show();
        // The window must be active for setFocus to give real keyboard focus; otherwise hasFocus
        // never becomes true.
        QApplicationPrivate_setActive(&window);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        // With the cursor at 0, its rectangle marks where the first character is drawn, so any
        // shift from the border or padding change shows up in the comparison.
        field->setCursorPosition(0);
        const QRect unfocused = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();

        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->inputMethodQuery(Qt::ImCursorRectangle).toRect(), unfocused);
    }

    // Loading with no file gives LIGHT and creates the config directory, but does not write the
    // file.
    void missing_file_gives_light_and_creates_the_directory() {
        test::ScopedHome home;
        QCOMPARE(theme::load_theme_preference(), ThemeMode::LIGHT);
        QVERIFY(QDir(home.path() + QStringLiteral("/.config/tarnwick")).exists());
        QVERIFY(!QFile::exists(settings_path(home)));
        QCOMPARE(theme::resolve_is_dark(), false);
    }

    // Any row that is not one of the three known strings falls back to LIGHT: a wrong value, a
    // non-string value, a non-object root or broken JSON. The mode is stored as int, so the column
    // needs no metatype for ThemeMode.
    void stored_values_load_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("expected");
        QTest::newRow("dark") << QByteArray(R"({"theme": "dark"})") << int(ThemeMode::DARK);
        QTest::newRow("system") << QByteArray(R"({"theme": "system"})") << int(ThemeMode::SYSTEM);
        QTest::newRow("light") << QByteArray(R"({"theme": "light"})") << int(ThemeMode::LIGHT);
        QTest::newRow("unknown value")
            << QByteArray(R"({"theme": "blue"})") << int(ThemeMode::LIGHT);
        QTest::newRow("not a string") << QByteArray(R"({"theme": 1})") << int(ThemeMode::LIGHT);
        QTest::newRow("not an object") << QByteArray(R"(["dark"])") << int(ThemeMode::LIGHT);
        QTest::newRow("not JSON") << QByteArray("{theme: dark") << int(ThemeMode::LIGHT);
    }

    void stored_values_load() {
        QFETCH(QByteArray, file);
        QFETCH(int, expected);
        test::ScopedHome home;
        write_file(settings_path(home), file);
        QCOMPARE(int(theme::load_theme_preference()), expected);
        // With no argument, resolve_is_dark works from the stored mode.
        QCOMPARE(theme::resolve_is_dark(), expected == int(ThemeMode::DARK));
        // Reading never rewrites the file.
        QCOMPARE(read_file(settings_path(home)).toUtf8(), file);
    }

    // Saving merges into the existing object: the locale key survives and theme is added. The
    // output is JSON indented by two spaces with no trailing newline.
    void saving_keeps_the_other_keys() {
        test::ScopedHome home;
        write_file(settings_path(home), R"({"locale": "de"})");
        theme::save_theme_preference(ThemeMode::DARK);
        QCOMPARE(read_file(settings_path(home)),
                 QStringLiteral("{\n  \"locale\": \"de\",\n  \"theme\": \"dark\"\n}"));
        QCOMPARE(theme::load_theme_preference(), ThemeMode::DARK);
        QCOMPARE(theme::resolve_is_dark(), true);

        theme::save_theme_preference(ThemeMode::SYSTEM);
        QCOMPARE(theme::load_theme_preference(), ThemeMode::SYSTEM);
        // The other preference is read back through preferences::read_string after two theme
        // saves, showing that both modules share the file without loss.
        QCOMPARE(preferences::read_string("locale"), std::optional<QString>(QStringLiteral("de")));
    }

    // An explicit mode wins over the "dark" stored in the file in both directions.
    void explicit_mode_ignores_the_file() {
        test::ScopedHome home;
        write_file(settings_path(home), R"({"theme": "dark"})");
        QCOMPARE(theme::resolve_is_dark(ThemeMode::LIGHT), false);
        QCOMPARE(theme::resolve_is_dark(ThemeMode::DARK), true);
    }

    // The answers are unsigned integers as the row names describe. The last two rows check that a
    // doubly wrapped dark value is unwrapped and that a non-integer answer reads as light.
    void portal_answer_decides_system_darkness_data() {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("dark");
        QTest::newRow("prefers dark") << QVariant(1u) << true;
        QTest::newRow("prefers light") << QVariant(2u) << false;
        QTest::newRow("no preference") << QVariant(0u) << false;
        QTest::newRow("dark, wrapped twice")
            << QVariant::fromValue(QDBusVariant(QVariant(1u))) << true;
        QTest::newRow("unexpected type") << QVariant(QStringLiteral("dark")) << false;
    }

    void portal_answer_decides_system_darkness() {
        QFETCH(QVariant, answer);
        QFETCH(bool, dark);

        // Starts a private session bus so the test never touches the user's bus. This needs
        // dbus-daemon on PATH; --print-address writes the bus address as the first stdout line,
        // which is awaited for up to 5 seconds.
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")});
        QVERIFY(daemon.waitForStarted());
        QVERIFY(daemon.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        // The guard stops the daemon on every exit, including a failed QVERIFY that returns early.
        auto stop_daemon = qScopeGuard([&daemon] {
            daemon.terminate();
            daemon.waitForFinished(2000);
        });

        // Qt keeps named connections per name, so each data row needs a fresh name. For example,
        // pid 4321 with counter 1 gives "client-4321001".
        const QString client_name = QStringLiteral("client-") + QString::number(qrand_like());
        QDBusConnection client = QDBusConnection::connectToBus(address, client_name);
        QVERIFY(client.isConnected());
        // Nothing answers yet: light.
        QCOMPARE(theme::portal_prefers_dark(client), false);

        // The object has no parent and is moved before the thread starts, so its slots run in the
        // service thread's event loop.
        QThread service_thread;
        auto* portal = new FakePortal;
        portal->answer = answer;
        portal->moveToThread(&service_thread);
        service_thread.start();
        // Guards run in reverse order, so this thread stops before the daemon guard terminates the
        // bus.
        auto stop_thread = qScopeGuard([&service_thread, portal] {
            portal->deleteLater(); // runs on the service thread as it finishes
            service_thread.quit();
            service_thread.wait();
        });
        const QString service_name = client_name + QStringLiteral("-service");
        {
            // The local handle goes out of scope at the end of this block, but the named
            // connection and its registrations stay open until disconnectFromBus below.
            QDBusConnection service = QDBusConnection::connectToBus(address, service_name);
            QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                           portal, QDBusConnection::ExportAllSlots));
            QVERIFY(service.registerService(PORTAL_SERVICE));
        }
        // Unlike the first call, this one passes a 2000 ms wait, giving the service thread time to
        // answer.
        QCOMPARE(theme::portal_prefers_dark(client, 2000), dark);

        // Closing both named connections keeps their names from lingering into the next data row
        // before the guards stop the thread and the daemon.
        QDBusConnection::disconnectFromBus(service_name);
        QDBusConnection::disconnectFromBus(client_name);
    }

    // apply_theme is checked for its effect on the application sheet, font, colour tables, the
    // changed signal with its dark flag, and what a styled widget actually paints.
    void apply_theme_emits_once_and_widgets_restyle() {
        test::ScopedHome home;
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        LinearProgressBar bar;
        bar.resize(100, 4);
        bar.setValue(1); // the chunk fills the bar
        // Samples the middle pixel of the 100 by 4 bar, inside the chunk.
        const auto chunk = [&bar] {
            return bar.grab().toImage().pixelColor(50, 2);
        };
        QCOMPARE(chunk(), QColor(theme::PRIMARY));
        // The spy is attached after the first apply, so only the later calls are counted.
        QSignalSpy spy(&theme::theme_changed(), &ThemeNotifier::changed);

        theme::apply_theme(*qApp, ThemeMode::DARK);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(qApp->styleSheet(), theme::DARK_GLOBAL_QSS());
        QCOMPARE(qApp->font().pixelSize(), 14);
        QCOMPARE(qApp->font().family(), QStringLiteral("Roboto"));
        QCOMPARE(chunk(), QColor(theme::DARK_PRIMARY));
        QVERIFY(theme::is_dark());
        QCOMPARE(theme::colors(), theme::colors_for(true));
        // apply_theme does not save the mode.
        QCOMPARE(theme::load_theme_preference(), ThemeMode::LIGHT);

        // Without a mode the saved preference is used.
        theme::apply_theme(*qApp);
        // The fresh home has no file, so the saved preference loads as LIGHT and the signal
        // carries false.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        QCOMPARE(qApp->styleSheet(), theme::GLOBAL_QSS());
        QCOMPARE(chunk(), QColor(theme::PRIMARY));
        QCOMPARE(theme::colors(), theme::colors_for(false));
    }

    // Every @token of every component is filled: a misspelt token would leave "@name" in the
    // sheet, which Qt drops silently with the rule around it.
    void sheets_name_only_known_tokens_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Any '@' left in a final sheet is an unfilled token; on failure the 40 characters from it are
    // printed. fill replaces known tokens and leaves unknown ones as written, as the second check
    // shows.
    void sheets_name_only_known_tokens() {
        QFETCH(bool, dark);
        const QString& qss = dark ? theme::DARK_GLOBAL_QSS() : theme::GLOBAL_QSS();
        const qsizetype at = qss.indexOf(QLatin1Char('@'));
        QVERIFY2(at < 0, qPrintable(qss.mid(at, 40)));
        QCOMPARE(style_sheet::fill(QStringLiteral("a { color: @primary; b: @nonsense; }"),
                                   theme::colors_for(dark), dark),
                 QStringLiteral("a { color: ") + theme::colors_for(dark).at("primary") +
                     QStringLiteral("; b: @nonsense; }"));
    }

private:
    // Activates the window and waits until it is active. The QVERIFY returns only from this helper
    // on failure.
    static void QApplicationPrivate_setActive(QWidget* window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // The counter is static, so it keeps growing across calls within one process, and each value
    // is unique.
    static quint64 qrand_like() {
        static quint64 counter = 0;
        return QCoreApplication::applicationPid() * 1000 + ++counter;
    }
};

// The moc include that follows supplies meta-object code for FakePortal and TestTheme, which are
// declared with Q_OBJECT in this .cpp file.
TARNWICK_TEST(TestTheme)
#include "test_theme.moc"
