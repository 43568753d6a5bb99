// The account service and manual sync against the test backend. Each case has its own HOME,
// so the session file is its own.

#include "db/client.h"
#include "db/repository.h"
#include "models/json_text.h"
#include "services/auth.h"
#include "services/sync_service.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <memory>
#include <mutex>
#include <sys/stat.h>

using namespace tarnwick;
using nlohmann::json;

namespace {

// Shared by all accounts; each case makes its own unique email, so accounts never collide.
const QString PASSWORD = QStringLiteral("correct horse battery");

// The service role reads past row security, to check what a test left in the tables.
Client& service_client() {
    // Built once on first use with the service key, so checks see rows whatever row security would
    // hide from the user's own client.
    static Client client(to_std(test::backend_env().url), to_std(test::backend_env().service_key));
    return client;
}

// Returns the matching rows as a JSON array; cases use its size, emptiness or first element.
json rows_of(const std::string& table, const std::string& column, const QString& value) {
    return service_client().from(table).select("*").eq(column, value).execute();
}

// Paths of the requests get_client() sends while it lives.
class RequestLog {
public:
    RequestLog() {
        // The observer records only the path of each request the process client sends, without
        // query or body.
        get_client().set_request_observer([this](const RequestInfo& request) {
            // The mutex guards the list between the observer and paths().
            const std::lock_guard lock(m_mutex);
            m_paths.append(to_qstring(request.path));
        });
    }
    // Clears the observer so the client never calls into a destroyed log.
    ~RequestLog() { get_client().set_request_observer({}); }
    QStringList paths() const {
        const std::lock_guard lock(m_mutex);
        return m_paths;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_paths;
};

// An account signed up through a client of its own, with its `users` row, as an earlier run
// would have left it: its tokens are live, and the process client knows nothing of them.
struct Account {
    QString id;
    // The tokens as a two-member JSON object, the same shape the session file holds.
    QByteArray session_json;
};
Account account_elsewhere(const QString& prefix) {
    // A separate anonymous client, so signing up here leaves the process client signed out.
    Client client(to_std(test::backend_env().url), to_std(test::backend_env().anon_key));
    const QString email = test::unique_email(prefix);
    const QString id = client.auth().sign_up(email, PASSWORD).user->id;
    client.from("users").insert(json{{"id", id}, {"email", email}, {"name", ""}}).execute();
    // Dereferenced directly: sign-up on this backend is expected to return a session at once.
    const Session session = *client.auth().get_session();
    const json content{{"access_token", session.access_token},
                       {"refresh_token", session.refresh_token}};
    return {id, QByteArray::fromStdString(content.dump())};
}

// WriteOnly truncates an existing file. A failed open records the failure and returns from this
// helper only, not from the calling case.
void write_session_file(const QByteArray& content) {
    QFile file(auth::session_file_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestAuth : public QObject {
    Q_OBJECT

private:
    // A fresh HOME per case, so session_file_path() points into an empty directory each time.
    std::unique_ptr<test::ScopedHome> m_home;

    // Leaves the process client signed out without touching any file.
    static void drop_client_session() {
        try {
            // Errors are swallowed because there may be no session to end.
            get_client().auth().sign_out();
        } catch (...) {
        }
    }

private Q_SLOTS:
    void initTestCase() {
        // Points SUPABASE_URL and SUPABASE_KEY at the test backend with its anonymous key before
        // any case runs.
        qputenv("SUPABASE_URL", test::backend_env().url.toUtf8());
        qputenv("SUPABASE_KEY", test::backend_env().anon_key.toUtf8());
    }

    void init() {
        // The new HOME comes first, so anything the following steps touch lives in the case's own
        // directory.
        m_home = std::make_unique<test::ScopedHome>();
        drop_client_session();
        // Restoring happens once per process; forgetting the attempt lets each case restore again.
        auth::testing::forget_restore_attempt();
    }

    void cleanup() {
        drop_client_session();
        m_home.reset();
    }

    void country_from_locale_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("country"); // "" for none
        // A two-letter territory becomes the country, upper-cased as in "de_ch" to "CH".
        QTest::newRow("language and territory") << QStringLiteral("en_US") << QStringLiteral("US");
        QTest::newRow("lower-case territory") << QStringLiteral("de_ch") << QStringLiteral("CH");
        QTest::newRow("bare language") << QStringLiteral("de") << QString();
        // A script, a three-digit region, a bare language or "C" gives no country.
        QTest::newRow("script, not territory") << QStringLiteral("zh_Hans") << QString();
        QTest::newRow("three-digit region") << QStringLiteral("es_419") << QString();
        QTest::newRow("C locale") << QStringLiteral("C") << QString();
    }
    void country_from_locale_name() {
        QFETCH(QString, name);
        QFETCH(QString, country);
        QCOMPARE(auth::country_from_locale_name(name).value_or(QString()), country);
    }

    // Sign-up leaves a users row with name, locale country and device, one sign_in history record,
    // and a private session file of exactly two tokens.
    void sign_up_creates_row_session_file_and_sign_in_record() {
        const QString email = test::unique_email(QStringLiteral("signup"));
        const std::optional<User> user = auth::sign_up(email, PASSWORD, QStringLiteral("Ann"));
        QVERIFY(user.has_value());
        QCOMPARE(user->email, email);
        QCOMPARE(user->name, QStringLiteral("Ann"));

        const json users = rows_of("users", "id", user->id);
        QCOMPARE(users.size(), std::size_t{1});
        QCOMPARE(users[0]["name"].get<std::string>(), std::string("Ann"));
        const std::optional<QString> expected_country =
            auth::country_from_locale_name(QLocale::system().name());
        // The expected country depends on the machine's locale, so both outcomes are checked.
        if (expected_country) {
            QCOMPARE(to_qstring(users[0]["country"].get<std::string>()), *expected_country);
        } else {
            QVERIFY(users[0]["country"].is_null());
        }
        QCOMPARE(users[0]["last_sync_device"].get<std::string>(), std::string("Desktop"));

        const json history = rows_of("sync_history", "user_id", user->id);
        QCOMPARE(history.size(), std::size_t{1});
        QCOMPARE(history[0]["trigger"].get<std::string>(), std::string("sign_in"));
        QCOMPARE(history[0]["device"].get<std::string>(), std::string("Desktop"));

        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(auth::session_file_path()).constData(), &info), 0);
        // Masking with 0777 keeps only the permission bits: the file must be readable and writable
        // by its owner alone.
        QCOMPARE(info.st_mode & 0777, 0600u);
        QFile file(auth::session_file_path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const json saved = json::parse(file.readAll().toStdString());
        QCOMPARE(saved.size(), std::size_t{2});
        QVERIFY(saved["access_token"].is_string() && saved["refresh_token"].is_string());
    }

    void sign_in_creates_missing_users_row_with_empty_name() {
        // An account made straight at the service has no `users` row yet.
        const QString email = test::unique_email(QStringLiteral("norow"));
        Client other(to_std(test::backend_env().url), to_std(test::backend_env().anon_key));
        // The name given at the service is metadata only; the users row created later still gets
        // an empty name.
        const QString id = other.auth().sign_up(email, PASSWORD, {{"name", "Ignored"}}).user->id;
        QVERIFY(rows_of("users", "id", id).empty());

        // Signing in creates the missing row and records the sign-in.
        const User user = auth::sign_in(email, PASSWORD);
        QCOMPARE(user.id, id);
        QCOMPARE(user.name, QString());
        QCOMPARE(rows_of("users", "id", id).size(), std::size_t{1});
        QCOMPARE(rows_of("sync_history", "user_id", id).size(), std::size_t{1});

        // A second sign-in keeps the row and adds one more sign-in record.
        auth::sign_in(email, PASSWORD);
        QCOMPARE(rows_of("users", "id", id).size(), std::size_t{1});
        QCOMPARE(rows_of("sync_history", "user_id", id).size(), std::size_t{2});
    }

    // The caller gave up while the service was answering: the issued tokens are ended again
    // and nothing of the sign-in stays, so the next start asks again.
    void abandoned_sign_in_keeps_nothing() {
        // The account and its row are made through a separate client, so the process client starts
        // this case with nothing.
        const QString email = test::unique_email(QStringLiteral("abandoned"));
        Client other(to_std(test::backend_env().url), to_std(test::backend_env().anon_key));
        const QString id = other.auth().sign_up(email, PASSWORD).user->id;
        other.from("users").insert(json{{"id", id}, {"email", email}, {"name", ""}}).execute();
        // Created after the setup, so it logs only requests from the abandoned sign-in.
        RequestLog log;

        int asked = 0;
        // The callback is asked once whether to keep the sign-in; returning false makes sign_in
        // throw SignInAbandoned.
        QVERIFY_THROWS_EXCEPTION(auth::SignInAbandoned, auth::sign_in(email, PASSWORD, [&] {
                                     ++asked;
                                     return false;
                                 }));
        QCOMPARE(asked, 1);
        QVERIFY(!get_client().auth().held_session().has_value());
        QVERIFY(!QFile::exists(auth::session_file_path()));
        QVERIFY(rows_of("sync_history", "user_id", id).empty());
        // The tokens issued before the caller gave up are ended at the service through the logout
        // endpoint.
        QVERIFY(log.paths().contains(QStringLiteral("/auth/v1/logout")));
        QVERIFY(!auth::current_user().has_value());
    }

    void sign_in_with_wrong_password_fails_with_service_message() {
        const QString email = test::unique_email(QStringLiteral("wrongpw"));
        QVERIFY(auth::sign_up(email, PASSWORD).has_value());
        // Signs out the client only, leaving the file, so the next sign-in starts signed out.
        drop_client_session();
        try {
            auth::sign_in(email, QStringLiteral("not the password"));
            QFAIL("sign-in with a wrong password succeeded");
        } catch (const BackendError& error) {
            // The service's own text passes through unchanged in BackendError.
            QCOMPARE(error.message(), QStringLiteral("Invalid login credentials"));
        }
    }

    // Tokens written by another client are picked up by the first current_user() call, and the
    // file stays in place afterwards.
    void restore_of_a_good_session_file() {
        const Account account = account_elsewhere(QStringLiteral("restore"));
        write_session_file(account.session_json);

        const std::optional<User> restored = auth::current_user();
        QVERIFY(restored.has_value());
        QCOMPARE(restored->id, account.id);
        QVERIFY(QFile::exists(auth::session_file_path()));
    }

    void unusable_session_file_is_deleted_data() {
        QTest::addColumn<QByteArray>("content");
        // Each row makes restore fail, and the file is removed rather than retried on the next
        // start.
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("malformed JSON") << QByteArray("{\"access_token\": ");
        QTest::newRow("missing member") << QByteArray("{\"access_token\": \"a.b.c\"}");
        QTest::newRow("not strings") << QByteArray("{\"access_token\": 1, \"refresh_token\": 2}");
        QTest::newRow("array") << QByteArray("[\"a\", \"b\"]");
        // The right shape with strings, but tokens the backend does not accept; these fail only at
        // the service.
        QTest::newRow("forged tokens")
            << QByteArray("{\"access_token\": \"eyWuuKaoJkTMEjF1JxO8.e30.x\", "
                          "\"refresh_token\": \"nope\"}");
    }
    void unusable_session_file_is_deleted() {
        QFETCH(QByteArray, content);
        write_session_file(content);
        QVERIFY(!auth::current_user().has_value());
        QVERIFY(!QFile::exists(auth::session_file_path()));
    }

    void revoked_session_file_is_deleted() {
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("revoked")), PASSWORD));
        QFile file(auth::session_file_path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The saved bytes hold tokens that become useless once the sign-out below ends the
        // session.
        const QByteArray saved = file.readAll();
        file.close();
        auth::sign_out(); // ends the session at the service and removes the file
        write_session_file(saved);
        // Sign-up and sign-out may have used up the process's one restore attempt; forgetting it
        // makes current_user() read the file again.
        auth::testing::forget_restore_attempt();

        QVERIFY(!auth::current_user().has_value());
        QVERIFY(!QFile::exists(auth::session_file_path()));
    }

    void restore_happens_once_per_process() {
        // An unusable file uses up the one restore attempt and is deleted.
        write_session_file("{}");
        QVERIFY(!auth::current_user().has_value());
        QVERIFY(!QFile::exists(auth::session_file_path()));

        // Good tokens appearing later are not read again in the same process.
        const Account account = account_elsewhere(QStringLiteral("once"));
        write_session_file(account.session_json);
        // Good tokens written afterwards are not read again, and the file is left alone.
        QVERIFY(!auth::current_user().has_value());
        QVERIFY(QFile::exists(auth::session_file_path()));
    }

    void sign_out_removes_session_file() {
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("signout")), PASSWORD));
        QVERIFY(QFile::exists(auth::session_file_path()));
        auth::sign_out();
        QVERIFY(!QFile::exists(auth::session_file_path()));
        QVERIFY(!auth::current_user().has_value());
    }

    // A write that crashed between its temporary file and the rename leaves live tokens in a
    // file nobody reads: the next start and every sign-out remove it, and nothing else.
    void leftover_temporary_session_files_are_removed_data() {
        QTest::addColumn<bool>("at_sign_out");
        QTest::newRow("at start") << false;
        QTest::newRow("at sign-out") << true;
    }
    // Files named after the session file plus a dot and six letters or digits are treated as
    // leftovers; a ".bak" suffix and unrelated files are kept.
    void leftover_temporary_session_files_are_removed() {
        QFETCH(bool, at_sign_out);
        // The sign-out row needs a live session first; the start row relies on init() having reset
        // the restore attempt.
        if (at_sign_out) {
            QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("leftover")), PASSWORD));
        }
        const QString session = auth::session_file_path();
        const QStringList leftovers{session + QStringLiteral(".a1B2c3"),
                                    session + QStringLiteral(".XyZ09q")};
        const QStringList others{session + QStringLiteral(".bak"),
                                 QFileInfo(session).absolutePath() + QStringLiteral("/notes.txt")};
        for (const QString& path : leftovers + others) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(R"({"access_token":"a.b.c","refresh_token":"r"})");
        }
        if (at_sign_out) {
            auth::sign_out();
        } else {
            // Restoring with no session file still sweeps the leftovers.
            QVERIFY(!auth::current_user().has_value()); // the first call restores
        }
        for (const QString& path : leftovers) {
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        }
        for (const QString& path : others) {
            QVERIFY2(QFile::exists(path), qPrintable(path));
        }
    }

    // A sign-in its caller may still give up writes no session file until the caller keeps
    // it: a process ending in between leaves nothing for the next start.
    void kept_sign_in_is_saved_only_when_kept() {
        const QString email = test::unique_email(QStringLiteral("kept"));
        QVERIFY(auth::sign_up(email, PASSWORD));
        auth::sign_out();
        // The callback returns true, so the sign-in stands, but the session is only held in
        // memory.
        const User user = auth::sign_in(email, PASSWORD, [] { return true; });
        QCOMPARE(user.email, email);
        QVERIFY(get_client().auth().held_session().has_value());
        QVERIFY(!QFile::exists(auth::session_file_path()));
        // Keeping the session writes the file, with the same owner-only permissions as after
        // sign-up.
        auth::keep_session();
        QVERIFY(QFile::exists(auth::session_file_path()));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(auth::session_file_path()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }

    void delete_account_without_session_calls_nothing() {
        RequestLog log;
        // Signed out, delete_account returns false and never calls the delete function.
        QVERIFY(!auth::delete_account());
        QVERIFY(!log.paths().contains(QStringLiteral("/functions/v1/delete-account")));
    }

    void delete_account_removes_every_row() {
        const std::optional<User> user =
            auth::sign_up(test::unique_email(QStringLiteral("delete")), PASSWORD);
        QVERIFY(user.has_value());
        // Rows in several tables owned by the new user, all expected gone after deletion.
        const Topic topic = repository::create_topic(QStringLiteral("Doomed"));
        const RoadmapItem item = repository::create_roadmap_item(*topic.id, QStringLiteral("Step"));
        repository::create_task(*item.id, QStringLiteral("Why?"));
        repository::dismiss_tip(QStringLiteral("tip-1"));

        QVERIFY(auth::delete_account());
        QVERIFY(!QFile::exists(auth::session_file_path()));
        QVERIFY(!auth::current_user().has_value());
        QVERIFY(rows_of("users", "id", user->id).empty());
        QVERIFY(rows_of("topics", "user_id", user->id).empty());
        // Items and tasks are keyed by numeric ids, passed as strings for the filter.
        QVERIFY(rows_of("roadmap_items", "topic_id", QString::number(*topic.id)).empty());
        QVERIFY(rows_of("comprehension_tasks", "item_id", QString::number(*item.id)).empty());
        QVERIFY(rows_of("sync_history", "user_id", user->id).empty());
        QVERIFY(rows_of("dismissed_tips", "user_id", user->id).empty());
    }

    void sync_without_changes_records_nothing() {
        const std::optional<User> user =
            auth::sign_up(test::unique_email(QStringLiteral("sync-same")), PASSWORD);
        QVERIFY(user.has_value());
        QList<int> progress;
        const SyncResult result =
            sync_service::sync_now(QStringLiteral("Desktop"), [&](int v) { progress.append(v); });
        QVERIFY(!result.changed);
        QCOMPARE(result.device, QStringLiteral("Desktop"));
        // With nothing newer than the sign-in, every stage reports its progress and the run ends
        // unchanged, adding no history row beyond sign-up's.
        QCOMPARE(progress, (QList<int>{14, 29, 45, 59, 74, 90, 100}));
        QCOMPARE(rows_of("sync_history", "user_id", user->id).size(), std::size_t{1});
    }

    void sync_of_a_user_who_never_synced() {
        // Made at the service and given a row directly: no sign-in record, no last sync.
        const QString email = test::unique_email(QStringLiteral("sync-never"));
        // Signing up straight through the process client leaves it signed in without auth's
        // sign-in record.
        const QString id = get_client().auth().sign_up(email, PASSWORD).user->id;
        repository::upsert_user(id, email);

        QList<int> progress;
        const SyncResult result =
            sync_service::sync_now(QStringLiteral("Desktop"), [&](int v) { progress.append(v); });
        QVERIFY(result.changed);
        // With no previous sync the check jumps to 90 and then 100, recording a manual sync and
        // setting last_sync_at.
        QCOMPARE(progress, (QList<int>{90, 100}));
        const json history = rows_of("sync_history", "user_id", id);
        QCOMPARE(history.size(), std::size_t{1});
        QCOMPARE(history[0]["trigger"].get<std::string>(), std::string("manual"));
        QCOMPARE(history[0]["device"].get<std::string>(), std::string("Desktop"));
        QVERIFY(!rows_of("users", "id", id)[0]["last_sync_at"].is_null());
    }

    void sync_after_a_topic_change_stops_at_topics() {
        const std::optional<User> user =
            auth::sign_up(test::unique_email(QStringLiteral("sync-topic")), PASSWORD);
        QVERIFY(user.has_value());
        // Timestamps must strictly follow the sign-in's for the topic to count as a change.
        QThread::msleep(20); // the topic's timestamp must be later than the sign-in's
        repository::create_topic(QStringLiteral("New interest"));

        QList<int> progress;
        const SyncResult result =
            sync_service::sync_now(QStringLiteral("Desktop"), [&](int v) { progress.append(v); });
        QVERIFY(result.changed);
        // The first stage finds the new topic, so progress skips from 14 to 100 and one manual
        // record is added.
        QCOMPARE(progress, (QList<int>{14, 100}));
        QCOMPARE(rows_of("sync_history", "user_id", user->id).size(), std::size_t{2});
    }

    void sync_signed_out_reads_no_table() {
        RequestLog log;
        QList<int> progress;
        const SyncResult result =
            sync_service::sync_now(QStringLiteral("Desktop"), [&](int v) { progress.append(v); });
        QVERIFY(!result.changed);
        // Signed out, only the final 100 is reported.
        QCOMPARE(progress, QList<int>{100});
        for (const QString& path : log.paths()) {
            // No REST table endpoint may be requested while signed out; auth paths are allowed.
            QVERIFY2(!path.startsWith(QStringLiteral("/rest/v1/")), qPrintable(path));
        }
    }
};

TARNWICK_TEST(TestAuth)
#include "test_auth.moc"
