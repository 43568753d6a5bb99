#pragma once

// The account service: sign-up, sign-in, sign-out, account deletion, and who is signed in.
//
// The sign-in session survives restarts in ~/.config/tarnwick/session.json, a JSON object with
// exactly `access_token` and `refresh_token`, readable by its owner only. It is written after a
// sign-in or sign-up and nowhere else; tokens the client refreshes later are not written back.

#include "models/records.h"

#include <QString>
#include <optional>

namespace tarnwick::auth {

// Creates the account. Absent when the service wants the e-mail address confirmed first (then
// nothing is saved and no row is written). The service's failures propagate.
std::optional<User> sign_up(const QString& email, const QString& password,
                            const QString& name = QString());

// Signs in, creating the user's `users` row when it is missing. Failures propagate.
User sign_in(const QString& email, const QString& password);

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

// Where the session lives; the directory is created when missing.
QString session_file_path();

// The two-letter country of a locale name such as "en_US" ("US"), or absent for a bare
// language ("de") or any other form.
std::optional<QString> country_from_locale_name(const QString& locale_name);

namespace testing {
// Lets a test run the once-per-process restore again.
void forget_restore_attempt();
} // namespace testing

} // namespace tarnwick::auth
