// The saved session across token rotation. Refresh tokens are single-use: each refresh spends
// the one in hand, and the service refuses a spent one (and ends the whole session). So every
// session the client adopts must reach the session file, or a later start finds a spent token
// there and the user is sent back to the sign-in dialog.
//
// A backend of its own, without the grace period for a just-rotated token (a restart on the
// next day is long past it), and the process client's clock moved forward to age the tokens.

#include "backend/backend_api.h"
#include "db/client.h"
#include "services/auth.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QFile>
#include <memory>
#include <sys/stat.h>

using namespace tarnwick;
using nlohmann::json;

namespace {

const QString PASSWORD = QStringLiteral("correct horse battery");
constexpr std::int64_t HOUR = 3600;
constexpr std::int64_t DAY = 24 * HOUR;

json saved_session() {
    QFile file(auth::session_file_path());
    if (!file.open(QIODevice::ReadOnly)) {
        return json();
    }
    return json::parse(file.readAll().toStdString(), nullptr, false);
}

std::string saved_refresh_token() {
    const json saved = saved_session();
    return saved.is_object() && saved.contains("refresh_token") &&
                   saved["refresh_token"].is_string()
               ? saved["refresh_token"].get<std::string>()
               : std::string();
}

} // namespace

class TestAuthRotation : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::ExtraBackend> m_backend;
    std::unique_ptr<test::ScopedHome> m_home;
    std::int64_t m_advanced = 0; // seconds the client's clock was moved on by this case

    void advance(std::int64_t seconds) {
        testing::advance_clock(seconds);
        m_advanced += seconds;
    }

private Q_SLOTS:
    void initTestCase() {
        m_backend = std::make_unique<test::ExtraBackend>(
            QStringList{QStringLiteral("--refresh-reuse-interval"), QStringLiteral("0")});
        qputenv("SUPABASE_URL", QByteArray::fromStdString(m_backend->api().url()));
        qputenv("SUPABASE_KEY", QByteArray::fromStdString(m_backend->api().anon_key));
    }

    void init() {
        m_home = std::make_unique<test::ScopedHome>();
        auth::testing::simulate_restart();
    }

    void cleanup() {
        try {
            auth::sign_out();
        } catch (...) {
        }
        testing::advance_clock(-m_advanced); // each case starts with fresh tokens looking fresh
        m_advanced = 0;
        m_home.reset();
    }

    void restart_after_rotations_restores_the_session_data() {
        QTest::addColumn<int>("refreshes_in_one_run");
        QTest::addColumn<int>("restarts");
        QTest::newRow("three restarts on three days") << 0 << 3;
        QTest::newRow("five restarts on five days") << 0 << 5;
        QTest::newRow("two refreshes in a long run, then a restart") << 2 << 1;
        QTest::newRow("three refreshes in a long run, then two restarts") << 3 << 2;
    }
    void restart_after_rotations_restores_the_session() {
        QFETCH(int, refreshes_in_one_run);
        QFETCH(int, restarts);
        const std::optional<User> account =
            auth::sign_up(test::unique_email(QStringLiteral("rotate")), PASSWORD);
        QVERIFY(account.has_value());

        // The app kept open: each hour the access token runs out and the pair is rotated.
        for (int i = 0; i < refreshes_in_one_run; ++i) {
            const std::string before = saved_refresh_token();
            advance(HOUR);
            QVERIFY(auth::current_user().has_value());
            QVERIFY2(saved_refresh_token() != before, "the rotated token was not saved");
        }

        // Each start on a later day restores the saved session by refreshing it.
        for (int i = 1; i <= restarts; ++i) {
            auth::testing::simulate_restart();
            advance(DAY);
            const std::optional<User> restored = auth::current_user();
            QVERIFY2(restored.has_value(),
                     qPrintable(QStringLiteral("start %1 found no session").arg(i)));
            QCOMPARE(restored->id, account->id);
        }

        // The file holds the pair in force, and only its owner can read it.
        const std::optional<Session> held = get_client().auth().held_session();
        QVERIFY(held.has_value());
        const json saved = saved_session();
        QCOMPARE(saved, (json{{"access_token", held->access_token},
                              {"refresh_token", held->refresh_token}}));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(auth::session_file_path()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }
};

TARNWICK_TEST(TestAuthRotation)
#include "test_auth_rotation.moc"
