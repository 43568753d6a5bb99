#include "store/store.h"

#include "db/client.h"
#include "db/repository.h"
#include "db/seed.h"
#include "models/json_text.h"
#include "models/rows.h"
#include "services/ai_task_service.h"
#include "services/locale_service.h"
#include "services/study_day.h"
#include "store/study_rules.h"
#include "strings/strings.h"

#include <QMetaObject>
#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

namespace tarnwick::store {

using nlohmann::json;

class IdMap {
public:
    RowId resolve(RowId id) const {
        if (id >= 0) {
            return id;
        }
        const std::lock_guard lock(m_mutex);
        const auto found = m_real.find(id);
        return found == m_real.end() ? id : found->second;
    }
    void set(RowId local_id, RowId real_id) {
        const std::lock_guard lock(m_mutex);
        m_real[local_id] = real_id;
    }
    void clear() {
        const std::lock_guard lock(m_mutex);
        m_real.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::map<RowId, RowId> m_real;
};

namespace {

// A queued write names a row whose own insert was refused: it fails with it, unreported.
class Orphaned : public Error {
public:
    Orphaned() : Error(std::string("the row was never stored")) {}
};

// The real id for the worker; throws Orphaned while it is still local.
RowId real_id(const IdMap& ids, RowId id) {
    const RowId real = ids.resolve(id);
    if (real < 0) {
        throw Orphaned();
    }
    return real;
}

bool same_topic(const Topic& a, const Topic& b) {
    return a.id == b.id && a.name == b.name && a.description == b.description &&
           a.color == b.color && a.category == b.category;
}

bool same_step(const RoadmapItem& a, const RoadmapItem& b) {
    return a.id == b.id && a.topic_id == b.topic_id && a.title == b.title && a.body == b.body &&
           a.item_order == b.item_order && a.estimated_minutes == b.estimated_minutes &&
           a.is_done == b.is_done;
}

bool same_review(const ReviewState& a, const ReviewState& b) {
    return a.item_id == b.item_id && a.is_done == b.is_done && a.ease_factor == b.ease_factor &&
           a.interval_days == b.interval_days && a.next_review_date == b.next_review_date;
}

bool same_task(const ComprehensionTask& a, const ComprehensionTask& b) {
    return a.id == b.id && a.body == b.body && a.task_type == b.task_type;
}

bool same_schedule(const DailySchedule& a, const DailySchedule& b) {
    return a.topic_id == b.topic_id && a.minutes_per_day == b.minutes_per_day &&
           a.notify_time == b.notify_time;
}

template <typename T, typename Same>
bool same_list(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

void sort_steps(std::vector<RoadmapItem>& steps) {
    std::stable_sort(steps.begin(), steps.end(), [](const RoadmapItem& a, const RoadmapItem& b) {
        if (a.item_order != b.item_order) {
            return a.item_order < b.item_order;
        }
        return a.id.value_or(0) < b.id.value_or(0);
    });
}

ReviewState review_of(const RoadmapItem& item) {
    ReviewState state;
    state.item_id = item.id.value_or(0);
    state.topic_id = item.topic_id;
    state.title = item.title;
    state.is_done = item.is_done;
    return state;
}

// Every row a read matches, PAGE_SIZE rows a request, ending on an empty page.
template <typename Shape> json read_all(const std::string& table, Shape shape) {
    json all = json::array();
    for (;;) {
        QueryBuilder query = get_client().from(table);
        shape(query);
        const json page = query.limit(repository::PAGE_SIZE)
                              .offset(static_cast<long long>(all.size()))
                              .execute();
        if (!page.is_array() || page.empty()) {
            return all;
        }
        all.insert(all.end(), page.begin(), page.end());
    }
}

std::vector<std::vector<QueryValue>> chunks_of(const std::vector<RowId>& ids, std::size_t size) {
    std::vector<std::vector<QueryValue>> out;
    for (std::size_t i = 0; i < ids.size(); i += size) {
        std::vector<QueryValue> chunk;
        for (std::size_t j = i; j < std::min(ids.size(), i + size); ++j) {
            chunk.emplace_back(ids[j]);
        }
        out.push_back(std::move(chunk));
    }
    return out;
}

// Reads everything of `user_id`; runs on the worker.
Data read_everything(const QString& user_id) {
    Data data;
    QString owner = user_id;
    if (owner.isEmpty()) {
        const std::optional<AuthUser> user = get_client().auth().get_user();
        if (!user) {
            throw Error(std::string("nobody is signed in"));
        }
        owner = user->id;
    }
    data.topics = rows::to_list(read_all("topics",
                                         [&](QueryBuilder& q) {
                                             q.select("*").eq("user_id", owner).order("id");
                                         }),
                                rows::to_topic);
    std::vector<RowId> topic_ids;
    for (const Topic& topic : data.topics) {
        topic_ids.push_back(topic.id.value_or(0));
        data.steps[topic.id.value_or(0)];
    }
    std::vector<RowId> item_ids;
    for (const auto& chunk : chunks_of(topic_ids, 100)) {
        const json rows = read_all("roadmap_items", [&](QueryBuilder& q) {
            q.select("*").in_("topic_id", chunk).order("id");
        });
        for (const json& row : rows) {
            const RoadmapItem item = rows::to_roadmap_item(row);
            data.steps[item.topic_id].push_back(item);
            data.reviews.emplace(item.id.value_or(0), rows::to_review_state(row));
            item_ids.push_back(item.id.value_or(0));
        }
    }
    for (auto& [topic_id, steps] : data.steps) {
        sort_steps(steps);
    }
    for (const auto& chunk : chunks_of(item_ids, 200)) {
        const json rows = read_all("comprehension_tasks", [&](QueryBuilder& q) {
            q.select("*").in_("item_id", chunk).order("id");
        });
        for (const json& row : rows) {
            const ComprehensionTask task = rows::to_comprehension_task(row);
            data.tasks[task.item_id].push_back(task);
        }
    }
    for (const DailySchedule& schedule : repository::get_schedules_by_topic_ids(topic_ids)) {
        data.schedules.insert_or_assign(schedule.topic_id, schedule);
    }
    return data;
}

// Inserts one row keyed by `client_key` and returns it as stored: a resend after a lost
// answer finds the row the first one made.
json insert_once(const std::string& table, const json& row) {
    const json inserted = get_client().from(table).upsert(row, "client_key", true).execute();
    if (inserted.is_array() && !inserted.empty()) {
        return inserted.at(0);
    }
    const json found = get_client()
                           .from(table)
                           .select("*")
                           .eq("client_key", row.at("client_key").get<std::string>())
                           .execute();
    if (!found.is_array() || found.empty()) {
        throw Error("the " + table + " row was not stored");
    }
    return found.at(0);
}

json optional_text(const std::optional<QString>& text) {
    return text ? json(to_std(*text)) : json(nullptr);
}

// Writes a topic's daily goal: a schedule row for minutes, none for "Off".
void write_goal(RowId topic_id, std::optional<int> minutes, const QString& notify_time) {
    if (minutes) {
        repository::upsert_schedule(topic_id, *minutes, notify_time);
    } else {
        repository::delete_schedule(topic_id);
    }
}

// Runs the requests of a job that makes several, resuming after the last one that succeeded
// when the queue retries it. When one is refused, the undo writes of those already made run
// (best effort), so that the server is not left with half of the change.
class Steps {
public:
    struct Step {
        std::function<void()> run;
        std::function<void()> undo = {};
    };

    void run(std::initializer_list<Step> steps) {
        std::vector<const Step*> all;
        for (const Step& step : steps) {
            all.push_back(&step);
        }
        for (std::size_t i = static_cast<std::size_t>(m_done); i < all.size(); ++i) {
            try {
                all[i]->run();
            } catch (...) {
                if (is_transient(std::current_exception())) {
                    throw; // retried from here
                }
                for (std::size_t j = i; j-- > 0;) {
                    if (all[j]->undo) {
                        try {
                            all[j]->undo();
                        } catch (const std::exception&) {
                        }
                    }
                }
                throw;
            }
            ++m_done;
        }
    }

private:
    int m_done = 0; // only the worker touches it
};

} // namespace

Store::Store(QObject* parent)
    : QObject(parent), m_queue(new WriteQueue(this)), m_ids(std::make_shared<IdMap>()) {
    connect(m_queue, &WriteQueue::drained, this, &Store::drained);
}

Store::~Store() = default;

void Store::begin_session(const QString& user_id) {
    end_session();
    m_user_id = user_id;
    queue_starter(); // first: the session's first read brings the roadmap along
    refresh();
}

void Store::set_starter(const SeedTopic* starter) {
    m_starter = starter;
    if (!m_user_id.isEmpty()) {
        queue_starter();
        refresh();
    }
}

void Store::queue_starter() {
    if (const SeedTopic* starter = m_starter) {
        // Best effort, and not retried here: a seeding cut short is finished by the next
        // session's.
        m_queue->enqueue(
            [user_id = m_user_id, starter] { seed::seed_topic(get_client(), user_id, *starter); },
            [](std::exception_ptr) {}, false);
    }
}

void Store::end_session() {
    m_queue->end_session();
    m_ids->clear();
    const Data before = std::move(m_view);
    m_base = Data();
    m_view = Data();
    m_changes.clear();
    m_user_id.clear();
    m_load_state = LoadState::NotLoaded;
    emit_differences(before, m_view);
}

bool Store::follow_signed_in_user() {
    QString user_id;
    try {
        if (const std::optional<Session> session = get_client().auth().held_session()) {
            user_id = to_qstring(session->user.value("id", std::string()));
        }
    } catch (const std::exception&) {
        // No backend configured: nobody is signed in.
    }
    if (user_id.isEmpty()) {
        if (!m_user_id.isEmpty()) {
            end_session();
        }
        return false;
    }
    if (user_id == m_user_id) {
        return false;
    }
    begin_session(user_id);
    return true;
}

RowId Store::resolve(RowId id) const {
    return m_ids->resolve(id);
}

std::optional<Topic> Store::topic(RowId topic_id) const {
    const RowId id = resolve(topic_id);
    for (const Topic& topic : m_view.topics) {
        if (topic.id && resolve(*topic.id) == id) {
            return topic;
        }
    }
    return std::nullopt;
}

std::vector<RoadmapItem> Store::steps(RowId topic_id) const {
    const RowId id = resolve(topic_id);
    for (const auto& [key, steps] : m_view.steps) {
        if (resolve(key) == id) {
            return steps;
        }
    }
    return {};
}

std::vector<RoadmapItem> Store::all_steps() const {
    std::vector<RoadmapItem> all;
    for (const auto& [topic_id, steps] : m_view.steps) {
        all.insert(all.end(), steps.begin(), steps.end());
    }
    return all;
}

std::optional<RoadmapItem> Store::step(RowId item_id) const {
    const RowId id = resolve(item_id);
    for (const auto& [topic_id, steps] : m_view.steps) {
        for (const RoadmapItem& item : steps) {
            if (item.id && resolve(*item.id) == id) {
                return item;
            }
        }
    }
    return std::nullopt;
}

std::optional<ReviewState> Store::review_state(RowId item_id) const {
    const RowId id = resolve(item_id);
    for (const auto& [key, state] : m_view.reviews) {
        if (resolve(key) == id) {
            return state;
        }
    }
    return std::nullopt;
}

std::vector<ReviewState> Store::due_reviews(const QDate& day) const {
    std::vector<ReviewState> due;
    for (const auto& [id, state] : m_view.reviews) {
        if (spaced_review::is_due(state, day)) {
            due.push_back(state);
        }
    }
    std::stable_sort(due.begin(), due.end(), [](const ReviewState& a, const ReviewState& b) {
        if (a.next_review_date != b.next_review_date) {
            return a.next_review_date < b.next_review_date;
        }
        return a.item_id < b.item_id;
    });
    return due;
}

std::vector<ComprehensionTask> Store::tasks(RowId item_id) const {
    const RowId id = resolve(item_id);
    for (const auto& [key, tasks] : m_view.tasks) {
        if (resolve(key) == id) {
            return tasks;
        }
    }
    return {};
}

std::map<RowId, ComprehensionTask> Store::comprehension_tasks(RowId topic_id) const {
    std::map<RowId, ComprehensionTask> out;
    for (const RoadmapItem& item : steps(topic_id)) {
        for (const ComprehensionTask& task : tasks(item.id.value_or(0))) {
            if (task.task_type == QLatin1String(ai_task_service::TASK_TYPE_COMPREHENSION)) {
                out.insert_or_assign(item.id.value_or(0), task); // the last one wins
            }
        }
    }
    return out;
}

std::optional<DailySchedule> Store::schedule(RowId topic_id) const {
    const RowId id = resolve(topic_id);
    for (const auto& [key, schedule] : m_view.schedules) {
        if (resolve(key) == id) {
            return schedule;
        }
    }
    return std::nullopt;
}

void Store::refresh() {
    if (m_load_state != LoadState::Loaded) {
        m_load_state = LoadState::Loading;
    }
    auto read = std::make_shared<std::optional<Data>>();
    const QString user_id = m_user_id;
    const std::uint64_t seq = m_seq; // the changes queued up to now are in what it reads
    m_queue->enqueue([read, user_id] { *read = read_everything(user_id); },
                     [this, read, seq](std::exception_ptr error) {
                         if (error || !read->has_value()) {
                             if (m_load_state != LoadState::Loaded) {
                                 m_load_state = LoadState::Failed;
                             }
                             Q_EMIT loaded(false);
                             return;
                         }
                         m_base = std::move(**read);
                         // Changes queued before the read are in it; their results came first.
                         while (!m_changes.empty() && m_changes.front().seq <= seq) {
                             m_changes.pop_front();
                         }
                         m_load_state = LoadState::Loaded;
                         rebuild();
                         Q_EMIT loaded(true);
                     },
                     false);
}

void Store::change(std::function<void(Data&)> apply, WriteQueue::Work work, QString failure,
                   bool about_step, std::function<void(Data&)> confirm) {
    const std::uint64_t seq = ++m_seq;
    const Data before = m_view;
    apply(m_view);
    m_changes.push_back(Change{seq, apply});
    emit_differences(before, m_view);
    if (!confirm) {
        confirm = apply;
    }
    m_queue->enqueue(std::move(work), [this, seq, confirm = std::move(confirm), about_step,
                                       failure = std::move(failure)](std::exception_ptr error) {
        const auto it = std::find_if(m_changes.begin(), m_changes.end(),
                                     [seq](const Change& c) { return c.seq == seq; });
        if (it == m_changes.end()) {
            return; // a refresh already holds it
        }
        m_changes.erase(it);
        bool orphaned = false;
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const Orphaned&) {
                orphaned = true;
            } catch (...) {
            }
        } else {
            confirm(m_base);
        }
        rebuild();
        if (error && !orphaned) {
            Q_EMIT write_failed(failure, about_step);
        }
    });
}

void Store::rebuild() {
    Data next = m_base;
    for (const Change& c : m_changes) {
        c.apply(next);
    }
    const Data before = std::exchange(m_view, std::move(next));
    emit_differences(before, m_view);
}

void Store::emit_differences(const Data& before, const Data& after) {
    if (!same_list(before.topics, after.topics, same_topic)) {
        Q_EMIT topics_changed();
    }
    // A topic's steps, ticks or tasks; compared by the topic as it resolves now.
    std::map<RowId, bool> topics;
    const auto tasks_differ = [&](const std::vector<RoadmapItem>& steps) {
        for (const RoadmapItem& item : steps) {
            const RowId id = item.id.value_or(0);
            const auto a = before.tasks.find(id);
            const auto b = after.tasks.find(id);
            const std::vector<ComprehensionTask> none;
            if (!same_list(a == before.tasks.end() ? none : a->second,
                           b == after.tasks.end() ? none : b->second, same_task)) {
                return true;
            }
        }
        return false;
    };
    for (const auto& [topic_id, steps] : after.steps) {
        const auto old = before.steps.find(topic_id);
        if (old == before.steps.end() || !same_list(old->second, steps, same_step) ||
            tasks_differ(steps)) {
            topics[topic_id] = true;
        }
    }
    for (const auto& [topic_id, steps] : before.steps) {
        if (after.steps.find(topic_id) == after.steps.end() && !steps.empty()) {
            topics[topic_id] = true;
        }
    }
    for (const auto& [topic_id, changed] : topics) {
        Q_EMIT topic_changed(topic_id);
    }
    const bool reviews_same =
        before.reviews.size() == after.reviews.size() &&
        std::equal(before.reviews.begin(), before.reviews.end(), after.reviews.begin(),
                   [](const auto& a, const auto& b) {
                       return a.first == b.first && same_review(a.second, b.second);
                   });
    if (!reviews_same) {
        Q_EMIT reviews_changed();
    }
    const bool schedules_same =
        before.schedules.size() == after.schedules.size() &&
        std::equal(before.schedules.begin(), before.schedules.end(), after.schedules.begin(),
                   [](const auto& a, const auto& b) {
                       return a.first == b.first && same_schedule(a.second, b.second);
                   });
    if (!schedules_same) {
        Q_EMIT goals_changed();
    }
}

void Store::assign_id(RowId local_id, RowId real_id) {
    m_ids->set(local_id, real_id);
    Q_EMIT id_assigned(local_id, real_id);
}

QString Store::step_failure(RowId item_id) const {
    const std::optional<RoadmapItem> item = step(item_id);
    return tarnwick::tr(STORE_ERR_STEP,
                        {{QStringLiteral("title"),
                          item ? item->title : tarnwick::tr(DIALOG_DELETE_ITEM_FALLBACK_TITLE)}});
}

QString Store::topic_failure(RowId topic_id) const {
    const std::optional<Topic> found = topic(topic_id);
    return tarnwick::tr(
        STORE_ERR_TOPIC,
        {{QStringLiteral("name"),
          found ? found->name : tarnwick::tr(DIALOG_DELETE_TOPIC_FALLBACK_NAME)}});
}

namespace {

// Memory edits shared by the changes: they find rows by id as it resolves now.
struct Edit {
    const IdMap& ids;

    bool same(const std::optional<RowId>& a, RowId b) const {
        return a && ids.resolve(*a) == ids.resolve(b);
    }
    std::vector<RoadmapItem>* steps_of(Data& data, RowId topic_id) const {
        for (auto& [key, steps] : data.steps) {
            if (ids.resolve(key) == ids.resolve(topic_id)) {
                return &steps;
            }
        }
        return nullptr;
    }
    RoadmapItem* step(Data& data, RowId item_id) const {
        for (auto& [topic_id, steps] : data.steps) {
            for (RoadmapItem& item : steps) {
                if (same(item.id, item_id)) {
                    return &item;
                }
            }
        }
        return nullptr;
    }
    template <typename Map> auto find(Map& map, RowId id) const {
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (ids.resolve(it->first) == ids.resolve(id)) {
                return it;
            }
        }
        return map.end();
    }
};

} // namespace

RowId Store::add_topic(const QString& name, const QString& description, const QString& color,
                       const std::optional<QString>& category, std::optional<int> goal_minutes) {
    const RowId local = m_next_local--;
    Topic topic;
    topic.name = name;
    topic.description = description;
    topic.color = color;
    topic.category = category;
    topic.id = local;
    const QString key = study_rules::new_client_key();
    auto stored = std::make_shared<std::optional<Topic>>();
    const auto ids = m_ids;
    const QString owner = m_user_id;
    const auto put = [topic, goal_minutes](Data& data, const Topic& row) {
        data.topics.push_back(row);
        data.steps[row.id.value_or(0)];
        if (goal_minutes) {
            DailySchedule schedule;
            schedule.topic_id = row.id.value_or(0);
            schedule.minutes_per_day = *goal_minutes;
            data.schedules.insert_or_assign(schedule.topic_id, schedule);
        }
    };
    auto steps = std::make_shared<Steps>();
    change([put, topic](Data& data) { put(data, topic); },
           [=] {
               steps->run({{[&] {
                               json row{{"name", to_std(name)},
                                        {"description", to_std(description)},
                                        {"color", to_std(color)},
                                        {"category", optional_text(category)},
                                        {"client_key", to_std(key)}};
                               if (!owner.isEmpty()) {
                                   // Never stored under another user's session.
                                   row["user_id"] = to_std(owner);
                               }
                               *stored = rows::to_topic(insert_once("topics", row));
                               ids->set(local, stored->value().id.value_or(0));
                           }},
                           {[&] {
                               if (goal_minutes) {
                                   write_goal(real_id(*ids, local), goal_minutes,
                                              QStringLiteral("09:00"));
                               }
                           }}});
           },
           tarnwick::tr(STORE_ERR_TOPIC, {{QStringLiteral("name"), name}}), false,
           [this, put, stored, local](Data& data) {
               assign_id(local, stored->value().id.value_or(0));
               put(data, **stored);
           });
    return local;
}

bool Store::edit_topic(RowId topic_id, const QString& name, const QString& description,
                       const QString& color, const std::optional<QString>& category,
                       std::optional<int> goal_minutes) {
    const std::optional<Topic> old = topic(topic_id);
    if (!old) {
        return false;
    }
    const std::optional<DailySchedule> old_goal = schedule(topic_id);
    const bool goal_changed =
        goal_minutes ? (!old_goal || old_goal->minutes_per_day != *goal_minutes) : old_goal.has_value();
    const QString notify_time = old_goal ? old_goal->notify_time : QStringLiteral("09:00");
    const auto ids = m_ids;
    const Edit edit{*m_ids};
    auto steps = std::make_shared<Steps>();
    change(
        [=](Data& data) {
            for (Topic& topic : data.topics) {
                if (edit.same(topic.id, topic_id)) {
                    topic.name = name;
                    topic.description = description;
                    topic.color = color;
                    topic.category = category;
                }
            }
            if (goal_changed) {
                const auto found = edit.find(data.schedules, topic_id);
                if (!goal_minutes) {
                    if (found != data.schedules.end()) {
                        data.schedules.erase(found);
                    }
                } else if (found != data.schedules.end()) {
                    found->second.minutes_per_day = *goal_minutes;
                } else {
                    DailySchedule schedule;
                    schedule.topic_id = ids->resolve(topic_id);
                    schedule.minutes_per_day = *goal_minutes;
                    schedule.notify_time = notify_time;
                    data.schedules.insert_or_assign(schedule.topic_id, schedule);
                }
            }
        },
        [=] {
            steps->run({{[&] {
                            const json rows = get_client()
                                                  .from("topics")
                                                  .update({{"name", to_std(name)},
                                                           {"description", to_std(description)},
                                                           {"color", to_std(color)},
                                                           {"category", optional_text(category)}})
                                                  .eq("id", real_id(*ids, topic_id))
                                                  .execute();
                            if (rows.empty()) {
                                throw Error(std::string("no topic of the user's with that id"));
                            }
                        },
                         [&] {
                             // The goal was refused: the topic's old values go back.
                             get_client()
                                 .from("topics")
                                 .update({{"name", to_std(old->name)},
                                          {"description", to_std(old->description)},
                                          {"color", to_std(old->color)},
                                          {"category", optional_text(old->category)}})
                                 .eq("id", real_id(*ids, topic_id))
                                 .execute();
                         }},
                        {[&] {
                            if (goal_changed) {
                                write_goal(real_id(*ids, topic_id), goal_minutes, notify_time);
                            }
                        }}});
        },
        tarnwick::tr(STORE_ERR_TOPIC, {{QStringLiteral("name"), old->name}}), false);
    return true;
}

bool Store::delete_topic(RowId topic_id) {
    const std::optional<Topic> old = topic(topic_id);
    if (!old) {
        return false;
    }
    std::vector<RowId> step_ids;
    for (const RoadmapItem& item : steps(topic_id)) {
        step_ids.push_back(resolve(item.id.value_or(0)));
    }
    // A reminder still repeating for a step that is going away could never be answered.
    study_rules::acknowledge(step_ids);
    const auto ids = m_ids;
    const Edit edit{*m_ids};
    change(
        [=](Data& data) {
            std::erase_if(data.topics, [&](const Topic& topic) { return edit.same(topic.id, topic_id); });
            if (const auto found = edit.find(data.steps, topic_id); found != data.steps.end()) {
                for (const RoadmapItem& item : found->second) {
                    if (auto review = edit.find(data.reviews, item.id.value_or(0));
                        review != data.reviews.end()) {
                        data.reviews.erase(review);
                    }
                    if (auto tasks = edit.find(data.tasks, item.id.value_or(0));
                        tasks != data.tasks.end()) {
                        data.tasks.erase(tasks);
                    }
                }
                data.steps.erase(found);
            }
            if (const auto found = edit.find(data.schedules, topic_id);
                found != data.schedules.end()) {
                data.schedules.erase(found);
            }
        },
        [=] {
            // Its steps, tasks, progress and schedule go with it (on delete cascade).
            get_client().from("topics").delete_().eq("id", real_id(*ids, topic_id)).execute();
        },
        tarnwick::tr(STORE_ERR_TOPIC, {{QStringLiteral("name"), old->name}}), false);
    return true;
}

RowId Store::add_step(RowId topic_id, const QString& title, const QString& body, int minutes,
                      std::optional<int> item_order) {
    if (!topic(topic_id)) {
        return 0;
    }
    int order = 1;
    for (const RoadmapItem& item : steps(topic_id)) {
        order = std::max(order, item.item_order + 1);
    }
    order = item_order.value_or(order);
    const RowId local = m_next_local--;
    RoadmapItem item;
    item.topic_id = topic_id;
    item.title = title;
    item.body = body;
    item.item_order = order;
    item.estimated_minutes = minutes;
    item.id = local;
    const QString key = study_rules::new_client_key();
    auto stored = std::make_shared<std::optional<json>>();
    const auto ids = m_ids;
    const Edit edit{*m_ids};
    const auto put = [edit](Data& data, RoadmapItem row, ReviewState review) {
        row.topic_id = edit.ids.resolve(row.topic_id);
        std::vector<RoadmapItem>* steps = edit.steps_of(data, row.topic_id);
        if (steps == nullptr) {
            return; // its topic is gone
        }
        steps->push_back(row);
        sort_steps(*steps);
        review.topic_id = row.topic_id;
        data.reviews.insert_or_assign(row.id.value_or(0), review);
    };
    change([put, item](Data& data) { put(data, item, review_of(item)); },
           [=] {
               const json row{{"topic_id", real_id(*ids, topic_id)},
                              {"title", to_std(title)},
                              {"body", to_std(body)},
                              {"item_order", order},
                              {"estimated_minutes", minutes},
                              {"client_key", to_std(key)}};
               *stored = insert_once("roadmap_items", row);
               ids->set(local, stored->value().at("id").get<RowId>());
           },
           tarnwick::tr(STORE_ERR_STEP, {{QStringLiteral("title"), title}}), true,
           [this, put, stored, local](Data& data) {
               const json& row = stored->value();
               assign_id(local, row.at("id").get<RowId>());
               put(data, rows::to_roadmap_item(row), rows::to_review_state(row));
           });
    return local;
}

bool Store::edit_step(RowId item_id, const QString& title, const QString& body, int minutes) {
    if (!step(item_id)) {
        return false;
    }
    const auto ids = m_ids;
    const Edit edit{*m_ids};
    change(
        [=](Data& data) {
            if (RoadmapItem* item = edit.step(data, item_id)) {
                item->title = title;
                item->body = body;
                item->estimated_minutes = minutes;
                if (auto review = edit.find(data.reviews, item_id); review != data.reviews.end()) {
                    review->second.title = title;
                }
            }
        },
        [=] {
            const json rows = get_client()
                                  .from("roadmap_items")
                                  .update({{"title", to_std(title)},
                                           {"body", to_std(body)},
                                           {"estimated_minutes", minutes}})
                                  .eq("id", real_id(*ids, item_id))
                                  .execute();
            if (rows.empty()) {
                throw Error(std::string("no step of the user's with that id"));
            }
        },
        step_failure(item_id), true);
    return true;
}

bool Store::delete_step(RowId item_id) {
    if (!step(item_id)) {
        return false;
    }
    const QString failure = step_failure(item_id);
    study_rules::acknowledge({resolve(item_id)});
    const auto ids = m_ids;
    const Edit edit{*m_ids};
    change(
        [=](Data& data) {
            for (auto& [topic_id, steps] : data.steps) {
                std::erase_if(steps, [&](const RoadmapItem& item) { return edit.same(item.id, item_id); });
            }
            if (auto review = edit.find(data.reviews, item_id); review != data.reviews.end()) {
                data.reviews.erase(review);
            }
            if (auto tasks = edit.find(data.tasks, item_id); tasks != data.tasks.end()) {
                data.tasks.erase(tasks);
            }
        },
        [=] { study_rules::write_delete(real_id(*ids, item_id)); }, failure, true);
    return true;
}

bool Store::move_step(RowId item_id, int direction) {
    const std::optional<RoadmapItem> moved = step(item_id);
    if (!moved) {
        return false;
    }
    const std::vector<RoadmapItem> siblings = steps(moved->topic_id);
    const auto it = std::find_if(siblings.begin(), siblings.end(), [&](const RoadmapItem& item) {
        return resolve(item.id.value_or(0)) == resolve(item_id);
    });
    const auto position = it - siblings.begin();
    const auto other = position + direction;
    if (it == siblings.end() || other < 0 || other >= static_cast<long>(siblings.size())) {
        return false; // the first step up or the last one down: nothing to do
    }
    const RoadmapItem& neighbour = siblings[static_cast<std::size_t>(other)];
    const RowId neighbour_id = neighbour.id.value_or(0);
    const int moved_order = moved->item_order;
    const int neighbour_order = neighbour.item_order;
    const auto ids = m_ids;
    const Edit edit{*m_ids};
    auto steps = std::make_shared<Steps>();
    change(
        [=](Data& data) {
            RoadmapItem* a = edit.step(data, item_id);
            RoadmapItem* b = edit.step(data, neighbour_id);
            if (a == nullptr || b == nullptr) {
                return;
            }
            a->item_order = neighbour_order;
            b->item_order = moved_order;
            if (std::vector<RoadmapItem>* list = edit.steps_of(data, a->topic_id)) {
                sort_steps(*list);
            }
        },
        [=] {
            // Absolute orders: a retry after a lost answer writes the same values again.
            const auto write = [&](RowId id, int order) {
                const json rows = get_client()
                                      .from("roadmap_items")
                                      .update({{"item_order", order}})
                                      .eq("id", real_id(*ids, id))
                                      .execute();
                if (rows.empty()) {
                    throw Error(std::string("no step of the user's with that id"));
                }
            };
            steps->run({{[&] { write(item_id, neighbour_order); },
                         [&] { write(item_id, moved_order); }},
                        {[&] { write(neighbour_id, moved_order); }}});
        },
        step_failure(item_id), true);
    return true;
}

bool Store::set_done(RowId item_id, bool done) {
    const std::optional<RoadmapItem> item = step(item_id);
    if (!item) {
        return false;
    }
    const study_rules::StepPatch patch =
        done ? study_rules::tick(study_day::today()) : study_rules::untick();
    const std::optional<study_rules::ProgressRow> progress =
        done ? std::optional(study_rules::progress_now()) : std::nullopt;
    if (done) {
        study_rules::acknowledge({resolve(item_id)}); // stops the step's repeating reminder
    }
    const auto ids = m_ids;
    const Edit edit{*m_ids};
    auto steps = std::make_shared<Steps>();
    change(
        [=](Data& data) {
            if (RoadmapItem* found = edit.step(data, item_id)) {
                found->is_done = done;
                auto review = edit.find(data.reviews, item_id);
                if (review == data.reviews.end()) {
                    review = data.reviews.emplace(ids->resolve(item_id), review_of(*found)).first;
                }
                study_rules::apply(review->second, patch);
            }
        },
        [=] {
            steps->run({{[&] { study_rules::write_patch(real_id(*ids, item_id), patch); }},
                        {[&] {
                            if (progress) {
                                study_rules::write_progress(real_id(*ids, item_id), *progress);
                            }
                        }}});
        },
        step_failure(item_id), true);
    return true;
}

std::optional<QDate> Store::answer_review(RowId item_id, spaced_review::Answer answer) {
    const std::optional<ReviewState> state = review_state(item_id);
    if (!state) {
        return std::nullopt;
    }
    const std::optional<study_rules::StepPatch> patch =
        study_rules::answer(*state, answer, study_day::today());
    if (!patch) {
        return std::nullopt;
    }
    const study_rules::ProgressRow progress = study_rules::progress_now();
    const auto ids = m_ids;
    const Edit edit{*m_ids};
    auto steps = std::make_shared<Steps>();
    change(
        [=](Data& data) {
            if (auto review = edit.find(data.reviews, item_id); review != data.reviews.end()) {
                study_rules::apply(review->second, *patch);
            }
        },
        [=] {
            steps->run({{[&] { study_rules::write_patch(real_id(*ids, item_id), *patch); }},
                        {[&] { study_rules::write_progress(real_id(*ids, item_id), progress); }}});
        },
        step_failure(item_id), true);
    return patch->next_review_date;
}

void Store::add_stored_task(const ComprehensionTask& task) {
    const Data before = m_view;
    m_base.tasks[resolve(task.item_id)].push_back(task);
    m_view.tasks[resolve(task.item_id)].push_back(task);
    emit_differences(before, m_view);
}

Store& get_store() {
    static Store store;
    return store;
}

} // namespace tarnwick::store
