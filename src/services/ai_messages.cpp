/*
 * Sends one message to the AI text service and retries failed attempts. create_message builds the
 * JSON request, posts it through http::perform and loops. A 2xx reply yields its first text block,
 * a transport failure or retryable status waits and tries again, and anything else throws Error
 * behind the caller's prefix. With MAX_RETRIES extra attempts after the first, a value of 2 means
 * at most three requests. Waits use the server's retry headers when they are within bounds, else
 * jittered exponential backoff, and go through wait_for so a function set by set_sleep_function
 * can replace real sleeping.
 */
#include "services/ai_messages.h"

#include "models/json_text.h"
#include "net/http.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace tarnwick::ai_messages {
namespace {

constexpr std::chrono::milliseconds CONNECT_TIMEOUT{5'000};
constexpr std::chrono::milliseconds TOTAL_TIMEOUT{60'000};
constexpr std::chrono::milliseconds MAX_HONOURED_RETRY_AFTER{60'000};

// Function-local statics are built on first use, so the mutex and override exist before any caller
// needs them.
std::mutex& sleep_mutex() {
    static std::mutex mutex;
    return mutex;
}

SleepFunction& sleep_override() {
    static SleepFunction sleep;
    return sleep;
}

// The function is copied under the lock and called outside it, so a long sleep never blocks
// set_sleep_function or other threads.
void wait_for(std::chrono::milliseconds delay) {
    SleepFunction sleep;
    {
        std::lock_guard lock(sleep_mutex());
        sleep = sleep_override();
    }
    if (sleep) {
        sleep(delay);
    } else {
        std::this_thread::sleep_for(delay);
    }
}

// Trailing slashes are removed so appending "/v1/messages" yields a single slash, e.g. "host//"
// becomes "host".
QString base_url() {
    QString base = qEnvironmentVariable("ANTHROPIC_BASE_URL").trimmed();
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base.isEmpty() ? QString::fromLatin1(DEFAULT_BASE_URL) : base;
}

bool retryable_status(long status) {
    return status == 408 || status == 409 || status == 429 || status >= 500;
}

// The server's own wish (x-should-retry) wins over the status.
bool should_retry(const http::Response& response) {
    const std::string wish = response.header("x-should-retry");
    if (wish == "true") {
        return true;
    }
    if (wish == "false") {
        return false;
    }
    return retryable_status(response.status);
}

// retry-after-ms, else retry-after in seconds or as an HTTP date; only 0 < wait <= 60 s counts.
std::optional<std::chrono::milliseconds> server_delay(const http::Response& response) {
    using std::chrono::milliseconds;
    std::optional<double> millis;
    bool ok = false;
    if (const std::string ms = response.header("retry-after-ms"); !ms.empty()) {
        const double value = QByteArray::fromStdString(ms).trimmed().toDouble(&ok);
        if (ok) {
            millis = value;
        }
    }
    if (!millis) {
        if (const std::string after = response.header("retry-after"); !after.empty()) {
            const QByteArray text = QByteArray::fromStdString(after).trimmed();
            const double seconds = text.toDouble(&ok);
            if (ok) {
                millis = seconds * 1000.0;
            } else {
                const QDateTime when =
                    QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
                if (when.isValid()) {
                    millis = static_cast<double>(QDateTime::currentDateTimeUtc().msecsTo(when));
                }
            }
        }
    }
    if (!millis || !std::isfinite(*millis) || *millis <= 0.0 ||
        *millis > static_cast<double>(MAX_HONOURED_RETRY_AFTER.count())) {
        return std::nullopt;
    }
    // Rounding up keeps a small positive wait such as 0.4 ms from becoming zero.
    return milliseconds(static_cast<long long>(std::ceil(*millis)));
}

// min(0.5 s * 2^attempt, 8 s), shortened by up to a quarter so that clients spread out.
std::chrono::milliseconds backoff(int attempt) {
    // Attempt 0 gives 500 ms, attempt 1 gives 1000 ms, and attempt 4 reaches the 8000 ms cap; with
    // jitter, attempt 0 waits 375 to 500 ms.
    const double base = std::min(500.0 * std::pow(2.0, attempt), 8000.0);
    // Each thread has its own generator, so no lock is needed.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_real_distribution<double> jitter(0.75, 1.0);
    return std::chrono::milliseconds(static_cast<long long>(base * jitter(generator)));
}

// The service's own description of an error: error.message, else the status.
QString describe_error(const http::Response& response) {
    // Parsing without exceptions turns a malformed body into a discarded value, which is not an
    // object and so falls through to the status.
    const auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (body.is_object()) {
        const auto error = body.find("error");
        if (error != body.end() && error->is_object()) {
            const auto message = error->find("message");
            if (message != error->end() && message->is_string() &&
                !message->get<std::string>().empty()) {
                return to_qstring(message->get<std::string>());
            }
        }
    }
    return QStringLiteral("HTTP status %1").arg(response.status);
}

// Only the first content block is examined; a reply that starts with any other block type fails
// even if a later block holds text.
QString first_text_block(const http::Response& response, const QString& failure_prefix) {
    const auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (!body.is_object()) {
        throw Error(failure_prefix + QStringLiteral("the reply is not a JSON object"));
    }
    const auto content = body.find("content");
    if (content == body.end() || !content->is_array() || content->empty()) {
        throw Error(failure_prefix + QStringLiteral("the reply has no content"));
    }
    const auto& block = content->front();
    if (!block.is_object() || block.value("type", std::string()) != "text" ||
        !block.contains("text") || !block["text"].is_string()) {
        throw Error(failure_prefix + QStringLiteral("the reply does not start with a text block"));
    }
    return to_qstring(block["text"].get<std::string>());
}

} // namespace

void set_sleep_function(SleepFunction sleep) {
    std::lock_guard lock(sleep_mutex());
    sleep_override() = std::move(sleep);
}

// The key is read and trimmed at each call, so changing the environment takes effect on the next
// message.
QString create_message(const MessageRequest& request, const QString& failure_prefix) {
    const QByteArray key = qgetenv("ANTHROPIC_API_KEY").trimmed();
    if (key.isEmpty()) {
        throw Error(failure_prefix + QStringLiteral("ANTHROPIC_API_KEY is not set"));
    }

    const nlohmann::json body = {
        {"model", MODEL},
        {"max_tokens", request.max_tokens},
        {"system", to_std(request.system)},
        {"messages",
         nlohmann::json::array({{{"role", "user"}, {"content", to_std(request.user_message)}}})},
    };

    http::Request http_request;
    http_request.method = "POST";
    http_request.url = to_std(base_url()) + "/v1/messages";
    http_request.headers = {{"x-api-key", key.toStdString()},
                            {"anthropic-version", API_VERSION},
                            {"content-type", "application/json"},
                            {"accept", "application/json"}};
    http_request.body = body.dump();
    http_request.connect_timeout = CONNECT_TIMEOUT;
    http_request.total_timeout = TOTAL_TIMEOUT;

    // The loop ends only by returning a reply or throwing; attempt MAX_RETRIES is the last one
    // made.
    for (int attempt = 0;; ++attempt) {
        const bool last_attempt = attempt >= MAX_RETRIES;
        http::Response response;
        try {
            response = http::perform(http_request);
        } catch (const NetworkError& error) {
            if (last_attempt) {
                throw Error(failure_prefix + error.message());
            }
            wait_for(backoff(attempt));
            continue;
        }
        if (response.status >= 200 && response.status < 300) {
            return first_text_block(response, failure_prefix);
        }
        // A non-retryable status fails at once, even on the first attempt.
        if (last_attempt || !should_retry(response)) {
            throw Error(failure_prefix + describe_error(response));
        }
        // A usable server delay replaces backoff entirely; transport failures above always use
        // backoff.
        wait_for(server_delay(response).value_or(backoff(attempt)));
    }
}

} // namespace tarnwick::ai_messages
