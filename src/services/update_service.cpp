/*
 * Checks the site's version endpoint, downloads a release package with its detached Ed25519
 * signature, and installs it in place: a Windows installer, a macOS bundle or an AppImage. check
 * fetches JSON and compares its version with the running one through parse_version and
 * compare_keys. download_update stores the package and signature under ".part" names in a private
 * folder, verifies them with verify_file, and only then renames them to their final names.
 * apply_update verifies the package again from its ".sig" before installing it. The intended order
 * is check, download_update, apply_update, then restart_app.
 */
#include "services/update_service.h"

#include "build_settings.h"
#include "config/version.h"
#include "models/json_text.h"
#include "net/http.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <sodium.h>
#include <system_error>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwick::update_service {
namespace {

// Upper bound on a detached signature, checked on the downloaded body and again on the ".sig" file
// read back, so an oversized reply is refused before it is stored or decoded.
constexpr qint64 MAX_SIGNATURE_BYTES = 4096;

// Trailing slashes are removed first, so "site/" and "site" give the same endpoint; a blank or
// slash-only site yields "", which check treats as having no endpoint.
QString endpoint_for(const QString& site) {
    QString base = site.trimmed();
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base.isEmpty() ? QString() : base + QStringLiteral("/api/version");
}

// ---- version ordering --------------------------------------------------------------------

struct VersionKey {
    // Trailing zeros are dropped, so "1.2.0" and "1.2" both hold {1, 2}; compare_keys pads the
    // shorter list with zeros.
    std::vector<long long> release;
    int pre_phase = 3; // 0 a, 1 b, 2 rc, 3 none (the release itself)
    // The digits after the pre-release marker; 0 when there is no marker or no digits, as in
    // "1.0rc".
    long long pre_number = 0;
    long long post = -1; // -1: no post-release
    long long dev = -1;  // -1: no development release
};

// Accepts an optional leading "v", dot-separated numbers, then optional pre-release, post and dev
// parts, each with an optional separator; any other text is not a version. Example: "v1.2rc3.dev4"
// gives release {1, 2}, pre_phase 2, pre_number 3, dev 4.
std::optional<VersionKey> parse_version(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^v?(\d+(?:\.\d+)*)(?:[-_.]?(a|alpha|b|beta|c|rc|pre|preview)[-_.]?(\d*))?)"
            R"((?:[-_.]?(?:post|rev|r)[-_.]?(\d*))?(?:[-_.]?dev[-_.]?(\d*))?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    VersionKey key;
    const QStringList segments = match.captured(1).split(QLatin1Char('.'));
    for (const QString& segment : segments) {
        bool ok = false;
        const long long value = segment.toLongLong(&ok);
        if (!ok) {
            return std::nullopt; // beyond 64 bits
        }
        key.release.push_back(value);
    }
    // An all-zero release such as "0.0" leaves an empty list, which compares equal to every other
    // all-zero release.
    while (!key.release.empty() && key.release.back() == 0) {
        key.release.pop_back(); // 1.0 == 1.0.0
    }
    // Empty digits count as 0, so a bare marker such as "rc" or "dev" still sets its part.
    const auto number = [](const QString& digits) {
        return digits.isEmpty() ? 0 : digits.toLongLong();
    };
    // Only a leading "a" or "b" picks phases 0 and 1, so "c", "rc", "pre" and "preview" all become
    // phase 2.
    if (match.hasCaptured(2) && !match.captured(2).isEmpty()) {
        const QString phase = match.captured(2).toLower();
        if (phase.startsWith(QLatin1Char('a'))) {
            key.pre_phase = 0;
        } else if (phase.startsWith(QLatin1Char('b'))) {
            key.pre_phase = 1;
        } else {
            key.pre_phase = 2;
        }
        key.pre_number = number(match.captured(3));
    }
    // Post and dev stay -1 unless their group took part in the match.
    if (match.hasCaptured(4)) {
        key.post = number(match.captured(4));
    }
    if (match.hasCaptured(5)) {
        key.dev = number(match.captured(5));
    }
    return key;
}

// Three-way comparison in priority order: release numbers, then phase, pre-release number, post
// number, dev number. Example: 1.0rc1 against 1.0 has equal releases ({1} each), phase 2 against
// 3, so -1.
int compare_keys(const VersionKey& a, const VersionKey& b) {
    const size_t length = std::max(a.release.size(), b.release.size());
    for (size_t i = 0; i < length; ++i) {
        const long long left = i < a.release.size() ? a.release[i] : 0;
        const long long right = i < b.release.size() ? b.release[i] : 0;
        if (left != right) {
            return left < right ? -1 : 1;
        }
    }
    // A bare development release (1.0.dev1) comes before every pre-release of 1.0.
    const auto phase = [](const VersionKey& key) {
        // Example: 1.0.dev1 (phase 3, no post, dev 1) maps to -1 and sorts before 1.0a1 at phase
        // 0; 1.0.post1.dev1 keeps phase 3 and, by its post number, sorts after 1.0.
        return (key.pre_phase == 3 && key.post < 0 && key.dev >= 0) ? -1 : key.pre_phase;
    };
    const auto ordered = [](long long left, long long right) {
        return left == right ? 0 : (left < right ? -1 : 1);
    };
    if (int c = ordered(phase(a), phase(b)); c != 0) {
        return c;
    }
    if (int c = ordered(a.pre_number, b.pre_number); c != 0) {
        return c;
    }
    // -1 for "no post" is below every post number, so 1.0 comes before 1.0.post0.
    if (int c = ordered(a.post, b.post); c != 0) {
        return c;
    }
    // Without a dev marker a version is the final one, so it sorts last.
    const auto dev = [](const VersionKey& key) {
        return key.dev < 0 ? std::numeric_limits<long long>::max() : key.dev;
    };
    // Reached only when everything else is equal: 1.0a1.dev2 against 1.0a1 compares 2 with the
    // maximum value and gives -1.
    return ordered(dev(a), dev(b));
}

// ---- keys and signatures -----------------------------------------------------------------

// Hex, base64 or base64url text of exactly `size` bytes; empty when it is none of them.
QByteArray decode_fixed(const QByteArray& text, qsizetype size) {
    const QByteArray trimmed = text.trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
    // Hex is accepted only at exactly twice `size` characters, e.g. 64 for a 32-byte key;
    // otherwise standard base64 and then base64url must each decode without error to exactly
    // `size` bytes.
    if (trimmed.size() == size * 2 && hex.match(QString::fromLatin1(trimmed)).hasMatch()) {
        return QByteArray::fromHex(trimmed);
    }
    for (auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        const auto decoded = QByteArray::fromBase64Encoding(
            trimmed, options | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == size) {
            return decoded.decoded;
        }
    }
    // Empty means failure; callers reject it, since every accepted result has `size` bytes.
    return {};
}

// Input of exactly crypto_sign_BYTES is taken as raw bytes. Text forms of 64 bytes are longer (128
// hex or 88 base64 characters), so the two cases never overlap.
QByteArray decode_signature(const QByteArray& raw) {
    if (raw.size() == crypto_sign_BYTES) {
        return raw;
    }
    return decode_fixed(raw, crypto_sign_BYTES);
}

bool sodium_ready() {
    // The static runs sodium_init once per process; a failed initialisation is remembered, and
    // every later verification returns false.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool verify_raw(const uchar* data, qint64 size, const QByteArray& signature,
                const QString& public_key) {
    if (!sodium_ready()) {
        return false;
    }
    const QByteArray key = decode_fixed(public_key.toLatin1(), crypto_sign_PUBLICKEYBYTES);
    const QByteArray sig = decode_signature(signature);
    if (key.isEmpty() || sig.isEmpty() || size < 0) {
        return false;
    }
    // The verify call returns 0 only for a valid signature of exactly these `size` bytes.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()),
                                       data, static_cast<unsigned long long>(size),
                                       reinterpret_cast<const unsigned char*>(key.constData())) ==
           0;
}

// The key fixed at build time; key_usable decides whether it decodes to a full public key.
QString configured_key() {
    return QString::fromUtf8(build_settings::UPDATE_PUBLIC_KEY).trimmed();
}

bool key_usable(const QString& public_key) {
    return !decode_fixed(public_key.toLatin1(), crypto_sign_PUBLICKEYBYTES).isEmpty();
}

// Verifies the package at `path` against the ".sig" beside it. The file is mapped, not read,
// so that large packages cost no memory; `on_verified` sees exactly the verified bytes.
bool verify_file(const QString& path, const QString& public_key,
                 const std::function<bool(const uchar*, qint64)>& on_verified = {}) {
    // The signature is opened and size-checked before the package is touched, so an oversized
    // ".sig" is never read.
    QFile signature_file(path + QStringLiteral(".sig"));
    if (!signature_file.open(QIODevice::ReadOnly) || signature_file.size() > MAX_SIGNATURE_BYTES) {
        return false;
    }
    const QByteArray signature = signature_file.readAll();
    // `package` lives until the function returns, so the mapping stays valid while on_verified
    // runs.
    QFile package(path);
    if (!package.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 size = package.size();
    static const uchar empty = 0;
    // A zero-length package is not mapped; it points at a static byte instead, so a null pointer
    // below means only a mapping failure.
    const uchar* data = size > 0 ? package.map(0, size) : &empty;
    if (data == nullptr) {
        return false;
    }
    if (!verify_raw(data, size, signature, public_key)) {
        return false;
    }
    // on_verified gets the same mapped bytes that passed the check, and its result becomes the
    // overall result.
    return on_verified ? on_verified(data, size) : true;
}

// ---- files -------------------------------------------------------------------------------

// The download folder must be a real directory of this user, so that nobody else can swap
// files in it between download, verification and installation.
bool prepare_private_folder(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        return false;
    }
#ifndef Q_OS_WIN
    // lstat does not follow links, so a symlink at the folder's path fails the directory check;
    // the owner must be the effective user.
    struct stat info {};
    const QByteArray native = QFile::encodeName(folder);
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        return false;
    }
    ::chmod(native.constData(), 0700);
#endif
    return true;
}

// Errors, a missing file included, are ignored; callers use this only for cleanup.
bool remove_file(const QString& path) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
    return true;
}

// An existing file at `to` is replaced; the error code turns every failure into false rather than
// an exception.
bool rename_over(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(),
                            QFile::encodeName(to).toStdString(), error);
    return !error;
}

// The package's file name: the address after its last "/", used unchanged, else
// "tarnwick-<version>". Names that would leave the folder are never used.
std::optional<QString> package_file_name(const UpdateResult& update) {
    // lastIndexOf gives -1 without a slash, so the +1 takes the whole address; a query stays in
    // the name, as ".../pkg?x=1" gives "pkg?x=1".
    QString name = update.download_url.mid(update.download_url.lastIndexOf(QLatin1Char('/')) + 1);
    const auto unsafe = [](const QString& candidate) {
        return candidate.isEmpty() || candidate == QStringLiteral(".") ||
               candidate == QStringLiteral("..") || candidate.contains(QLatin1Char('/')) ||
               candidate.contains(QLatin1Char('\\')) || candidate.contains(QChar(0));
    };
    if (unsafe(name)) {
        name = QStringLiteral("tarnwick-") + update.version;
    }
    // The fallback is checked again because the version text may itself hold separators; an empty
    // version gives exactly "tarnwick-", which is refused.
    if (unsafe(name) || name == QStringLiteral("tarnwick-")) {
        return std::nullopt;
    }
    return name;
}

bool http_address(const QString& address) {
    // StrictMode makes malformed addresses invalid; only http and https with a host pass, so file
    // or custom schemes are never downloaded or opened.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QStringLiteral("https") || scheme == QStringLiteral("http"));
}

#ifdef Q_OS_MACOS
// The nearest enclosing folder whose name ends in ".app", or "" outside a bundle.
QString running_bundle() {
    // Walks up from the executable's folder; cdUp fails at the root, which ends the loop.
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        if (dir.dirName().endsWith(QStringLiteral(".app"))) {
            return dir.absolutePath();
        }
    } while (dir.cdUp());
    return {};
}

// Copies the new bundle beside the running one, then swaps the two by renames, so that a
// failure at any point leaves a complete bundle at the running path.
bool replace_bundle(const QString& source, const QString& target) {
    namespace fs = std::filesystem;
    const fs::path target_path = QFile::encodeName(target).toStdString();
    const fs::path staged = target_path.string() + ".new";
    const fs::path previous = target_path.string() + ".old";
    std::error_code error;
    // Leftovers from an earlier attempt are removed; their errors are discarded by the clear
    // below.
    fs::remove_all(staged, error);
    fs::remove_all(previous, error);
    error.clear();
    // copy_symlinks keeps links inside the bundle as links instead of copying their targets.
    fs::copy(QFile::encodeName(source).toStdString(), staged,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        fs::remove_all(staged, error);
        return false;
    }
    // The running bundle moves aside; if that fails, nothing at the target has changed.
    fs::rename(target_path, previous, error);
    if (error) {
        fs::remove_all(staged, error);
        return false;
    }
    // If the new bundle cannot take the target's place, the old one is renamed back.
    fs::rename(staged, target_path, error);
    if (error) {
        std::error_code restore;
        fs::rename(previous, target_path, restore);
        fs::remove_all(staged, restore);
        return false;
    }
    // Removing the old bundle is best-effort; the swap has already succeeded.
    fs::remove_all(previous, error);
    return true;
}
#endif

} // namespace

const QString UPDATE_ENDPOINT = endpoint_for(QString::fromUtf8(build_settings::SITE_URL));

// If either text fails to parse, the result is absent rather than a guessed order.
std::optional<int> compare_versions(const QString& a, const QString& b) {
    const auto left = parse_version(a);
    const auto right = parse_version(b);
    if (!left || !right) {
        return std::nullopt;
    }
    return compare_keys(*left, *right);
}

QString package_kind() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    // APPIMAGE is set by the AppImage runtime, so its presence selects the AppImage package; any
    // other Linux installation gets the deb.
    return qEnvironmentVariableIsEmpty("APPIMAGE") ? QStringLiteral("linux_deb")
                                                   : QStringLiteral("linux_appimage");
#endif
}

QString download_folder() {
    return QDir::temp().filePath(QStringLiteral("tarnwick-update"));
}

std::optional<UpdateResult> check() {
    return check(UPDATE_ENDPOINT, QString::fromUtf8(APP_VERSION));
}

// A result is returned even when the reported version is not newer, with available false; only
// transport, status, JSON or version-parse failures give none. Example: "1.3" against a running
// "1.2.0" gives available true.
std::optional<UpdateResult> check(const QString& endpoint, const QString& running_version) {
    if (endpoint.isEmpty()) {
        return std::nullopt;
    }
    try {
        http::Request request;
        request.url = to_std(endpoint);
        request.headers = {{"accept", "application/json"}};
        // Both limits equal CHECK_TIMEOUT_MS, so a slow server cannot hold the check past that
        // time.
        request.connect_timeout = std::chrono::milliseconds(CHECK_TIMEOUT_MS);
        request.total_timeout = std::chrono::milliseconds(CHECK_TIMEOUT_MS);
        const http::Response response = http::perform(request);
        if (response.status < 200 || response.status >= 300) {
            return std::nullopt;
        }
        // The parser rejects text that is not UTF-8.
        const auto body = nlohmann::json::parse(response.body, nullptr, false);
        if (!body.is_object()) {
            return std::nullopt;
        }
        const auto version = body.find("version");
        if (version == body.end() || !version->is_string()) {
            return std::nullopt;
        }
        UpdateResult result;
        result.version = to_qstring(version->get<std::string>());
        const auto newer = compare_versions(result.version, running_version);
        if (!newer) {
            return std::nullopt;
        }
        result.available = *newer > 0;
        // A missing or non-string entry for this package kind leaves download_url empty; the
        // result is still returned.
        const auto urls = body.find("download_urls");
        if (urls != body.end() && urls->is_object()) {
            const auto url = urls->find(to_std(package_kind()));
            if (url != urls->end() && url->is_string()) {
                result.download_url = to_qstring(url->get<std::string>());
            }
        }
        const auto notes = body.find("release_notes");
        if (notes != body.end() && notes->is_string()) {
            result.release_notes = to_qstring(notes->get<std::string>());
        }
        return result;
    } catch (...) {
        // Every exception from the transfer or the JSON access becomes an absent result, as the
        // header promises.
        return std::nullopt;
    }
}

bool can_apply_silently() {
    if (!key_usable(configured_key())) {
        return false; // nothing could be verified
    }
#if defined(Q_OS_WIN)
    // Windows needs only the usable key checked above.
    return true;
#elif defined(Q_OS_MACOS)
    return !running_bundle().isEmpty();
#else
    return !qEnvironmentVariableIsEmpty("APPIMAGE");
#endif
}

// Example: "a/pkg#f?x" has '#' before '?', so path_end stops at '#' and the result is
// "a/pkg.sig#f?x".
QString signature_address(const QString& download_url) {
    // The path ends where the query or the fragment begins.
    qsizetype path_end = download_url.size();
    for (const QChar separator : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = download_url.indexOf(separator);
        if (at >= 0 && at < path_end) {
            path_end = at;
        }
    }
    QString address = download_url;
    address.insert(path_end, QStringLiteral(".sig"));
    return address;
}

std::optional<QString> download_update(const UpdateResult& update) {
    return download_update(update, configured_key());
}

std::optional<QString> download_update(const UpdateResult& update, const QString& public_key) {
    // The key is checked before anything is fetched, so no package is downloaded that could not be
    // verified.
    if (update.download_url.isEmpty() || !key_usable(public_key) ||
        !http_address(update.download_url)) {
        return std::nullopt;
    }
    const auto name = package_file_name(update);
    const QString folder = download_folder();
    if (!name || !prepare_private_folder(folder)) {
        return std::nullopt;
    }
    const QString target = QDir(folder).filePath(*name);
    // Unverified data keeps its ".part" and ".part.sig" names and never occupies the final names.
    const QString partial = target + QStringLiteral(".part");
    const QString signature_path = target + QStringLiteral(".sig");
    // A partial file left by an earlier run is removed before downloading.
    remove_file(partial);
    try {
        http::Request request;
        request.url = to_std(update.download_url);
        request.total_timeout = std::chrono::milliseconds::zero(); // the transfer takes its time
        const http::Response package = http::download(request, to_std(partial));
        if (package.status < 200 || package.status >= 300) {
            remove_file(partial);
            return std::nullopt;
        }
        request.url = to_std(signature_address(update.download_url));
        // The small signature gets its own 30-second limit.
        request.total_timeout = std::chrono::milliseconds(30'000);
        const http::Response signature = http::perform(request);
        if (signature.status < 200 || signature.status >= 300 ||
            signature.body.size() > static_cast<size_t>(MAX_SIGNATURE_BYTES)) {
            remove_file(partial);
            return std::nullopt;
        }
        QFile signature_file(partial + QStringLiteral(".sig"));
        if (!signature_file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            signature_file.write(signature.body.data(),
                                 static_cast<qint64>(signature.body.size())) !=
                static_cast<qint64>(signature.body.size())) {
            signature_file.remove();
            remove_file(partial);
            return std::nullopt;
        }
        signature_file.close();
        // On failure the final names are removed too, so no package from an earlier run remains at
        // `target`.
        if (!verify_file(partial, public_key)) {
            remove_file(partial);
            remove_file(partial + QStringLiteral(".sig"));
            remove_file(target);
            remove_file(signature_path);
            return std::nullopt;
        }
        // The signature is renamed first, so the package does not reach its final name before its
        // ".sig" is there for apply_update to verify against.
        if (!rename_over(partial + QStringLiteral(".sig"), signature_path) ||
            !rename_over(partial, target)) {
            remove_file(partial);
            remove_file(partial + QStringLiteral(".sig"));
            return std::nullopt;
        }
        return target;
    } catch (...) {
        remove_file(partial);
        remove_file(partial + QStringLiteral(".sig"));
        return std::nullopt;
    }
}

bool verify_signature(const QByteArray& data, const QByteArray& signature,
                      const QString& public_key) {
    // An empty array verifies as a zero-length message.
    return verify_raw(reinterpret_cast<const uchar*>(data.constData()), data.size(), signature,
                      public_key);
}

bool apply_update(const QString& path) {
    return apply_update(path, configured_key());
}

bool apply_update(const QString& path, const QString& public_key) {
    try {
#if defined(Q_OS_WIN)
        // Each platform verifies the package again before using it, since it may have been on disk
        // since download_update.
        if (!verify_file(path, public_key)) {
            return false;
        }
        return QProcess::startDetached(path, {QStringLiteral("/S")});
#elif defined(Q_OS_MACOS)
        const QString bundle = running_bundle();
        if (bundle.isEmpty() || !verify_file(path, public_key)) {
            return false;
        }
        // Auto-removal is turned off, so the destructor never deletes recursively through an image
        // that is still mounted.
        QTemporaryDir mount(QDir::temp().filePath(QStringLiteral("tarnwick-update-XXXXXX")));
        if (!mount.isValid()) {
            return false;
        }
        mount.setAutoRemove(false);
        QProcess attach;
        attach.start(QStringLiteral("hdiutil"),
                     {QStringLiteral("attach"), QStringLiteral("-nobrowse"),
                      QStringLiteral("-quiet"), QStringLiteral("-mountpoint"), mount.path(), path});
        if (!attach.waitForFinished(-1) || attach.exitStatus() != QProcess::NormalExit ||
            attach.exitCode() != 0) {
            return false;
        }
        bool replaced = false;
        const QStringList apps =
            QDir(mount.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        // Only the first ".app" in name order is installed; without one, `replaced` stays false.
        for (const QString& entry : apps) {
            if (entry.endsWith(QStringLiteral(".app"))) {
                replaced = replace_bundle(QDir(mount.path()).filePath(entry), bundle);
                break;
            }
        }
        // The image is detached whatever the outcome of the replacement.
        QProcess detach;
        detach.start(QStringLiteral("hdiutil"),
                     {QStringLiteral("detach"), QStringLiteral("-quiet"), mount.path()});
        detach.waitForFinished(-1);
        return replaced;
#else
        const QString appimage = qEnvironmentVariable("APPIMAGE");
        if (appimage.isEmpty()) {
            return false;
        }
        // Written beside the program and renamed over it: a failure half-way leaves the old
        // program whole. The bytes written are the very bytes that were verified.
        const QFileInfo target(appimage);
        // The copy is staged in the AppImage's own folder, so the final rename stays on one file
        // system.
        QTemporaryFile staged(
            target.absoluteDir().filePath(QStringLiteral(".tarnwick-update-XXXXXX")));
        if (!staged.open()) {
            return false;
        }
        const bool written =
            verify_file(path, public_key, [&staged](const uchar* data, qint64 size) {
                return staged.write(reinterpret_cast<const char*>(data), size) == size &&
                       staged.flush() && ::fsync(staged.handle()) == 0;
            });
        if (!written) {
            return false;
        }
        staged.close();
        // Owner read, write and execute, and read and execute for group and others, so the
        // replaced AppImage stays runnable.
        if (!QFile::setPermissions(staged.fileName(),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                       QFileDevice::ExeOther)) {
            return false;
        }
        if (!rename_over(staged.fileName(), target.absoluteFilePath())) {
            return false;
        }
        staged.setAutoRemove(false); // it is the program now
        return true;
#endif
    } catch (...) {
        return false;
    }
}

// The new instance is started before this one exits; fflush(nullptr) flushes C stdio buffers
// because _Exit skips atexit handlers and static destructors.
void restart_app() {
#if defined(Q_OS_MACOS)
    if (const QString bundle = running_bundle(); !bundle.isEmpty()) {
        QProcess::startDetached(QStringLiteral("open"), {bundle});
    }
#elif defined(Q_OS_WIN)
    // The installer starts the new version itself.
#else
    if (const QString appimage = qEnvironmentVariable("APPIMAGE"); !appimage.isEmpty()) {
        QProcess::startDetached(appimage, {});
    }
#endif
    std::fflush(nullptr);
    std::_Exit(0);
}

void open_download(const QString& url) {
    // Only http or https addresses with a host are handed to the desktop.
    if (http_address(url)) {
        QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    }
}

} // namespace tarnwick::update_service
