// Every catalog in src/locales (or, without the source tree, every compiled-in one) against
// the English catalog and the keys the code declares.

#include "services/locale_service.h"
#include "strings/strings.h"
#include "support/locale_fixture.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

using namespace tarnwick;
using json = nlohmann::json;

namespace {

// Uses the source tree's src/locales when TARNWICK_SOURCE_DIR is set and that folder exists.
// Otherwise it uses the Qt resource path ":/locales", so the same checks also run against the
// catalogs built into the binary.
QString catalog_dir() {
    const QString source = qEnvironmentVariable("TARNWICK_SOURCE_DIR");
    if (!source.isEmpty() && QDir(source + QStringLiteral("/src/locales")).exists()) {
        return source + QStringLiteral("/src/locales");
    }
    return QStringLiteral(":/locales");
}

// Returns nullopt both when the file cannot be opened and when its bytes are not valid JSON. The
// parse is called with exceptions turned off, so bad input gives a discarded value instead of
// throwing. Callers cannot tell the two failures apart.
std::optional<json> load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    auto parsed = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

// The placeholder names of a text, or nothing when its braces are not plain "{name}" fields
// and doubled literal braces (which tr would then show unformatted).
std::optional<std::set<std::string>> placeholders(const std::string& text) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A doubled brace is a literal, not a field. Skipping its second character keeps it from
        // being read as a field start. For example, "a {{b}} {n}" skips "{{" and "}}", and only
        // "{n}" yields a name.
        if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            ++i;
        } else if (text[i] == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            ++i;
        } else if (text[i] == '{') {
            // Takes the nearest closing brace, so "{a{b}" gives the name "a{b". The identifier
            // check then rejects it, and the whole text is rejected with it.
            const auto close = text.find('}', i);
            if (close == std::string::npos) {
                return std::nullopt;
            }
            const std::string name = text.substr(i + 1, close - i - 1);
            // Static, so it is compiled once for all calls. A name must start with a letter or
            // underscore. This means "{}" (an empty name) and "{1}" both make the text malformed.
            static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
            if (!identifier.match(QString::fromStdString(name)).hasMatch()) {
                return std::nullopt;
            }
            names.insert(name);
            // The loop's ++i then moves past the closing brace.
            i = close;
        } else if (text[i] == '}') {
            return std::nullopt;
        }
    }
    // A text without any braces gives an empty set, not nullopt. That empty set matches keys that
    // take no placeholders.
    return names;
}

// The placeholder names that the callers pass; no other key takes any.
const std::map<std::string, std::set<std::string>>& caller_placeholders() {
    // Built once, on the first call. The English check requires en.json to use exactly these name
    // sets. placeholder_keys_format passes exactly these names to tr for every catalog.
    static const std::map<std::string, std::set<std::string>> table{
        {"DIALOG_DELETE_TOPIC_MSG", {"name"}},
        {"DIALOG_DELETE_ITEM_MSG", {"title"}},
        {"STORE_ERR_STEP", {"title"}},
        {"STORE_ERR_TOPIC", {"name"}},
        {"STORE_OFFLINE_WAITING", {"count"}},
        {"STORE_CHANGE_DROPPED", {"name"}},
        {"STORE_STEP_DROPPED", {"title", "name"}},
        {"IMPORT_SUMMARY", {"file", "topics", "steps"}},
        {"IMPORT_PROBLEMS_HEADING", {"count"}},
        {"IMPORT_PROBLEM_LINE", {"line", "problem"}},
        {"IMPORT_PROBLEM_MINUTES", {"minutes"}},
        {"IMPORT_PROBLEM_NO_STEPS", {"name"}},
        {"IMPORT_PROGRESS", {"done", "total"}},
        {"IMPORT_FINISHED", {"done", "total"}},
        {"IMPORT_READ_ERROR", {"file", "error"}},
        {"TOPIC_COPIED_FROM", {"name"}},
        {"DISCOVER_ROADMAP_META", {"steps", "minutes"}},
        {"DISCOVER_STEP_MINUTES", {"minutes"}},
        {"TOPIC_ROW_PROGRESS_A11Y", {"done", "total"}},
        {"REVIEW_NEXT_DATE", {"date"}},
        {"REVIEW_STRIP_COUNT", {"count"}},
        {"REVIEW_STRIP_OPEN_ACCESSIBLE", {"title", "topic"}},
        {"SETTINGS_UPDATE_AVAILABLE", {"version"}},
        {"SETTINGS_LAST_SYNCED_FROM", {"when", "device"}},
        {"SETTINGS_EXPORT_DONE", {"path"}},
        {"SETTINGS_EXPORT_WRITE_FAILED", {"path"}},
        {"UPDATE_BANNER_MSG", {"version"}},
        {"AUTH_AGREE_TERMS_TEMPLATE", {"terms_link", "privacy_link"}},
        {"HOME_ACTIVITY_TOOLTIP", {"date", "count"}},
        {"HOME_ACTIVITY_A11Y_DESC", {"days", "streak"}},
        {"HOME_MINUTES_TODAY", {"done", "goal"}},
        {"PACE_DONE_BY", {"minutes", "date"}},
        {"PACE_CARD_DONE_BY", {"date"}},
        {"PACE_DAYS_BEHIND", {"days"}},
        {"PACE_DAYS_AHEAD", {"days"}},
        {"DIALOG_TOPIC_DAILY_GOAL_MINUTES", {"minutes"}},
    };
    return table;
}

// These two keys hold arrays of weekday names rather than texts. catalog() checks them as seven
// non-empty strings and skips the placeholder comparison for them.
bool is_list_key(const std::string& key) {
    return key == REMINDERS_DAY_LABELS.name || key == REMINDERS_DAY_FULL_NAMES.name;
}

} // namespace

class TestCatalogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void declared_keys_are_their_own_names() {
        std::set<std::string> seen;
        for (const StringKey& key : ALL_STRING_KEYS) {
            // insert().second is false for a name already seen, so a key listed twice in
            // ALL_STRING_KEYS fails and reports that name.
            QVERIFY2(seen.insert(key.name).second, key.name);
        }
        // Every key declared in the header is in the list the catalogs are checked against.
        QFile header(qEnvironmentVariable("TARNWICK_SOURCE_DIR") +
                     QStringLiteral("/src/strings/strings.h"));
        // The path comes from TARNWICK_SOURCE_DIR alone, with no resource fallback. Without the
        // source tree this test fails here.
        QVERIFY2(header.open(QIODevice::ReadOnly), "strings.h not found beside the tests");
        // Matches each "inline constexpr StringKey NAME {" declaration. Each match must be in the
        // list, and the number of matches must equal the list's size. Together these make the
        // header and ALL_STRING_KEYS name the same keys.
        static const QRegularExpression declared(
            QStringLiteral("inline constexpr StringKey\\s+(\\w+)\\s*\\{"));
        std::size_t declarations = 0;
        for (auto it = declared.globalMatch(QString::fromUtf8(header.readAll())); it.hasNext();) {
            const std::string name = it.next().captured(1).toStdString();
            QVERIFY2(seen.count(name) == 1, name.c_str());
            ++declarations;
        }
        QCOMPARE(seen.size(), declarations);
        // Spot checks that a key's name is its own identifier, which the catalogs use as their
        // JSON keys.
        QCOMPARE(std::string(APP_NAME.name), std::string("APP_NAME"));
        QCOMPARE(std::string(DIALOG_DELETE_ACCOUNT_MSG.name),
                 std::string("DIALOG_DELETE_ACCOUNT_MSG"));
    }

    // Only string values are checked here; list values are skipped. Every English text must have
    // well-formed braces. Its names must equal the table entry for its key, or be empty when the
    // key is not in the table. So a stray "{count}" in a key the callers format without arguments
    // fails.
    void english_placeholders_are_the_callers() {
        const auto english = load(catalog_dir() + QStringLiteral("/en.json"));
        QVERIFY(english && english->is_object());
        for (const auto& [key, value] : english->items()) {
            if (!value.is_string()) {
                continue;
            }
            const auto names = placeholders(value.get<std::string>());
            QVERIFY2(names, key.c_str());
            const auto it = caller_placeholders().find(key);
            const std::set<std::string> expected =
                it == caller_placeholders().end() ? std::set<std::string>{} : it->second;
            QVERIFY2(*names == expected, key.c_str());
        }
    }

    void catalog_data() {
        QTest::addColumn<QString>("path");
        const QString dir = catalog_dir();
        const auto files = QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files);
        // en.json must be present, because every other catalog is compared against it.
        QVERIFY(files.contains(QStringLiteral("en.json")));
        for (const QString& file : files) {
            QTest::newRow(qPrintable(file)) << dir + QLatin1Char('/') + file;
        }
    }
    void catalog() {
        QFETCH(QString, path);
        // Takes everything before the last dot, so "de.json" gives "de". The file name must be a
        // supported locale code.
        const QString code = QFileInfo(path).completeBaseName();
        QVERIFY2(is_supported_locale(code), qPrintable(code));

        const auto catalog = load(path);
        QVERIFY2(catalog, "not valid JSON");
        QVERIFY2(catalog->is_object(), "not a JSON object");
        const auto english = load(catalog_dir() + QStringLiteral("/en.json"));
        QVERIFY(english && english->is_object());

        // Collects every missing key before failing, so one message lists all of them.
        QStringList missing;
        for (const StringKey& key : ALL_STRING_KEYS) {
            if (!catalog->contains(key.name)) {
                missing << QString::fromLatin1(key.name);
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + missing.join(u' ')));
        // Once every declared key is present, an equal size means no extra keys, because JSON
        // object keys are unique.
        QCOMPARE(catalog->size(), std::size(ALL_STRING_KEYS)); // nothing undeclared

        for (const auto& [key, value] : catalog->items()) {
            const QByteArray where = QByteArray::fromStdString(key);
            if (is_list_key(key)) {
                // Exactly seven entries, one per weekday. Whitespace-only entries count as empty.
                QVERIFY2(value.is_array() && value.size() == 7, where.constData());
                for (const auto& entry : value) {
                    QVERIFY2(entry.is_string(), where.constData());
                    QVERIFY2(!QString::fromStdString(entry.get<std::string>()).trimmed().isEmpty(),
                             where.constData());
                }
                continue;
            }
            QVERIFY2(value.is_string(), where.constData());
            const std::string text = value.get<std::string>();
            // Whitespace-only texts are rejected like empty ones.
            QVERIFY2(!QString::fromStdString(text).trimmed().isEmpty(), where.constData());
            const auto names = placeholders(text);
            QVERIFY2(names, QByteArray(where + " has malformed braces").constData());
            const auto english_text = english->find(key);
            QVERIFY2(english_text != english->end() && english_text->is_string(),
                     QByteArray(where + " is not a text in English").constData());
            // A translation may move a field, but it may not rename, drop or add one. If the
            // English text were malformed, placeholders() would return an empty optional, and the
            // comparison would fail.
            QVERIFY2(*names == placeholders(english_text->get<std::string>()),
                     QByteArray(where + " has other placeholders than English").constData());
        }
    }

    // What the callers see: every placeholder key formats completely in every catalog.
    void placeholder_keys_format_data() { catalog_data(); }
    // Runs the real tr with the catalog folder and locale taken from the row's file. Each
    // argument's value is "<name>", so the output must contain every marker. The check fails if tr
    // leaves a field unformatted or loses it.
    void placeholder_keys_format() {
        QFETCH(QString, path);
        test::LocaleFixture fixture({});
        locale_service::set_catalog_dir(QFileInfo(path).absolutePath());
        tarnwick::set_locale(QFileInfo(path).completeBaseName());
        for (const auto& [key, names] : caller_placeholders()) {
            TrArgs args;
            for (const auto& name : names) {
                args.emplace_back(QString::fromStdString(name),
                                  QStringLiteral("<%1>").arg(QString::fromStdString(name)));
            }
            // key.c_str() points into the static table, so the name outlives this call.
            const QString text = tarnwick::tr(StringKey{key.c_str()}, args);
            for (const auto& name : names) {
                QVERIFY2(text.contains(QStringLiteral("<%1>").arg(QString::fromStdString(name))),
                         qPrintable(QString::fromStdString(key) + QStringLiteral(": ") + text));
            }
        }
        // The day labels also come back as seven entries in this locale.
        QCOMPARE(tarnwick::tr_list(REMINDERS_DAY_LABELS).size(), 7);
    }
};

TARNWICK_TEST(TestCatalogs)
#include "test_catalogs.moc"
