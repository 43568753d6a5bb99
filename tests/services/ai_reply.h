#pragma once

// What the local stub of the Messages API answers with: the path it serves and a reply
// carrying one text block, as the real service shapes it.

#include "services/ai_messages.h"

#include <nlohmann/json.hpp>
#include <string>

namespace tarnwick::test {

inline const std::string AI_MESSAGES_PATH = "/v1/messages";

inline std::string ai_text_reply(const std::string& text) {
    return nlohmann::json{{"id", "msg_1"},
                          {"type", "message"},
                          {"role", "assistant"},
                          {"model", ai_messages::MODEL},
                          {"content", {{{"type", "text"}, {"text", text}}}},
                          {"stop_reason", "end_turn"}}
        .dump();
}

} // namespace tarnwick::test
