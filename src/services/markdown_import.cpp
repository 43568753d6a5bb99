#include "services/markdown_import.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace tarnwick::markdown_import {
namespace {

constexpr int TAB_WIDTH = 4;
// The line the export writes between a topic's description and its steps.
const QString ITEMS_LINE = QStringLiteral("## Items");

// Leading whitespace in columns (a tab to the next multiple of four).
int indent_of(const QString& line) {
    int columns = 0;
    for (const QChar c : line) {
        if (c == QLatin1Char(' ')) {
            ++columns;
        } else if (c == QLatin1Char('\t')) {
            columns += TAB_WIDTH - columns % TAB_WIDTH;
        } else {
            break;
        }
    }
    return columns;
}

// `line` without up to `columns` columns of its leading whitespace.
QString dedent(const QString& line, int columns) {
    int taken = 0;
    qsizetype at = 0;
    while (at < line.size() && taken < columns) {
        const QChar c = line.at(at);
        if (c == QLatin1Char(' ')) {
            ++taken;
        } else if (c == QLatin1Char('\t')) {
            taken += TAB_WIDTH - taken % TAB_WIDTH;
        } else {
            break;
        }
        ++at;
    }
    return line.mid(at);
}

struct Heading {
    int level = 0;
    QString text;
};

std::optional<Heading> heading_of(const QString& line) {
    static const QRegularExpression pattern(
        QStringLiteral("^ {0,3}(#{1,6})(?:[ \\t]+(.*?))?[ \\t]*$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // A closing run of "#" is decoration.
    static const QRegularExpression closing(QStringLiteral("(?:^|[ \\t]+)#+$"));
    QString text = match.captured(2);
    text.remove(closing);
    return Heading{static_cast<int>(match.capturedLength(1)), text.trimmed()};
}

bool is_break(const QString& trimmed) {
    static const QRegularExpression pattern(QStringLiteral("^([-*_])(?:[ \\t]*\\1){2,}$"));
    return pattern.match(trimmed).hasMatch();
}

// The fence's marker ("```", "~~~~") when the line opens or closes a code block.
QString fence_of(const QString& trimmed) {
    static const QRegularExpression pattern(QStringLiteral("^(`{3,}|~{3,})"));
    return pattern.match(trimmed).captured(1);
}

// A closing fence: at least as long as the opening one, and nothing after it.
bool closes(const QString& trimmed, const QString& fence) {
    const QString marker = fence_of(trimmed);
    return marker.startsWith(fence) && marker.size() == trimmed.size();
}

struct Item {
    int indent = 0;
    QString content; // after the marker and the spaces that follow it
};

std::optional<Item> item_of(const QString& line) {
    static const QRegularExpression pattern(
        QStringLiteral("^([ \\t]*)(?:[-*+]|\\d{1,9}[.)])(?:[ \\t]+(.*))?$"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return Item{indent_of(match.captured(1)), match.captured(2)};
}

// A duration as an outline writes it: "30 min", "45m", "2 h", "1.5 hours", "1h 30m".
// Absent when the text is no duration; -1 when it is one past any sense.
std::optional<long long> minutes_of(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(\\d+(?:[.,]\\d+)?)\\s*(?:h|hr|hrs|hours?)(?:\\s*(\\d+)\\s*(?:m|mins?|"
                       "minutes?))?|(\\d+)\\s*(?:m|mins?|minutes?))$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    if (match.hasCaptured(3)) {
        bool ok = false;
        const long long minutes = match.captured(3).toLongLong(&ok);
        return ok ? minutes : -1;
    }
    bool ok = false;
    const double hours =
        QString(match.captured(1)).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || hours > MAX_MINUTES) {
        return -1;
    }
    long long minutes = std::llround(hours * 60);
    if (match.hasCaptured(2)) {
        const long long extra = match.captured(2).toLongLong(&ok);
        if (!ok) {
            return -1;
        }
        minutes += extra;
    }
    return minutes;
}

// Splits a trailing duration off a title: "(30 min)", "(1 h)", "— 30m", " - 45 min".
struct Timed {
    QString title;
    std::optional<long long> minutes;
};

Timed split_minutes(const QString& text) {
    static const QRegularExpression paren(QStringLiteral("\\(\\s*([^()]+?)\\s*\\)\\s*$"));
    static const QRegularExpression dash(
        QStringLiteral("(?:\\s[-\u2013]|\\s?\u2014)\\s*([^-\u2013\u2014]+?)\\s*$"));
    for (const QRegularExpression* pattern : {&paren, &dash}) {
        const QRegularExpressionMatch match = pattern->match(text);
        if (match.hasMatch()) {
            if (const std::optional<long long> minutes = minutes_of(match.captured(1))) {
                return {text.left(match.capturedStart(0)).trimmed(), minutes};
            }
        }
    }
    return {text, std::nullopt};
}

enum class Phase { Description, Steps };

class Parser {
public:
    explicit Parser(const QString& text) {
        QString normal = text;
        normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (normal.startsWith(QChar(0xFEFF))) {
            normal.remove(0, 1);
        }
        m_lines = normal.split(QLatin1Char('\n'));
    }

    Plan run() {
        find_shapes();
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            i = read_line(i);
        }
        finish();
        return std::move(m_plan);
    }

private:
    struct Section {
        qsizetype items_line = -1; // the export's "## Items" line, when the section has its shape
    };

    int line_no(qsizetype index) const { return static_cast<int>(index) + 1; }
    bool blank(qsizetype index) const {
        return index >= m_lines.size() || m_lines.at(index).trimmed().isEmpty();
    }

    // Which headings open a section in the export's shape, and whether one "#" heading is the
    // title of a list whose topics are its "##" headings.
    void find_shapes() {
        int firsts = 0;
        int seconds = 0;
        qsizetype first = -1;
        QString fence;
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            const QString trimmed = m_lines.at(i).trimmed();
            const QString marker = fence_of(trimmed);
            if (!fence.isEmpty()) {
                if (closes(trimmed, fence)) {
                    fence.clear();
                }
                continue;
            }
            if (!marker.isEmpty() && indent_of(m_lines.at(i)) < 4) {
                fence = marker;
                continue;
            }
            const std::optional<Heading> heading = heading_of(m_lines.at(i));
            if (!heading) {
                continue;
            }
            if (heading->level == 1) {
                if (const qsizetype items = items_line_of(i); items >= 0) {
                    m_export_sections[i] = items;
                    i = items; // what the section holds is its own, headings or not
                    continue;
                }
                ++firsts;
                first = i;
            } else if (heading->level == 2) {
                ++seconds;
            }
        }
        if (firsts == 1 && seconds > 0) {
            m_title_line = first;
        }
    }

    // The "## Items" line of the export's section that the heading at `at` opens: "# name", an
    // empty line, the description (any lines), an empty line, "## Items", an empty line (or
    // the end), before the "---" line that ends the section. -1 when it has not that shape.
    qsizetype items_line_of(qsizetype at) const {
        if (!m_lines.at(at).startsWith(QStringLiteral("# ")) || !blank(at + 1)) {
            return -1;
        }
        for (qsizetype j = at + 4; j < m_lines.size(); ++j) {
            const QString& line = m_lines.at(j);
            if (line == QLatin1String("---") && j + 1 < m_lines.size() &&
                m_lines.at(j + 1).startsWith(QStringLiteral("# "))) {
                return -1; // the next section begins
            }
            if (line == ITEMS_LINE && blank(j - 1) && blank(j + 1)) {
                return j;
            }
        }
        return -1;
    }

    // Reads the line at `i`; returns the last line it consumed.
    qsizetype read_line(qsizetype i) {
        const QString& line = m_lines.at(i);
        const QString trimmed = line.trimmed();

        if (m_in_comment) {
            m_in_comment = !trimmed.contains(QStringLiteral("-->"));
            return i;
        }
        if (!m_fence.isEmpty()) {
            if (closes(trimmed, m_fence)) {
                m_fence.clear();
            }
            if (m_fence_in_notes) {
                add_notes_line(dedent(line, m_item_content), false);
            }
            return i;
        }
        if (trimmed.isEmpty()) {
            m_pending_blank = true;
            return i;
        }
        const int indent = indent_of(line);

        // Under an open step: nested items are steps of their own, the rest is its notes.
        if (m_step_open && indent > m_item_indent) {
            if (const std::optional<Item> item = item_of(line); item && !is_break(trimmed)) {
                start_step(*item, i);
                return i;
            }
            if (trimmed.startsWith(QLatin1Char('>'))) {
                // The quote's text as written: only the one space after ">" is markup.
                QString quoted = line.mid(line.indexOf(QLatin1Char('>')) + 1);
                if (quoted.startsWith(QLatin1Char(' '))) {
                    quoted.remove(0, 1);
                }
                add_notes_line(quoted, true);
                return i;
            }
            if (const QString marker = fence_of(trimmed); !marker.isEmpty()) {
                m_fence = marker;
                m_fence_in_notes = true;
                add_notes_line(dedent(line, m_item_content), true);
                return i;
            }
            add_notes_line(trimmed, true);
            return i;
        }

        if (trimmed.startsWith(QStringLiteral("<!--"))) {
            m_in_comment = !trimmed.contains(QStringLiteral("-->"));
            return i;
        }
        if (indent < 4) {
            if (const QString marker = fence_of(trimmed); !marker.isEmpty()) {
                close_step();
                m_fence = marker;
                m_fence_in_notes = false;
                return i;
            }
        }
        if (const std::optional<Heading> heading = heading_of(line)) {
            return start_section(*heading, i);
        }
        if (is_break(trimmed)) {
            close_step();
            m_pending_blank = false;
            return i;
        }
        if (const std::optional<Item> item = item_of(line)) {
            start_step(*item, i);
            return i;
        }
        // A paragraph: right under a step (no empty line between), more of its notes; under a
        // heading, the topic's description; elsewhere, text between lists.
        if (m_step_open && !m_pending_blank) {
            add_notes_line(trimmed, true);
            return i;
        }
        close_step();
        if (m_phase == Phase::Description && m_topic >= 0) {
            if (m_pending_blank && !m_description.isEmpty()) {
                m_description.append(QString());
            }
            m_description.append(trimmed);
        }
        m_pending_blank = false;
        return i;
    }

    qsizetype start_section(const Heading& heading, qsizetype i) {
        close_step();
        end_description();
        m_pending_blank = false;
        if (heading.level > 2) {
            m_phase = Phase::Steps; // groups steps of the topic above
            return i;
        }
        m_topic = -1;
        m_skipping = false;
        m_exact = false;
        m_phase = Phase::Description;
        if (m_title_line == i) {
            return i;
        }
        if (heading.text.isEmpty()) {
            m_plan.problems.push_back(
                {line_no(i), ProblemKind::EmptyTopicName, m_lines.at(i).trimmed()});
            m_skipping = true;
            return i;
        }
        PlannedTopic topic;
        topic.name = heading.text;
        topic.line = line_no(i);
        m_plan.topics.push_back(std::move(topic));
        m_exported.push_back(false);
        m_topic = static_cast<int>(m_plan.topics.size()) - 1;
        if (const auto shaped = m_export_sections.find(i); shaped != m_export_sections.end()) {
            // The export's own layout: the lines between the empty ones around the
            // description are the description, whatever they hold.
            const qsizetype items = shaped->second;
            QStringList description;
            for (qsizetype d = i + 2; d <= items - 2; ++d) {
                description.append(m_lines.at(d));
            }
            m_plan.topics.back().name = m_lines.at(i).mid(2);
            m_plan.topics.back().description = description.join(QLatin1Char('\n'));
            m_exported.back() = true;
            m_exact = true;
            m_phase = Phase::Steps;
            return items;
        }
        return i;
    }

    void start_step(const Item& item, qsizetype i) {
        end_description();
        m_phase = Phase::Steps;
        m_pending_blank = false;
        m_step_open = true; // even when left out, so that its notes go nowhere else
        m_step = -1;
        m_notes_started = false;
        m_item_indent = item.indent;
        m_item_content = item.indent + 2;

        PlannedStep step;
        step.line = line_no(i);
        QString text = item.content;
        static const QRegularExpression box(QStringLiteral("^\\[([ xX])\\](?:[ \\t]|$)"));
        if (const QRegularExpressionMatch match = box.match(text); match.hasMatch()) {
            step.done = match.captured(1) != QLatin1String(" ");
            text = text.mid(match.capturedEnd(0));
        }
        bool toc_entry = false;
        std::optional<long long> minutes;
        static const QRegularExpression exported(QStringLiteral(" \\((\\d+) min\\)$"));
        const QRegularExpressionMatch exact =
            m_exact ? exported.match(text) : QRegularExpressionMatch();
        if (exact.hasMatch()) {
            // As the export wrote it: the title is everything before the minutes.
            step.title = text.left(exact.capturedStart(0));
            bool ok = false;
            minutes = exact.captured(1).toLongLong(&ok);
            if (!ok) {
                minutes = -1;
            }
        } else {
            Timed timed = split_minutes(text.trimmed());
            minutes = timed.minutes;
            step.title = timed.title;
            if (!m_exact) {
                toc_entry = take_link(step);
            }
        }
        if (toc_entry) {
            return;
        }
        if (step.title.trimmed().isEmpty()) {
            if (!m_skipping) {
                m_plan.problems.push_back(
                    {step.line, ProblemKind::EmptyTitle, m_lines.at(i).trimmed()});
            }
            return;
        }
        if (minutes) {
            if (*minutes < 0 || *minutes > MAX_MINUTES) {
                m_plan.problems.push_back(
                    {step.line, ProblemKind::AbsurdMinutes, m_lines.at(i).trimmed()});
            } else {
                step.minutes = static_cast<int>(*minutes);
            }
        }
        if (m_topic < 0) {
            if (!m_skipping) {
                m_plan.problems.push_back(
                    {step.line, ProblemKind::StepOutsideTopic, m_lines.at(i).trimmed()});
            }
            return;
        }
        m_plan.topics[static_cast<std::size_t>(m_topic)].steps.push_back(std::move(step));
        m_step =
            static_cast<int>(m_plan.topics[static_cast<std::size_t>(m_topic)].steps.size()) - 1;
    }

    // A title that starts with a link keeps the link's text; the address and the words after
    // it become notes. True for a link to a place in the same file: no step at all.
    static bool take_link(PlannedStep& step) {
        static const QRegularExpression link(QStringLiteral(
            "^\\[([^\\]]+)\\]\\(\\s*<?([^)\\s>]+)>?(?:\\s+\"[^\"]*\")?\\s*\\)(.*)$"));
        const QRegularExpressionMatch match = link.match(step.title);
        if (!match.hasMatch()) {
            return false;
        }
        static const QRegularExpression separators(QStringLiteral("^[\\s:\u2013\u2014-]+"));
        const QString address = match.captured(2);
        const QString rest = match.captured(3).remove(separators).trimmed();
        if (address.startsWith(QLatin1Char('#')) && rest.isEmpty()) {
            return true;
        }
        step.title = match.captured(1).trimmed();
        step.notes = rest.isEmpty() ? address : rest + QLatin1Char('\n') + address;
        return false;
    }

    void add_notes_line(const QString& text, bool paragraph_break) {
        if (m_step < 0 || m_topic < 0) {
            m_pending_blank = false;
            return;
        }
        PlannedStep& step = m_plan.topics[static_cast<std::size_t>(m_topic)]
                                .steps[static_cast<std::size_t>(m_step)];
        if (!step.notes.isEmpty() || m_notes_started) {
            step.notes.append(QLatin1Char('\n'));
            if (m_pending_blank && paragraph_break) {
                step.notes.append(QLatin1Char('\n'));
            }
        }
        step.notes.append(text);
        m_notes_started = true;
        m_pending_blank = false;
    }

    void close_step() {
        m_step_open = false;
        m_step = -1;
        m_notes_started = false;
    }

    void end_description() {
        if (m_topic >= 0 && m_phase == Phase::Description &&
            !m_exported[static_cast<std::size_t>(m_topic)]) {
            m_plan.topics[static_cast<std::size_t>(m_topic)].description =
                m_description.join(QLatin1Char('\n')).trimmed();
        }
        m_description.clear();
    }

    void finish() {
        close_step();
        end_description();
        // An outline's section without steps (a table of contents, a licence, an introduction)
        // is no topic; a topic the export wrote stays, empty or not.
        std::vector<PlannedTopic> kept;
        for (std::size_t t = 0; t < m_plan.topics.size(); ++t) {
            PlannedTopic& topic = m_plan.topics[t];
            if (topic.steps.empty() && !m_exported[t]) {
                m_plan.problems.push_back({topic.line, ProblemKind::NoSteps, topic.name});
                continue;
            }
            kept.push_back(std::move(topic));
        }
        m_plan.topics = std::move(kept);
        std::stable_sort(m_plan.problems.begin(), m_plan.problems.end(),
                         [](const Problem& a, const Problem& b) { return a.line < b.line; });
    }

    QStringList m_lines;
    Plan m_plan;
    std::vector<bool> m_exported;                     // per planned topic: written by the export
    std::map<qsizetype, qsizetype> m_export_sections; // heading line -> its "## Items" line
    qsizetype m_title_line = -1;

    int m_topic = -1;        // the topic steps go to; -1 before any or under a skipped one
    bool m_skipping = false; // under a heading left out (its steps are not reported again)
    bool m_exact = false;    // in a section the export wrote
    Phase m_phase = Phase::Description;
    QStringList m_description;

    bool m_step_open = false;
    int m_step = -1; // the open step in its topic; -1 when it was left out
    int m_item_indent = 0;
    int m_item_content = 2;
    bool m_notes_started = false;
    bool m_pending_blank = false;

    QString m_fence;
    bool m_fence_in_notes = false;
    bool m_in_comment = false;
};

} // namespace

int Plan::step_count() const {
    int count = 0;
    for (const PlannedTopic& topic : topics) {
        count += static_cast<int>(topic.steps.size());
    }
    return count;
}

Plan parse(const QString& text) {
    return Parser(text).run();
}

} // namespace tarnwick::markdown_import
