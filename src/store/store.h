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
#include "store/write_queue.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {
struct SeedTopic;
}

namespace tarnwick::store {

// Everything the store holds of one user.
struct Data {
    std::vector<Topic> topics;                             // by id
    std::map<RowId, std::vector<RoadmapItem>> steps;       // by topic id; by order, then id
    std::map<RowId, ReviewState> reviews;                  // by step id
    std::map<RowId, std::vector<ComprehensionTask>> tasks; // by step id
    std::map<RowId, DailySchedule> schedules;              // by topic id
};

enum class LoadState { NotLoaded, Loading, Loaded, Failed };

// Local ids shared with the worker: the worker learns a real id the moment its insert
// returns, before the next job runs.
class IdMap;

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

    // Sessions. begin_session ends any earlier one, empties memory and refreshes.
    void begin_session(const QString& user_id);
    // Ends the session's queue (nothing of it runs later, its late answers change nothing)
    // and empties memory.
    void end_session();
    QString user_id() const { return m_user_id; }
    // Begins a session for the client's signed-in user unless one runs for that user;
    // ends the session when nobody is signed in. Sends no request. True when it began one
    // (its refresh is on its way).
    bool follow_signed_in_user();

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
    // Also sets the daily goal: minutes, or none for "Off".
    bool edit_topic(RowId topic_id, const QString& name, const QString& description,
                    const QString& color, const std::optional<QString>& category,
                    std::optional<int> goal_minutes);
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

private:
    struct Change {
        std::uint64_t seq = 0;
        std::function<void(Data&)> apply;
    };
    // Applies `apply` to memory, emits, and queues `work`. On success `confirm` applies the
    // confirmed change to the server's state (default: `apply`); on a refusal the change
    // is dropped and `failure` reported (unless it failed with a row never stored).
    void change(std::function<void(Data&)> apply, WriteQueue::Work work, QString failure,
                bool about_step, std::function<void(Data&)> confirm = {});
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
};

// The application's one store.
Store& get_store();

} // namespace tarnwick::store
