#pragma once

// The preferences file ~/.config/tarnwick/settings.json: language ("locale"), theme ("theme")
// and the time of the last update check ("last_update_check").
//
// Every writer goes through set_member(): read the file, change the one member, write the
// whole object back. Members keep the order in which they were first added; the text is
// indented by 2 spaces, every non-ASCII character is escaped as \uXXXX and there is no newline
// at the end. The write goes to a temporary file renamed over the old one, so a crash or a
// full disk never leaves the file half-written.

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarnwick::preferences {

// ~/.config/tarnwick/settings.json under $HOME. Creates the directory (with any missing
// parents) on every call; a failure to create it shows up later as a failed write.
QString file_path();

// The file's object; an empty object when the file is missing, unreadable, not JSON or not
// a JSON object.
nlohmann::ordered_json read();

// The member's text, or nothing when it is absent, null or not a string.
std::optional<QString> read_string(const std::string& key);

// Read-merge-write of one member. Returns whether the file was written; callers may ignore
// it (a failed write changes nothing on disk and is otherwise silent).
bool set_member(const std::string& key, const nlohmann::ordered_json& value);

// The exact text written for `object` (exposed for tests and tools).
std::string serialise(const nlohmann::ordered_json& object);

} // namespace tarnwick::preferences
