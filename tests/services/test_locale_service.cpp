/*
 * Checks the locale service's public functions (set_locale, tr, tr_list, load_locale_preference,
 * locale_display_name, is_rtl_locale and the change notifier) against JSON catalogs held by a
 * LocaleFixture. init builds a fresh fixture with an English catalog, a German one and a Japanese
 * one that is not JSON before every test function and every data row, and cleanup destroys it, so
 * no test sees catalog files another test rewrote. Each data-driven test pairs a *_data table with
 * a body that fetches the columns by name, so names and types must match on both sides. The last
 * test calls tr from worker threads while the GUI thread switches language and resets the catalog
 * cache.
 */
#include "services/locale_service.h"
#include "support/locale_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace tarnwick;
using tarnwick::test::LocaleFixture;
using tarnwick::test::ScopedHome;

namespace {

// English holds every fixture key but MISSING_EVERYWHERE; German lacks some on purpose.
const QByteArray EN_CATALOG = R"({
  "GREETING": "Hello",
  "ONLY_ENGLISH": "English only",
  "NULL_IN_GERMAN": "English for null",
  "EMPTY_IN_GERMAN": "English for empty",
  "SYNCED": "{when} from {device}",
  "BRACES": "{{literal}} and {name}",
  "POSITIONAL": "Item {} of {0}",
  "UNMATCHED": "Oops {name",
  "STRAY_CLOSE": "Oops } {name}",
  "FORMAT_SPEC": "Value {name:>5}",
  "DAYS": ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"]
})";

// German keeps a null value and an empty string as separate cases: the tr table expects null to
// fall back to English and the empty string to be returned unchanged. Keys it lacks, such as
// ONLY_ENGLISH or BRACES, are looked up in English.
const QByteArray DE_CATALOG = R"({
  "GREETING": "Hallo",
  "NULL_IN_GERMAN": null,
  "EMPTY_IN_GERMAN": "",
  "SYNCED": "{when} von {device}",
  "DAYS": ["Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"]
})";

// Returns a null QByteArray when the file cannot be opened, so comparing it with the expected
// settings text simply fails.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder first, because the settings path may point into a folder that does not
// exist yet. Truncate clears any longer earlier content, so only the given bytes remain.
void write_settings(const LocaleFixture& fixture, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(fixture.settings_path()).absolutePath());
    QFile file(fixture.settings_path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

using Args = QList<QPair<QString, QString>>;

// Splits on single spaces only, so "Mo Di Mi" gives the three entries {"Mo", "Di", "Mi"}. This
// keeps the expected lists in the tables short.
QStringList words(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(' '));
}

// Copies the table's name/value pairs into TrArgs in the same order. Args is the QList form so
// that it can serve as a QTest data column.
TrArgs to_tr_args(const Args& args) {
    TrArgs out;
    for (const auto& [name, value] : args) {
        out.emplace_back(name, value);
    }
    return out;
}

} // namespace

class TestLocaleService : public QObject {
    Q_OBJECT

    std::unique_ptr<LocaleFixture> m_fixture;

    // The "ja" catalog is deliberately not JSON. The tables expect it to act like an empty
    // catalog, so its lookups fall through to English.
    void use_fixture_catalogs() {
        m_fixture = std::make_unique<LocaleFixture>(
            std::map<QString, QByteArray>{{QStringLiteral("en"), EN_CATALOG},
                                          {QStringLiteral("de"), DE_CATALOG},
                                          {QStringLiteral("ja"), "{ not json"}});
    }

private Q_SLOTS:
    // QtTest calls init before each test function and each data row, and cleanup after it. Every
    // row therefore gets a new fixture and the same three catalogs.
    void init() { use_fixture_catalogs(); }
    void cleanup() { m_fixture.reset(); }

    // with_args selects the overload: false calls tr(key), true calls tr(key, args). Without args
    // the stored text comes back raw, doubled braces included. With args, only named placeholders
    // are filled, and only when every one of them is supplied. Any positional, unmatched, stray or
    // format-spec brace leaves the whole text unformatted. Example: BRACES with name=x turns
    // "{{literal}} and {name}" into "{literal} and x".
    void tr_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("with_args");
        QTest::addColumn<Args>("args");
        QTest::addColumn<QString>("expected");
        const Args none;
        const Args both{{QStringLiteral("when"), QStringLiteral("today")},
                        {QStringLiteral("device"), QStringLiteral("laptop")}};
        const Args when_only{{QStringLiteral("when"), QStringLiteral("today")}};
        const Args name{{QStringLiteral("name"), QStringLiteral("x")}};
        // Returns the reference from newRow, so the << chain after row(...) appends columns to
        // that new row.
        const auto row = [](const char* tag) -> QTestData& {
            return QTest::newRow(tag);
        };

        row("found in the active catalog")
            << "de" << QByteArray("GREETING") << false << none << "Hallo";
        row("found in English") << "en" << QByteArray("GREETING") << false << none << "Hello";
        row("missing in German falls back to English")
            << "de" << QByteArray("ONLY_ENGLISH") << false << none << "English only";
        row("null in German falls back to English")
            << "de" << QByteArray("NULL_IN_GERMAN") << false << none << "English for null";
        // An empty German string counts as a translation, unlike null, so English is not used.
        row("empty German text is kept")
            << "de" << QByteArray("EMPTY_IN_GERMAN") << false << none << "";
        row("missing everywhere shows the key")
            << "de" << QByteArray("MISSING_EVERYWHERE") << false << none << "MISSING_EVERYWHERE";
        // The Japanese catalog fails to parse, so it yields no keys and GREETING comes from
        // English.
        row("a catalog that is not JSON acts as empty")
            << "ja" << QByteArray("GREETING") << false << none << "Hello";
        // "fr" is a supported code but has no fixture catalog, so the English text is shown.
        row("a code without a catalog uses English")
            << "fr" << QByteArray("GREETING") << false << none << "Hello";
        row("placeholders filled")
            << "de" << QByteArray("SYNCED") << true << both << "today von laptop";
        // "device" is missing, so nothing is filled, not even "{when}": the text is returned as
        // stored.
        row("placeholder not passed: unformatted")
            << "en" << QByteArray("SYNCED") << true << when_only << "{when} from {device}";
        row("no args: text as stored")
            << "en" << QByteArray("SYNCED") << false << none << "{when} from {device}";
        row("doubled braces become single when formatting")
            << "en" << QByteArray("BRACES") << true << name << "{literal} and x";
        row("doubled braces stay doubled without args")
            << "en" << QByteArray("BRACES") << false << none << "{{literal}} and {name}";
        row("extra args are ignored") << "en" << QByteArray("BRACES") << true
                                      << Args{{QStringLiteral("name"), QStringLiteral("x")},
                                              {QStringLiteral("other"), QStringLiteral("y")}}
                                      << "{literal} and x";
        // The inserted value "{name}}" is not scanned again, so it appears literally in the
        // result.
        row("a value is not expanded again")
            << "en" << QByteArray("BRACES") << true
            << Args{{QStringLiteral("name"), QStringLiteral("{name}}")}} << "{literal} and {name}}";
        row("positional placeholders: unformatted")
            << "en" << QByteArray("POSITIONAL") << true << name << "Item {} of {0}";
        row("unmatched brace: unformatted")
            << "en" << QByteArray("UNMATCHED") << true << name << "Oops {name";
        row("stray closing brace: unformatted")
            << "en" << QByteArray("STRAY_CLOSE") << true << name << "Oops } {name}";
        row("format specifier: unformatted")
            << "en" << QByteArray("FORMAT_SPEC") << true << name << "Value {name:>5}";
        // A list value asked for as text is joined with ", ", and the args are ignored.
        row("a list asked as text, placeholders ignored")
            << "de" << QByteArray("DAYS") << true << name << "Mo, Di, Mi, Do, Fr, Sa, So";
    }
    void tr() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, key);
        QFETCH(bool, with_args);
        QFETCH(Args, args);
        QFETCH(QString, expected);
        tarnwick::set_locale(locale);
        // An unsupported code makes "en" the active language. A supported code stays active even
        // when it has no catalog, as "fr" does here.
        QCOMPARE(current_locale(), is_supported_locale(locale) ? locale : QStringLiteral("en"));
        // key is a local that stays alive for the whole function, so the pointer from constData
        // stays valid while tr runs.
        const StringKey string_key{key.constData()};
        const QString text =
            with_args ? tarnwick::tr(string_key, to_tr_args(args)) : tarnwick::tr(string_key);
        QCOMPARE(text, expected);
    }

    // A text value is returned as a one-entry list, and a key missing everywhere is returned as a
    // list holding the key itself.
    void tr_list_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("German days") << "de" << QByteArray("DAYS") << words("Mo Di Mi Do Fr Sa So");
        QTest::newRow("English days")
            << "en" << QByteArray("DAYS") << words("Mo Tu We Th Fr Sa Su");
        QTest::newRow("falls back to the English list")
            << "ja" << QByteArray("DAYS") << words("Mo Tu We Th Fr Sa Su");
        QTest::newRow("a text is a one-entry list")
            << "de" << QByteArray("GREETING") << words("Hallo");
        QTest::newRow("missing everywhere")
            << "de" << QByteArray("MISSING_EVERYWHERE") << words("MISSING_EVERYWHERE");
    }
    void tr_list() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, key);
        QFETCH(QStringList, expected);
        tarnwick::set_locale(locale);
        QCOMPARE(tarnwick::tr_list(StringKey{key.constData()}), expected);
    }

    void catalog_is_read_once_per_run() {
        tarnwick::set_locale(QStringLiteral("de"));
        QCOMPARE(tarnwick::tr(StringKey{"GREETING"}), QStringLiteral("Hallo"));
        // Both files are rewritten after "de" has been read once. Switching to "en" and back still
        // gives "Hallo", so a catalog once loaded is kept and not read again on set_locale.
        m_fixture->write_catalog(QStringLiteral("de"), R"({"GREETING": "Servus"})");
        m_fixture->write_catalog(QStringLiteral("fr"), R"({"GREETING": "Bonjour"})");
        tarnwick::set_locale(QStringLiteral("en"));
        tarnwick::set_locale(QStringLiteral("de"));
        QCOMPARE(tarnwick::tr(StringKey{"GREETING"}), QStringLiteral("Hallo"));
        // "fr" was used (and cached as empty) by no earlier row of this fixture: read now.
        tarnwick::set_locale(QStringLiteral("fr"));
        QCOMPARE(tarnwick::tr(StringKey{"GREETING"}), QStringLiteral("Bonjour"));
    }

    // The catalogs linked into the program, not the fixture's.
    void compiled_in_english_catalog() {
        // Drops the fixture before any lookup here, so the catalogs linked into the program answer
        // instead of the fixture files.
        m_fixture.reset();
        ScopedHome home;
        tarnwick::set_locale(QStringLiteral("en"));
        QCOMPARE(tarnwick::tr(APP_NAME), QStringLiteral("Tarnwick"));
        QCOMPARE(tarnwick::tr_list(REMINDERS_DAY_FULL_NAMES).size(), 7);
        QCOMPARE(tarnwick::tr_list(REMINDERS_DAY_FULL_NAMES).first(), QStringLiteral("Monday"));
        const QString message = tarnwick::tr(DIALOG_DELETE_TOPIC_MSG, {{"name", "Rust"}});
        QVERIFY2(message.contains(QStringLiteral("Rust")), qPrintable(message));
        // No '{' left in the message means every placeholder in the built-in text was filled.
        QVERIFY(!message.contains(QLatin1Char('{')));
    }

    // The rows give the rules. With no usable saved value (no file, null, no "locale" key, damaged
    // JSON or a non-object), the language part before '_' of the system name is used if it is
    // supported, otherwise "en". Examples: "fr_CA" gives "fr", "gsw_CH" gives "gsw", "kl_GL" gives
    // "en". A saved string is used only if it matches a supported code exactly, case included. Any
    // other saved string or a non-text value gives "en", not the system language.
    void load_locale_preference_data() {
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no file, fr_CA") << QByteArray() << "fr_CA"
                                        << "fr";
        QTest::newRow("no file, en_US") << QByteArray() << "en_US"
                                        << "en";
        QTest::newRow("no file, unsupported language") << QByteArray() << "kl_GL"
                                                       << "en";
        QTest::newRow("no file, C locale") << QByteArray() << "C"
                                           << "en";
        QTest::newRow("no file, three-letter code") << QByteArray() << "gsw_CH"
                                                    << "gsw";
        QTest::newRow("unsupported saved code is English, not the system's")
            << QByteArray(R"({"locale": "xx"})") << "fr_CA"
            << "en";
        QTest::newRow("saved code is case-sensitive")
            << QByteArray(R"({"locale": "DE"})") << "fr_CA"
            << "en";
        QTest::newRow("saved non-text is English") << QByteArray(R"({"locale": 7})") << "fr_CA"
                                                   << "en";
        QTest::newRow("saved null uses the system language")
            << QByteArray(R"({"locale": null})") << "fr_CA"
            << "fr";
        QTest::newRow("only a theme uses the system language")
            << QByteArray(R"({"theme": "dark"})") << "pt_BR"
            << "pt";
        QTest::newRow("damaged file uses the system language")
            << QByteArray(R"({"locale": "de")") << "fr_CA"
            << "fr";
        QTest::newRow("not an object uses the system language")
            << QByteArray(R"(["de"])") << "fr_CA"
            << "fr";
        QTest::newRow("saved supported code wins")
            << QByteArray(R"({"theme": "dark", "locale": "ar"})") << "fr_CA"
            << "ar";
    }
    void load_locale_preference() {
        QFETCH(QByteArray, file);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        // A null QByteArray in the table means no settings file is written at all.
        if (!file.isNull()) {
            write_settings(*m_fixture, file);
        }
        QCOMPARE(locale_service::load_locale_preference(system), expected);
    }

    void initialize_takes_the_saved_language() {
        // The saved language must win here; the test then checks that tr already reads the German
        // catalog after initialize.
        write_settings(*m_fixture, R"({"locale": "de"})");
        locale_service::initialize();
        QCOMPARE(current_locale(), QStringLiteral("de"));
        QCOMPARE(tarnwick::tr(StringKey{"GREETING"}), QStringLiteral("Hallo"));
    }

    // after holds the exact file bytes: JSON indented by two spaces, with other keys such as
    // "theme" kept ahead of "locale". A damaged file is replaced, not merged. Unsupported and
    // empty codes are both saved as "en".
    void set_locale_data() {
        QTest::addColumn<QByteArray>("before"); // null: no file
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("beside a saved theme")
            << QByteArray(R"({"theme": "dark"})") << "de"
            << "de" << QByteArray("{\n  \"theme\": \"dark\",\n  \"locale\": \"de\"\n}");
        QTest::newRow("unsupported code becomes English")
            << QByteArray() << "xx"
            << "en" << QByteArray("{\n  \"locale\": \"en\"\n}");
        QTest::newRow("empty code becomes English")
            << QByteArray(R"({"locale": "ar"})") << ""
            << "en" << QByteArray("{\n  \"locale\": \"en\"\n}");
        QTest::newRow("replaces a damaged file")
            << QByteArray("{oops") << "ar"
            << "ar" << QByteArray("{\n  \"locale\": \"ar\"\n}");
    }
    void set_locale() {
        QFETCH(QByteArray, before);
        QFETCH(QString, code);
        QFETCH(QString, active);
        QFETCH(QByteArray, after);
        if (!before.isNull()) {
            write_settings(*m_fixture, before);
        }
        // The spy is created before the call, so it counts only the emissions of this set_locale.
        QSignalSpy spy(locale_changed(), &LocaleNotifier::changed);
        tarnwick::set_locale(code);
        QCOMPARE(current_locale(), active);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), active);
        QCOMPARE(read_all(m_fixture->settings_path()), after);
        // Any system name gives back the saved code afterwards, here "fr_FR", which shows the
        // choice was written where load_locale_preference reads it.
        QCOMPARE(locale_service::load_locale_preference(QStringLiteral("fr_FR")), active);
    }

    // Choosing the language that is already active still emits: two identical calls give two
    // signals.
    void choosing_the_active_language_still_emits() {
        tarnwick::set_locale(QStringLiteral("de"));
        QSignalSpy spy(locale_changed(), &LocaleNotifier::changed);
        tarnwick::set_locale(QStringLiteral("de"));
        tarnwick::set_locale(QStringLiteral("de"));
        QCOMPARE(spy.size(), 2);
    }

    // Receivers see the new language when the signal arrives.
    void receivers_read_the_new_language() {
        // seen is captured by reference, and context ends the connection when this function
        // returns. The check right after the two calls means each slot ran before set_locale
        // returned and read the newly active catalog.
        QStringList seen;
        QObject context;
        connect(locale_changed(), &LocaleNotifier::changed, &context,
                [&seen](const QString&) { seen << tarnwick::tr(StringKey{"GREETING"}); });
        tarnwick::set_locale(QStringLiteral("de"));
        tarnwick::set_locale(QStringLiteral("en"));
        QCOMPARE(seen, (QStringList{QStringLiteral("Hallo"), QStringLiteral("Hello")}));
    }

    void save_failure_keeps_the_choice() {
        // A directory in place of the file: the save fails, the language still switches.
        QVERIFY(QDir().mkpath(m_fixture->settings_path()));
        // The spy shows that the signal is emitted once even though the settings write fails.
        QSignalSpy spy(locale_changed(), &LocaleNotifier::changed);
        tarnwick::set_locale(QStringLiteral("de"));
        QCOMPARE(current_locale(), QStringLiteral("de"));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(tarnwick::tr(StringKey{"GREETING"}), QStringLiteral("Hallo"));
    }

    // Strict < between neighbouring codes proves the table is sorted with no duplicates. Every
    // display name must be non-blank, and every RTL code and the default must be in the table.
    // locale_display_name gives the language's own name, and an unknown code such as "xx" comes
    // back as the code itself.
    void supported_locales_table() {
        QCOMPARE(SUPPORTED_LOCALES.size(), std::size_t(82));
        QSet<QString> codes;
        QString previous;
        for (const auto& info : SUPPORTED_LOCALES) {
            const QString code = QString::fromLatin1(info.code);
            QVERIFY2(previous < code, qPrintable(code)); // ordered, no duplicates
            previous = code;
            codes.insert(code);
            QVERIFY(!QString::fromUtf8(info.display_name).trimmed().isEmpty());
        }
        for (const char* rtl : RTL_LOCALES) {
            QVERIFY2(codes.contains(QString::fromLatin1(rtl)), rtl);
        }
        QVERIFY(codes.contains(QString(DEFAULT_LOCALE)));
        const std::vector<std::pair<const char*, const char*>> telling{{"en", "English"},
                                                                       {"de", "Deutsch"},
                                                                       {"ar", "العربية"},
                                                                       {"ja", "日本語"},
                                                                       {"zh", "中文"},
                                                                       {"gsw", "Schwiizerdütsch"},
                                                                       {"fil", "Filipino"},
                                                                       {"tl", "Tagalog"},
                                                                       {"nb", "Norsk Bokmål"},
                                                                       {"no", "Norsk"},
                                                                       {"id", "Bahasa Indonesia"},
                                                                       {"zu", "isiZulu"}};
        for (const auto& [code, name] : telling) {
            QCOMPARE(locale_display_name(QString::fromUtf8(code)), QString::fromUtf8(name));
        }
        QCOMPARE(locale_display_name(QStringLiteral("xx")), QStringLiteral("xx"));
    }

    void rtl_locales_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("rtl");
        // The codes serve as row tags. The empty code below gets an empty tag and must not count
        // as right-to-left.
        for (const char* code : {"ar", "fa", "he", "ps", "ug", "ur"}) {
            QTest::newRow(code) << QString::fromLatin1(code) << true;
        }
        for (const char* code : {"en", "de", "ja", "sd", ""}) {
            QTest::newRow(code) << QString::fromLatin1(code) << false;
        }
    }
    void rtl_locales() {
        QFETCH(QString, code);
        QFETCH(bool, rtl);
        QCOMPARE(is_rtl_locale(code), rtl);
    }

    // tr on the job runner's threads while the GUI thread switches languages and catalogs are
    // being loaded for the first time. Run under ThreadSanitizer to see the races, if any.
    void tr_from_several_threads() {
        const QSet<QString> greetings{QStringLiteral("Hello"), QStringLiteral("Hallo")};
        const QSet<QString> synced{QStringLiteral("now from pc"), QStringLiteral("now von pc")};
        // These atomics are shared between the GUI thread and the workers. bad counts unexpected
        // results and calls counts finished rounds.
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::atomic<long> calls{0};
        std::vector<std::thread> threads;
        // Four workers each capture the locals by reference. They are all joined before those
        // locals go out of scope.
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                while (!stop.load()) {
                    // Both greetings are valid because the language changes under the workers.
                    // "fr" has no fixture catalog, so it answers in English.
                    if (!greetings.contains(tarnwick::tr(StringKey{"GREETING"}))) {
                        ++bad;
                    }
                    const QString text =
                        tarnwick::tr(StringKey{"SYNCED"}, {{"when", "now"}, {"device", "pc"}});
                    if (!synced.contains(text)) {
                        ++bad;
                    }
                    // Both DAYS lists hold seven entries, so any other size means a lookup read a
                    // partial or wrong catalog.
                    if (tarnwick::tr_list(StringKey{"DAYS"}).size() != 7) {
                        ++bad;
                    }
                    (void)current_locale();
                    ++calls;
                }
            });
        }
        const QStringList cycle{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr")};
        // i % 3 cycles through de, en and fr, so "de" is chosen 20 times. At i = 0, 20 and 40 the
        // catalog folder is set again, which drops the cache.
        for (int i = 0; i < 60; ++i) {
            if (i % 20 == 0) {
                // Drops the cache: the threads refill it concurrently.
                locale_service::set_catalog_dir(m_fixture->catalog_dir());
            }
            tarnwick::set_locale(cycle.at(i % cycle.size()));
        }
        // The switching loop can finish before the workers run much. This waits for at least 200
        // rounds in total before stopping them.
        while (calls.load() < 200) {
            std::this_thread::yield();
        }
        // bad is read only after every thread has joined, so no increment is missed.
        stop = true;
        for (auto& thread : threads) {
            thread.join();
        }
        QCOMPARE(bad.load(), 0);
    }
};

TARNWICK_TEST(TestLocaleService)
#include "test_locale_service.moc"
