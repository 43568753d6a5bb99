#include "services/tips.h"

#include "db/repository.h"

#include <QDebug>
#include <iterator>

namespace tarnwick::tips {

const std::vector<std::pair<QString, QString>> TIP_CATEGORIES = {
    {QStringLiteral("getting_started"), QStringLiteral("Getting Started")},
    {QStringLiteral("notifications"), QStringLiteral("Notifications & Reminders")},
    {QStringLiteral("sync_search"), QStringLiteral("Sync & Search")},
};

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

std::vector<std::pair<QString, std::vector<Tip>>> tips_by_category() {
    std::vector<std::pair<QString, std::vector<Tip>>> groups;
    groups.reserve(TIP_CATEGORIES.size());
    for (const auto& [id, label] : TIP_CATEGORIES) {
        groups.emplace_back(id, std::vector<Tip>{});
    }
    for (const Tip& tip : TIPS) {
        auto group = groups.begin();
        while (group != groups.end() && group->first != tip.category) {
            ++group;
        }
        if (group == groups.end()) {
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
        qDebug("tips: dismissal not stored: %s", error.what());
    } catch (...) {
        qDebug("tips: dismissal not stored");
    }
}

} // namespace tarnwick::tips
