#pragma once

// The .env reader: loads KEY=value lines into the process environment before the
// configuration is read. A variable that is already set wins over the file.
//
// Only the variables this application reads are taken from a file (accepted_names()); any
// other name (LD_PRELOAD, a proxy, ...) is ignored with a warning that names the variable and
// never shows its value, so a file planted in the working directory cannot change how the
// process or its libraries behave.
//
// Grammar, one assignment per line: optional `export `, a name of letters, digits and '_'
// (not starting with a digit), '=', then a value that is bare (trailing blanks and a
// ` #comment` dropped), 'single-quoted' (literal) or "double-quoted" (\n \t \" \\ escapes).
// Blank lines and lines starting with '#' are skipped. A malformed line is skipped with a
// warning that gives its line number only: the line may hold a key.

#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::dotenv {

struct Parsed {
    std::vector<std::pair<std::string, std::string>> values; // in file order
    std::vector<int> malformed_lines;                        // 1-based
};

// Parses the text of a .env file. Never fails.
Parsed parse(const std::string& text);

// The names a .env file may set: SUPABASE_URL, SUPABASE_KEY, ANTHROPIC_API_KEY and
// ANTHROPIC_BASE_URL.
const std::vector<std::string>& accepted_names();

// Loads one file into the environment (without overriding set variables). Returns false
// when the file cannot be read. Malformed lines and names that are not accepted are reported
// on the warning log.
bool load_file(const QString& path);

// Loads `.env` from the working directory, then the one beside the executable (the first
// file wins over the second for a variable both set). Runs once per process; later calls
// do nothing. Call it once the application object exists: the executable's directory is
// known from it on every platform (before it, only on Linux).
void load();

} // namespace tarnwick::dotenv
