/*
 * Tests the JSON settings file kept under the home directory at .config/tarnwick/settings.json.
 * init gives each test a fresh ScopedHome and cleanup drops it, so every test starts with no
 * settings directory. read and read_string are checked against missing, damaged and non-object
 * files. set_member is checked for the exact bytes it leaves on disk and for failing quietly when
 * it cannot write. The two local helpers touch files directly, so setup and inspection do not go
 * through the code under test.
 */
#include "config/preferences.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

using tarnwick::test::ScopedHome;
namespace preferences = tarnwick::preferences;
using ordered_json = nlohmann::ordered_json;

namespace {

// A file that cannot be opened reads as an empty array, so absence and emptiness compare alike.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent directories are made first because each test begins with an empty home; a failing QVERIFY
// here returns from this helper only, though the test is still marked failed.
void write_all(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedHome> m_home;

    // Built by hand from the test's home so it can be compared against preferences::file_path.
    QString settings_path() const {
        return m_home->path() + QStringLiteral("/.config/tarnwick/settings.json");
    }

private Q_SLOTS:
    void init() { m_home = std::make_unique<ScopedHome>(); }
    void cleanup() { m_home.reset(); }

    // Asking for the path is what creates the directory.
    void path_is_under_home_and_creates_the_directory() {
        const QString dir = m_home->path() + QStringLiteral("/.config/tarnwick");
        QVERIFY(!QFileInfo::exists(dir));
        QCOMPARE(preferences::file_path(), settings_path());
        QVERIFY(QFileInfo(dir).isDir());
    }

    void read_data() {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no file") << QByteArray() << QByteArray("{}");
        // An empty but non-null array writes a zero-byte file, unlike the null array of the row
        // above, which writes none.
        QTest::newRow("empty file") << QByteArray("") << QByteArray("{}");
        QTest::newRow("not JSON") << QByteArray("{\"locale\": ") << QByteArray("{}");
        // Valid JSON that is not an object is treated like a broken file.
        QTest::newRow("a list") << QByteArray("[1, 2]") << QByteArray("{}");
        QTest::newRow("a string") << QByteArray("\"de\"") << QByteArray("{}");
        // dump() prints compactly and keeps insertion order, so theme stays before locale instead
        // of being sorted.
        QTest::newRow("object keeps its order")
            << QByteArray("{\"theme\": \"dark\", \"locale\": \"de\"}")
            << QByteArray("{\"theme\":\"dark\",\"locale\":\"de\"}");
    }
    void read() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        if (!content.isNull()) {
            write_all(settings_path(), content);
        }
        QCOMPARE(QByteArray::fromStdString(preferences::read().dump()), expected);
    }

    void read_string() {
        // Only string members give a value: the number, the JSON null and the absent key all give
        // nullopt.
        write_all(settings_path(), "{\"theme\": \"dark\", \"count\": 3, \"none\": null}");
        QCOMPARE(preferences::read_string("theme"), std::optional<QString>(QStringLiteral("dark")));
        QCOMPARE(preferences::read_string("count"), std::nullopt);
        QCOMPARE(preferences::read_string("none"), std::nullopt);
        QCOMPARE(preferences::read_string("missing"), std::nullopt);
    }

    // The exact bytes on disk after one write over what was there before.
    void set_member_data() {
        QTest::addColumn<QByteArray>("before"); // null: no file
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // Files are written with two-space indentation and no trailing newline.
        QTest::newRow("new file") << QByteArray() << QStringLiteral("locale")
                                  << QStringLiteral("de")
                                  << QByteArray("{\n  \"locale\": \"de\"\n}");
        QTest::newRow("new member goes last")
            << QByteArray("{\"theme\": \"dark\"}") << QStringLiteral("locale")
            << QStringLiteral("de")
            << QByteArray("{\n  \"theme\": \"dark\",\n  \"locale\": \"de\"\n}");
        QTest::newRow("changed member keeps its place")
            << QByteArray("{\"locale\": \"fr\", \"theme\": \"dark\"}") << QStringLiteral("locale")
            << QStringLiteral("de")
            << QByteArray("{\n  \"locale\": \"de\",\n  \"theme\": \"dark\"\n}");
        // Members not being set keep their content and nested order but are rewritten in the same
        // indented layout.
        QTest::newRow("other members untouched, nested ones too")
            << QByteArray("{\"x\": {\"b\": 1, \"a\": [true, null]}, \"theme\": \"light\"}")
            << QStringLiteral("theme") << QStringLiteral("dark")
            << QByteArray(
                   "{\n  \"x\": {\n    \"b\": 1,\n    \"a\": [\n      true,\n      null\n    ]\n"
                   "  },\n  \"theme\": \"dark\"\n}");
        QTest::newRow("non-ASCII escaped, astral as a surrogate pair")
            << QByteArray() << QStringLiteral("last_update_check")
            << QStringLiteral("Zürich \U0001F600 العربية")
            << QByteArray("{\n  \"last_update_check\": \"Z\\u00fcrich \\ud83d\\ude00 "
                          "\\u0627\\u0644\\u0639\\u0631\\u0628\\u064a\\u0629\"\n}");
        // Content that does not parse is discarded, so the old theme member is lost.
        QTest::newRow("damaged file replaced by a fresh object")
            << QByteArray("{\"theme\": \"dark\", oops") << QStringLiteral("locale")
            << QStringLiteral("ja") << QByteArray("{\n  \"locale\": \"ja\"\n}");
        QTest::newRow("a list in the file counts as empty")
            << QByteArray("[\"theme\"]") << QStringLiteral("theme") << QStringLiteral("system")
            << QByteArray("{\n  \"theme\": \"system\"\n}");
    }
    void set_member() {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        if (!before.isNull()) {
            write_all(settings_path(), before);
        }
        QVERIFY(preferences::set_member(key.toStdString(), value.toStdString()));
        QCOMPARE(read_all(settings_path()), after);
    }

    void successive_writers_merge() {
        // Each call builds on what the file already holds, so the four writes accumulate, and
        // setting locale again keeps its first position.
        QVERIFY(preferences::set_member("locale", "fr"));
        QVERIFY(preferences::set_member("theme", "dark"));
        QVERIFY(preferences::set_member("last_update_check", "2025-03-05 14:30 UTC"));
        QVERIFY(preferences::set_member("locale", "de"));
        QCOMPARE(read_all(settings_path()),
                 QByteArray("{\n  \"locale\": \"de\",\n  \"theme\": \"dark\",\n"
                            "  \"last_update_check\": \"2025-03-05 14:30 UTC\"\n}"));
        // What a writer reads back is what the others wrote.
        QCOMPARE(preferences::read_string("theme"), std::optional<QString>(QStringLiteral("dark")));
    }

    // A write that cannot happen is silent and leaves nothing half-done behind.
    void failed_write_is_silent() {
        // A directory where the file should be: no rename can replace it.
        QVERIFY(QDir().mkpath(settings_path()));
        // set_member reports the failure only by returning false.
        QVERIFY(!preferences::set_member("locale", "de"));
        QVERIFY(QFileInfo(settings_path()).isDir());
        // Hidden and System are included so a leftover file, even one whose name begins with a
        // dot, would be listed.
        const auto leftovers = QDir(QFileInfo(settings_path()).absolutePath())
                                   .entryList(QDir::Files | QDir::Hidden | QDir::System);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char(' '))));
        // read gives an empty object when the settings path is a directory.
        QCOMPARE(QByteArray::fromStdString(preferences::read().dump()), QByteArray("{}"));
    }

    void home_that_cannot_hold_the_directory() {
        // HOME is a plain file: the directory cannot be made, and nothing throws.
        const QString file_home = m_home->path() + QStringLiteral("/not-a-dir");
        write_all(file_home, "x");
        const QByteArray old_home = qgetenv("HOME");
        // With HOME naming a plain file, the settings directory cannot be created beneath it.
        qputenv("HOME", file_home.toUtf8());
        const bool written = preferences::set_member("theme", "dark");
        const auto object = preferences::read();
        // HOME is restored before the checks so a failing QVERIFY cannot leave it pointing at the
        // file.
        qputenv("HOME", old_home);
        QVERIFY(!written);
        QVERIFY(object.empty());
        // The file used as HOME still holds its single byte.
        QCOMPARE(read_all(file_home), QByteArray("x"));
    }
};

TARNWICK_TEST(TestPreferences)
#include "test_preferences.moc"
