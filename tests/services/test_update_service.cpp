// Version ordering, the update check against a local endpoint, signed downloads and the
// in-place replacement of an AppImage.

#include "build_settings.h"
#include "http_stub.h"
#include "services/update_service.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using tarnwick::UpdateResult;
using tarnwick::test::HttpStub;
using tarnwick::test::ScopedEnv;
using tarnwick::test::StubReply;
namespace update_service = tarnwick::update_service;

namespace {

// Marks rows where no ordering is expected. The orders compared here are -1, 0 or 1, so 99 never
// matches a real result.
constexpr int ABSENT = 99;

// An Ed25519 key pair from libsodium's crypto_sign API, kept as raw bytes: a 32-byte public key
// and a 64-byte secret key.
struct KeyPair {
    QByteArray public_key;
    QByteArray secret_key;
};

// Each call draws a fresh random pair. libsodium must be initialized first, which initTestCase
// checks before its first call.
KeyPair make_key_pair() {
    KeyPair pair;
    pair.public_key.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secret_key.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.public_key.data()),
                        reinterpret_cast<unsigned char*>(pair.secret_key.data()));
    return pair;
}

// Makes a detached signature of exactly crypto_sign_BYTES (64) bytes. The length out-parameter is
// null because that size is fixed, and signing uses the secret half of the pair.
QByteArray sign(const QByteArray& data, const KeyPair& keys) {
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char*>(keys.secret_key.constData()));
    return signature;
}

// An unreadable file reads as empty, which never equals the non-empty packages it is compared
// with.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns true only when the file opens and every byte is written; Truncate drops any longer
// earlier content.
bool write_file(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The permission bits of a file, or -1.
int mode_of(const QString& path) {
    // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky and drops the
    // file-type bits, so an ordinary rwxr-xr-x file compares equal to 0755.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A loopback port that accepts connections into its backlog and never answers.
class SilentServer {
public:
    // Binds to loopback with port 0 (the address is zero-initialized), so the kernel picks a free
    // port, which getsockname reads back. listen with a backlog of 4 lets clients connect even
    // though accept is never called. Any failed step leaves m_port at 0, which the test rejects.
    SilentServer() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(m_socket, 4) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~SilentServer() {
        if (m_socket >= 0) {
            ::close(m_socket);
        }
    }
    // Copying is deleted so that exactly one object owns the descriptor and closes it.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return m_port; }

private:
    // -1 means no socket was created; the destructor closes only a valid descriptor.
    int m_socket = -1;
    int m_port = 0;
};

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<ScopedEnv> m_tmpdir;
    KeyPair m_keys;

private Q_SLOTS:
    void initTestCase() {
        // sodium_init returns 0, or 1 when libsodium is already initialized, and a negative value
        // on failure; key generation needs it to have succeeded.
        QVERIFY(sodium_init() >= 0);
        // One key pair serves every test; its public half is given to the service as hex or base64
        // text.
        m_keys = make_key_pair();
    }

    // Each test downloads into its own temporary directory.
    void init() {
        // Each test gets a fresh directory named by TMPDIR. download_folder is later asserted to
        // lie inside it, so the empty-folder checks see only this test's files.
        m_temp = std::make_unique<QTemporaryDir>();
        m_tmpdir = std::make_unique<ScopedEnv>("TMPDIR", m_temp->path().toUtf8());
    }
    // TMPDIR is restored before its directory is deleted, so it never names a removed path.
    void cleanup() {
        m_tmpdir.reset();
        m_temp.reset();
    }

    void version_ordering_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Segments compare as numbers: 10 > 9, even though "10" sorts before "9" as text.
        QTest::newRow("numeric, not textual") << "1.0.10"
                                              << "1.0.9" << 1;
        QTest::newRow("missing segments are zero") << "1.0"
                                                   << "1.0.0" << 0;
        // Together these rows fix the order within one release: dev < a < b < rc < release < post.
        QTest::newRow("release candidate before release") << "1.1.0rc1"
                                                          << "1.1.0" << -1;
        QTest::newRow("alpha before beta") << "1.1.0a2"
                                           << "1.1.0b1" << -1;
        QTest::newRow("beta before rc") << "1.1.0b3"
                                        << "1.1.0rc1" << -1;
        // Pre-release numbers also compare numerically, so rc2 comes before rc10.
        QTest::newRow("pre-release numbers") << "2.0rc2"
                                             << "2.0rc10" << -1;
        // The base version decides first: 1.2.0rc1 outranks 1.1.9 even though it is a pre-release.
        QTest::newRow("pre-release of a newer version") << "1.2.0rc1"
                                                        << "1.1.9" << 1;
        QTest::newRow("major wins") << "2"
                                    << "1.99.99" << 1;
        QTest::newRow("leading v") << "v1.2"
                                   << "1.2.0" << 0;
        QTest::newRow("post-release after release") << "1.0.post1"
                                                    << "1.0" << 1;
        QTest::newRow("dev before alpha") << "1.0.dev1"
                                          << "1.0a1" << -1;
        QTest::newRow("development build of a pre-release before it") << "1.1rc1.dev2"
                                                                      << "1.1rc1" << -1;
        QTest::newRow("development build of a post-release before it") << "1.0.post1.dev1"
                                                                       << "1.0.post1" << -1;
        // A dev build of a post-release lies between the release and that post-release: below
        // 1.0.post1 but above 1.0.
        QTest::newRow("development build of a post-release after the release") << "1.0.post1.dev1"
                                                                               << "1.0" << 1;
        // Text with no numeric start, an empty segment or trailing words after the version is no
        // version, whichever argument it is.
        QTest::newRow("latest is no version") << "latest"
                                              << "1.0.0" << ABSENT;
        QTest::newRow("empty") << ""
                               << "1.0.0" << ABSENT;
        QTest::newRow("double dot") << "1..0"
                                    << "1.0.0" << ABSENT;
        QTest::newRow("trailing garbage") << "1.0.0-beta-final"
                                          << "1.0.0" << ABSENT;
    }
    void version_ordering() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Comparing both ways checks antisymmetry. If a is newer than b, b must come out older,
        // and an unparsable string must fail on either side.
        const auto forward = update_service::compare_versions(a, b);
        const auto backward = update_service::compare_versions(b, a);
        if (order == ABSENT) {
            QVERIFY(!forward);
            QVERIFY(!backward);
            return;
        }
        QVERIFY(forward && backward);
        QCOMPARE(*forward, order);
        QCOMPARE(*backward, -order);
    }

    void check_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("appimage");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("notes");

        // A newer version with notes and one address per package kind; the address reported
        // depends on whether APPIMAGE is set.
        const QByteArray full = "{\"version\":\"1.2.0\",\"release_notes\":\"Faster search\","
                                "\"download_urls\":{\"linux_deb\":\"https://example.org/t.deb\","
                                "\"linux_appimage\":\"https://example.org/T.AppImage\","
                                "\"windows\":\"https://example.org/Setup.exe\"}}";
        // The same version gives a result that is present but not available, with an empty address
        // and empty notes.
        QTest::newRow("same version, no addresses")
            << 200 << QByteArray("{\"version\":\"1.0.0\"}") << false << true << false << "1.0.0"
            << ""
            << "";
        QTest::newRow("newer, Debian package without APPIMAGE")
            << 200 << full << false << true << true << "1.2.0"
            << "https://example.org/t.deb"
            << "Faster search";
        QTest::newRow("newer, AppImage when APPIMAGE is set")
            << 200 << full << true << true << true << "1.2.0"
            << "https://example.org/T.AppImage"
            << "Faster search";
        // An older server version is present and not available, and the reported version is the
        // server's 0.9.5.
        QTest::newRow("older version")
            << 200 << QByteArray("{\"version\":\"0.9.5\",\"download_urls\":{}}") << false << true
            << false << "0.9.5"
            << ""
            << "";
        // A newer version with no address for this installation's package kind is still available,
        // but its download_url is empty.
        QTest::newRow("member for this installation missing")
            << 200 << QByteArray("{\"version\":\"1.2.0\",\"download_urls\":{\"windows\":\"x\"}}")
            << false << true << true << "1.2.0"
            << ""
            << "";
        // This row and the rest give no result at all rather than "not available". That covers a
        // missing, unparsable or numeric version, a non-JSON or non-UTF-8 body, and a 503 status
        // even with a higher version.
        QTest::newRow("no version")
            << 200 << QByteArray("{\"download_urls\":{}}") << false << false << false << ""
            << ""
            << "";
        QTest::newRow("unparsable version")
            << 200 << QByteArray("{\"version\":\"latest\"}") << false << false << false << ""
            << ""
            << "";
        QTest::newRow("version is a number")
            << 200 << QByteArray("{\"version\":1.2}") << false << false << false << ""
            << ""
            << "";
        QTest::newRow("body is not JSON")
            << 200 << QByteArray("<html>maintenance</html>") << false << false << false << ""
            << ""
            << "";
        QTest::newRow("body is not UTF-8")
            << 200 << QByteArray("{\"version\":\"1.2\xff\"}") << false << false << false << ""
            << ""
            << "";
        QTest::newRow("error status")
            << 503 << QByteArray("{\"version\":\"9.9.9\"}") << false << false << false << ""
            << ""
            << "";
    }
    void check() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, appimage);
        QFETCH(bool, present);
        QFETCH(bool, available);
        QFETCH(QString, version);
        QFETCH(QString, url);
        QFETCH(QString, notes);

        HttpStub stub;
        stub.reply("/api/version", StubReply(status, body.toStdString()));
        // A null value counts as no AppImage, as package_choice_and_silent_apply shows, so the
        // Debian address is chosen.
        ScopedEnv env("APPIMAGE", appimage ? QByteArray("/opt/Tarnwick.AppImage") : QByteArray());
        // The installed version is 1.0.0, and each row's available flag is judged against it.
        const auto result = update_service::check(stub.url(QStringLiteral("/api/version")),
                                                  QStringLiteral("1.0.0"));
        // Exactly one request per check, whatever the outcome, including the failing rows.
        QCOMPARE(stub.requests().size(), size_t(1));
        QCOMPARE(result.has_value(), present);
        if (present) {
            QCOMPARE(result->available, available);
            QCOMPARE(result->version, version);
            QCOMPARE(result->download_url, url);
            QCOMPARE(result->release_notes, notes);
        }
    }

    void check_without_a_site_is_absent() {
        QVERIFY(!update_service::check(QString(), QStringLiteral("1.0.0")));
        // UPDATE_ENDPOINT follows the build's SITE_URL. It is empty when no site is configured;
        // otherwise it ends in /api/version with no doubled slash where the two are joined.
        if (QString::fromUtf8(tarnwick::build_settings::SITE_URL).isEmpty()) {
            QVERIFY(update_service::UPDATE_ENDPOINT.isEmpty());
        } else {
            QVERIFY(update_service::UPDATE_ENDPOINT.endsWith(QStringLiteral("/api/version")));
            QVERIFY(!update_service::UPDATE_ENDPOINT.contains(QStringLiteral("//api")));
        }
    }

    // The silent server accepts connections but never answers, so check must give up by itself and
    // return no result. The test would hang if check waited without limit.
    void check_of_a_silent_server_is_absent() {
        SilentServer silent;
        QVERIFY(silent.port() > 0);
        const auto result = update_service::check(
            QStringLiteral("http://127.0.0.1:%1/api/version").arg(silent.port()),
            QStringLiteral("1.0.0"));
        QVERIFY(!result);
    }

    void package_choice_and_silent_apply() {
        {
            // With APPIMAGE set the kind is linux_appimage. Silent apply depends on whether the
            // build carries a public key to verify against.
            ScopedEnv env("APPIMAGE", QByteArray("/opt/Tarnwick.AppImage"));
            QCOMPARE(update_service::package_kind(), QStringLiteral("linux_appimage"));
            // Without a signing key in the build nothing can be verified, so never silently.
            const bool key_built_in =
                !QString::fromUtf8(tarnwick::build_settings::UPDATE_PUBLIC_KEY).isEmpty();
            QCOMPARE(update_service::can_apply_silently(), key_built_in);
        }
        // QByteArray() is null and QByteArray("") is empty in Qt. Both must count as no AppImage:
        // the Debian kind, no silent apply, and apply_update refusing.
        for (const QByteArray& value : {QByteArray(), QByteArray("")}) {
            ScopedEnv env("APPIMAGE", value);
            QCOMPARE(update_service::package_kind(), QStringLiteral("linux_deb"));
            QVERIFY(!update_service::can_apply_silently());
            QVERIFY(!update_service::apply_update(QStringLiteral("/nonexistent")));
        }
    }

    void signature_address_data() {
        QTest::addColumn<QString>("download_url");
        QTest::addColumn<QString>("expected");
        // ".sig" goes at the end of the path, before the first '?' or '#'. Queries and fragments
        // stay in place even when they hold '/' or '?', percent escapes are not decoded, and a
        // path ending in '/' gains the name ".sig".
        QTest::newRow("plain path") << "https://example.org/dl/Tarnwick.AppImage"
                                    << "https://example.org/dl/Tarnwick.AppImage.sig";
        QTest::newRow("query kept after the path") << "https://example.org/dl/pkg?token=abc"
                                                   << "https://example.org/dl/pkg.sig?token=abc";
        QTest::newRow("query with a slash and a question mark")
            << "https://example.org/dl/pkg?next=/a?b"
            << "https://example.org/dl/pkg.sig?next=/a?b";
        QTest::newRow("fragment kept after the path") << "https://example.org/dl/pkg#part"
                                                      << "https://example.org/dl/pkg.sig#part";
        QTest::newRow("fragment after a query") << "https://example.org/pkg?t=1#x"
                                                << "https://example.org/pkg.sig?t=1#x";
        QTest::newRow("path ending in a slash") << "https://example.org/dl/"
                                                << "https://example.org/dl/.sig";
        QTest::newRow("encoded characters stay encoded")
            << "https://example.org/dl/Tarnwick%20Setup.exe?sig=a%2Bb"
            << "https://example.org/dl/Tarnwick%20Setup.exe.sig?sig=a%2Bb";
    }
    void signature_address() {
        QFETCH(QString, download_url);
        QFETCH(QString, expected);
        QCOMPARE(update_service::signature_address(download_url), expected);
    }

    void download_verifies_the_package_data() {
        QTest::addColumn<QString>("url_path");
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<QString>("file_name"); // "" when the download must fail

        // The signature served beside the package may be the raw 64 bytes, base64 text ending in a
        // newline, or hex text; each form must verify.
        QTest::newRow("good raw signature") << "/dl/Tarnwick.AppImage"
                                            << ""
                                            << "Tarnwick.AppImage";
        QTest::newRow("good base64 signature") << "/dl/Tarnwick.AppImage"
                                               << "base64"
                                               << "Tarnwick.AppImage";
        QTest::newRow("good hex signature") << "/dl/Setup.exe"
                                            << "hex"
                                            << "Setup.exe";
        // With nothing after the last slash, the file takes its name from the version:
        // tarnwick-1.2.0.
        QTest::newRow("address ending in a slash") << "/dl/"
                                                   << ""
                                                   << "tarnwick-1.2.0";
        // Each failure row changes the package, the signature or the key, or leaves a file out.
        // Each must end with no result and no file in the download folder.
        QTest::newRow("tampered package") << "/dl/Tarnwick.AppImage"
                                          << "package"
                                          << "";
        QTest::newRow("tampered signature") << "/dl/Tarnwick.AppImage"
                                            << "signature"
                                            << "";
        QTest::newRow("signature missing") << "/dl/Tarnwick.AppImage"
                                           << "no signature"
                                           << "";
        QTest::newRow("signed by another key") << "/dl/Tarnwick.AppImage"
                                               << "other key"
                                               << "";
        QTest::newRow("package missing") << "/dl/Tarnwick.AppImage"
                                         << "no package"
                                         << "";
        // The signature sits beside the package's path; the query (a download token) stays
        // on both requests and in the file name.
        QTest::newRow("address with a query") << "/dl/Tarnwick.AppImage?token=abc"
                                              << ""
                                              << "Tarnwick.AppImage?token=abc";
    }
    void download_verifies_the_package() {
        QFETCH(QString, url_path);
        QFETCH(QString, tamper);
        QFETCH(QString, file_name);

        // The literal is split because "\x7fELF" would be read as a single hex escape that also
        // swallows the hex digits E and F. 17 bytes repeated 5000 times make an 85000-byte
        // package.
        QByteArray package("\x7f"
                           "ELF new program ");
        package = package.repeated(5000);
        QByteArray signature =
            sign(package, tamper == QStringLiteral("other key") ? make_key_pair() : m_keys);
        if (tamper == QStringLiteral("base64")) {
            // The appended newline checks that whitespace around a text signature is accepted.
            signature = signature.toBase64() + "\n";
        } else if (tamper == QStringLiteral("hex")) {
            signature = signature.toHex();
        } else if (tamper == QStringLiteral("signature")) {
            // Flips the lowest bit of byte 10 of the raw 64-byte signature.
            signature[10] = char(signature[10] ^ 0x01);
        }
        QByteArray served = package;
        if (tamper == QStringLiteral("package")) {
            // The last served byte differs from the signed data, though the length stays the same.
            served[served.size() - 1] = 'X';
        }

        HttpStub stub;
        // The stub is set up by path alone, so the query is cut off here, while the download below
        // requests url_path with its query.
        const std::string path = url_path.section(QLatin1Char('?'), 0, 0).toStdString();
        if (tamper != QStringLiteral("no package")) {
            stub.reply(path, StubReply(200, served.toStdString(), "application/octet-stream"));
        }
        if (tamper != QStringLiteral("no signature")) {
            // The signature is served at the package path plus ".sig", where signature_address
            // points.
            stub.reply(path + ".sig",
                       StubReply(200, signature.toStdString(), "application/octet-stream"));
        }

        UpdateResult update;
        update.available = true;
        update.version = QStringLiteral("1.2.0");
        update.download_url = stub.url(url_path);
        // The public key is passed as hex text; download_needs_an_address_and_a_key passes it as
        // base64.
        const auto result =
            update_service::download_update(update, QString::fromLatin1(m_keys.public_key.toHex()));

        const QString folder = update_service::download_folder();
        // Checks that download_folder lies under this test's TMPDIR, so the file checks below see
        // only this test's output.
        QVERIFY(folder.startsWith(m_temp->path()));
        if (file_name.isEmpty()) {
            QVERIFY(!result);
            // Hidden files are listed too, so a dot-named file left after a failure would still be
            // caught.
            const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
            return;
        }
        QVERIFY(result);
        QCOMPARE(*result, QDir(folder).filePath(file_name));
        QCOMPARE(read_file(*result), package);
        // No "<name>.part" file remains beside the finished download.
        QVERIFY(!QFile::exists(*result + QStringLiteral(".part")));
    }

    void download_needs_an_address_and_a_key() {
        HttpStub stub;
        UpdateResult update;
        update.version = QStringLiteral("1.2.0");
        const QString key = QString::fromLatin1(m_keys.public_key.toBase64());
        QVERIFY(!update_service::download_update(update, key));
        update.download_url = stub.url(QStringLiteral("/dl/T.AppImage"));
        QVERIFY(!update_service::download_update(update, QString()));
        QVERIFY(!update_service::download_update(update, QStringLiteral("not a key")));
        update.download_url = QStringLiteral("file:///etc/passwd");
        QVERIFY(!update_service::download_update(update, key));
        QVERIFY(stub.requests().empty());
    }

    void apply_replaces_the_appimage_atomically() {
        QTemporaryDir install;
        const QString program = install.filePath(QStringLiteral("Tarnwick.AppImage"));
        QVERIFY(write_file(program, "old program"));
        // The installed program starts as owner read-write only (0600), so the 0755 below must
        // come from the replacement.
        QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        const QString downloaded = m_temp->filePath(QStringLiteral("Tarnwick.AppImage"));
        const QByteArray package = QByteArray("new program ").repeated(1000);
        QVERIFY(write_file(downloaded, package));
        // apply_update gets only the download path and a key, so the signature has to sit beside
        // the download as "<name>.sig".
        QVERIFY(write_file(downloaded + QStringLiteral(".sig"), sign(package, m_keys)));
        const QString key = QString::fromLatin1(m_keys.public_key.toHex());

        ScopedEnv env("APPIMAGE", program.toUtf8());
        QVERIFY(update_service::apply_update(downloaded, key));
        QCOMPARE(read_file(program), package);
        // After replacement the program is executable (0755), and the install directory holds only
        // the program, with no temporary file left beside it.
        QCOMPARE(mode_of(program), 0755);
        QCOMPARE(QDir(install.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Tarnwick.AppImage")});

        // A package altered after its download is refused and the program stays whole.
        QVERIFY(write_file(downloaded, "evil program"));
        // The old .sig does not match "evil program", so the apply fails and the installed file
        // still holds the previous package.
        QVERIFY(!update_service::apply_update(downloaded, key));
        QCOMPARE(read_file(program), package);
        QCOMPARE(QDir(install.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Keys are accepted in hex or base64. A changed message, a 63-byte signature (one short of 64)
    // and a hex key cut to 62 characters (31 of 32 bytes) must all fail.
    void verify_signature_rejects_altered_input() {
        const QByteArray data("release 1.2.0");
        const QByteArray signature = sign(data, m_keys);
        const QString hex = QString::fromLatin1(m_keys.public_key.toHex());
        const QString base64 = QString::fromLatin1(m_keys.public_key.toBase64());
        QVERIFY(update_service::verify_signature(data, signature, hex));
        QVERIFY(update_service::verify_signature(data, signature, base64));
        QVERIFY(!update_service::verify_signature(data + "!", signature, hex));
        QVERIFY(!update_service::verify_signature(data, signature.left(63), hex));
        QVERIFY(!update_service::verify_signature(data, signature, hex.left(62)));
    }
};

TARNWICK_TEST(TestUpdateService)
#include "test_update_service.moc"
