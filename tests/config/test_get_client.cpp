/*
 * Checks get_client, which hands out one process-wide Client. While SUPABASE_URL or SUPABASE_KEY
 * is empty, it throws an Error naming the first one missing. Once both are set, every call returns
 * the same object. The failure test must run first, since QtTest runs slots in declaration order
 * and a created client persists.
 */
#include "db/client.h"
#include "support/test_registry.h"

using namespace tarnwick;

class TestGetClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before any successful call: the process has no client yet.
    void fails_while_unconfigured_data() {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("neither: the address is tested first")
            << QByteArray() << QByteArray() << "SUPABASE_URL not set";
        QTest::newRow("key only") << QByteArray() << QByteArray("anon") << "SUPABASE_URL not set";
        QTest::newRow("address only")
            << QByteArray("http://127.0.0.1:9") << QByteArray() << "SUPABASE_KEY not set";
    }

    void fails_while_unconfigured() {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, key);
        QFETCH(QString, message);
        // The variables are set to empty values rather than unset, and the expected messages show
        // that an empty value counts as not set.
        qputenv("SUPABASE_URL", url);
        qputenv("SUPABASE_KEY", key);
        // The same failure on every call: nothing was created by the first one.
        for (int call = 0; call < 2; ++call) {
            try {
                get_client();
                QFAIL("get_client() succeeded without configuration");
            } catch (const BackendError&) {
                QFAIL("a configuration failure must not look like a backend answer");
            } catch (const Error& error) {
                QCOMPARE(error.message(), message);
            }
        }
    }

    void created_once_when_configured() {
        qputenv("SUPABASE_URL", "http://127.0.0.1:9/");
        qputenv("SUPABASE_KEY", "anon");
        Client& first = get_client();
        // The trailing slash given above is dropped by url().
        QCOMPARE(first.url(), std::string("http://127.0.0.1:9"));
        qunsetenv("SUPABASE_URL");
        QCOMPARE(&get_client(), &first); // one client per process, whatever happens later
    }
};

TARNWICK_TEST(TestGetClient)
#include "test_get_client.moc"
