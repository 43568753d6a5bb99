#pragma once

// Proposes a new topic's roadmap: step titles from the AI text service.

#include <QString>
#include <QStringList>

namespace tarnwick::ai_step_service {

inline constexpr int MAX_TOKENS = 400;
inline constexpr const char* SYSTEM_PROMPT =
    "You are a learning assistant. Given a topic name and description, generate a concise "
    "ordered list of 5-8 roadmap steps for someone learning it. Return only the step titles, "
    "one per line, no numbering or preamble.";
inline constexpr const char* FAILURE_PREFIX = "AI step generation failed: ";

// Blocking. Throws tarnwick::Error ("AI step generation failed: ...") when no usable reply came.
QStringList generate_roadmap_steps(const QString& name, const QString& description);

// The titles in a reply text: one per non-blank line, stripped of "-", "•" and spaces.
QStringList parse_steps(const QString& reply);

} // namespace tarnwick::ai_step_service
