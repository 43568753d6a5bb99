#pragma once

// The fixed topic categories: slug, display label and suggested topic names. The texts are
// fixed English and are not translated.

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick::categories {

// (slug, label) in the order of every category picker.
extern const std::vector<std::pair<QString, QString>> CATEGORIES;
// Suggested topic names per slug, in display order.
extern const std::map<QString, QStringList> SUGGESTED_TOPICS;

// The slug's label; "" for an absent or empty slug; an unknown slug is shown as itself.
QString category_label(const std::optional<QString>& slug);

// The slug's suggestions; empty for an absent, empty or unknown slug.
QStringList suggested_topics_for(const std::optional<QString>& slug);

} // namespace tarnwick::categories
