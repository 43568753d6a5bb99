/*
 * Turns a tick, an untick or a review answer into a StepPatch of absolute column values, and
 * applies that patch to a step's in-memory ReviewState. The pure functions (tick, untick, answer,
 * progress_now) only decide values. The write functions send a patch, a progress row or a delete
 * through the shared client and throw on failure. acknowledge stops each step's reminder
 * notification through the one scheduler.
 */
#include "store/study_rules.h"

#include "db/client.h"
#include "models/json_text.h"
#include "services/notification.h"
#include "services/scheduler.h"
#include "services/study_day.h"

#include <QUuid>
#include <nlohmann/json.hpp>

namespace tarnwick::study_rules {

using nlohmann::json;

StepPatch tick(const QDate& today) {
    const spaced_review::Schedule entering = spaced_review::entering();
    // The tick stores the entering schedule's ease and interval, and a first review date counted
    // from today.
    return StepPatch{true, entering.ease_factor, entering.interval_days,
                     spaced_review::next_review(today, entering)};
}

StepPatch untick() {
    // A default patch is not done and has all three schedule columns empty, so write_patch sends
    // nulls and the step leaves review.
    return StepPatch{};
}

std::optional<StepPatch> answer(const ReviewState& state, spaced_review::Answer given,
                                const QDate& today) {
    // An answer for a step that is not done yields no patch, so the caller has nothing to write.
    if (!state.is_done) {
        return std::nullopt;
    }
    // A step ticked before it could enter review starts from the entering schedule.
    const spaced_review::Schedule current =
        spaced_review::schedule_of(state).value_or(spaced_review::entering());
    const spaced_review::Schedule next = spaced_review::answer(current, given);
    return StepPatch{true, next.ease_factor, next.interval_days,
                     spaced_review::next_review(today, next)};
}

ProgressRow progress_now() {
    const QDateTime now = study_day::now();
    // Converted to a fixed offset equal to its own, so the ISO text carries that UTC offset.
    return ProgressRow{now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs),
                       new_client_key()};
}

QString new_client_key() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void apply(ReviewState& state, const StepPatch& patch) {
    state.is_done = patch.is_done;
    state.ease_factor = patch.ease_factor;
    state.interval_days = patch.interval_days;
    state.next_review_date = patch.next_review_date;
}

void write_patch(RowId item_id, const StepPatch& patch) {
    // Each schedule column starts as null and is overwritten only when the patch has a value, so
    // an empty optional clears the column rather than keeping the old value.
    json values{{"is_done", patch.is_done},
                {"ease_factor", nullptr},
                {"interval_days", nullptr},
                {"next_review_date", nullptr}};
    if (patch.ease_factor) {
        values["ease_factor"] = *patch.ease_factor;
    }
    if (patch.interval_days) {
        values["interval_days"] = *patch.interval_days;
    }
    if (patch.next_review_date) {
        values["next_review_date"] = to_std(patch.next_review_date->toString(Qt::ISODate));
    }
    const json rows = get_client().from("roadmap_items").update(values).eq("id", item_id).execute();
    // An empty result means the filter matched no row of the user's, which becomes RowGone.
    if (rows.empty()) {
        throw RowGone(item_id);
    }
}

RowGone::RowGone(RowId id)
    : Error("no row of the user's with id " + std::to_string(id)), m_id(id) {}

void write_progress(RowId item_id, const ProgressRow& row) {
    // Upserted on client_key, so a resent insert with the same key adds no second row.
    get_client()
        .from("progress")
        .upsert(json{{"item_id", item_id},
                     {"date_read", to_std(row.date_read)},
                     {"client_key", to_std(row.client_key)}},
                "client_key", true)
        .execute();
}

void write_delete(RowId item_id) {
    // The result is not checked: deleting an id that is already gone counts as done.
    get_client().from("roadmap_items").delete_().eq("id", item_id).execute();
}

void acknowledge(const std::vector<RowId>& item_ids) {
    for (const RowId id : item_ids) {
        notification::acknowledge(id, scheduler::get_scheduler());
    }
}

} // namespace tarnwick::study_rules
