/*
 * Sends an item's title and content to ai_messages::create_message with one of two system prompts
 * and returns the trimmed reply. generate_for_step picks the prompt from the task type and, when
 * it is given an item id, also stores the text through repository::create_task.
 */
#include "services/ai_task_service.h"

#include "db/repository.h"
#include "services/ai_messages.h"

namespace tarnwick::ai_task_service {
namespace {

QString generate(const char* system_prompt, const QString& title, const QString& body) {
    ai_messages::MessageRequest request;
    request.system = QString::fromUtf8(system_prompt);
    request.user_message =
        QStringLiteral("Item title: ") + title + QStringLiteral("\n\nItem content:\n") + body;
    request.max_tokens = MAX_TOKENS;
    return ai_messages::create_message(request, QString::fromUtf8(FAILURE_PREFIX)).trimmed();
}

} // namespace

QString generate_task(const QString& title, const QString& body) {
    return generate(COMPREHENSION_PROMPT, title, body);
}

QString generate_practice_exercise(const QString& title, const QString& body) {
    return generate(PRACTICE_EXERCISE_PROMPT, title, body);
}

QString generate_for_step(std::optional<RowId> item_id, const QString& title, const QString& body,
                          const QString& task_type) {
    // Any task_type other than the exact practice string, including an empty or unknown one, gets
    // the comprehension prompt. That task_type is still stored unchanged.
    const QString text = task_type == QLatin1String(TASK_TYPE_PRACTICE_EXERCISE)
                             ? generate_practice_exercise(title, body)
                             : generate_task(title, body);
    // Storing comes only after generation has returned, so a request that throws leaves no task
    // row.
    if (item_id.has_value()) {
        repository::create_task(*item_id, text, task_type);
    }
    return text;
}

} // namespace tarnwick::ai_task_service
