/*
 * Checks the dotenv reader in two ways. Table rows pass raw text through dotenv::parse and compare
 * the names and values, in the order parsed.values yields them, together with the numbers of the
 * skipped lines. A second test writes a real file and prepares the process environment. It then
 * captures every Qt log message while dotenv::load_file runs, and checks both the messages and
 * which variables changed.
 */
#include "config/dotenv.h"
#include "support/test_registry.h"

#include <QTemporaryDir>

using namespace tarnwick;

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Converts to Qt types for QCOMPARE, keeping the iteration order of parsed.values, so the
// comparison is order-sensitive.
Pairs pairs_of(const dotenv::Parsed& parsed) {
    Pairs out;
    for (const auto& [name, value] : parsed.values) {
        out.append({QString::fromStdString(name), QString::fromStdString(value)});
    }
    return out;
}

} // namespace

class TestDotenv : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Pairs>("values");
        QTest::addColumn<QList<int>>("malformed");

        auto kv = [](const char* k, const char* v) {
            return QPair<QString, QString>(QString::fromUtf8(k), QString::fromUtf8(v));
        };
        QTest::newRow("plain") << QByteArray("A=1\nB=two words\n")
                               << Pairs{kv("A", "1"), kv("B", "two words")} << QList<int>{};
        QTest::newRow("export prefix and blanks around =")
            << QByteArray("export A=1\n  export   B = x  \n") << Pairs{kv("A", "1"), kv("B", "x")}
            << QList<int>{};
        // Whole-line comments and blank or whitespace-only lines yield nothing and are not counted
        // as malformed; in an unquoted value a # begins a comment only after whitespace, so "x#y"
        // stays whole.
        QTest::newRow("comments and blank lines")
            << QByteArray("# a comment\n\n   \nA=1 # trailing\nB=x#y\n")
            << Pairs{kv("A", "1"), kv("B", "x#y")} << QList<int>{};
        // Inside single quotes nothing is interpreted: the backslash-n stays two characters, and
        // the # and the double quotes are kept.
        QTest::newRow("single quotes are literal")
            << QByteArray("A='a \\n #b \"c\"'\n") << Pairs{kv("A", "a \\n #b \"c\"")}
            << QList<int>{};
        QTest::newRow("double quotes with escapes")
            << QByteArray("A=\"line\\none \\\"q\\\" \\\\ # kept\" # comment\n")
            << Pairs{kv("A", "line\none \"q\" \\ # kept")} << QList<int>{};
        QTest::newRow("empty values")
            << QByteArray("A=\nB=''\nC=\"\"\n") << Pairs{kv("A", ""), kv("B", ""), kv("C", "")}
            << QList<int>{};
        QTest::newRow("value with = and URL")
            << QByteArray("SUPABASE_URL=http://127.0.0.1:54321/?a=b\n")
            << Pairs{kv("SUPABASE_URL", "http://127.0.0.1:54321/?a=b")} << QList<int>{};
        // The three-byte UTF-8 byte-order mark before the first name and the \r before each \n are
        // dropped.
        QTest::newRow("CRLF line ends and a byte-order mark")
            << QByteArray("\xEF\xBB\xBF"
                          "A=1\r\nB='2'\r\n")
            << Pairs{kv("A", "1"), kv("B", "2")} << QList<int>{};
        QTest::newRow("no final newline")
            << QByteArray("A=1") << Pairs{kv("A", "1")} << QList<int>{};
        QTest::newRow("malformed lines are skipped by number")
            << QByteArray("A=1\njust words\n1BAD=x\nB=\"open\nC='x' y\n=v\nD=4\n")
            << Pairs{kv("A", "1"), kv("D", "4")} << QList<int>{2, 3, 4, 5, 6};
        // "export" followed directly by = is the variable name itself, not the prefix.
        QTest::newRow("export alone is a name")
            << QByteArray("export=1\n") << Pairs{kv("export", "1")} << QList<int>{};
    }

    void parse() {
        QFETCH(QByteArray, text);
        QFETCH(Pairs, values);
        QFETCH(QList<int>, malformed);
        const dotenv::Parsed parsed = dotenv::parse(text.toStdString());
        QCOMPARE(pairs_of(parsed), values);
        QCOMPARE(QList<int>(parsed.malformed_lines.begin(), parsed.malformed_lines.end()),
                 malformed);
    }

    // The file fills in what the environment lacks, the environment wins, and a warning
    // for a malformed line names its number but never its text. Names the application does
    // not read are ignored, each with one warning that names it but never shows its value.
    void load_file_into_environment() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral(".env"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("SUPABASE_URL=from-file\n"
                   "SUPABASE_KEY=from-file\n"
                   "ANTHROPIC_API_KEY sk-do-not-print\n"
                   "SUPABASE_URL=second\n"
                   "LD_PRELOAD=/tmp/planted.so\n"
                   "export HTTPS_PROXY=http://planted.invalid:3128\n"
                   "LD_PRELOAD=/tmp/planted-again.so\n");
        file.close();
        // SUPABASE_KEY is already set, so the file's value must lose; the two unset names are the
        // ones the file may fill in.
        qputenv("SUPABASE_KEY", "from-env");
        qunsetenv("SUPABASE_URL");
        qunsetenv("ANTHROPIC_API_KEY");
        // These two may already be set where the tests run, so their prior state is recorded and
        // compared afterwards instead of assuming they are absent.
        const QByteArray preload_before = qgetenv("LD_PRELOAD");
        const bool proxy_before = qEnvironmentVariableIsSet("HTTPS_PROXY");

        QtMessageHandler previous = nullptr;
        // Static because a lambda converted to the QtMessageHandler function pointer cannot
        // capture.
        static QStringList seen;
        seen.clear();
        // The handler is active only around load_file and is restored before any check, so a
        // failing QVERIFY reports through the usual handler.
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& m) { seen.append(m); });
        const bool loaded = dotenv::load_file(path);
        qInstallMessageHandler(previous);
        QVERIFY(loaded);
        QCOMPARE(seen.size(), 3);
        QVERIFY(seen.at(0).contains(QStringLiteral("line 3")));
        QVERIFY(!seen.at(0).contains(QStringLiteral("ANTHROPIC_API_KEY")));
        QVERIFY(seen.at(1).contains(QStringLiteral("LD_PRELOAD")));
        QVERIFY(seen.at(2).contains(QStringLiteral("HTTPS_PROXY")));
        for (const QString& message : seen) {
            QVERIFY2(!message.contains(QStringLiteral("sk-do-not-print")) &&
                         !message.contains(QStringLiteral("planted")),
                     qPrintable(message));
        }

        QCOMPARE(qgetenv("SUPABASE_KEY"), QByteArray("from-env"));
        // "second" shows that a later duplicate replaces an earlier value for a name the
        // environment lacked.
        QCOMPARE(qgetenv("SUPABASE_URL"), QByteArray("second"));
        QVERIFY(!qEnvironmentVariableIsSet("ANTHROPIC_API_KEY"));
        QCOMPARE(qgetenv("LD_PRELOAD"), preload_before);
        QCOMPARE(qEnvironmentVariableIsSet("HTTPS_PROXY"), proxy_before);

        // A file that does not exist makes load_file return false.
        QVERIFY(!dotenv::load_file(dir.filePath(QStringLiteral("missing.env"))));
    }
};

TARNWICK_TEST(TestDotenv)
#include "test_dotenv.moc"
