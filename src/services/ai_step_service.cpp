/*
 * Builds a roadmap request from a topic's name and description, sends it through
 * ai_messages::create_message with the header's system prompt and token limit, and turns the reply
 * into step titles with parse_steps. Errors from the request are not caught here.
 */
#include "services/ai_step_service.h"

#include "services/ai_messages.h"

#include <QRegularExpression>

namespace tarnwick::ai_step_service {
namespace {

bool is_strippable(QChar c) {
    return c == QLatin1Char('-') || c == QChar(0x2022) || c == QLatin1Char(' ');
}

} // namespace

QStringList parse_steps(const QString& reply) {
    // Static, so the pattern is compiled once. CRLF is tried before a lone CR, so "a\r\nb" gives
    // two lines, not two lines with an empty one between them.
    static const QRegularExpression line_break(QStringLiteral("\r\n|\r|\n"));
    QStringList titles;
    const QStringList lines = reply.trimmed().split(line_break);
    for (const QString& line : lines) {
        // Blank test first: a line of only bullet marks survives it and becomes an empty title.
        if (line.trimmed().isEmpty()) {
            continue;
        }
        qsizetype begin = 0;
        qsizetype end = line.size();
        // Only leading and trailing runs are stripped, so "- Basics -" becomes "Basics" while
        // "Front-end" keeps its inner dash. Tabs are left here and removed by the trimmed() below.
        while (begin < end && is_strippable(line.at(begin))) {
            ++begin;
        }
        while (end > begin && is_strippable(line.at(end - 1))) {
            --end;
        }
        titles.append(line.mid(begin, end - begin).trimmed());
    }
    return titles;
}

QStringList generate_roadmap_steps(const QString& name, const QString& description) {
    ai_messages::MessageRequest request;
    request.system = QString::fromUtf8(SYSTEM_PROMPT);
    request.user_message =
        QStringLiteral("Topic: ") + name + QStringLiteral("\n\nDescription:\n") + description;
    request.max_tokens = MAX_TOKENS;
    return parse_steps(ai_messages::create_message(request, QString::fromUtf8(FAILURE_PREFIX)));
}

} // namespace tarnwick::ai_step_service
