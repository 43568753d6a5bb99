/*
 * Reads .env files of NAME=value lines into the process environment. parse splits the text into
 * lines (dropping a leading UTF-8 byte-order mark and each line's trailing carriage return), and
 * parse_line reads each line as a quoted or bare value. load_file then sets only the names listed
 * by accepted_names that were not already set. load runs once per process: it reads the working
 * directory's .env, then the one beside the executable when that directory differs. Because names
 * already set are kept, the working directory's file wins over the executable's.
 */
#include "config/dotenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

namespace tarnwick::dotenv {
namespace {

Q_LOGGING_CATEGORY(lc_dotenv, "tarnwick.config")

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// What may follow a closing quote: blanks, then nothing or a comment.
bool only_comment_after(const std::string& line, size_t pos) {
    while (pos < line.size() && is_blank(line[pos])) {
        ++pos;
    }
    return pos == line.size() || line[pos] == '#';
}

// One line; absent when malformed. Blank and comment lines give an empty name.
std::optional<std::pair<std::string, std::string>> parse_line(const std::string& line) {
    size_t pos = 0;
    while (pos < line.size() && is_blank(line[pos])) {
        ++pos;
    }
    if (pos == line.size() || line[pos] == '#') {
        return std::pair<std::string, std::string>{};
    }
    // "export" counts as a prefix only when a blank follows it, so "export FOO=1" gives FOO, while
    // "exporter=1" and "export=1" are read as names themselves.
    if (line.compare(pos, 6, "export") == 0 && pos + 6 < line.size() && is_blank(line[pos + 6])) {
        pos += 6;
        while (pos < line.size() && is_blank(line[pos])) {
            ++pos;
        }
    }
    if (pos == line.size() || !is_name_start(line[pos])) {
        return std::nullopt;
    }
    const size_t name_start = pos;
    while (pos < line.size() && is_name_char(line[pos])) {
        ++pos;
    }
    std::string name = line.substr(name_start, pos - name_start);
    while (pos < line.size() && is_blank(line[pos])) {
        ++pos;
    }
    if (pos == line.size() || line[pos] != '=') {
        return std::nullopt;
    }
    ++pos;
    while (pos < line.size() && is_blank(line[pos])) {
        ++pos;
    }

    std::string value;
    // Single-quoted values are taken literally, with no escapes. The first quote after the opening
    // one closes the value, so 'a'b' is malformed because b follows the close.
    if (pos < line.size() && line[pos] == '\'') {
        const size_t close = line.find('\'', pos + 1);
        if (close == std::string::npos || !only_comment_after(line, close + 1)) {
            return std::nullopt;
        }
        value = line.substr(pos + 1, close - pos - 1);
    } else if (pos < line.size() && line[pos] == '"') {
        ++pos;
        bool closed = false;
        while (pos < line.size()) {
            const char c = line[pos++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c == '\\' && pos < line.size()) {
                const char e = line[pos++];
                switch (e) {
                case 'n':
                    value += '\n';
                    break;
                case 't':
                    value += '\t';
                    break;
                case 'r':
                    value += '\r';
                    break;
                case '"':
                case '\\':
                case '\'':
                    value += e;
                    break;
                default: // unknown escapes stay as written
                    value += '\\';
                    value += e;
                }
                continue;
            }
            value += c;
        }
        // An unterminated double quote, or anything but blanks and a comment after the closing
        // quote, makes the whole line malformed.
        if (!closed || !only_comment_after(line, pos)) {
            return std::nullopt;
        }
    } else {
        // Bare value: a '#' after a blank starts a comment; trailing blanks are dropped.
        size_t end = pos;
        while (end < line.size()) {
            // A '#' starts a comment only after a blank and not as the value's first character. So
            // "a#b" stays "a#b" and "a #b" gives "a", while "FOO= #x" keeps "#x" because pos
            // already points at the '#'.
            if (line[end] == '#' && end > pos && is_blank(line[end - 1])) {
                break;
            }
            ++end;
        }
        value = line.substr(pos, end - pos);
        while (!value.empty() && is_blank(value.back())) {
            value.pop_back();
        }
    }
    return std::pair<std::string, std::string>{std::move(name), std::move(value)};
}

bool is_accepted(const std::string& name) {
    const auto& names = accepted_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

const std::vector<std::string>& accepted_names() {
    // Only these four names ever reach the environment; any other name in a file is warned about
    // and ignored.
    static const std::vector<std::string> names{"SUPABASE_URL", "SUPABASE_KEY", "ANTHROPIC_API_KEY",
                                                "ANTHROPIC_BASE_URL"};
    return names;
}

Parsed parse(const std::string& text) {
    Parsed parsed;
    size_t start = 0;
    // A byte-order mark some editors write is not part of the first name.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        start = 3;
    }
    int line_number = 0;
    // The <= lets a final empty line after a trailing newline be read. It parses as blank and is
    // dropped. Line numbers count from 1, including a line that began with the byte-order mark.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        ++line_number;
        if (auto entry = parse_line(line)) {
            if (!entry->first.empty()) {
                parsed.values.push_back(std::move(*entry));
            }
        } else {
            parsed.malformed_lines.push_back(line_number);
        }
        if (end == text.size()) {
            break;
        }
        start = end + 1;
    }
    return parsed;
}

bool load_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Only an unopenable file gives false, with no warning, so a missing .env passes silently.
        return false;
    }
    const QByteArray data = file.readAll();
    const Parsed parsed = parse(data.toStdString());
    for (int line : parsed.malformed_lines) {
        qCWarning(lc_dotenv, "%s: line %d is malformed and was skipped",
                  qUtf8Printable(QFileInfo(path).fileName()), line);
    }
    // Variables set before this file was read win; within the file the last line wins.
    std::set<std::string> preset;
    std::set<std::string> refused;
    for (const auto& [name, value] : parsed.values) {
        if (!is_accepted(name)) {
            // Each unknown name is warned about once, however many lines repeat it.
            if (refused.insert(name).second) {
                qCWarning(lc_dotenv, "%s: %s is not a setting of this application and was ignored",
                          qUtf8Printable(QFileInfo(path).fileName()), name.c_str());
            }
        } else if (qEnvironmentVariableIsSet(name.c_str())) {
            preset.insert(name);
        }
    }
    // The second pass runs after all the presets are known. If both ran together, the first
    // qputenv of a repeated name would make its later lines count as preset, and the first line
    // would win instead of the last.
    for (const auto& [name, value] : parsed.values) {
        if (refused.count(name) == 0 && preset.count(name) == 0) {
            qputenv(name.c_str(), QByteArray::fromStdString(value));
        }
    }
    return true;
}

void load() {
    // call_once makes later calls, including concurrent ones, return without reading again.
    static std::once_flag once;
    std::call_once(once, [] {
        const QString here = QDir::current().absoluteFilePath(QStringLiteral(".env"));
        load_file(here);
        QString exe_dir;
        if (QCoreApplication::instance() != nullptr) {
            exe_dir = QCoreApplication::applicationDirPath();
        } else {
#ifdef Q_OS_LINUX
            // Without an application object the executable's directory is found only on Linux.
            // Elsewhere exe_dir stays empty and only the working directory's file is read.
            exe_dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
#endif
        }
        if (!exe_dir.isEmpty()) {
            const QString beside = QDir(exe_dir).absoluteFilePath(QStringLiteral(".env"));
            // Canonical paths resolve symlinks, so the same file is not read, and warned about,
            // twice.
            if (QDir(exe_dir).canonicalPath() != QDir::current().canonicalPath()) {
                load_file(beside);
            }
        }
    });
}

} // namespace tarnwick::dotenv
