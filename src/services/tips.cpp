/*
 * Holds the built-in English tips and their categories. title_of, body_of and category_label first
 * look for a translated string key and fall back to the built-in text. tips_by_category groups
 * TIPS under the categories in TIP_CATEGORIES order. The two dismissal calls wrap the repository,
 * log any failure and swallow it, so the tips view never sees an exception.
 */
#include "services/tips.h"

#include "db/repository.h"
#include "services/locale_service.h"
#include "strings/strings.h"

#include <QDebug>
#include <iterator>
#include <map>

namespace tarnwick::tips {

// This order sets the group order in tips_by_category. A label here is shown only when
// category_label finds no string key for the id.
const std::vector<std::pair<QString, QString>> TIP_CATEGORIES = {
    {QStringLiteral("getting_started"), QStringLiteral("Getting Started")},
    {QStringLiteral("notifications"), QStringLiteral("Notifications & Reminders")},
    {QStringLiteral("sync_search"), QStringLiteral("Sync & Search")},
};

// The English text is the fallback for a tip whose id has no entry in tip_keys. A category that
// matches no TIP_CATEGORIES id gets a group of its own after the listed ones.
const std::vector<Tip> TIPS = {
    {QStringLiteral("build_roadmap"), QStringLiteral("getting_started"),
     QStringLiteral("Build your roadmap"),
     QStringLiteral("Create a topic, then add roadmap items in the order you want to learn them. "
                    "Reorder them anytime.")},
    {QStringLiteral("daily_time_budget"), QStringLiteral("getting_started"),
     QStringLiteral("Set a daily time budget"),
     QStringLiteral("Give each topic a minutes-per-day target so you can see how much you're "
                    "actually getting done.")},
    {QStringLiteral("track_progress"), QStringLiteral("getting_started"),
     QStringLiteral("Track your progress"),
     QString::fromUtf8("Mark items as read to fill in the topic's progress bar \u2014 it updates "
                       "automatically as you go.")},
    {QStringLiteral("comprehension_tasks"), QStringLiteral("getting_started"),
     QStringLiteral("Test yourself"),
     QString::fromUtf8("Some items include a quick comprehension task \u2014 answer it before "
                       "marking the item done to make sure it stuck.")},
    {QStringLiteral("repeat_until_ack"), QStringLiteral("notifications"),
     QStringLiteral("Reminders repeat until you respond"),
     QString::fromUtf8("A notification keeps firing until you open the item and mark it read "
                       "\u2014 it won't just fade away.")},
    {QStringLiteral("search_everywhere"), QStringLiteral("sync_search"),
     QStringLiteral("Find anything fast"),
     QStringLiteral("Press Ctrl+K (Cmd+K on macOS) to open Spotlight search and jump straight "
                    "to any topic or item.")},
    {QStringLiteral("export_progress"), QStringLiteral("sync_search"),
     QStringLiteral("Export your progress"),
     QStringLiteral("Grab a copy of your progress anytime from Settings.")},
};

namespace {

struct TipKeys {
    StringKey title;
    StringKey body;
};

// The map is built once, on first use, as a function-local static. A tip added to TIPS without an
// entry here keeps its built-in English title and body.
const std::map<QString, TipKeys>& tip_keys() {
    static const std::map<QString, TipKeys> keys{
        {QStringLiteral("build_roadmap"), {TIP_BUILD_ROADMAP_TITLE, TIP_BUILD_ROADMAP_BODY}},
        {QStringLiteral("daily_time_budget"),
         {TIP_DAILY_TIME_BUDGET_TITLE, TIP_DAILY_TIME_BUDGET_BODY}},
        {QStringLiteral("track_progress"), {TIP_TRACK_PROGRESS_TITLE, TIP_TRACK_PROGRESS_BODY}},
        {QStringLiteral("comprehension_tasks"),
         {TIP_COMPREHENSION_TASKS_TITLE, TIP_COMPREHENSION_TASKS_BODY}},
        {QStringLiteral("repeat_until_ack"),
         {TIP_REPEAT_UNTIL_ACK_TITLE, TIP_REPEAT_UNTIL_ACK_BODY}},
        {QStringLiteral("search_everywhere"),
         {TIP_SEARCH_EVERYWHERE_TITLE, TIP_SEARCH_EVERYWHERE_BODY}},
        {QStringLiteral("export_progress"),
         {TIP_EXPORT_PROGRESS_TITLE, TIP_EXPORT_PROGRESS_BODY}},
    };
    return keys;
}

} // namespace

QString title_of(const Tip& tip) {
    const auto found = tip_keys().find(tip.id);
    // Looks up the tip's id. Only a tip without keys shows its built-in title, and body_of below
    // follows the same rule.
    return found == tip_keys().end() ? tip.title : tarnwick::tr(found->second.title);
}

QString body_of(const Tip& tip) {
    const auto found = tip_keys().find(tip.id);
    return found == tip_keys().end() ? tip.body : tarnwick::tr(found->second.body);
}

QString category_label(const QString& category_id) {
    static const std::map<QString, StringKey> keys{
        {QStringLiteral("getting_started"), TIP_CATEGORY_GETTING_STARTED},
        {QStringLiteral("notifications"), TIP_CATEGORY_NOTIFICATIONS},
        {QStringLiteral("sync_search"), TIP_CATEGORY_SYNC_SEARCH},
    };
    // Three steps in order: the translated key, then the built-in English label, and finally the
    // raw id, so an unknown category still shows something.
    if (const auto found = keys.find(category_id); found != keys.end()) {
        return tarnwick::tr(found->second);
    }
    for (const auto& [id, label] : TIP_CATEGORIES) {
        if (id == category_id) {
            return label;
        }
    }
    return category_id;
}

std::vector<std::pair<QString, std::vector<Tip>>> tips_by_category() {
    std::vector<std::pair<QString, std::vector<Tip>>> groups;
    // Seeding a group for every listed category keeps their order, and leaves a category with no
    // tips present as an empty group.
    groups.reserve(TIP_CATEGORIES.size());
    for (const auto& [id, label] : TIP_CATEGORIES) {
        groups.emplace_back(id, std::vector<Tip>{});
    }
    for (const Tip& tip : TIPS) {
        // This linear search is short because there are only a few groups. Tips keep their TIPS
        // order within each group.
        auto group = groups.begin();
        while (group != groups.end() && group->first != tip.category) {
            ++group;
        }
        if (group == groups.end()) {
            // An unlisted category is appended at the end, in the order in which its first tip
            // appears.
            groups.emplace_back(tip.category, std::vector<Tip>{});
            group = std::prev(groups.end());
        }
        group->second.push_back(tip);
    }
    return groups;
}

QSet<QString> dismissed_tip_ids() {
    try {
        const auto stored = repository::get_dismissed_tip_ids();
        return QSet<QString>(stored.begin(), stored.end());
    } catch (const std::exception& error) {
        // On any failure the result is an empty set, so every tip shows as not dismissed.
        qDebug("tips: dismissals unavailable: %s", error.what());
    } catch (...) {
        qDebug("tips: dismissals unavailable");
    }
    return {};
}

void dismiss_tip(const QString& tip_id) {
    try {
        repository::dismiss_tip(tip_id);
    } catch (const std::exception& error) {
        // The failure is only logged, and the caller is not told. The tip can show again on the
        // next read of dismissals.
        qDebug("tips: dismissal not stored: %s", error.what());
    } catch (...) {
        qDebug("tips: dismissal not stored");
    }
}

} // namespace tarnwick::tips
