// Step and task generation against a local stand-in for the Messages API.

#include "http_stub.h"
#include "models/error.h"
#include "services/ai_messages.h"
#include "services/ai_reply.h"
#include "services/ai_step_service.h"
#include "services/ai_task_service.h"
#include "support/test_registry.h"

#include <QtTest>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>

namespace test = tarnwick::test;
using tarnwick::test::HttpStub;
using tarnwick::test::ScopedEnv;
using tarnwick::test::StubReply;
using namespace std::chrono_literals;
namespace ai_messages = tarnwick::ai_messages;
namespace ai_step_service = tarnwick::ai_step_service;
namespace ai_task_service = tarnwick::ai_task_service;

namespace {

// Builds an error body in the shape the failure tests feed the service: an object of type "error"
// whose nested error carries a type and a message. Only the message is expected to reach the
// thrown error's text, after the kind's prefix.
std::string error_reply(const std::string& type, const std::string& message) {
    return nlohmann::json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}
        .dump();
}

// Turns a braced list of UTF-8 literals into a QStringList, so data rows can state expected titles
// inline, including non-ASCII ones.
QStringList strings(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts) {
        list.append(QString::fromUtf8(text));
    }
    return list;
}

// Runs one generation of the given kind; step titles come back joined by "|".
QString generate(const QString& kind, const QString& first, const QString& second) {
    // Any kind other than "steps" or "task" falls through to the practice exercise, so the data
    // rows use "practice" for that case by convention only.
    if (kind == QStringLiteral("steps")) {
        return ai_step_service::generate_roadmap_steps(first, second).join(QLatin1Char('|'));
    }
    if (kind == QStringLiteral("task")) {
        return ai_task_service::generate_task(first, second);
    }
    return ai_task_service::generate_practice_exercise(first, second);
}

} // namespace

// Each case gets a fresh stub server and environment in init(), so recorded requests and reply
// queues never leak between cases; retry delays are captured rather than slept.
class TestAiServices : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpStub> m_stub;
    // Restores the previous ANTHROPIC_BASE_URL when reset in cleanup().
    std::unique_ptr<ScopedEnv> m_base;
    std::unique_ptr<ScopedEnv> m_key;
    // Every delay the retry logic asks for, in order; its size is the number of retries taken,
    // since no sleep follows the last attempt.
    std::vector<std::chrono::milliseconds> m_sleeps;

private Q_SLOTS:
    void initTestCase() {
        // Swaps the real sleep for a recorder, so retry tests run instantly and can check the
        // chosen waits; cleanupTestCase() passes an empty function to undo this.
        ai_messages::set_sleep_function(
            [this](std::chrono::milliseconds delay) { m_sleeps.push_back(delay); });
    }
    void cleanupTestCase() { ai_messages::set_sleep_function({}); }

    void init() {
        m_stub = std::make_unique<HttpStub>();
        // Points the services at this case's stub; ScopedEnv keeps the old value to put back.
        m_base = std::make_unique<ScopedEnv>("ANTHROPIC_BASE_URL", m_stub->url().toUtf8());
        m_key = std::make_unique<ScopedEnv>("ANTHROPIC_API_KEY", QByteArray("sk-test-key"));
        // Cleared here rather than in cleanup() so a failing case's leftovers are still gone
        // before the next case counts sleeps.
        m_sleeps.clear();
    }
    void cleanup() {
        // Resets in reverse order of creation: the environment is restored before the stub's
        // server stops and its thread is joined.
        m_key.reset();
        m_base.reset();
        m_stub.reset();
    }

    void sends_the_exact_request_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // When true, a slash is appended to the base address, to show the request path still comes
        // out as exactly AI_MESSAGES_PATH with no doubled slash.
        QTest::addColumn<bool>("trailing_slash");
        QTest::addColumn<int>("max_tokens");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("user_message");

        const QString steps = QString::fromUtf8(ai_step_service::SYSTEM_PROMPT);
        const QString task = QString::fromUtf8(ai_task_service::COMPREHENSION_PROMPT);
        const QString practice = QString::fromUtf8(ai_task_service::PRACTICE_EXERCISE_PROMPT);
        // An empty description still yields the "Description:" header and its newline, with
        // nothing after it; steps ask for 400 tokens, both task kinds for 200.
        QTest::newRow("steps, empty description")
            << "steps"
            << "Chemistry"
            << "" << false << 400 << steps << "Topic: Chemistry\n\nDescription:\n";
        QTest::newRow("steps, base address with trailing slash")
            << "steps"
            << "Rust"
            << "Ownership and\nborrowing" << true << 400 << steps
            << "Topic: Rust\n\nDescription:\nOwnership and\nborrowing";
        QTest::newRow("comprehension task, item without notes")
            << "task"
            << "Atoms"
            << "" << false << 200 << task << "Item title: Atoms\n\nItem content:\n";
        // Non-ASCII notes must pass through to the user message unchanged.
        QTest::newRow("practice exercise with notes")
            << "practice"
            << "Bonds"
            << "Covalent — ionic" << false << 200 << practice
            << "Item title: Bonds\n\nItem content:\nCovalent — ionic";
    }
    void sends_the_exact_request() {
        QFETCH(QString, kind);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, trailing_slash);
        QFETCH(int, max_tokens);
        QFETCH(QString, system);
        QFETCH(QString, user_message);

        // Overrides the base address for this case only; it is destroyed before cleanup(), which
        // then restores the value saved in init().
        ScopedEnv base(
            "ANTHROPIC_BASE_URL",
            (m_stub->url() + (trailing_slash ? QStringLiteral("/") : QString())).toUtf8());
        // One 200 reply queued; as the last entry it would keep answering, but the size check
        // below requires exactly one request.
        m_stub->reply(test::AI_MESSAGES_PATH, {200, test::ai_text_reply("Fine")});
        generate(kind, first, second);

        const auto requests = m_stub->requests();
        QCOMPARE(requests.size(), size_t(1));
        const auto& request = requests.front();
        QCOMPARE(request.method, std::string("POST"));
        QCOMPARE(request.path, test::AI_MESSAGES_PATH);
        QCOMPARE(request.header("x-api-key"), std::string("sk-test-key"));
        QCOMPARE(request.header("anthropic-version"), std::string("2023-06-01"));
        QCOMPARE(request.header("content-type"), std::string("application/json"));
        const nlohmann::json expected = {
            {"model", "claude-haiku-4-5-20251001"},
            {"max_tokens", max_tokens},
            {"system", system.toStdString()},
            {"messages", {{{"role", "user"}, {"content", user_message.toStdString()}}}}};
        // Both sides go through nlohmann::json, whose default object keeps keys sorted, so the
        // dumps compare content regardless of member order in the sent body.
        QCOMPARE(nlohmann::json::parse(request.body).dump(), expected.dump());
    }

    void prompts_are_verbatim() {
        // The practice prompt carries an em dash and the word do between asterisks.
        const QString practice = QString::fromUtf8(ai_task_service::PRACTICE_EXERCISE_PROMPT);
        // Checks fragments rather than the whole prompt, so the typographic characters are pinned
        // down where a plain ASCII substitute would otherwise slip through.
        QVERIFY(practice.contains(QStringLiteral("actionable way \u2014 distinct")));
        QVERIFY(practice.contains(QStringLiteral("something they *do*, not just answer.")));
        QVERIFY(QString::fromUtf8(ai_step_service::SYSTEM_PROMPT)
                    .endsWith(QStringLiteral("one per line, no numbering or preamble.")));
    }

    void parses_step_replies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("titles");
        // Leading "- " and "•" marks are stripped and blank lines dropped, while "1." numbering
        // and "*" bullets stay part of the title.
        QTest::newRow("hyphen, bullet, blank line")
            << "- Basics\n\u2022 Atoms\n\nBonds" << strings({"Basics", "Atoms", "Bonds"});
        QTest::newRow("numbering stays") << "1. Basics" << strings({"1. Basics"});
        QTest::newRow("asterisk bullet stays") << "* Basics" << strings({"* Basics"});
        // Hyphen marks and spaces are stripped from both ends repeatedly, so "--Dash-case-title--
        // -" keeps only its inner hyphens.
        QTest::newRow("marks at both ends")
            << "--Dash-case-title--  -" << strings({"Dash-case-title"});
        // Whitespace is trimmed, the hyphen stripped, then trimming happens again, which removes
        // the tab that followed the mark.
        QTest::newRow("tab after the bullet is trimmed after stripping")
            << " -\tTabbed" << strings({"Tabbed"});
        QTest::newRow("surrounding blank lines and CRLF") << "\n\n  Basics\r\nAtoms \r\n\n"
                                                          << strings({"Basics", "Atoms"});
        // Emptiness is judged before stripping: "- • -" is not a blank line, so it survives as an
        // empty title instead of being dropped.
        QTest::newRow("a line of bullet marks becomes an empty title")
            << "Basics\n- \u2022 -\nBonds" << strings({"Basics", "", "Bonds"});
        // Only whitespace yields an empty list rather than a list of empty titles.
        QTest::newRow("whitespace only") << " \n\t\n  " << QStringList{};
        QStringList ten;
        for (int i = 1; i <= 10; ++i) {
            ten << QStringLiteral("Step %1").arg(i);
        }
        // Ten lines give ten titles, so the parser does not cut the list below ten.
        QTest::newRow("ten lines, ten titles") << ten.join(QLatin1Char('\n')) << ten;
    }
    void parses_step_replies() {
        QFETCH(QString, reply);
        QFETCH(QStringList, titles);
        // Unlike sends_the_exact_request, this case does not check the request; only the parsed
        // titles matter.
        m_stub->reply(test::AI_MESSAGES_PATH, {200, test::ai_text_reply(reply.toStdString())});
        QCOMPARE(ai_step_service::generate_roadmap_steps(QStringLiteral("Chemistry"), QString()),
                 titles);
    }

    void task_text_is_trimmed_not_split_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("comprehension") << "task";
        QTest::newRow("practice") << "practice";
    }
    // Task text is trimmed only at its ends: the inner newline and a line starting with "- " come
    // back untouched, unlike step replies.
    void task_text_is_trimmed_not_split() {
        QFETCH(QString, kind);
        m_stub->reply(
            test::AI_MESSAGES_PATH,
            {200, test::ai_text_reply("\n\n  Name two atoms.\n- Then a third one.  \n\n")});
        QCOMPARE(generate(kind, QStringLiteral("Atoms"), QString()),
                 QStringLiteral("Name two atoms.\n- Then a third one."));
    }

    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        // Value of an x-should-retry header to send, or empty to send none.
        QTest::addColumn<QString>("should_retry");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("attempts");

        const auto invalid =
            QString::fromStdString(error_reply("invalid_request_error", "max_tokens: too large"));
        QTest::newRow("400 fails at once with the service's message")
            << "steps" << 400 << invalid << ""
            << "AI step generation failed: max_tokens: too large" << 1;
        // With a body that is not JSON the message falls back to the numeric status; task and
        // practice share the "AI task generation failed" prefix.
        QTest::newRow("401 without a JSON body reports the status")
            << "task" << 401 << "denied"
            << ""
            << "AI task generation failed: HTTP status 401" << 1;
        // The single queued reply repeats, so every attempt sees 529; three attempts mean two
        // retries, then the last error's message is reported.
        QTest::newRow("529 three times gives up after two retries")
            << "practice" << 529
            << QString::fromStdString(error_reply("overloaded_error", "Overloaded")) << ""
            << "AI task generation failed: Overloaded" << 3;
        // The header wins over the status in both directions: "false" stops a normally retried
        // 500, "true" retries a normally final 400.
        QTest::newRow("x-should-retry false overrides a 500")
            << "steps" << 500 << QString::fromStdString(error_reply("api_error", "Internal"))
            << "false"
            << "AI step generation failed: Internal" << 1;
        QTest::newRow("x-should-retry true retries a 400")
            << "steps" << 400 << invalid << "true"
            << "AI step generation failed: max_tokens: too large" << 3;
        // Only the first content block is read, so a text block after a tool_use block does not
        // rescue the reply.
        QTest::newRow("first block is not text")
            << "steps" << 200
            << R"({"content":[{"type":"tool_use","id":"t","name":"x","input":{}},{"type":"text","text":"A"}]})"
            << ""
            << "AI step generation failed: the reply does not start with a text block" << 1;
        QTest::newRow("no content blocks")
            << "task" << 200 << R"({"content":[]})"
            << ""
            << "AI task generation failed: the reply has no content" << 1;
        QTest::newRow("reply is not JSON")
            << "task" << 200 << "<html>"
            << ""
            << "AI task generation failed: the reply is not a JSON object" << 1;
    }
    void failures() {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, should_retry);
        QFETCH(QString, message);
        QFETCH(int, attempts);

        // The body is sent as the default JSON content type even for the "denied" and "<html>"
        // rows.
        StubReply reply{status, body.toStdString()};
        if (!should_retry.isEmpty()) {
            reply.headers.emplace_back("x-should-retry", should_retry.toStdString());
        }
        m_stub->reply(test::AI_MESSAGES_PATH, reply);
        try {
            generate(kind, QStringLiteral("Atoms"), QString());
            QFAIL("the generation should have failed");
        } catch (const tarnwick::Error& error) {
            QCOMPARE(error.message(), message);
            // The API key must never be echoed into a failure message.
            QVERIFY(!error.message().contains(QStringLiteral("sk-test-key")));
        }
        // Attempts are counted on the server side; sleeps are one fewer because no wait follows
        // the final attempt.
        QCOMPARE(m_stub->requests().size(), size_t(attempts));
        QCOMPARE(m_sleeps.size(), size_t(attempts - 1));
    }

    void retries_then_succeeds_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("retry_after");
        QTest::addColumn<int>("min_wait_ms");
        QTest::addColumn<int>("max_wait_ms");
        // First retry without retry-after waits within 375–500 ms of backoff.
        QTest::newRow("529, backoff") << 529 << "" << 375 << 500;
        // A retry-after of "3" is read as seconds and used exactly: 3000 ms.
        QTest::newRow("429 with retry-after seconds") << 429 << "3" << 3000 << 3000;
        // A retry-after of 120 seconds is ignored and the usual 375–500 ms backoff applies.
        QTest::newRow("408, retry-after beyond a minute is not honoured")
            << 408 << "120" << 375 << 500;
        QTest::newRow("409") << 409 << "" << 375 << 500;
    }
    void retries_then_succeeds() {
        QFETCH(int, status);
        QFETCH(QString, retry_after);
        QFETCH(int, min_wait_ms);
        QFETCH(int, max_wait_ms);

        StubReply failure{status, error_reply("overloaded_error", "Overloaded")};
        if (!retry_after.isEmpty()) {
            failure.headers.emplace_back("retry-after", retry_after.toStdString());
        }
        // Queued first, this failure answers the first attempt and is then popped, so the retry
        // gets the 200 reply queued next.
        m_stub->reply(test::AI_MESSAGES_PATH, failure);
        m_stub->reply(test::AI_MESSAGES_PATH, {200, test::ai_text_reply("- Basics\n- Atoms")});

        QCOMPARE(ai_step_service::generate_roadmap_steps(QStringLiteral("Chemistry"), QString()),
                 (QStringList{QStringLiteral("Basics"), QStringLiteral("Atoms")}));
        QCOMPARE(m_stub->requests().size(), size_t(2));
        QCOMPARE(m_sleeps.size(), size_t(1));
        // The observed wait is printed when the range check fails.
        QVERIFY2(m_sleeps.front().count() >= min_wait_ms && m_sleeps.front().count() <= max_wait_ms,
                 qPrintable(QString::number(m_sleeps.front().count())));
    }

    void missing_key_fails_without_a_request_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("prefix");
        // Unset, empty and whitespace-only keys are all rejected, each before any request is sent.
        QTest::newRow("steps, unset") << "steps" << QByteArray() << "AI step generation failed: ";
        QTest::newRow("task, empty") << "task" << QByteArray("") << "AI task generation failed: ";
        QTest::newRow("practice, blank")
            << "practice" << QByteArray("  ") << "AI task generation failed: ";
    }
    void missing_key_fails_without_a_request() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, key);
        QFETCH(QString, prefix);
        ScopedEnv no_key("ANTHROPIC_API_KEY", key);
        m_stub->reply(test::AI_MESSAGES_PATH, {200, test::ai_text_reply("Never sent")});
        QVERIFY_THROWS_EXCEPTION(tarnwick::Error,
                                 generate(kind, QStringLiteral("Atoms"), QString()));
        // A second call reads the error's message; the first only asserts the exception type.
        try {
            generate(kind, QStringLiteral("Atoms"), QString());
        } catch (const tarnwick::Error& error) {
            QVERIFY(error.message().startsWith(prefix));
            // The message names the missing variable so the user knows what to set.
            QVERIFY(error.message().contains(QStringLiteral("ANTHROPIC_API_KEY")));
        }
        // The queued reply is never consumed: key checks happen before any connection.
        QVERIFY(m_stub->requests().empty());
    }

    void unreachable_service_fails_after_retries() {
        QString dead_url;
        {
            // The stub stops when this scope ends, leaving an address on which nothing answers any
            // more.
            HttpStub gone;
            dead_url = gone.url();
        }
        ScopedEnv base("ANTHROPIC_BASE_URL", dead_url.toUtf8());
        try {
            ai_task_service::generate_task(QStringLiteral("Atoms"), QString());
            QFAIL("the generation should have failed");
        } catch (const tarnwick::Error& error) {
            QVERIFY(error.message().startsWith(QStringLiteral("AI task generation failed: ")));
            // The message must carry a reason after the prefix, not the prefix alone.
            QVERIFY(error.message().size() > int(strlen(ai_task_service::FAILURE_PREFIX)));
        }
        // Connection failures are retried like overloaded replies, sleeping before each retry up
        // to the service's retry limit.
        QCOMPARE(m_sleeps.size(), size_t(ai_messages::MAX_RETRIES));
    }
};

TARNWICK_TEST(TestAiServices)
#include "test_ai_services.moc"
