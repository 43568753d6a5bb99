#pragma once

// The starter roadmap every user begins with.

#include "db/seed.h"

namespace tarnwick {

extern const SeedTopic DSA_SEED;

} // namespace tarnwick
