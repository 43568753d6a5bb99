#pragma once

// The account service: sign-up, sign-in, sign-out, account deletion, and who is signed in.
//
// The sign-in session survives restarts in ~/.config/tarnwick/session.json, a JSON object with
// exactly `access_token` and `refresh_token`, readable by its owner only. It is written after a
// sign-in or sign-up and again whenever the client adopts a session by restoring or refreshing
// it: refresh tokens are single-use, so a file left with a spent one could not be restored.
// Each write replaces the file whole (a private temporary file renamed over it).
//
// A saved session the service refuses (an HTTP 4xx answer) or a malformed file is deleted at
// restore; one that cannot be checked (no connection, a server error) is kept for next time.

#include "models/error.h"
#include "models/records.h"
#include "services/worker.h"

#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace tarnwick::auth {

// Thrown by sign_in() when its caller gave up before the sign-in was kept.
class SignInAbandoned : public Error {
public:
    SignInAbandoned() : Error(std::string("the sign-in was abandoned")) {}
};

// Creates the account. Absent when the service wants the e-mail address confirmed first (then
// nothing is saved and no row is written). The service's failures propagate. `keep` as for
// sign_in().
std::optional<User> sign_up(const QString& email, const QString& password,
                            const QString& name = QString(),
                            const std::function<bool()>& keep = {});

// Signs in, creating the user's `users` row when it is missing. Failures propagate.
//
// `keep`, when given, is asked once, after the service accepted the password and before
// anything lasting happens: false means the caller no longer wants the sign-in, which is then
// ended again at the service (the issued tokens are revoked) with no session kept, no file
// and no sign-in record, and SignInAbandoned is thrown. Called on the signing-in thread.
//
// With `keep` the session file is not written at all: a caller that may still give up calls
// keep_session() once it has the result and wants it, so that a process ending in between
// never leaves a session for the next start. Without `keep` the session is saved at once.
User sign_in(const QString& email, const QString& password, const std::function<bool()>& keep = {});

// One sign-in or sign-up run by a job that its starter may give up at any moment. Whatever the
// job has reached then, it leaves nothing behind: no session file, no session held, and the
// tokens the service issued are revoked.
class Attempt {
public:
    // The job's `keep` for sign_in() or sign_up(), on the job's thread.
    bool keep();
    // At the job's end, on its thread: false when given up meanwhile, after which the job has
    // discarded the session.
    bool finish();
    // On the starter's thread: the job's result is no longer wanted.
    void abandon();

    worker::Job job;

private:
    enum State { RUNNING, KEPT, ABANDONED, DONE };
    std::atomic<int> m_state{RUNNING};
};

// Saves the session of a sign-in or sign-up made with `keep`, which the caller now wants.
// Local file work only. Never fails.
void keep_session() noexcept;

// Ends the session held now at the service and forgets it, without touching the session file:
// for a sign-in given up after the service accepted it. Never fails.
void discard_session() noexcept;

// Ends the session at the service and removes the session file (and any temporary file a
// write left behind). The file is removed even when the service call fails; that failure then
// propagates.
void sign_out();

// The same in two halves, for a caller that must not wait for the service: the session is
// forgotten and its file removed now (local work only); the call returned ends it at the
// service (a request, for a worker; a transport failure propagates). The call ends that
// session everywhere, as sign_out() does, but never touches the session held by then.
std::function<void()> sign_out_locally() noexcept;

// Deletes the account and all of its data through the `delete-account` function. True only
// when the function confirmed the deletion; otherwise the session and its file are kept.
// Never fails.
bool delete_account() noexcept;

// The signed-in user's record, or absent. The first call of the process restores the
// session saved by an earlier run, after removing temporary files a crashed write left behind.
// Never fails.
std::optional<User> current_user() noexcept;

// As current_user(), but a failure to find out (no connection, a server error, a refused
// refresh) propagates instead of reading as "signed out"; a saved session that could not be
// checked for such a reason is kept, and the next call tries to restore it again.
std::optional<User> signed_in_user();

// The user id the saved session names, read from the file alone (no request, no check by
// the service): which user's copy on disk a start may show before the session is restored.
// Absent when there is no readable saved session. Never fails.
std::optional<QString> saved_user_id() noexcept;
// Where the session lives; the directory is created when missing.
QString session_file_path();

// The two-letter country of a locale name such as "en_US" ("US"), or absent for a bare
// language ("de") or any other form.
std::optional<QString> country_from_locale_name(const QString& locale_name);

namespace testing {
// Lets a test run the once-per-process restore again.
void forget_restore_attempt();
// What a new process would see: no session in memory, the restore not yet attempted. The
// service is not told and the session file is left alone.
void simulate_restart();
} // namespace testing

} // namespace tarnwick::auth
