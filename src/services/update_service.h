#pragma once

// Asks the product site whether a newer release exists, downloads it, proves it authentic
// and installs it in place. Nothing here throws: failures are reported by the results.

#include <QByteArray>
#include <QString>
#include <optional>

namespace tarnwick {

// The outcome of a successful check.
struct UpdateResult {
    bool available = false;
    QString version;
    QString download_url;  // for this installation; "" when the endpoint names none
    QString release_notes; // "" when absent
};

} // namespace tarnwick

namespace tarnwick::update_service {

// <site>/api/version, or "" when the build names no site (then no check is made).
extern const QString UPDATE_ENDPOINT;
inline constexpr int CHECK_TIMEOUT_MS = 5'000;

// The newest release as the endpoint reports it, or absent on any failure.
std::optional<UpdateResult> check();
// The same against any endpoint and running version.
std::optional<UpdateResult> check(const QString& endpoint, const QString& running_version);

// Release-version ordering: negative, zero or positive as `a` is older than, equal to or
// newer than `b`; absent when either text is not a version. Numeric dot-separated segments
// (missing ones are zero), then pre-releases a < b < rc < the release; ".postN" follows the
// release and ".devN" precedes whatever it is attached to.
std::optional<int> compare_versions(const QString& a, const QString& b);

// The "download_urls" member that fits this installation.
QString package_kind();
// The folder downloads go to ("tarnwick-update" in the system's temporary directory).
QString download_folder();

// Whether this installation can update itself in place (and a signing key is configured).
bool can_apply_silently();

// The address of a package's detached signature: ".sig" appended to the address's path, its
// query (and fragment) kept after it: ".../pkg?token=abc" gives ".../pkg.sig?token=abc".
QString signature_address(const QString& download_url);

// Downloads the package and its detached signature (see signature_address) and returns the
// local path of the verified package; absent on any failure, an unverified package included
// (it is deleted). The one-argument form checks against the key set at build time.
std::optional<QString> download_update(const UpdateResult& update);
std::optional<QString> download_update(const UpdateResult& update, const QString& public_key);

// Whether `signature` (64 raw bytes, or their hex or base64 text) is a valid Ed25519
// signature of `data` under `public_key` (hex or base64 of 32 bytes).
bool verify_signature(const QByteArray& data, const QByteArray& signature,
                      const QString& public_key);

// Installs a package that download_update returned (verified again from its ".sig" beside it).
// True on success; on Windows: the installer was started.
bool apply_update(const QString& path);
bool apply_update(const QString& path, const QString& public_key);

// Starts the installed application where needed, then ends this process with status 0.
[[noreturn]] void restart_app();

// Opens an http(s) address in the default web browser.
void open_download(const QString& url);

} // namespace tarnwick::update_service
