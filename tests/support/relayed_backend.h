#pragma once

// A store test's surroundings: the process's client sent through a relay in front of the test
// backend, so that a case can hold, cut or slow the network, and a private HOME for the saved
// session and the copies on disk. Made in initTestCase; reset in cleanupTestCase after the
// test's store, which still sends through the relay while it ends.

#include "db/client.h"
#include "db/repository.h"
#include "db/repository_fixture.h"
#include "support/backend_relay.h"
#include "support/test_env.h"

#include <vector>

namespace tarnwick::test {

class RelayedBackend {
public:
    RelayedBackend() : m_relay(backend_env().url) {
        qputenv("SUPABASE_URL", m_relay.url().toUtf8());
        qputenv("SUPABASE_KEY", backend_env().anon_key.toUtf8());
    }
    // Requests held by the last case go on before the relay closes.
    ~RelayedBackend() { m_relay.pass(); }

    RelayedBackend(const RelayedBackend&) = delete;
    RelayedBackend& operator=(const RelayedBackend&) = delete;

    BackendRelay& relay() { return m_relay; }
    const ScopedHome& home() const { return m_home; }

    // Back to relaying everything, then a new user signed up and signed in on the process's
    // client; the user's id.
    QString fresh_user(const QString& prefix) {
        m_relay.pass();
        return sign_up_fresh(get_client(), prefix);
    }

private:
    BackendRelay m_relay; // first in, last out
    ScopedHome m_home;
};

// Steps "Step 1" to "Step <count>" of the signed-in user's `topic`, in that order; their ids.
inline std::vector<RowId> numbered_steps(RowId topic, int count) {
    std::vector<RowId> ids;
    for (int order = 1; order <= count; ++order) {
        ids.push_back(*repository::create_roadmap_item(topic, QStringLiteral("Step %1").arg(order),
                                                       QString(), order)
                           .id);
    }
    return ids;
}

} // namespace tarnwick::test
