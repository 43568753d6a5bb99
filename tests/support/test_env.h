#pragma once

// What tests share: the test run's private backend, and a private HOME per test.

#include <QString>
#include <QTemporaryDir>

namespace tarnwick::test {

// The backend started for this test run (scripts/backend writes DIR/env). Fails the
// calling test with QSKIP-free QFAIL semantics by throwing when the file is missing.
struct BackendEnv {
    QString url;         // http://127.0.0.1:PORT
    QString anon_key;    // SUPABASE_KEY
    QString service_key; // SUPABASE_SERVICE_KEY
};
const BackendEnv& backend_env();

// Points HOME (and the XDG directories) at a fresh temporary directory for its lifetime,
// so preferences and session files are the test's own. Restores the old values after.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_home_, old_config_, old_data_;
};

// A loopback port with nothing listening (bound, then closed), for "server down" cases.
int closed_port();

// A unique e-mail address for a test account.
QString unique_email(const QString& prefix = QStringLiteral("user"));

} // namespace tarnwick::test
