#pragma once

// The built-in catalog of tips, and the user's dismissals of them (stored in the backend).
// The catalog holds the English texts; title_of, body_of and category_label give them in the
// user's language.

#include <QSet>
#include <QString>
#include <utility>
#include <vector>

namespace tarnwick {

struct Tip {
    QString id;       // stable; stored when dismissed
    QString category; // an id of TIP_CATEGORIES
    QString title;
    QString body;
};

} // namespace tarnwick

namespace tarnwick::tips {

// (id, label), in the order of the tips dialog's headings.
extern const std::vector<std::pair<QString, QString>> TIP_CATEGORIES;
// The catalog in display order.
extern const std::vector<Tip> TIPS;

// One entry per category of TIP_CATEGORIES (in order, present even when empty), each with its
// tips in catalog order; tips of unlisted categories follow under their own category id.
std::vector<std::pair<QString, std::vector<Tip>>> tips_by_category();

// The tip's title and body, and a category's heading, in the user's language (English where
// a catalog lacks them; the stored English for a tip or category without a key).
QString title_of(const Tip& tip);
QString body_of(const Tip& tip);
QString category_label(const QString& category_id);

// Ids the signed-in user has dismissed. Best-effort: any failure gives the empty set.
QSet<QString> dismissed_tip_ids();

// Stores the dismissal for the signed-in user. Best-effort: failures are ignored.
void dismiss_tip(const QString& tip_id);

} // namespace tarnwick::tips
