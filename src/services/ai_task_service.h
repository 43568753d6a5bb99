#pragma once

// Writes a comprehension task or a practice exercise for one roadmap item with the AI text
// service. Stateless; safe to call from worker threads.

#include "models/records.h"

#include <QString>
#include <optional>

namespace tarnwick::ai_task_service {

inline constexpr int MAX_TOKENS = 200;
inline constexpr const char* TASK_TYPE_COMPREHENSION = "comprehension";
inline constexpr const char* TASK_TYPE_PRACTICE_EXERCISE = "practice_exercise";
inline constexpr const char* COMPREHENSION_PROMPT =
    "You are a learning assistant. Generate a single concise comprehension task (1-3 sentences: "
    "a clear question or exercise) that tests understanding of the provided learning item. "
    "Return only the task text, no preamble.";
inline constexpr const char* PRACTICE_EXERCISE_PROMPT =
    "You are a learning assistant. Generate a single short, hands-on practice exercise (1-3 "
    "sentences) that has the learner apply the provided item in a concrete, actionable way "
    "\u2014 distinct from a comprehension question, this should be something they *do*, not "
    "just answer. Return only the exercise text, no preamble.";
inline constexpr const char* FAILURE_PREFIX = "AI task generation failed: ";

// Blocking. The reply's text, trimmed. Throws tarnwick::Error ("AI task generation failed: ...").
QString generate_task(const QString& title, const QString& body);
QString generate_practice_exercise(const QString& title, const QString& body);

// Blocking. Writes a task of `task_type` (one of the TASK_TYPE_ names) for a step and, when the
// step has an id, keeps it with the step on the server; the text. Throws tarnwick::Error.
QString generate_for_step(std::optional<RowId> item_id, const QString& title, const QString& body,
                          const QString& task_type);

} // namespace tarnwick::ai_task_service
