#pragma once

// Public roadmaps of other users, read-only: the Discover list and one roadmap's steps for
// its preview. They come from the two public views (supabase/migrations/0004), which carry a
// roadmap's name, description, colour, category and steps but never anyone's progress.
//
// Each call is one request over the process's client and may be called from any thread (a
// worker: never the GUI thread). Failures throw as the repository's reads do (BackendError,
// NetworkError, tarnwick::Error for a row that does not convert).

#include "models/records.h"

#include <QString>
#include <optional>
#include <vector>

namespace tarnwick::public_roadmaps {

// Roadmaps asked for per request; the list pages on with `offset`.
inline constexpr int PAGE_SIZE = 50;

struct Query {
    // Part of the name, any case; empty: every name. Filtered by the server.
    QString search;
    // A category slug; absent: every category.
    std::optional<QString> category;
    // The user whose own public topics are left out (the signed-in user's id); empty: none.
    QString exclude_user;
    int offset = 0;
    int limit = PAGE_SIZE;
};

// Public roadmaps matching the query, by name then id.
std::vector<PublicRoadmap> list(const Query& query);

// The steps of one public roadmap in their order; none when it is not public (any more).
std::vector<PublicStep> steps(RowId topic_id);

// The search text as an ilike pattern: its own wildcard characters match themselves.
QString name_pattern(const QString& search);

} // namespace tarnwick::public_roadmaps
