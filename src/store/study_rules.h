#pragma once

// What a tick, an untick, a review answer and a delete of a step mean, in one place: the
// store applies the memory side at once and queues the writes; a reminder notification's
// Mark done, a click on a check circle and a keyboard tick all come down this one path.
//
//   tick      done flag and the entering review schedule in ONE PATCH, then one progress row;
//             the step's repeating reminder notification stops.
//   untick    done flag cleared and the step taken out of review, in ONE PATCH.
//   answer    the step's next schedule by the SM-2 rules (spaced_review) in one PATCH, then one
//             progress row.
//   delete    the row; its repeating reminder notification stops.
//
// The write functions run on the store's worker and throw on failure. Each one is safe to
// send again after its answer was lost: PATCHes set absolute values, and a progress row
// carries a client key, so a resent insert adds nothing.

#include "models/error.h"
#include "models/records.h"
#include "services/spaced_review.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace tarnwick::study_rules {

// The columns a tick, an untick or an answer writes to a step's row.
struct StepPatch {
    bool is_done = false;
    std::optional<double> ease_factor;
    std::optional<int> interval_days;
    std::optional<QDate> next_review_date;
};

// A progress row to insert: the study clock's moment, and its client key.
struct ProgressRow {
    QString date_read; // ISO-8601 with its UTC offset
    QString client_key;
};

StepPatch tick(const QDate& today);
StepPatch untick();
// The schedule after `answer` for a step in `state`; absent when the step is not done.
std::optional<StepPatch> answer(const ReviewState& state, spaced_review::Answer answer,
                                const QDate& today);
// A row for now, with a fresh key.
ProgressRow progress_now();

// A new random key for an insert (a UUID without braces).
QString new_client_key();

// Applies a patch to a step's review state in memory.
void apply(ReviewState& state, const StepPatch& patch);

// A write found no row of the user's with that id: deleted, here or on another device.
class RowGone : public Error {
public:
    explicit RowGone(RowId id);
    RowId id() const { return m_id; }

private:
    RowId m_id;
};

// Worker side. write_patch throws RowGone when no row of the user's has that id.
void write_patch(RowId item_id, const StepPatch& patch);
void write_progress(RowId item_id, const ProgressRow& row);
// A step already gone counts as deleted.
void write_delete(RowId item_id);

// GUI side, at once: the steps' repeating reminder notifications stop.
void acknowledge(const std::vector<RowId>& item_ids);

} // namespace tarnwick::study_rules
