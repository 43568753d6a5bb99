#pragma once

// What every request handler shares: configuration, the table whitelist, the pool, the
// project keys.

#include "config.h"
#include "database.h"
#include "schema_catalog.h"

#include <nlohmann/json.hpp>
#include <string>

namespace tarnwick::backend {

struct Context {
    Context(const Config& cfg, SchemaCatalog tables)
        : config(cfg), catalog(std::move(tables)),
          pool(cfg.database, "authenticator", cfg.pool_size,
               DbLimits{cfg.db_timeout_seconds,
                        std::chrono::milliseconds(cfg.db_timeout_seconds * 1000)}) {}

    const Config& config;
    SchemaCatalog catalog;
    Pool pool;
    std::string anon_key, service_key;
    nlohmann::json anon_claims, service_claims;
    std::string issuer; // http://HOST:PORT/auth/v1
};

} // namespace tarnwick::backend
