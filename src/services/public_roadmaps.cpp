#include "services/public_roadmaps.h"

#include "db/client.h"
#include "models/rows.h"

namespace tarnwick::public_roadmaps {
namespace {

constexpr long long STEPS_PAGE_SIZE = 1000;

} // namespace

QString name_pattern(const QString& search) {
    QString escaped;
    escaped.reserve(search.size() + 2);
    for (const QChar c : search.trimmed()) {
        // LIKE's own wildcards and its escape character are taken literally. A '*' is the
        // protocol's wildcard and cannot be escaped; it is left out of the pattern.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) {
            escaped += QLatin1Char('\\');
        } else if (c == QLatin1Char('*')) {
            continue;
        }
        escaped += c;
    }
    return QLatin1Char('*') + escaped + QLatin1Char('*');
}

std::vector<PublicRoadmap> list(const Query& query) {
    QueryBuilder request = get_client().from("public_roadmaps").select("*");
    if (!query.search.trimmed().isEmpty()) {
        request.ilike("name", name_pattern(query.search));
    }
    if (query.category && !query.category->isEmpty()) {
        request.eq("category", *query.category);
    }
    if (!query.exclude_user.isEmpty()) {
        request.neq("user_id", query.exclude_user);
    }
    request.order("name").order("id").limit(query.limit).offset(query.offset);
    return rows::to_list(request.execute(), rows::to_public_roadmap);
}

std::vector<PublicStep> steps(RowId topic_id) {
    // Paged like the store's reads: a hosted project answers at most its "max rows" at once.
    std::vector<PublicStep> all;
    for (;;) {
        const std::vector<PublicStep> page =
            rows::to_list(get_client()
                              .from("public_roadmap_steps")
                              .select("topic_id,title,body,item_order,estimated_minutes")
                              .eq("topic_id", topic_id)
                              .order("item_order")
                              .order("id")
                              .limit(STEPS_PAGE_SIZE)
                              .offset(static_cast<long long>(all.size()))
                              .execute(),
                          rows::to_public_step);
        if (page.empty()) {
            return all;
        }
        all.insert(all.end(), page.begin(), page.end());
    }
}

} // namespace tarnwick::public_roadmaps
