#include "services/auth.h"

#include "db/client.h"
#include "db/repository.h"
#include "services/device_info.h"
#include "models/json_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <exception>
#include <mutex>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwick::auth {
namespace {

using nlohmann::json;

const QString DEVICE = QStringLiteral("Desktop");

// Set by the first current_user() of the process, which may run on a worker at start-up. The
// mutex is held for the whole restore, so that a second caller waits for its outcome instead
// of reading "signed out" meanwhile.
std::mutex restore_mutex;
bool restore_attempted = false;
// Why the last restore could not check the saved session (no connection, a server error):
// the session is kept and the next call tries again.
std::exception_ptr restore_failure;

// Serialises every write and removal of the session file.
std::mutex file_mutex;
// Set while a sign-in its caller may still give up is under way (guarded by file_mutex): no
// session reaches the file until keep_session() says it is wanted.
bool saves_held = false;

QString config_dir() {
    return QDir::homePath() + QStringLiteral("/.config/tarnwick");
}

#ifndef Q_OS_WIN
// A rename reaches the disk only with its directory: without this a crash right after the
// write may bring the old file back, or none.
void sync_directory(const QByteArray& dir) {
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes `data` to `path` with mode 0600 from the first byte: a private temporary file beside
// it, flushed, then renamed over the old one, so a crash never leaves half a session.
bool write_private_file(const QString& path, const QByteArray& data) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data()); // creates with 0600
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    qsizetype written = 0;
    while (ok && written < data.size()) {
        const ssize_t n =
            ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    sync_directory(QFile::encodeName(QFileInfo(path).absolutePath()));
    return true;
}
#else
bool write_private_file(const QString& path, const QByteArray& data) {
    // The profile directory is private to its user on Windows.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(data) == data.size() && file.commit();
}
#endif

// Writes `session` to the file if it still is the client's session: one adopted a moment ago
// may have been replaced or signed out meanwhile, and the file must not bring it back.
void save_if_current(const Session& session) noexcept {
    try {
        const std::lock_guard lock(file_mutex);
        if (saves_held) {
            return;
        }
        const std::optional<Session> held = get_client().auth().held_session();
        if (!held || held->refresh_token != session.refresh_token) {
            return;
        }
        const json content{{"access_token", session.access_token},
                           {"refresh_token", session.refresh_token}};
        write_private_file(session_file_path(), QByteArray::fromStdString(content.dump()));
    } catch (...) {
        // Without a saved session the user simply signs in again next time.
    }
}

void save_session() noexcept {
    try {
        if (const std::optional<Session> session = get_client().auth().held_session()) {
            save_if_current(*session);
        }
    } catch (...) {
    }
}

// Temporary files of a write that never reached its rename (a crash, a full disk): each holds
// live tokens, so none may stay. The caller holds file_mutex.
void remove_leftover_temporaries() {
    const QFileInfo session(session_file_path());
    const QString pattern = session.fileName() + QStringLiteral(".??????"); // mkstemp's XXXXXX
    const QFileInfoList leftovers =
        session.dir().entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& leftover : leftovers) {
        QFile::remove(leftover.absoluteFilePath());
    }
}

void remove_session() noexcept {
    try {
        const std::lock_guard lock(file_mutex);
        QFile::remove(session_file_path());
        remove_leftover_temporaries();
    } catch (...) {
    }
}

void hold_saves(bool held) noexcept {
    const std::lock_guard lock(file_mutex);
    saves_held = held;
}

// From now on every session the process client restores or refreshes is saved.
void save_adopted_sessions() {
    static std::once_flag once;
    std::call_once(once, [] { get_client().set_session_observer(&save_if_current); });
}

// A saved session the service could not check now (no connection, a server error, too many
// requests) may well be good: it stays for the next start.
bool worth_keeping(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkError&) {
        return true;
    } catch (const BackendError& error) {
        return error.status() >= 500 || error.status() == 408 || error.status() == 429;
    } catch (...) {
        return false;
    }
}

void restore_session() {
    const std::lock_guard restoring(restore_mutex);
    if (restore_attempted) {
        return;
    }
    restore_attempted = true;
    {
        const std::lock_guard lock(file_mutex);
        remove_leftover_temporaries(); // a write the last run never finished
    }
    // Without a configured backend this throws before the file is looked at, which stays.
    save_adopted_sessions();
    const QString path = session_file_path();
    if (!QFile::exists(path)) {
        return;
    }
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw Error(std::string("session file unreadable"));
        }
        const json content = json::parse(file.readAll().toStdString());
        if (!content.is_object() || !content.contains("access_token") ||
            !content.contains("refresh_token") || !content["access_token"].is_string() ||
            !content["refresh_token"].is_string()) {
            throw Error(std::string("session file malformed"));
        }
        get_client().auth().set_session(content["access_token"].get<std::string>(),
                                        content["refresh_token"].get<std::string>());
        restore_failure = nullptr;
    } catch (...) {
        if (!worth_keeping(std::current_exception())) {
            remove_session();
            restore_failure = nullptr;
        } else {
            restore_failure = std::current_exception();
            restore_attempted = false;
        }
    }
}

void record_country(const QString& user_id) noexcept {
    try {
        if (const auto country = country_from_locale_name(QLocale::system().name())) {
            repository::update_user_country(user_id, *country);
        }
    } catch (...) {
    }
}

void record_sign_in(const QString& user_id) noexcept {
    try {
        repository::record_sync_event(user_id, DEVICE, device_info::collect(),
                                      QStringLiteral("sign_in"));
    } catch (...) {
    }
}

// Ends a session that was issued but is not wanted: dropped here, revoked at the service
// (that one session only: the user's other devices keep theirs).
void revoke_unwanted_session() noexcept {
    try {
        AuthClient& auth = get_client().auth();
        if (const std::optional<Session> session = auth.take_session()) {
            auth.revoke(*session, false);
        }
    } catch (...) {
        // Unreachable service: the tokens are forgotten here and expire there.
    }
}

// The user's row, created when missing; then, unless the caller gave up, the saved session
// and the best-effort records of a sign-in.
User finish_sign_in(const AuthUser& auth_user, const QString& typed_email, const QString& name,
                    const std::function<bool()>& keep = {}) {
    std::optional<User> user;
    try {
        user = repository::get_user(auth_user.id);
        if (!user) {
            const QString email = auth_user.email.isEmpty() ? typed_email : auth_user.email;
            user = repository::upsert_user(auth_user.id, email, name);
        }
    } catch (...) {
        if (keep) {
            revoke_unwanted_session(); // a failed sign-in leaves no session behind
        }
        throw;
    }
    if (keep && !keep()) {
        revoke_unwanted_session();
        throw SignInAbandoned();
    }
    save_adopted_sessions();
    if (!keep) {
        save_session(); // otherwise keep_session() saves it, once the caller still wants it
    }
    record_country(user->id);
    record_sign_in(user->id);
    return *user;
}

} // namespace

QString session_file_path() {
    const QString dir = config_dir();
    QDir().mkpath(dir);
    return dir + QStringLiteral("/session.json");
}

std::optional<QString> country_from_locale_name(const QString& locale_name) {
    const auto underscore = locale_name.indexOf(QLatin1Char('_'));
    if (underscore < 0) {
        return std::nullopt;
    }
    const QString territory = locale_name.mid(underscore + 1);
    if (territory.size() != 2) {
        return std::nullopt;
    }
    return territory.toUpper();
}

std::optional<User> sign_up(const QString& email, const QString& password, const QString& name,
                            const std::function<bool()>& keep) {
    hold_saves(bool(keep));
    const AuthResponse answer = get_client().auth().sign_up(email, password, {{"name", name}});
    if (!answer.session || !answer.user) {
        return std::nullopt; // the address must be confirmed first
    }
    return finish_sign_in(*answer.user, email, name, keep);
}

User sign_in(const QString& email, const QString& password, const std::function<bool()>& keep) {
    hold_saves(bool(keep));
    const AuthResponse answer = get_client().auth().sign_in_with_password(email, password);
    if (!answer.user) {
        if (keep) {
            revoke_unwanted_session();
        }
        throw Error(std::string("The sign-in answer held no user"));
    }
    return finish_sign_in(*answer.user, email, QString(), keep);
}

bool Attempt::keep() {
    int expected = RUNNING;
    return m_state.compare_exchange_strong(expected, KEPT);
}

bool Attempt::finish() {
    int expected = KEPT;
    if (m_state.compare_exchange_strong(expected, DONE)) {
        return true;
    }
    discard_session(); // given up while the sign-in was being finished
    return false;
}

void Attempt::abandon() {
    job.abandon();
    int expected = RUNNING;
    if (m_state.compare_exchange_strong(expected, ABANDONED)) {
        return; // keep() says no: the job revokes the tokens itself
    }
    if (expected == KEPT && m_state.compare_exchange_strong(expected, ABANDONED)) {
        return; // finish() says no: the job revokes the tokens itself
    }
    if (expected == DONE) {
        // Ended, its result not taken: the session is held but unwanted.
        worker::run(nullptr, [] { discard_session(); });
    }
}

void keep_session() noexcept {
    hold_saves(false);
    save_session();
}

void discard_session() noexcept {
    revoke_unwanted_session();
}

void sign_out() {
    hold_saves(false);
    struct RemoveOnExit {
        ~RemoveOnExit() { remove_session(); }
    } remove_on_exit;
    get_client().auth().sign_out();
}

std::function<void()> sign_out_locally() noexcept {
    hold_saves(false);
    std::optional<Session> session;
    try {
        session = get_client().auth().take_session();
    } catch (...) {
        // No configured backend: there is no session to end either.
    }
    remove_session();
    if (!session) {
        return [] {
        };
    }
    return [session = std::move(*session)] {
        get_client().auth().revoke(session, true);
    };
}

bool delete_account() noexcept {
    try {
        Client& client = get_client();
        const std::optional<Session> session = client.auth().get_session();
        if (!session) {
            return false;
        }
        FunctionsClient::Options options;
        options.headers.emplace_back("Authorization", "Bearer " + session->access_token);
        const json reply = client.functions().invoke("delete-account", options);
        if (!reply.is_object() || !reply.contains("deleted") || reply["deleted"] != true) {
            return false;
        }
        try {
            client.auth().sign_out();
        } catch (...) {
            // The account is gone; its session cannot matter any more.
        }
        remove_session();
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<User> signed_in_user() {
    restore_session();
    {
        const std::lock_guard lock(restore_mutex);
        if (restore_failure) {
            std::rethrow_exception(restore_failure); // unknown yet, not "signed out"
        }
    }
    const std::optional<AuthUser> auth_user = get_client().auth().get_user();
    if (!auth_user) {
        return std::nullopt;
    }
    return repository::get_user(auth_user->id);
}

std::optional<User> current_user() noexcept {
    try {
        return signed_in_user();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> saved_user_id() noexcept {
    try {
        QFile file(session_file_path());
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const json content = json::parse(file.readAll().toStdString(), nullptr, false);
        if (!content.is_object() || !content.contains("access_token") ||
            !content["access_token"].is_string()) {
            return std::nullopt;
        }
        // header.payload.signature: the payload's subject, read and not verified (the
        // service verifies the token at its first use).
        const QList<QByteArray> parts =
            QByteArray::fromStdString(content["access_token"].get<std::string>()).split('.');
        if (parts.size() != 3) {
            return std::nullopt;
        }
        const json payload = json::parse(
            QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString(), nullptr,
            false);
        if (!payload.is_object() || !payload.contains("sub") || !payload["sub"].is_string()) {
            return std::nullopt;
        }
        const QString id = to_qstring(payload["sub"].get<std::string>());
        return id.isEmpty() ? std::nullopt : std::optional(id);
    } catch (...) {
        return std::nullopt;
    }
}

namespace testing {
void forget_restore_attempt() {
    const std::lock_guard lock(restore_mutex);
    restore_attempted = false;
    restore_failure = nullptr;
}
void simulate_restart() {
    tarnwick::testing::forget_session(get_client());
    const std::lock_guard lock(restore_mutex);
    restore_attempted = false;
    restore_failure = nullptr;
}
} // namespace testing

} // namespace tarnwick::auth
