#pragma once

// Shared by the repository and seed tests: the process client pointed at the test backend,
// fresh accounts, a second user's client, the service role, and a request log.

#include "db/client.h"
#include "models/json_text.h"
#include "models/records.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QStringList>
#include <QTest>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnwick::test {

// Points get_client() at the test backend. Call before its first use.
inline void use_test_backend() {
    const BackendEnv& env = backend_env();
    qputenv("SUPABASE_URL", env.url.toUtf8());
    qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
}

// Signs `client` up as a new account and returns the account's user id.
inline QString sign_up_fresh(Client& client, const QString& prefix = QStringLiteral("repo")) {
    const AuthResponse answer = client.auth().sign_up(
        unique_email(prefix), QStringLiteral("correct horse battery"), {{"name", "Tester"}});
    if (!answer.session || !answer.user) {
        throw Error(std::string("the test backend gave no session at sign-up"));
    }
    return answer.user->id;
}

// A client of its own, signed in as another new account.
struct OtherUser {
    std::unique_ptr<Client> client;
    QString id;
};
inline OtherUser other_user() {
    OtherUser other{
        std::make_unique<Client>(to_std(backend_env().url), to_std(backend_env().anon_key)), {}};
    other.id = sign_up_fresh(*other.client, QStringLiteral("other"));
    return other;
}

// Acts as the service role (bypasses row security), e.g. to publish another user's topic.
inline Client& service_client() {
    static Client client(to_std(backend_env().url), to_std(backend_env().service_key));
    return client;
}

inline void make_public(RowId topic_id) {
    service_client().from("topics").update({{"is_public", true}}).eq("id", topic_id).execute();
}

// Rows of `table` matching `column` = `value`, read past row security.
inline nlohmann::json service_rows(const std::string& table, const std::string& column,
                                   const QueryValue& value) {
    return service_client().from(table).select("*").eq(column, value).order("id").execute();
}

// "METHOD /path" of every request `client` sends while the log lives.
class RequestLog {
public:
    explicit RequestLog(Client& client) : m_client(client) {
        m_client.set_request_observer([this](const RequestInfo& request) {
            const std::lock_guard lock(m_mutex);
            m_requests.append(to_qstring(request.method + ' ' + request.path));
        });
    }
    ~RequestLog() { m_client.set_request_observer({}); }
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    QStringList requests() const {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    int count() const { return static_cast<int>(requests().size()); }

private:
    Client& m_client;
    mutable std::mutex m_mutex;
    QStringList m_requests;
};

// A backend timestamp taken from this machine's clock (the test backend shares it), with
// a few milliseconds of distance from the writes on either side.
inline QString timestamp_between_writes() {
    QTest::qWait(20);
    const QString now =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
        QStringLiteral("+00:00");
    QTest::qWait(20);
    return now;
}

} // namespace tarnwick::test
