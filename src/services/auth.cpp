#include "services/auth.h"

#include "db/client.h"
#include "db/repository.h"
#include "models/json_text.h"

#include <QDir>
#include <QFile>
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

// Set by the first current_user() of the process, which runs on the GUI thread at start-up
// before any worker exists.
bool restore_attempted = false;

// Serialises every write and removal of the session file.
std::mutex file_mutex;

QString config_dir() {
    return QDir::homePath() + QStringLiteral("/.config/tarnwick");
}

#ifndef Q_OS_WIN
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
    }
    return ok;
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

void remove_session() noexcept {
    try {
        const std::lock_guard lock(file_mutex);
        QFile::remove(session_file_path());
    } catch (...) {
    }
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
    if (restore_attempted) {
        return;
    }
    restore_attempted = true;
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
    } catch (...) {
        if (!worth_keeping(std::current_exception())) {
            remove_session();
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
        repository::record_sync_event(user_id, DEVICE, QStringLiteral("sign_in"));
    } catch (...) {
    }
}

// Ends a session that was issued but is not wanted: revoked at the service, dropped here.
void revoke_unwanted_session() noexcept {
    try {
        get_client().auth().sign_out();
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
    save_session();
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

std::optional<User> sign_up(const QString& email, const QString& password, const QString& name) {
    const AuthResponse answer = get_client().auth().sign_up(email, password, {{"name", name}});
    if (!answer.session || !answer.user) {
        return std::nullopt; // the address must be confirmed first
    }
    return finish_sign_in(*answer.user, email, name);
}

User sign_in(const QString& email, const QString& password, const std::function<bool()>& keep) {
    const AuthResponse answer = get_client().auth().sign_in_with_password(email, password);
    if (!answer.user) {
        if (keep) {
            revoke_unwanted_session();
        }
        throw Error(std::string("The sign-in answer held no user"));
    }
    return finish_sign_in(*answer.user, email, QString(), keep);
}

void sign_out() {
    struct RemoveOnExit {
        ~RemoveOnExit() { remove_session(); }
    } remove_on_exit;
    get_client().auth().sign_out();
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

namespace testing {
void forget_restore_attempt() {
    restore_attempted = false;
}
void simulate_restart() {
    tarnwick::testing::forget_session(get_client());
    restore_attempted = false;
}
} // namespace testing

} // namespace tarnwick::auth
