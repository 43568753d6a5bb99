/*
 * Keeps the signed-in user's roadmap in memory and sends each change to the server in the
 * background. m_base holds the rows the server last confirmed and m_changes the changes still
 * pending. m_view is m_base with those changes replayed in order, and every getter reads it. Each
 * change is a JSON op: perform() numbers it and posts it to the LocalCopy, and start() turns it
 * through build() into a memory edit, the requests for the write queue and a confirm edit. When
 * the requests end, the change leaves m_changes, a success is applied to m_base, and rebuild()
 * recomputes the view and emits what differs. New rows carry negative local ids until IdMap learns
 * their real ones.
 */
#include "store/store.h"

#include "db/client.h"
#include "db/repository.h"
#include "db/seed.h"
#include "models/json_text.h"
#include "models/rows.h"
#include "services/ai_task_service.h"
#include "services/locale_service.h"
#include "services/study_day.h"
#include "store/local_copy.h"
#include "store/study_rules.h"
#include "strings/strings.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

namespace tarnwick::store {

using nlohmann::json;

// Maps negative local ids to the ids the server gave them. The Store and the work closures share
// it through a shared_ptr, and it is locked because the worker writes it while getters read it.
class IdMap {
public:
    // Ids of 0 and above are already real and skip the lock. An unknown local id comes back
    // unchanged and still negative: with -3 mapped to 41, resolve(-3) is 41 and resolve(-4) is -4.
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
    // Work closures call this before a request names a row. A negative result means no insert has
    // mapped the id, so the row cannot be addressed on the server.
    const RowId real = ids.resolve(id);
    if (real < 0) {
        throw Orphaned();
    }
    return real;
}

// These field-by-field equalities decide which signals emit_differences fires. A field left out,
// such as created_at, never counts as a change.
bool same_topic(const Topic& a, const Topic& b) {
    return a.id == b.id && a.name == b.name && a.description == b.description &&
           a.color == b.color && a.category == b.category && a.is_public == b.is_public &&
           a.copied_from == b.copied_from;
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

// Tasks compare by id, body and type only; item_id and created_at do not count.
bool same_task(const ComprehensionTask& a, const ComprehensionTask& b) {
    return a.id == b.id && a.body == b.body && a.task_type == b.task_type;
}

// The schedule's own id is ignored, so a schedule that only gains its server id fires no signal.
bool same_schedule(const DailySchedule& a, const DailySchedule& b) {
    return a.topic_id == b.topic_id && a.minutes_per_day == b.minutes_per_day &&
           a.notify_time == b.notify_time;
}

// Order matters: the same rows in another order count as different.
template <typename T, typename Same>
bool same_list(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

// Sorts by item_order, ties by id. A missing id counts as 0 and local ids are negative, so at
// equal order a step not yet stored comes first: ids -5 and 12 at order 3 sort as -5, then 12.
void sort_steps(std::vector<RoadmapItem>& steps) {
    std::stable_sort(steps.begin(), steps.end(), [](const RoadmapItem& a, const RoadmapItem& b) {
        if (a.item_order != b.item_order) {
            return a.item_order < b.item_order;
        }
        return a.id.value_or(0) < b.id.value_or(0);
    });
}

// A review for a step that has none yet: id, topic, title and done flag come from the step, and
// ease, interval and next date keep ReviewState's defaults.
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
    // The offset is the number of rows gathered so far. With PAGE_SIZE P, 2P + 3 matching rows
    // take four requests: P, P, 3, then an empty page. shape is applied to a fresh builder for
    // each page, and a non-array answer ends the read with the rows gathered.
    json all = json::array();
    for (;;) {
        QueryBuilder query = get_client().from(table);
        shape(query);
        const json page =
            query.limit(repository::PAGE_SIZE).offset(static_cast<long long>(all.size())).execute();
        if (!page.is_array() || page.empty()) {
            return all;
        }
        all.insert(all.end(), page.begin(), page.end());
    }
}

// Splits the ids into groups of at most size, in order: 250 ids with size 100 give 100, 100 and
// 50. No ids give no groups, so the callers make no request.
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
    // An empty user_id means the owner is not known locally, so the auth client is asked for its
    // current user; without one the read fails.
    if (owner.isEmpty()) {
        const std::optional<AuthUser> user = get_client().auth().get_user();
        if (!user) {
            throw Error(std::string("nobody is signed in"));
        }
        owner = user->id;
    }
    // Only the owner's topics are read, ordered by id.
    data.topics = rows::to_list(
        read_all("topics",
                 [&](QueryBuilder& q) { q.select("*").eq("user_id", owner).order("id"); }),
        rows::to_topic);
    std::vector<RowId> topic_ids;
    for (const Topic& topic : data.topics) {
        topic_ids.push_back(topic.id.value_or(0));
        // Each topic gets an entry even without steps, the same as in a read from disk.
        data.steps[topic.id.value_or(0)];
    }
    std::vector<RowId> item_ids;
    // Steps are fetched for 100 topics at a time, using an in filter on topic_id.
    for (const auto& chunk : chunks_of(topic_ids, 100)) {
        const json rows = read_all("roadmap_items", [&](QueryBuilder& q) {
            q.select("*").in_("topic_id", chunk).order("id");
        });
        for (const json& row : rows) {
            const RoadmapItem item = rows::to_roadmap_item(row);
            data.steps[item.topic_id].push_back(item);
            // The review state comes from the same row. The step ids are collected for the task
            // reads that follow.
            data.reviews.emplace(item.id.value_or(0), rows::to_review_state(row));
            item_ids.push_back(item.id.value_or(0));
        }
    }
    for (auto& [topic_id, steps] : data.steps) {
        sort_steps(steps);
    }
    // Tasks are fetched for 200 steps at a time.
    for (const auto& chunk : chunks_of(item_ids, 200)) {
        const json rows = read_all("comprehension_tasks", [&](QueryBuilder& q) {
            q.select("*").in_("item_id", chunk).order("id");
        });
        for (const json& row : rows) {
            const ComprehensionTask task = rows::to_comprehension_task(row);
            data.tasks[task.item_id].push_back(task);
        }
    }
    // One schedule per topic; a later row for the same topic replaces an earlier one.
    for (const DailySchedule& schedule : repository::get_schedules_by_topic_ids(topic_ids)) {
        data.schedules.insert_or_assign(schedule.topic_id, schedule);
    }
    return data;
}

// An import's steps go in requests of at most this many rows, or about this many bytes (the
// server takes a request of up to a mebibyte).
constexpr std::size_t IMPORT_CHUNK_ROWS = 250;
constexpr std::size_t IMPORT_CHUNK_BYTES = 256 * 1024;

// Inserts one row keyed by `client_key` and returns it as stored: a resend after a lost
// answer finds the row the first one made.
json insert_once(const std::string& table, const json& row) {
    // The upsert is keyed on client_key, which is made once per change and kept in its op, so a
    // repeated request meets the row the first one made.
    const json inserted = get_client().from(table).upsert(row, "client_key", true).execute();
    if (inserted.is_array() && !inserted.empty()) {
        return inserted.at(0);
    }
    // When the answer carries no row, the row is looked up by its key; finding none fails the
    // step.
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
    // undo may be empty. A step without one is not reverted when a later step is refused.
    struct Step {
        std::function<void()> run;
        std::function<void()> undo = {};
    };

    // Pointers are taken so the steps can be indexed; the steps live only for this call. m_done
    // counts the steps that succeeded in earlier calls on the same object, and build() keeps one
    // Steps per change, so a retry starts at the first step that has not succeeded. With two steps
    // where the second fails transiently, m_done is 1 and the retry runs only the second.
    void run(std::initializer_list<Step> steps) {
        std::vector<const Step*> all;
        for (const Step& step : steps) {
            all.push_back(&step);
        }
        for (std::size_t i = static_cast<std::size_t>(m_done); i < all.size(); ++i) {
            try {
                all[i]->run();
            } catch (...) {
                // A transient failure undoes nothing and leaves m_done as it is, so the next call
                // resumes at step i.
                if (is_transient(std::current_exception())) {
                    throw; // retried from here
                }
                // Only the steps before the refused one are undone, newest first. An undo's own
                // std::exception is swallowed, so each later undo is still tried and the original
                // error is the one rethrown.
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

// A retry in the queue marks the store offline. The completion callbacks clear that once an answer
// arrives.
Store::Store(QObject* parent)
    : QObject(parent), m_queue(new WriteQueue(this)), m_ids(std::make_shared<IdMap>()) {
    connect(m_queue, &WriteQueue::drained, this, &Store::drained);
    connect(m_queue, &WriteQueue::retrying, this, [this] { set_offline(true); });
    // The timer is single-shot and started by a refresh that failed transiently. On timeout it
    // refreshes only while still offline and in a session; going online stops it, and
    // end_session() stops it too.
    m_refresh_timer = new QTimer(this);
    m_refresh_timer->setSingleShot(true);
    connect(m_refresh_timer, &QTimer::timeout, this, [this] {
        if (m_offline && !m_user_id.isEmpty()) {
            refresh();
        }
    });
}

Store::~Store() = default;

void Store::begin_session(const QString& user_id) {
    // end_session() clears m_held, so the hold is read first and applied again to the queue before
    // the new session queues anything.
    const bool held = m_held;
    end_session();
    hold_requests(held); // before anything of the new session is queued
    m_user_id = user_id;
    open_copy();
    queue_starter(); // first: the session's first read brings the roadmap along
    refresh();
}

// Constructing the LocalCopy starts reading the file on the copy's own thread, so a later
// open_copy() for the same user finds the read done or under way.
void Store::read_copy_ahead(const QString& user_id) {
    m_copy_ahead = std::make_unique<LocalCopy>(LocalCopy::path_for(user_id));
    m_copy_ahead_user = user_id;
}

// Runs only inside a session: the saved base, ids and queue replace whatever memory holds, and
// m_view is rebuilt from them.
void Store::open_copy() {
    if (m_user_id.isEmpty()) {
        return; // whoever signed in is known only to the server: nothing to keep apart
    }
    if (m_copy_ahead && m_copy_ahead_user == m_user_id) {
        m_copy = std::move(m_copy_ahead);
    } else {
        m_copy = std::make_unique<LocalCopy>(LocalCopy::path_for(m_user_id));
    }
    m_copy_ahead.reset(); // another user's: nothing of it was used
    // load() blocks until the copy's thread has read the file.
    LocalCopy::Saved saved = m_copy->load();
    m_copy_discarded = saved.discarded;
    // The saved mappings are restored before the queue is replayed, so replayed changes reach the
    // real rows.
    for (const auto& [local, real] : saved.ids) {
        m_ids->set(local, real);
    }
    // m_next_local only goes down, so taking the lower of memory and disk never hands out again an
    // id that a saved entry uses: memory at -1 and disk at -7 continue from -7.
    m_next_local = std::min(m_next_local, saved.next_local);
    m_base = std::move(saved.base);
    if (saved.has_base) {
        m_load_state = LoadState::Loaded; // shown from disk; the refresh brings what changed
    }
    // The changes the server has not confirmed yet, as they were queued, before anything new.
    for (const auto& [seq, op] : saved.queue) {
        // m_seq is raised so that new changes are numbered after the saved ones.
        m_seq = std::max(m_seq, seq);
        // build() throws on an op kind it does not know or on a missing or mistyped field, before
        // anything is pushed or queued; the entry is then removed from the disk queue.
        try {
            start(seq, op);
        } catch (const std::exception&) {
            m_copy->commit({seq}, {}, nullptr); // written by a newer version: not ours to send
        }
    }
    // The replayed changes are in m_changes but not yet in m_view; rebuild() applies them to the
    // saved base.
    rebuild();
    report_sync_state();
}

void Store::set_starter(const SeedTopic* starter) {
    // Kept for later sessions as well. Inside a session the seeding is queued now, with a refresh
    // behind it so the new topic shows.
    m_starter = starter;
    if (!m_user_id.isEmpty()) {
        queue_starter();
        refresh();
    }
}

void Store::queue_starter() {
    // The work holds the starter pointer, not a copy, so the SeedTopic must stay valid until the
    // work runs. The empty callback ignores any error.
    if (const SeedTopic* starter = m_starter) {
        // Best effort, and not retried here: a seeding cut short is finished by the next
        // session's.
        m_queue->enqueue(
            [user_id = m_user_id, starter] { seed::seed_topic(get_client(), user_id, *starter); },
            [](std::exception_ptr) {}, false);
    }
}

void Store::end_session(bool remove_copy) {
    // The queue's session ends before the ids are forgotten and before the copy is closed.
    m_queue->end_session();
    m_ids->clear();
    const QString user_id = m_user_id;
    // Closing the copy joins its thread after its last writes, so the files are no longer in use
    // when they are removed below.
    m_copy.reset(); // what was posted is on disk first
    if (remove_copy) {
        // A read-ahead copy is closed as well before any file is removed.
        m_copy_ahead.reset();
    }
    if (remove_copy && !user_id.isEmpty()) {
        LocalCopy::remove(LocalCopy::path_for(user_id));
    }
    // The old view is kept so its differences to an empty view are emitted, and every view hears
    // that its topics, steps, reviews and goals are gone.
    const Data before = std::move(m_view);
    m_base = Data();
    m_view = Data();
    m_changes.clear();
    m_user_id.clear();
    m_load_state = LoadState::NotLoaded;
    m_copy_discarded = false;
    m_gone_reported.clear();
    m_refresh_timer->stop();
    m_offline = false;
    m_held = false; // the queue's hold ended with its session
    emit_differences(before, m_view);
    // With no changes pending and offline cleared, this reports 0 waiting once.
    report_sync_state();
}

void Store::hold_requests(bool held) {
    m_held = held;
    m_queue->hold(held);
}

void Store::flush_copy() {
    if (m_copy) {
        m_copy->flush();
    }
}

void Store::sync_now() {
    if (m_user_id.isEmpty()) {
        return; // no session: nothing of anyone's to send or read
    }
    m_queue->retry_now(); // the head waiting out a pause goes at once
    refresh();            // behind every queued change
}

// Going offline counts only inside a session. Coming back online stops the pending refresh timer.
// Calls that change nothing report nothing.
void Store::set_offline(bool offline) {
    if (offline && !m_offline && !m_user_id.isEmpty()) {
        m_offline = true;
        report_sync_state();
    } else if (!offline && m_offline) {
        m_offline = false;
        m_refresh_timer->stop();
        report_sync_state();
    }
}

// Emits only when the offline flag or the count of pending changes differs from what was last
// emitted, so repeated calls are cheap.
void Store::report_sync_state() {
    const int waiting = static_cast<int>(m_changes.size());
    if (m_reported_offline != m_offline || m_reported_waiting != waiting) {
        m_reported_offline = m_offline;
        m_reported_waiting = waiting;
        Q_EMIT sync_state_changed(m_offline, waiting);
    }
}

bool Store::follow_signed_in_user() {
    QString user_id;
    try {
        // Uses the session the auth client already holds; a throw from a client without a backend
        // is treated as no user.
        if (const std::optional<Session> session = get_client().auth().held_session()) {
            user_id = to_qstring(session->user.value("id", std::string()));
        }
    } catch (const std::exception&) {
        // No backend configured: nobody is signed in.
    }
    if (user_id.isEmpty()) {
        // While requests are held the session is kept even without a signed-in user. The result is
        // true only when a new session began.
        if (!m_user_id.isEmpty() && !m_held) {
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

// Both sides are resolved, so a topic made under -3 and later mapped to 41 is found by either -3
// or 41, whether the view still holds -3 or already 41.
std::optional<Topic> Store::topic(RowId topic_id) const {
    const RowId id = resolve(topic_id);
    for (const Topic& topic : m_view.topics) {
        if (topic.id && resolve(*topic.id) == id) {
            return topic;
        }
    }
    return std::nullopt;
}

// Returns a copy of the list, or an empty list when the topic is unknown or has no steps.
std::vector<RoadmapItem> Store::steps(RowId topic_id) const {
    const RowId id = resolve(topic_id);
    for (const auto& [key, steps] : m_view.steps) {
        if (resolve(key) == id) {
            return steps;
        }
    }
    return {};
}

// Lists are concatenated in the order of their topic keys, each in its sorted step order.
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
    // Sorted by next review date and then by item id for equal dates, so every call returns the
    // same order.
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

// Keyed by the step id as the view holds it; a step without a task of the comprehension type has
// no entry.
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
    // A refresh over data already shown stays Loaded, so views keep showing it while the read
    // runs.
    if (m_load_state != LoadState::Loaded) {
        m_load_state = LoadState::Loading;
    }
    // The work fills this shared optional on the worker and the callback reads it. An empty
    // optional without an error still counts as a failed read.
    auto read = std::make_shared<std::optional<Data>>();
    const QString user_id = m_user_id;
    const std::uint64_t seq = m_seq; // the changes queued up to now are in what it reads
    m_queue->enqueue([read, user_id] { *read = read_everything(user_id); },
                     [this, read, seq](std::exception_ptr error) {
                         if (error || !read->has_value()) {
                             if (error && is_transient(error)) {
                                 // Offline: what memory holds stays; read again later.
                                 set_offline(true);
                                 m_refresh_timer->start(REFRESH_RETRY_MS);
                             }
                             // A failed read leaves memory as it is. The state becomes Failed only
                             // when nothing was shown yet, and loaded(false) is not emitted while
                             // shown data stays up offline.
                             const bool shown = m_load_state == LoadState::Loaded;
                             if (!shown) {
                                 m_load_state = LoadState::Failed;
                             }
                             if (!(shown && m_offline)) {
                                 Q_EMIT loaded(false);
                             }
                             return;
                         }
                         set_offline(false);
                         // The fresh read replaces the confirmed rows. The changes still pending
                         // are replayed on top by rebuild().
                         m_base = std::move(**read);
                         // Changes queued before the read are in it; their results came first.
                         std::vector<std::uint64_t> done;
                         // With seq 5 captured and changes 4, 5 and 6 pending, 4 and 5 leave
                         // memory and the disk queue, and 6 is replayed on the new base.
                         while (!m_changes.empty() && m_changes.front().seq <= seq) {
                             done.push_back(m_changes.front().seq);
                             m_changes.pop_front();
                         }
                         save_base(done, {});
                         m_load_state = LoadState::Loaded;
                         rebuild();
                         report_sync_state();
                         Q_EMIT loaded(true);
                     },
                     false);
}

// The entry goes to disk before its work is queued, with m_next_local as it is after the op's
// local ids were taken.
void Store::perform(const json& op) {
    const std::uint64_t seq = ++m_seq;
    if (m_copy) {
        m_copy->append(seq, op, m_next_local);
    }
    const Data before = m_view;
    start(seq, op);
    // start() pushed this change last. It is applied directly to m_view, which already holds every
    // earlier change, so no full rebuild is needed.
    m_changes.back().apply(m_view);
    emit_differences(before, m_view);
    report_sync_state();
}

void Store::start(std::uint64_t seq, const json& op) {
    // Used both for new changes and for those replayed from disk. A throw from build() leaves
    // nothing pushed or queued.
    Built built = build(op);
    const QString failure = to_qstring(op.value("failure", std::string()));
    const QString gone = to_qstring(op.value("gone", std::string()));
    const RowId local = op.value("local", RowId{0});
    const bool import = op.at("op").get<std::string>() == "import_topic";
    std::vector<RowId> step_locals; // an import's steps: their ids go to the copy too
    if (import) {
        for (const json& step : op.at("steps")) {
            step_locals.push_back(step.at("local").get<RowId>());
        }
    }
    // The memory edit becomes the change's apply. confirm is the edit made on m_base after
    // success, and it is the same edit unless build() supplied one that uses the stored row.
    m_changes.push_back(Change{seq, built.apply});
    if (!built.confirm) {
        built.confirm = built.apply;
    }
    m_queue->enqueue(std::move(built.work), [this, seq, local, confirm = std::move(built.confirm),
                                             about_step = built.about_step, failure, gone, import,
                                             step_locals](std::exception_ptr error) {
        // The change is found by its number, since earlier changes may already have left the
        // deque.
        const auto it = std::find_if(m_changes.begin(), m_changes.end(),
                                     [seq](const Change& c) { return c.seq == seq; });
        if (it == m_changes.end()) {
            return; // a refresh already holds it
        }
        // An error that is_transient rejects still means the server answered, so the store counts
        // as online again.
        if (!error || !is_transient(error)) {
            set_offline(false); // the server answered
        }
        // The change leaves memory whether it succeeded or not. On failure m_base is untouched, so
        // the rebuild() below drops its edit from the view.
        m_changes.erase(it);
        QString message = failure;
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const Orphaned&) {
                message.clear();
            } catch (const study_rules::RowGone& row) {
                // Deleted on another device: the change is dropped, said once per row.
                if (!gone.isEmpty()) {
                    // The gone message is shown once per row id in a session: a second change
                    // dropped for the same row finds the id already inserted and stays silent. A
                    // change with no gone message keeps its failure message.
                    message = m_gone_reported.insert(row.id()).second ? gone : QString();
                }
            } catch (...) {
            }
        } else {
            // The confirmed edit lands on m_base; from there, later refreshes and the copy carry
            // it.
            confirm(m_base);
        }
        std::vector<std::pair<RowId, RowId>> ids;
        // Local ids mapped by this work go to the copy together with the entry's removal, so the
        // saved ids table still serves entries queued behind it.
        if (!error && local < 0 && m_ids->resolve(local) > 0) {
            ids.emplace_back(local, m_ids->resolve(local));
        }
        for (const RowId step : step_locals) {
            if (!error && m_ids->resolve(step) > 0) {
                ids.emplace_back(step, m_ids->resolve(step));
            }
        }
        // The base goes to disk only after a success; a failure only removes the entry.
        save_base({seq}, ids, !error);
        rebuild();
        report_sync_state();
        if (error && !message.isEmpty()) {
            Q_EMIT write_failed(message, about_step);
        }
        if (import) {
            Q_EMIT import_settled(local, !error);
        }
    });
}

void Store::save_base(const std::vector<std::uint64_t>& done,
                      const std::vector<std::pair<RowId, RowId>>& ids, bool base_changed) {
    if (m_copy) {
        // m_base is copied into an immutable shared Data, which the copy's thread reads.
        m_copy->commit(done, ids, base_changed ? std::make_shared<const Data>(m_base) : nullptr);
    }
}

QString Store::dropped_message(const QString& name) const {
    return tarnwick::tr(STORE_CHANGE_DROPPED, {{QStringLiteral("name"), name}});
}

void Store::rebuild() {
    // The view is m_base plus every pending change in sequence order. An edit whose row is gone,
    // such as an edit to a step of a deleted topic, finds nothing and changes nothing.
    Data next = m_base;
    for (const Change& c : m_changes) {
        c.apply(next);
    }
    const Data before = std::exchange(m_view, std::move(next));
    emit_differences(before, m_view);
}

void Store::emit_differences(const Data& before, const Data& after) {
    // The topic list is compared in order, so a reordering fires topics_changed as well.
    if (!same_list(before.topics, after.topics, same_topic)) {
        Q_EMIT topics_changed();
    }
    // A topic's steps, ticks or tasks; compared by the topic as it resolves now.
    std::map<RowId, bool> topics;
    // For each step of a list, its task list is compared before and after, with a missing entry
    // counting as no tasks.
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
    // A topic fires when it is new, when its steps differ in order or in any compared field, or
    // when any of its steps' tasks differ.
    for (const auto& [topic_id, steps] : after.steps) {
        const auto old = before.steps.find(topic_id);
        if (old == before.steps.end() || !same_list(old->second, steps, same_step) ||
            tasks_differ(steps)) {
            topics[topic_id] = true;
        }
    }
    // A topic that disappeared fires only if it had steps; its removal from the list already fires
    // topics_changed.
    for (const auto& [topic_id, steps] : before.steps) {
        if (after.steps.find(topic_id) == after.steps.end() && !steps.empty()) {
            topics[topic_id] = true;
        }
    }
    // The map keeps each topic id once, so each fires a single topic_changed, in id order.
    for (const auto& [topic_id, changed] : topics) {
        Q_EMIT topic_changed(topic_id);
    }
    // Reviews and schedules are compared as whole maps, key by key, and fire one signal each.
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
    // Views still holding the local id learn the real one through id_assigned.
    m_ids->set(local_id, real_id);
    Q_EMIT id_assigned(local_id, real_id);
}

QString Store::step_failure(RowId item_id) const {
    // A step missing from the view is named by the fallback title.
    const std::optional<RoadmapItem> item = step(item_id);
    return tarnwick::tr(STORE_ERR_STEP,
                        {{QStringLiteral("title"),
                          item ? item->title : tarnwick::tr(DIALOG_DELETE_ITEM_FALLBACK_TITLE)}});
}

QString Store::topic_failure(RowId topic_id) const {
    const std::optional<Topic> found = topic(topic_id);
    return tarnwick::tr(STORE_ERR_TOPIC,
                        {{QStringLiteral("name"),
                          found ? found->name : tarnwick::tr(DIALOG_DELETE_TOPIC_FALLBACK_NAME)}});
}

namespace {

// Memory edits shared by the changes: they find rows by id as it resolves now.
struct Edit {
    // Holds a reference to the store's IdMap, which lives as long as the store; the apply edits
    // copy Edit by value. Each lookup resolves both sides, because m_base may hold a row under its
    // real id while a change names it by its local one.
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
    // A linear scan rather than map::find, because the key may be stored under the other form of
    // the same id. The map's own iterator is returned, so callers can erase through it.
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

namespace {

json patch_json(const study_rules::StepPatch& patch) {
    // Each field the patch leaves unset becomes null. patch_of reads the same four keys back and
    // throws when one of them is missing.
    return {{"is_done", patch.is_done},
            {"ease_factor", patch.ease_factor ? json(*patch.ease_factor) : json(nullptr)},
            {"interval_days", patch.interval_days ? json(*patch.interval_days) : json(nullptr)},
            {"next_review_date", patch.next_review_date
                                     ? json(to_std(patch.next_review_date->toString(Qt::ISODate)))
                                     : json(nullptr)}};
}

study_rules::StepPatch patch_of(const json& value) {
    study_rules::StepPatch patch;
    // The date is parsed from ISO form; all four keys must be present.
    patch.is_done = value.at("is_done").get<bool>();
    if (!value.at("ease_factor").is_null()) {
        patch.ease_factor = value.at("ease_factor").get<double>();
    }
    if (!value.at("interval_days").is_null()) {
        patch.interval_days = value.at("interval_days").get<int>();
    }
    if (!value.at("next_review_date").is_null()) {
        patch.next_review_date = QDate::fromString(
            to_qstring(value.at("next_review_date").get<std::string>()), Qt::ISODate);
    }
    return patch;
}

json progress_json(const std::optional<study_rules::ProgressRow>& row) {
    // No progress row is stored as null, which progress_of reads back as none.
    if (!row) {
        return nullptr;
    }
    return {{"date_read", to_std(row->date_read)}, {"client_key", to_std(row->client_key)}};
}

std::optional<study_rules::ProgressRow> progress_of(const json& value) {
    if (value.is_null()) {
        return std::nullopt;
    }
    return study_rules::ProgressRow{to_qstring(value.at("date_read").get<std::string>()),
                                    to_qstring(value.at("client_key").get<std::string>())};
}

QString text_of(const json& op, const char* field) {
    // at() throws when the field is missing and get() when it is not a string. During replay in
    // open_copy() either throw drops the entry.
    return to_qstring(op.at(field).get<std::string>());
}

std::optional<QString> optional_text_of(const json& op, const char* field) {
    const json& value = op.at(field);
    return value.is_null() ? std::nullopt : std::optional(to_qstring(value.get<std::string>()));
}

std::optional<int> optional_int_of(const json& op, const char* field) {
    const json& value = op.at(field);
    return value.is_null() ? std::nullopt : std::optional(value.get<int>());
}

} // namespace

// Every change is one JSON object (an operation with its arguments and its messages), so
// that the queue on disk can rebuild it after a restart; build() turns it into what changes
// memory and what runs on the worker.
Store::Built Store::build(const json& op) {
    // ids is a shared_ptr copy kept by the work closures, while edit refers to the same map for
    // the memory edits.
    const std::string kind = op.at("op").get<std::string>();
    const auto ids = m_ids;
    const Edit edit{*m_ids};
    Built built;
    if (kind == "add_topic") {
        const RowId local = op.at("local").get<RowId>();
        Topic topic;
        topic.name = text_of(op, "name");
        topic.description = text_of(op, "description");
        topic.color = text_of(op, "color");
        topic.category = optional_text_of(op, "category");
        topic.id = local;
        const std::optional<int> goal_minutes = optional_int_of(op, "goal");
        const std::string key = op.at("client_key").get<std::string>();
        const std::string owner = op.at("owner").get<std::string>();
        // The work fills this on the worker and confirm reads it; confirm runs only after the work
        // succeeded, so the row is there.
        auto stored = std::make_shared<std::optional<Topic>>();
        // Adds the topic with an empty step list and, when a goal is given, a schedule for it. In
        // memory the notify time keeps its default, while the work writes 09:00.
        const auto put = [goal_minutes](Data& data, const Topic& row) {
            data.topics.push_back(row);
            data.steps[row.id.value_or(0)];
            if (goal_minutes) {
                DailySchedule schedule;
                schedule.topic_id = row.id.value_or(0);
                schedule.minutes_per_day = *goal_minutes;
                data.schedules.insert_or_assign(schedule.topic_id, schedule);
            }
        };
        // One Steps per change, kept by the work closure, so a repeated run resumes after the last
        // request that succeeded.
        auto steps = std::make_shared<Steps>();
        built.apply = [put, topic](Data& data) {
            put(data, topic);
        };
        built.work = [=] {
            steps->run({{[&] {
                            json row{{"name", to_std(topic.name)},
                                     {"description", to_std(topic.description)},
                                     {"color", to_std(topic.color)},
                                     {"category", optional_text(topic.category)},
                                     {"client_key", key}};
                            if (!owner.empty()) {
                                // Never stored under another user's session.
                                row["user_id"] = owner;
                            }
                            *stored = rows::to_topic(insert_once("topics", row));
                            // The id is mapped right after the insert, before the goal step, so
                            // that the goal and any later change naming the local id reach the
                            // real row.
                            ids->set(local, stored->value().id.value_or(0));
                        }},
                        {[&] {
                            if (goal_minutes) {
                                write_goal(real_id(*ids, local), goal_minutes,
                                           QStringLiteral("09:00"));
                            }
                        }}});
        };
        // assign_id tells the views, and the stored row, with its server-set fields, replaces the
        // memory edit in m_base.
        built.confirm = [this, put, stored, local](Data& data) {
            assign_id(local, stored->value().id.value_or(0));
            put(data, **stored);
        };
    } else if (kind == "import_topic") {
        const RowId local = op.at("local").get<RowId>();
        Topic topic;
        topic.name = text_of(op, "name");
        topic.description = text_of(op, "description");
        // A copy of a public roadmap brings its colour, category and origin along.
        if (op.contains("color")) {
            topic.color = text_of(op, "color");
        }
        if (op.contains("category")) {
            topic.category = optional_text_of(op, "category");
        }
        if (op.contains("copied_from")) {
            topic.copied_from = optional_text_of(op, "copied_from");
        }
        topic.id = local;
        const std::string key = op.at("client_key").get<std::string>();
        const std::string owner = op.at("owner").get<std::string>();
        std::vector<RoadmapItem> items;
        // Client key to local id, so that stored rows, which carry only their key, can be matched
        // back to their local ids.
        std::map<std::string, RowId> local_of_key;
        for (const json& s : op.at("steps")) {
            RoadmapItem item;
            item.topic_id = local;
            item.title = text_of(s, "title");
            item.body = text_of(s, "body");
            item.item_order = s.at("order").get<int>();
            item.estimated_minutes = s.at("minutes").get<int>();
            item.is_done = s.at("done").get<bool>();
            item.id = s.at("local").get<RowId>();
            local_of_key[s.at("client_key").get<std::string>()] = *item.id;
            items.push_back(item);
        }
        // The op's own step list is kept for building the request rows, since it already holds
        // each step's key.
        const json step_rows = op.at("steps");
        auto stored_topic = std::make_shared<std::optional<Topic>>();
        auto stored_steps = std::make_shared<json>(json::array());
        // Each step takes the topic's id as given in row and gets a fresh review. The list is
        // sorted afterwards.
        const auto put = [](Data& data, const Topic& row, const std::vector<RoadmapItem>& rows) {
            data.topics.push_back(row);
            std::vector<RoadmapItem>& steps = data.steps[row.id.value_or(0)];
            for (RoadmapItem item : rows) {
                item.topic_id = row.id.value_or(0);
                data.reviews.insert_or_assign(item.id.value_or(0), review_of(item));
                steps.push_back(std::move(item));
            }
            sort_steps(steps);
        };
        auto steps = std::make_shared<Steps>();
        built.apply = [put, topic, items](Data& data) {
            put(data, topic, items);
        };
        built.work = [=] {
            steps->run({{[&] {
                             json row{{"name", to_std(topic.name)},
                                      {"description", to_std(topic.description)},
                                      {"color", to_std(topic.color)},
                                      {"category", optional_text(topic.category)},
                                      {"client_key", key}};
                             if (topic.copied_from) {
                                 // Only copies name the column: an import works on a project
                                 // without it too.
                                 row["copied_from"] = to_std(*topic.copied_from);
                             }
                             if (!owner.empty()) {
                                 row["user_id"] =
                                     owner; // never stored under another user's session
                             }
                             *stored_topic = rows::to_topic(insert_once("topics", row));
                             // Mapped before the steps are sent; the steps step and the undo both
                             // need the real topic id.
                             ids->set(local, stored_topic->value().id.value_or(0));
                         },
                         [&] {
                             // A step was refused: the topic goes, and its stored steps with it.
                             get_client()
                                 .from("topics")
                                 .delete_()
                                 .eq("id", real_id(*ids, local))
                                 .execute();
                         }},
                        {[&] {
                            const RowId topic_id = real_id(*ids, local);
                            json rows = json::array();
                            for (const json& s : step_rows) {
                                rows.push_back({{"topic_id", topic_id},
                                                {"title", s.at("title")},
                                                {"body", s.at("body")},
                                                {"item_order", s.at("order")},
                                                {"estimated_minutes", s.at("minutes")},
                                                {"is_done", s.at("done")},
                                                {"client_key", s.at("client_key")}});
                            }
                            // Keyed and in a few large requests: a resend after a lost answer adds
                            // only what is missing.
                            json inserted = json::array();
                            for (std::size_t at = 0; at < rows.size();) {
                                json chunk = json::array();
                                std::size_t bytes = 0;
                                // Rows are added while the chunk has fewer than 250 and is under
                                // 256 KiB. The size check comes before each row is added, so every
                                // chunk holds at least one row and may pass the limit by its last
                                // row: rows of 100 KiB go three to a chunk, at 100, 200 and then
                                // 300 KiB.
                                while (at < rows.size() && chunk.size() < IMPORT_CHUNK_ROWS &&
                                       (chunk.empty() || bytes < IMPORT_CHUNK_BYTES)) {
                                    bytes += rows[at].dump().size();
                                    chunk.push_back(rows[at++]);
                                }
                                const json answer = get_client()
                                                        .from("roadmap_items")
                                                        .upsert(chunk, "client_key", true)
                                                        .execute();
                                if (answer.is_array()) {
                                    inserted.insert(inserted.end(), answer.begin(), answer.end());
                                }
                            }
                            // When the answers together hold a different number of rows than were
                            // sent, every stored step of the topic is read back instead, so that
                            // each local id can still find its row.
                            if (inserted.size() != rows.size()) {
                                inserted = read_all("roadmap_items", [&](QueryBuilder& q) {
                                    q.select("*").eq("topic_id", topic_id).order("id");
                                });
                            }
                            // Rows whose key is not in this op are left unmapped.
                            for (const json& row : inserted) {
                                const auto found =
                                    local_of_key.find(row.value("client_key", std::string()));
                                if (found != local_of_key.end()) {
                                    ids->set(found->second, row.at("id").get<RowId>());
                                }
                            }
                            *stored_steps = std::move(inserted);
                        }}});
        };
        // Each stored step row is mapped to its local id and announced; the stored topic and steps
        // replace the memory edit in m_base.
        built.confirm = [this, put, stored_topic, stored_steps, local, local_of_key](Data& data) {
            assign_id(local, stored_topic->value().id.value_or(0));
            std::vector<RoadmapItem> stored;
            for (const json& row : *stored_steps) {
                const auto found = local_of_key.find(row.value("client_key", std::string()));
                if (found != local_of_key.end()) {
                    assign_id(found->second, row.at("id").get<RowId>());
                }
                stored.push_back(rows::to_roadmap_item(row));
            }
            put(data, **stored_topic, stored);
        };
    } else if (kind == "edit_topic") {
        const RowId topic_id = op.at("id").get<RowId>();
        const QString name = text_of(op, "name");
        const QString description = text_of(op, "description");
        const QString color = text_of(op, "color");
        const std::optional<QString> category = optional_text_of(op, "category");
        const std::optional<int> goal_minutes = optional_int_of(op, "goal");
        const bool goal_changed = op.at("goal_changed").get<bool>();
        const QString notify_time = text_of(op, "notify_time");
        const json old = op.at("old");
        const bool was_public = old.value("is_public", false);
        // An op without is_public keeps the old value, so comparing it with was_public decides
        // whether the flag is sent at all.
        const bool is_public = op.value("is_public", was_public);
        auto steps = std::make_shared<Steps>();
        built.apply = [=](Data& data) {
            for (Topic& topic : data.topics) {
                if (edit.same(topic.id, topic_id)) {
                    topic.name = name;
                    topic.description = description;
                    topic.color = color;
                    topic.category = category;
                    topic.is_public = is_public;
                }
            }
            if (goal_changed) {
                // An old schedule is found by its resolved id, since it may be stored under either
                // form.
                const auto found = edit.find(data.schedules, topic_id);
                if (!goal_minutes) {
                    if (found != data.schedules.end()) {
                        data.schedules.erase(found);
                    }
                } else if (found != data.schedules.end()) {
                    found->second.minutes_per_day = *goal_minutes;
                } else {
                    DailySchedule schedule;
                    // A new schedule is keyed by the resolved id, so that it sits beside rows from
                    // the server.
                    schedule.topic_id = ids->resolve(topic_id);
                    schedule.minutes_per_day = *goal_minutes;
                    schedule.notify_time = notify_time;
                    data.schedules.insert_or_assign(schedule.topic_id, schedule);
                }
            }
        };
        built.work = [=] {
            steps->run({{[&] {
                             const RowId id = real_id(*ids, topic_id);
                             json values{{"name", to_std(name)},
                                         {"description", to_std(description)},
                                         {"color", to_std(color)},
                                         {"category", optional_text(category)}};
                             if (is_public != was_public) {
                                 // Sent only when it changes: an edit works on a project that
                                 // does not let users publish too.
                                 values["is_public"] = is_public;
                             }
                             const json rows =
                                 get_client().from("topics").update(values).eq("id", id).execute();
                             // An update that matched no row returns an empty list, which means
                             // the topic was deleted elsewhere.
                             if (rows.empty()) {
                                 throw study_rules::RowGone(id);
                             }
                         },
                         [&] {
                             // The goal was refused: the topic's old values go back.
                             json values{{"name", old.at("name")},
                                         {"description", old.at("description")},
                                         {"color", old.at("color")},
                                         {"category", old.at("category")}};
                             if (is_public != was_public) {
                                 values["is_public"] = was_public;
                             }
                             get_client()
                                 .from("topics")
                                 .update(values)
                                 .eq("id", real_id(*ids, topic_id))
                                 .execute();
                         }},
                        {[&] {
                            // goal_changed false skips the request, so an unchanged goal costs
                            // nothing.
                            if (goal_changed) {
                                write_goal(real_id(*ids, topic_id), goal_minutes, notify_time);
                            }
                        }}});
        };
    } else if (kind == "delete_topic") {
        const RowId topic_id = op.at("id").get<RowId>();
        built.apply = [=](Data& data) {
            std::erase_if(data.topics,
                          [&](const Topic& topic) { return edit.same(topic.id, topic_id); });
            // The step list supplies the ids whose reviews and tasks must go, so it is read before
            // the list is erased.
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
        };
        // A single request, so there is no Steps object and nothing to resume.
        built.work = [=] {
            // Its steps, tasks, progress and schedule go with it (on delete cascade).
            get_client().from("topics").delete_().eq("id", real_id(*ids, topic_id)).execute();
        };
    } else if (kind == "add_step") {
        const RowId topic_id = op.at("topic").get<RowId>();
        const RowId local = op.at("local").get<RowId>();
        RoadmapItem item;
        item.topic_id = topic_id;
        item.title = text_of(op, "title");
        item.body = text_of(op, "body");
        item.item_order = op.at("order").get<int>();
        item.estimated_minutes = op.at("minutes").get<int>();
        item.id = local;
        const std::string key = op.at("client_key").get<std::string>();
        auto stored = std::make_shared<std::optional<json>>();
        // The topic id is resolved first, so the step joins the list that holds its topic and its
        // review names the same topic.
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
        // about_step is passed on with write_failed, so the failure is shown as a step's.
        built.about_step = true;
        built.apply = [put, item](Data& data) {
            put(data, item, review_of(item));
        };
        built.work = [=] {
            const RowId topic = real_id(*ids, topic_id);
            const json row{{"topic_id", topic},
                           {"title", to_std(item.title)},
                           {"body", to_std(item.body)},
                           {"item_order", item.item_order},
                           {"estimated_minutes", item.estimated_minutes},
                           {"client_key", key}};
            try {
                *stored = insert_once("roadmap_items", row);
            } catch (...) {
                if (is_transient(std::current_exception())) {
                    throw;
                }
                // Refused: because its topic was deleted elsewhere, or for a reason of its own.
                if (get_client().from("topics").select("id").eq("id", topic).execute().empty()) {
                    throw study_rules::RowGone(topic);
                }
                throw;
            }
            // Mapped on the worker right away, so later queued changes to the new step reach the
            // real row.
            ids->set(local, stored->value().at("id").get<RowId>());
        };
        // The stored row, with its server-set review fields, replaces the memory edit in m_base.
        built.confirm = [this, put, stored, local](Data& data) {
            const json& row = stored->value();
            assign_id(local, row.at("id").get<RowId>());
            put(data, rows::to_roadmap_item(row), rows::to_review_state(row));
        };
    } else if (kind == "edit_step") {
        const RowId item_id = op.at("id").get<RowId>();
        const QString title = text_of(op, "title");
        const QString body = text_of(op, "body");
        const int minutes = op.at("minutes").get<int>();
        built.about_step = true;
        built.apply = [=](Data& data) {
            if (RoadmapItem* item = edit.step(data, item_id)) {
                item->title = title;
                item->body = body;
                item->estimated_minutes = minutes;
                // The review keeps its own copy of the title, so it is renamed as well.
                if (auto review = edit.find(data.reviews, item_id); review != data.reviews.end()) {
                    review->second.title = title;
                }
            }
        };
        built.work = [=] {
            const RowId id = real_id(*ids, item_id);
            const json rows = get_client()
                                  .from("roadmap_items")
                                  .update({{"title", to_std(title)},
                                           {"body", to_std(body)},
                                           {"estimated_minutes", minutes}})
                                  .eq("id", id)
                                  .execute();
            if (rows.empty()) {
                throw study_rules::RowGone(id);
            }
        };
    } else if (kind == "delete_step") {
        const RowId item_id = op.at("id").get<RowId>();
        built.about_step = true;
        built.apply = [=](Data& data) {
            // Every list is searched, since the op does not name the step's topic.
            for (auto& [topic_id, steps] : data.steps) {
                std::erase_if(steps,
                              [&](const RoadmapItem& item) { return edit.same(item.id, item_id); });
            }
            if (auto review = edit.find(data.reviews, item_id); review != data.reviews.end()) {
                data.reviews.erase(review);
            }
            if (auto tasks = edit.find(data.tasks, item_id); tasks != data.tasks.end()) {
                data.tasks.erase(tasks);
            }
        };
        built.work = [=] {
            study_rules::write_delete(real_id(*ids, item_id));
        };
    } else if (kind == "move_step") {
        const RowId item_id = op.at("id").get<RowId>();
        const RowId neighbour_id = op.at("neighbour").get<RowId>();
        const int moved_order = op.at("moved_order").get<int>();
        const int neighbour_order = op.at("neighbour_order").get<int>();
        auto steps = std::make_shared<Steps>();
        built.about_step = true;
        built.apply = [=](Data& data) {
            RoadmapItem* a = edit.step(data, item_id);
            RoadmapItem* b = edit.step(data, neighbour_id);
            if (a == nullptr || b == nullptr) {
                return;
            }
            // The two orders are swapped: moving a step of order 3 down past one of order 4 gives
            // it 4 and the neighbour 3.
            a->item_order = neighbour_order;
            b->item_order = moved_order;
            if (std::vector<RoadmapItem>* list = edit.steps_of(data, a->topic_id)) {
                sort_steps(*list);
            }
        };
        built.work = [=] {
            // Absolute orders: a retry after a lost answer writes the same values again.
            const auto write = [&](RowId local_or_real, int order) {
                const RowId id = real_id(*ids, local_or_real);
                const json rows = get_client()
                                      .from("roadmap_items")
                                      .update({{"item_order", order}})
                                      .eq("id", id)
                                      .execute();
                if (rows.empty()) {
                    throw study_rules::RowGone(id);
                }
            };
            // The first write's undo puts the moved step's old order back, so a refused second
            // write leaves both steps as they were.
            steps->run({{[&] { write(item_id, neighbour_order); },
                         [&] {
                             write(item_id, moved_order);
                         }},
                        {[&] {
                            write(neighbour_id, moved_order);
                        }}});
        };
    } else if (kind == "set_done" || kind == "answer") {
        const RowId item_id = op.at("id").get<RowId>();
        // An answer always counts as done; only set_done ops carry a done field.
        const bool done = kind == "answer" || op.at("done").get<bool>();
        const study_rules::StepPatch patch = patch_of(op.at("patch"));
        const std::optional<study_rules::ProgressRow> progress = progress_of(op.at("progress"));
        auto steps = std::make_shared<Steps>();
        built.about_step = true;
        if (kind == "set_done") {
            built.apply = [=](Data& data) {
                if (RoadmapItem* found = edit.step(data, item_id)) {
                    found->is_done = done;
                    auto review = edit.find(data.reviews, item_id);
                    // A step without a review gets one built from the step, keyed by its resolved
                    // id, before the patch is applied.
                    if (review == data.reviews.end()) {
                        review =
                            data.reviews.emplace(ids->resolve(item_id), review_of(*found)).first;
                    }
                    study_rules::apply(review->second, patch);
                }
            };
        } else {
            built.apply = [=](Data& data) {
                // An answer changes only an existing review; the step row itself is untouched in
                // memory.
                if (auto review = edit.find(data.reviews, item_id); review != data.reviews.end()) {
                    study_rules::apply(review->second, patch);
                }
            };
        }
        built.work = [=] {
            // The review patch is written first and the progress row second, and only when a
            // progress row was given.
            steps->run({{[&] {
                            study_rules::write_patch(real_id(*ids, item_id), patch);
                        }},
                        {[&] {
                            if (progress) {
                                study_rules::write_progress(real_id(*ids, item_id), *progress);
                            }
                        }}});
        };
    } else {
        throw Error("an unknown change: " + kind);
    }
    return built;
}

RowId Store::add_topic(const QString& name, const QString& description, const QString& color,
                       const std::optional<QString>& category, std::optional<int> goal_minutes) {
    // Local ids count down, so this call takes -1 and the next new row -2. The op stores the id,
    // so a replay after a restart rebuilds the same one.
    const RowId local = m_next_local--;
    // The failure text is put into the op in the current language, so a change replayed after a
    // restart still has it.
    perform({{"op", "add_topic"},
             {"local", local},
             {"name", to_std(name)},
             {"description", to_std(description)},
             {"color", to_std(color)},
             {"category", optional_text(category)},
             {"goal", goal_minutes ? json(*goal_minutes) : json(nullptr)},
             {"client_key", to_std(study_rules::new_client_key())},
             {"owner", to_std(m_user_id)},
             {"failure", to_std(tarnwick::tr(STORE_ERR_TOPIC, {{QStringLiteral("name"), name}}))}});
    return local;
}

RowId Store::import_topic(const QString& name, const QString& description,
                          const std::vector<NewStep>& steps) {
    return perform_import(name, description, steps, json::object());
}

RowId Store::copy_topic(const Topic& original, const std::vector<NewStep>& steps) {
    // A copy always starts with none of its steps done.
    std::vector<NewStep> undone = steps;
    for (NewStep& step : undone) {
        step.done = false;
    }
    return perform_import(original.name, original.description, undone,
                          {{"color", to_std(original.color)},
                           {"category", optional_text(original.category)},
                           {"copied_from", to_std(original.name)}});
}

RowId Store::perform_import(const QString& name, const QString& description,
                            const std::vector<NewStep>& steps, const json& extra) {
    // The topic takes the next local id and each step the ones after it: with m_next_local at -4,
    // the topic is -4, two steps are -5 and -6, and -7 is next. Orders run from 1 in the given
    // order.
    const RowId local = m_next_local--;
    json rows = json::array();
    int order = 0;
    for (const NewStep& step : steps) {
        rows.push_back({{"local", m_next_local--},
                        {"title", to_std(step.title)},
                        {"body", to_std(step.body)},
                        {"order", ++order},
                        {"minutes", step.minutes},
                        {"done", step.done},
                        {"client_key", to_std(study_rules::new_client_key())}});
    }
    json op{{"op", "import_topic"},
            {"local", local},
            {"name", to_std(name)},
            {"description", to_std(description)},
            {"steps", std::move(rows)},
            {"client_key", to_std(study_rules::new_client_key())},
            {"owner", to_std(m_user_id)},
            {"failure", to_std(tarnwick::tr(STORE_ERR_TOPIC, {{QStringLiteral("name"), name}}))}};
    // extra adds keys the op does not have yet: colour, category and origin for a copy, and
    // nothing for an import.
    op.update(extra);
    perform(op);
    return local;
}

bool Store::edit_topic(RowId topic_id, const QString& name, const QString& description,
                       const QString& color, const std::optional<QString>& category,
                       std::optional<int> goal_minutes, std::optional<bool> is_public) {
    const std::optional<Topic> old = topic(topic_id);
    if (!old) {
        return false;
    }
    const std::optional<DailySchedule> old_goal = schedule(topic_id);
    // Old goal 30 and new 30 gives false; no old goal and none given gives false; old goal 30 and
    // none given gives true, so the schedule is deleted.
    const bool goal_changed = goal_minutes
                                  ? (!old_goal || old_goal->minutes_per_day != *goal_minutes)
                                  : old_goal.has_value();
    perform(
        {{"op", "edit_topic"},
         {"id", topic_id},
         {"name", to_std(name)},
         {"description", to_std(description)},
         {"color", to_std(color)},
         {"category", optional_text(category)},
         {"goal", goal_minutes ? json(*goal_minutes) : json(nullptr)},
         {"goal_changed", goal_changed},
         {"notify_time", to_std(old_goal ? old_goal->notify_time : QStringLiteral("09:00"))},
         {"is_public", is_public.value_or(old->is_public)},
         {"old",
          {{"name", to_std(old->name)},
           {"description", to_std(old->description)},
           {"color", to_std(old->color)},
           {"category", optional_text(old->category)},
           {"is_public", old->is_public}}},
         {"failure", to_std(tarnwick::tr(STORE_ERR_TOPIC, {{QStringLiteral("name"), old->name}}))},
         {"gone", to_std(dropped_message(old->name))}});
    return true;
}

bool Store::delete_topic(RowId topic_id) {
    const std::optional<Topic> old = topic(topic_id);
    if (!old) {
        return false;
    }
    std::vector<RowId> step_ids;
    // The resolved ids are passed on, so the real id of each stored step is acknowledged.
    for (const RoadmapItem& item : steps(topic_id)) {
        step_ids.push_back(resolve(item.id.value_or(0)));
    }
    // A reminder still repeating for a step that is going away could never be answered.
    study_rules::acknowledge(step_ids);
    perform({{"op", "delete_topic"},
             {"id", topic_id},
             {"failure",
              to_std(tarnwick::tr(STORE_ERR_TOPIC, {{QStringLiteral("name"), old->name}}))}});
    return true;
}

RowId Store::add_step(RowId topic_id, const QString& title, const QString& body, int minutes,
                      std::optional<int> item_order) {
    const std::optional<Topic> parent = topic(topic_id);
    if (!parent) {
        return 0;
    }
    // The new step goes after the highest order: orders 1, 2 and 5 give 6, and a topic without
    // steps gives 1. An explicit item_order takes precedence.
    int order = 1;
    for (const RoadmapItem& item : steps(topic_id)) {
        order = std::max(order, item.item_order + 1);
    }
    const RowId local = m_next_local--;
    perform({{"op", "add_step"},
             {"local", local},
             {"topic", topic_id},
             {"title", to_std(title)},
             {"body", to_std(body)},
             {"order", item_order.value_or(order)},
             {"minutes", minutes},
             {"client_key", to_std(study_rules::new_client_key())},
             {"failure", to_std(tarnwick::tr(STORE_ERR_STEP, {{QStringLiteral("title"), title}}))},
             {"gone",
              to_std(tarnwick::tr(STORE_STEP_DROPPED, {{QStringLiteral("title"), title},
                                                       {QStringLiteral("name"), parent->name}}))}});
    return local;
}

bool Store::edit_step(RowId item_id, const QString& title, const QString& body, int minutes) {
    const std::optional<RoadmapItem> old = step(item_id);
    if (!old) {
        return false;
    }
    perform({{"op", "edit_step"},
             {"id", item_id},
             {"title", to_std(title)},
             {"body", to_std(body)},
             {"minutes", minutes},
             {"failure", to_std(step_failure(item_id))},
             {"gone", to_std(dropped_message(old->title))}});
    return true;
}

bool Store::delete_step(RowId item_id) {
    if (!step(item_id)) {
        return false;
    }
    study_rules::acknowledge({resolve(item_id)});
    perform({{"op", "delete_step"}, {"id", item_id}, {"failure", to_std(step_failure(item_id))}});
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
    // direction is added to the step's index among its siblings; -1 on the first step gives -1,
    // and the call returns false.
    const auto position = it - siblings.begin();
    const auto other = position + direction;
    if (it == siblings.end() || other < 0 || other >= static_cast<long>(siblings.size())) {
        return false; // the first step up or the last one down: nothing to do
    }
    const RoadmapItem& neighbour = siblings[static_cast<std::size_t>(other)];
    perform({{"op", "move_step"},
             {"id", item_id},
             {"neighbour", neighbour.id.value_or(0)},
             {"moved_order", moved->item_order},
             {"neighbour_order", neighbour.item_order},
             {"failure", to_std(step_failure(item_id))},
             {"gone", to_std(dropped_message(moved->title))}});
    return true;
}

bool Store::set_done(RowId item_id, bool done) {
    const std::optional<RoadmapItem> item = step(item_id);
    if (!item) {
        return false;
    }
    // A tick applies study_rules::tick for today and records a progress row; an untick writes no
    // progress row.
    const study_rules::StepPatch patch =
        done ? study_rules::tick(study_day::today()) : study_rules::untick();
    const std::optional<study_rules::ProgressRow> progress =
        done ? std::optional(study_rules::progress_now()) : std::nullopt;
    if (done) {
        study_rules::acknowledge({resolve(item_id)}); // stops the step's repeating reminder
    }
    perform({{"op", "set_done"},
             {"id", item_id},
             {"done", done},
             {"patch", patch_json(patch)},
             {"progress", progress_json(progress)},
             {"failure", to_std(step_failure(item_id))},
             {"gone", to_std(dropped_message(item->title))}});
    return true;
}

std::optional<QDate> Store::answer_review(RowId item_id, spaced_review::Answer answer) {
    const std::optional<ReviewState> state = review_state(item_id);
    if (!state) {
        return std::nullopt;
    }
    // No review state, or an answer that study_rules turns into no patch, changes nothing and
    // returns no date.
    const std::optional<study_rules::StepPatch> patch =
        study_rules::answer(*state, answer, study_day::today());
    if (!patch) {
        return std::nullopt;
    }
    perform({{"op", "answer"},
             {"id", item_id},
             {"patch", patch_json(*patch)},
             {"progress", progress_json(study_rules::progress_now())},
             {"failure", to_std(step_failure(item_id))},
             {"gone", to_std(dropped_message(state->title))}});
    return patch->next_review_date;
}

void Store::add_stored_task(const ComprehensionTask& task) {
    const Data before = m_view;
    // The task is added to both m_base and m_view without a queued change; the copy receives it
    // the next time a base is written.
    m_base.tasks[resolve(task.item_id)].push_back(task);
    m_view.tasks[resolve(task.item_id)].push_back(task);
    emit_differences(before, m_view);
}

Store& get_store() {
    // A function-local static, built on first use and shared by all callers.
    static Store store;
    return store;
}

} // namespace tarnwick::store
