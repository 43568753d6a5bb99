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

#include <QString>
#include <functional>
#include <optional>

namespace tarnwick::auth {

// Thrown by sign_in() when its caller gave up before the sign-in was kept.
class SignInAbandoned : public Error {
public:
    SignInAbandoned() : Error(std::string("the sign-in was abandoned")) {}
};

// Creates the account. Absent when the service wants the e-mail address confirmed first (then
// nothing is saved and no row is written). The service's failures propagate.
std::optional<User> sign_up(const QString& email, const QString& password,
                            const QString& name = QString());

// Signs in, creating the user's `users` row when it is missing. Failures propagate.
//
// `keep`, when given, is asked once, after the service accepted the password and before
// anything lasting happens: false means the caller no longer wants the sign-in, which is then
// ended again at the service (the issued tokens are revoked) with no session kept, no file
// and no sign-in record, and SignInAbandoned is thrown. Called on the signing-in thread.
User sign_in(const QString& email, const QString& password, const std::function<bool()>& keep = {});

// Ends the session at the service and removes the session file. The file is removed even when
// the service call fails; that failure then propagates.
void sign_out();

// Deletes the account and all of its data through the `delete-account` function. True only
// when the function confirmed the deletion; otherwise the session and its file are kept.
// Never fails.
bool delete_account() noexcept;

// The signed-in user's record, or absent. The first call of the process restores the
// session saved by an earlier run. Never fails.
std::optional<User> current_user() noexcept;

// As current_user(), but a failure to find out (no connection, a server error, a refused
// refresh) propagates instead of reading as "signed out".
std::optional<User> signed_in_user();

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
