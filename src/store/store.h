#pragma once

// The signed-in user's data in memory: topics, steps (by topic), the steps' review state and
// comprehension tasks, and the topics' daily schedules. It is the one way the controllers
// read and change that data, and it lives on the GUI thread.
//
// Reads answer at once from memory. refresh() reads everything again in the background (as a
// job of the write queue, so it sees every write queued before it) and loaded() follows.
//
// A change applies to memory at once, emits its change signals at once and queues its writes
// (write_queue). Memory is the last state the server confirmed plus every change still
// queued, replayed in order: when the server refuses a write, that change is dropped, memory
// is rebuilt from the rest (so it is exactly what it would have been without it), the change
// signals follow and write_failed() carries one translated message naming the topic or step.
// Changes queued behind it that name a row it would have created fail silently with it.
// A change to a row deleted on another device is dropped the same way, with one message per
// row however many changes to it were waiting.
//
// Both halves live on disk too (local_copy): each change joins the copy's queue as it is
// made, and leaves it in the transaction that stores what the server confirmed. A session
// starts from the copy, so the window shows the user's data before any request, and sends
// what the last run left queued before anything new. While the server does not answer,
// offline() holds and sync_state_changed() counts the changes waiting.
//
// A new topic or step gets a local (negative) id at once; when the server's id arrives,
// id_assigned() tells, memory uses the real id, and queued writes that name the local id
// send the real one. Every method taking an id accepts either.
//
// Change signals: topics_changed() for the topic list (names, colours, categories, order),
// topic_changed(id) once per topic whose steps, ticks or tasks changed, reviews_changed()
// when a review state changed, goals_changed() for daily schedules.

#include "models/records.h"
#include "services/spaced_review.h"
#include "store/store_data.h"
#include "store/write_queue.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <vector>

class QTimer;

namespace tarnwick {
struct SeedTopic;
}

namespace tarnwick::store {

enum class LoadState { NotLoaded, Loading, Loaded, Failed };

// Local ids shared with the worker: the worker learns a real id the moment its insert
// returns, before the next job runs.
class IdMap;
class LocalCopy;

class Store final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Store)
public:
    explicit Store(QObject* parent = nullptr);
    ~Store() override;

    // The roadmap every user starts with (seed::seed_topic), seeded in the background at the
    // start of each session, before its first read, and at once (then read again) when a
    // session runs already. None by default; it must outlive the store.
    void set_starter(const SeedTopic* starter);

    // Sessions. begin_session ends any earlier one, fills memory from the user's copy on disk
    // (its confirmed rows and the changes still queued, which go out first) and refreshes.
    void begin_session(const QString& user_id);
    // Starts reading `user_id`'s copy on its own thread, for the begin_session(user_id) that
    // follows: a start builds its window meanwhile.
    void read_copy_ahead(const QString& user_id);
    // Ends the session's queue (nothing of it runs later in this process, its late answers
    // change nothing) and empties memory. The copy on disk keeps what was still queued for
    // the user's next session, unless `remove_copy` (sign-out, account deletion) removes it.
    void end_session(bool remove_copy = false);
    QString user_id() const { return m_user_id; }
    // Begins a session for the client's signed-in user unless one runs for that user;
    // ends the session when nobody is signed in. Sends no request. True when it began one
    // (its refresh is on its way).
    bool follow_signed_in_user();

    // Holds every request of the session (nothing is sent; changes keep queuing) until
    // hold_requests(false): for a start shown from the copy before the saved session is
    // restored. follow_signed_in_user() keeps a held session while nobody is signed in yet.
    void hold_requests(bool held);
    // The server did not answer (also when the start could not check the saved session).
    void set_offline(bool offline);

    // Reads, from memory.
    LoadState load_state() const { return m_load_state; }
    const std::vector<Topic>& topics() const { return m_view.topics; }
    std::optional<Topic> topic(RowId topic_id) const;
    std::vector<RoadmapItem> steps(RowId topic_id) const;
    std::vector<RoadmapItem> all_steps() const;
    std::optional<RoadmapItem> step(RowId item_id) const;
    std::optional<ReviewState> review_state(RowId item_id) const;
    // Done steps due on or before `day`: oldest due date first, ties by id.
    std::vector<ReviewState> due_reviews(const QDate& day) const;
    std::vector<ComprehensionTask> tasks(RowId item_id) const;
    // The "comprehension" task of each step of the topic that has one.
    std::map<RowId, ComprehensionTask> comprehension_tasks(RowId topic_id) const;
    std::optional<DailySchedule> schedule(RowId topic_id) const;
    // The real id of a local one once known; any other id as it is.
    RowId resolve(RowId id) const;

    // Reads everything again in the background (see above).
    void refresh();

    // Changes. Each returns at once; false (or absent, or 0) when there was nothing to change
    // (an unknown id, the first step moved up).
    RowId add_topic(const QString& name, const QString& description, const QString& color,
                    const std::optional<QString>& category, std::optional<int> goal_minutes);
    // A step of import_topic.
    struct NewStep {
        QString title;
        QString body;
        int minutes = 30;
        bool done = false;
    };
    // A topic with all its steps as one change (an import): the server gets the topic and
    // every step together or keeps none of them (a refused step takes the topic back out), in
    // a few requests however many steps. Steps keep their order, notes, minutes and done
    // state; a step that comes in done is not put into review. The topic's local id;
    // import_settled() follows once the server has answered.
    RowId import_topic(const QString& name, const QString& description,
                       const std::vector<NewStep>& steps);
    // A public roadmap made the user's own, as import_topic makes it (one change, works
    // offline): the original's name, description, colour and category, its steps with their
    // notes and minutes, none done and none in review; private, and noting the original's name
    // in copied_from. import_settled() follows.
    RowId copy_topic(const Topic& original, const std::vector<NewStep>& steps);
    // Also sets the daily goal: minutes, or none for "Off"; and publishes or withdraws the
    // topic (absent: as it is).
    bool edit_topic(RowId topic_id, const QString& name, const QString& description,
                    const QString& color, const std::optional<QString>& category,
                    std::optional<int> goal_minutes, std::optional<bool> is_public = std::nullopt);
    bool delete_topic(RowId topic_id);
    // `item_order` absent: after the topic's last step.
    RowId add_step(RowId topic_id, const QString& title, const QString& body, int minutes,
                   std::optional<int> item_order = std::nullopt);
    bool edit_step(RowId item_id, const QString& title, const QString& body, int minutes);
    bool delete_step(RowId item_id);
    // `direction` -1 up, +1 down: swaps the step's order with its neighbour's.
    bool move_step(RowId item_id, int direction);
    // Tick or untick (study_rules).
    bool set_done(RowId item_id, bool done);
    // Reschedules a done step by the answer and records progress; the next review date, or
    // absent when the step is not done (or unknown).
    std::optional<QDate> answer_review(RowId item_id, spaced_review::Answer answer);
    // Shows a task stored elsewhere (the detail dialog's generation stores its own).
    void add_stored_task(const ComprehensionTask& task);

    int pending_count() const { return m_queue->pending_count(); }
    WriteQueue& queue() { return *m_queue; }

    // The server did not answer the last time it was asked (a change waits to be sent
    // again, or a refresh could not read); the next answer ends it.
    bool offline() const { return m_offline; }
    // Changes made and not yet confirmed or refused by the server.
    int waiting_count() const { return static_cast<int>(m_changes.size()); }
    // Sends what waits at once (without the rest of a pause), then refreshes.
    void sync_now();
    // Whether this session's copy was unreadable (damaged, another version) and started anew.
    bool copy_discarded() const { return m_copy_discarded; }
    // Waits until every change made so far is in the copy on disk (a copy write is local and
    // bounded; tests and a quit that must not lose the last change use it).
    void flush_copy();

Q_SIGNALS:
    void topics_changed();
    void topic_changed(tarnwick::RowId topic_id);
    void reviews_changed();
    void goals_changed();
    // A refresh ended; `ok` false: it could not read (memory is as it was).
    void loaded(bool ok);
    void id_assigned(tarnwick::RowId local_id, tarnwick::RowId real_id);
    // `about_step`: the change was to a step (the items panel's), else to a topic.
    void write_failed(const QString& message, bool about_step);
    // Nothing of this session is left to write.
    void drained();
    // The server answered an import_topic change: the topic is stored whole, or not at all.
    void import_settled(tarnwick::RowId local_id, bool stored);
    // offline() or waiting_count() changed.
    void sync_state_changed(bool offline, int waiting);

private:
    struct Change {
        std::uint64_t seq = 0;
        std::function<void(Data&)> apply;
    };
    // A change as memory and the worker see it.
    struct Built {
        std::function<void(Data&)> apply;
        WriteQueue::Work work;
        // On success: the confirmed change on the server's state (default: apply).
        std::function<void(Data&)> confirm;
        bool about_step = false;
    };
    static constexpr int REFRESH_RETRY_MS = 5000;

    Built build(const nlohmann::json& op);
    // import_topic with `extra` members merged into the change (a copy's colour, category and
    // origin).
    RowId perform_import(const QString& name, const QString& description,
                         const std::vector<NewStep>& steps, const nlohmann::json& extra);
    // A new change: into the copy's queue, into memory (emitting), onto the worker's queue.
    // On a refusal the change is dropped and its "failure" text reported (its "gone" text,
    // once per row, when the row was deleted elsewhere; nothing when it failed with a row
    // never stored).
    void perform(const nlohmann::json& op);
    // Queues `op` (numbered `seq`) without touching memory.
    void start(std::uint64_t seq, const nlohmann::json& op);
    void open_copy();
    // Changes done with, and m_base as it is now when `base_changed`, to the copy.
    void save_base(const std::vector<std::uint64_t>& done,
                   const std::vector<std::pair<RowId, RowId>>& ids, bool base_changed = true);
    QString dropped_message(const QString& name) const;
    void report_sync_state();
    // Memory = confirmed state + queued changes; emits what differs from before.
    void rebuild();
    void emit_differences(const Data& before, const Data& after);
    void assign_id(RowId local_id, RowId real_id);
    QString step_failure(RowId item_id) const;
    QString topic_failure(RowId topic_id) const;
    void queue_starter();

    WriteQueue* m_queue;
    std::shared_ptr<IdMap> m_ids;
    QString m_user_id;
    LoadState m_load_state = LoadState::NotLoaded;
    Data m_base; // as the server last confirmed it
    Data m_view; // m_base with m_changes applied: what every read answers
    std::deque<Change> m_changes;
    std::uint64_t m_seq = 0;
    RowId m_next_local = -1;
    const SeedTopic* m_starter = nullptr;
    std::unique_ptr<LocalCopy> m_copy;
    std::unique_ptr<LocalCopy> m_copy_ahead; // being read for m_copy_ahead_user
    QString m_copy_ahead_user;
    bool m_copy_discarded = false;
    bool m_offline = false;
    bool m_held = false;
    bool m_reported_offline = false;
    int m_reported_waiting = 0;
    std::set<RowId> m_gone_reported; // rows deleted elsewhere, already reported
    QTimer* m_refresh_timer;
};

// The application's one store.
Store& get_store();

} // namespace tarnwick::store
