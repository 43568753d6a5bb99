#pragma once

// The fixed topic categories: slug, display label and suggested topic names. The labels are
// shown in the user's language; the suggested names stay English.

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::categories {

// (slug, English label) in the order of every category picker; show category_label(slug).
extern const std::vector<std::pair<QString, QString>> CATEGORIES;
// Suggested topic names per slug, in display order.
extern const std::map<QString, QStringList> SUGGESTED_TOPICS;

// The slug's label in the user's language; "" for an absent or empty slug; an unknown slug is
// shown as itself.
QString category_label(const std::optional<QString>& slug);

// The slug's suggestions; empty for an absent, empty or unknown slug.
QStringList suggested_topics_for(const std::optional<QString>& slug);

} // namespace tarnwick::categories
