#pragma once

// The one request routine for the AI text service (a Messages API), shared by step and task
// generation. Blocking; throws tarnwick::Error whose message is the caller's prefix followed by
// the reason, and never mentions the API key.

#include <QString>
#include <chrono>
#include <functional>

namespace tarnwick::ai_messages {

inline constexpr const char* MODEL = "claude-haiku-4-5-20251001";
inline constexpr const char* API_VERSION = "2023-06-01";
inline constexpr const char* DEFAULT_BASE_URL = "https://api.anthropic.com";
inline constexpr int MAX_RETRIES = 2;

struct MessageRequest {
    QString system;
    QString user_message;
    int max_tokens = 0;
};

// Sends one user message and returns the text of the reply's first content block, untrimmed.
// `failure_prefix` starts every failure message (e.g. "AI task generation failed: ").
// The key (ANTHROPIC_API_KEY) and base address (ANTHROPIC_BASE_URL) are read at each call.
QString create_message(const MessageRequest& request, const QString& failure_prefix);

// How the routine waits between retries. Tests install a recorder so nothing really waits;
// an empty function restores the real sleep. Process-wide.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void set_sleep_function(SleepFunction sleep);

} // namespace tarnwick::ai_messages
