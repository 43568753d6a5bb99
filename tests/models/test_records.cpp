/*
 * Checks that each rows:: conversion turns a JSON row from one backend table into the matching
 * record. The data-driven slots pair raw input bytes with an expected record and compare field by
 * field, so the expected side depends on each record type's own member defaults. Failure cases
 * name a table, and converter_for maps that table to a call whose result is discarded. Each
 * failure case must throw Error, and the message must quote the table and, where one is given, the
 * offending field in single quotes.
 */
#include "models/rows.h"
#include "support/test_registry.h"

#include <functional>

using nlohmann::json;
using namespace tarnwick;

// QTest::addColumn<T> and QFETCH need T registered as a metatype, so any record type used as a
// data column must appear here.
Q_DECLARE_METATYPE(tarnwick::Topic)
Q_DECLARE_METATYPE(tarnwick::RoadmapItem)
Q_DECLARE_METATYPE(tarnwick::ReminderSettings)
Q_DECLARE_METATYPE(tarnwick::ComprehensionTask)
Q_DECLARE_METATYPE(tarnwick::User)

namespace {

// json::parse throws its own exception on malformed text, so a typo in a test literal surfaces as
// a parse error rather than as the Error the conversions throw.
json row(const char* text) {
    return json::parse(text);
}

// Converts with the table's conversion; the test only needs to know which table.
std::function<void(const json&)> converter_for(const QString& table) {
    // Each lambda drops the converted record, because the failure cases only care whether the call
    // throws.
    if (table == QLatin1String("topics")) {
        return [](const json& r) {
            rows::to_topic(r);
        };
    }
    if (table == QLatin1String("roadmap_items")) {
        return [](const json& r) {
            rows::to_roadmap_item(r);
        };
    }
    if (table == QLatin1String("daily_schedules")) {
        return [](const json& r) {
            rows::to_daily_schedule(r);
        };
    }
    if (table == QLatin1String("reminder_settings")) {
        return [](const json& r) {
            rows::to_reminder_settings(r);
        };
    }
    if (table == QLatin1String("progress")) {
        return [](const json& r) {
            rows::to_progress(r);
        };
    }
    if (table == QLatin1String("comprehension_tasks")) {
        return [](const json& r) {
            rows::to_comprehension_task(r);
        };
    }
    // Every name not matched above falls through to the user conversion, "users" included, so a
    // misspelt table name in failures_data silently tests to_user.
    return [](const json& r) {
        rows::to_user(r);
    };
}

} // namespace

// Test bodies live outside the class: moc does not read raw string literals.
class TestRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt runs each _data slot first to build its table of rows, then calls the matching slot once
    // per row with QFETCH reading that row's columns.
    void roadmap_items_data();
    void roadmap_items();
    void reminder_settings_data();
    void reminder_settings();
    // A single pass of spot checks on the tables that have no data-driven slot of their own.
    void other_tables();
    void failures_data();
    void failures();
    void list_of_something_else_fails();
};

void TestRecords::roadmap_items_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<RoadmapItem>("expected");

    // Every mapped column is set; the input also carries columns such as ease_factor and
    // updated_at that the conversion must skip without failing.
    RoadmapItem full;
    full.id = 12;
    full.topic_id = 3;
    full.title = QStringLiteral("Arrays");
    // The JSON escape \n in the input must arrive as a real newline here.
    full.body = QStringLiteral("line one\nline two");
    full.item_order = 3;
    full.estimated_minutes = 45;
    full.is_done = true;
    // created_at is kept as text exactly as sent, fraction and offset included, with no date
    // parsing.
    full.created_at = QStringLiteral("2024-05-01T09:30:00.123456+00:00");
    QTest::newRow("every column, plus ignored ones")
        << QByteArray(R"({"id":12,"topic_id":3,"title":"Arrays","body":"line one\nline two",
             "item_order":3,"estimated_minutes":45,"is_done":true,
             "created_at":"2024-05-01T09:30:00.123456+00:00","ease_factor":2.5,
             "interval_days":4,"next_review_date":"2024-05-05","updated_at":"x"})")
        << full;

    // Only the required fields are set, so the remaining expected values are whatever RoadmapItem
    // initialises them to; changing a member default changes what these rows assert.
    RoadmapItem defaults;
    defaults.id = 1;
    defaults.topic_id = 2;
    defaults.title = QStringLiteral("T");
    QTest::newRow("null estimate is 30, missing order is 0")
        << QByteArray(R"({"id":1,"topic_id":2,"title":"T","estimated_minutes":null})") << defaults;
    // An explicit null must behave like an absent key and yield the same defaults as the previous
    // row.
    QTest::newRow("null body and is_done take defaults")
        << QByteArray(R"({"id":1,"topic_id":2,"title":"T","body":null,"is_done":null})")
        << defaults;

    // is_done accepts a number as well as a boolean: 1 reads as true.
    RoadmapItem truthy = defaults;
    truthy.is_done = true;
    QTest::newRow("is_done from a non-zero number")
        << QByteArray(R"({"id":1,"topic_id":2,"title":"T","is_done":1})") << truthy;

    // 9000000000 is above the 32-bit signed maximum of 2147483647, so both ids must survive as
    // 64-bit values without truncation.
    RoadmapItem big = defaults;
    big.id = 9000000000LL;
    big.topic_id = 8000000001LL;
    QTest::newRow("64-bit ids") << QByteArray(
                                       R"({"id":9000000000,"topic_id":8000000001,"title":"T"})")
                                << big;

    // The input spells the same title as raw UTF-8 bytes, including a four-byte sequence, so the
    // conversion must decode UTF-8 rather than Latin-1 for the comparison to hold.
    RoadmapItem unicode = defaults;
    unicode.title = QStringLiteral("Gr\u00fc\u00dfe \u2013 \U0001F600");
    QTest::newRow("UTF-8 text") << QByteArray(
                                       "{\"id\":1,\"topic_id\":2,\"title\":\"Gr\xC3\xBC\xC3\x9F"
                                       "e \xE2\x80\x93 \xF0\x9F\x98\x80\"}")
                                << unicode;
}

// Each field is compared on its own line so that a failing row reports which field differs.
void TestRecords::roadmap_items() {
    QFETCH(QByteArray, input);
    QFETCH(RoadmapItem, expected);
    const RoadmapItem item = rows::to_roadmap_item(json::parse(input.toStdString()));
    QCOMPARE(item.id, expected.id);
    QCOMPARE(item.topic_id, expected.topic_id);
    QCOMPARE(item.title, expected.title);
    QCOMPARE(item.body, expected.body);
    QCOMPARE(item.item_order, expected.item_order);
    QCOMPARE(item.estimated_minutes, expected.estimated_minutes);
    QCOMPARE(item.is_done, expected.is_done);
    QCOMPARE(item.created_at, expected.created_at);
}

// The rows here cover absent keys, explicit nulls and a fully set record.
void TestRecords::reminder_settings_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ReminderSettings>("expected");

    // Only id is set; every other field keeps the ReminderSettings default, and the row must
    // produce exactly those.
    ReminderSettings defaults;
    defaults.id = 5;
    QTest::newRow("only id gives every default") << QByteArray(R"({"id":5})") << defaults;
    QTest::newRow("nulls give defaults")
        << QByteArray(
               R"({"id":5,"enabled":null,"start_time":null,"end_time":null,"count":null,
            "days_of_week":null,"start_date":null,"end_date":null})")
        << defaults;

    // days_of_week 0 is a real value, not a missing one: the conversion must keep it rather than
    // replace it with the default mask. user_id and updated_at in the input are ignored.
    ReminderSettings set;
    set.id = 6;
    set.enabled = true;
    set.start_time = QStringLiteral("07:30");
    set.end_time = QStringLiteral("22:00");
    set.count = 6;
    set.days_of_week = 0;
    set.start_date = QStringLiteral("2024-05-01");
    set.end_date = QStringLiteral("2024-05-31");
    QTest::newRow("every column; zero day mask kept")
        << QByteArray(
               R"({"id":6,"user_id":"u","enabled":true,"start_time":"07:30","end_time":"22:00",
            "count":6,"days_of_week":0,"start_date":"2024-05-01","end_date":"2024-05-31",
            "updated_at":"2024-05-01T00:00:00+00:00"})")
        << set;
}

void TestRecords::reminder_settings() {
    QFETCH(QByteArray, input);
    QFETCH(ReminderSettings, expected);
    const ReminderSettings s = rows::to_reminder_settings(json::parse(input.toStdString()));
    QCOMPARE(s.id, expected.id);
    QCOMPARE(s.enabled, expected.enabled);
    QCOMPARE(s.start_time, expected.start_time);
    QCOMPARE(s.end_time, expected.end_time);
    QCOMPARE(s.count, expected.count);
    QCOMPARE(s.days_of_week, expected.days_of_week);
    QCOMPARE(s.start_date, expected.start_date);
    QCOMPARE(s.end_date, expected.end_date);
}

void TestRecords::other_tables() {
    // A null category becomes nullopt, a missing description an empty QString, and a missing color
    // falls back to "#1A73E8".
    const Topic topic = rows::to_topic(row(R"({"id":4,"name":"Chemistry","category":null})"));
    QCOMPARE(topic.id, std::optional<RowId>(4));
    QCOMPARE(topic.name, QStringLiteral("Chemistry"));
    QCOMPARE(topic.description, QString());
    QCOMPARE(topic.color, QStringLiteral("#1A73E8"));
    QCOMPARE(topic.category, std::nullopt);
    // When category and color are present, they override those fallbacks.
    const Topic with_category =
        rows::to_topic(row(R"({"id":4,"name":"C","category":"science","color":"#FF0000"})"));
    QCOMPARE(with_category.category, std::optional<QString>(QStringLiteral("science")));
    QCOMPARE(with_category.color, QStringLiteral("#FF0000"));

    // task_type is absent from the input and must default to "comprehension".
    const ComprehensionTask task =
        rows::to_comprehension_task(row(R"({"id":1,"item_id":2,"body":"Explain"})"));
    QCOMPARE(task.task_type, QStringLiteral("comprehension"));
    QCOMPARE(task.body, QStringLiteral("Explain"));

    // Here the user id is text rather than a number. A null name gives an empty QString, and
    // absent optional columns give nullopt.
    const User user = rows::to_user(row(R"({"id":"5f0c","email":"a@b.c","name":null})"));
    QCOMPARE(user.name, QString());
    QCOMPARE(user.country, std::nullopt);
    QCOMPARE(user.last_sync_at, std::nullopt);

    // Absent minutes_per_day and notify_time fall back to 30 and "09:00".
    const DailySchedule schedule = rows::to_daily_schedule(row(R"({"id":1,"topic_id":2})"));
    QCOMPARE(schedule.minutes_per_day, 30);
    QCOMPARE(schedule.notify_time, QStringLiteral("09:00"));

    // Timestamps are taken as text whatever their JSON type.
    const Progress progress = rows::to_progress(row(R"({"id":1,"item_id":2,"date_read":17})"));
    QCOMPARE(progress.date_read, QStringLiteral("17"));

    // to_list applies the given conversion to each array element in order, so topics[1] comes from
    // the second object.
    const auto topics =
        rows::to_list(json::parse(R"([{"id":1,"name":"a"},{"id":2,"name":"b"}])"), rows::to_topic);
    QCOMPARE(topics.size(), size_t(2));
    QCOMPARE(topics[1].name, QStringLiteral("b"));
}

// Each row names a table for converter_for, the input row, and the field that the error message
// must quote.
void TestRecords::failures_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("field"); // named in the message with the table

    QTest::newRow("topic without id") << "topics" << QByteArray(R"({"name":"x"})") << "id";
    QTest::newRow("topic with null name")
        << "topics" << QByteArray(R"({"id":1,"name":null})") << "name";
    QTest::newRow("item without title")
        << "roadmap_items" << QByteArray(R"({"id":1,"topic_id":2})") << "title";
    QTest::newRow("item without topic")
        << "roadmap_items" << QByteArray(R"({"id":1,"title":"t"})") << "topic_id";
    QTest::newRow("item with text minutes")
        << "roadmap_items"
        << QByteArray(R"({"id":1,"topic_id":2,"title":"t","estimated_minutes":"many"})")
        << "estimated_minutes";
    // 99999999999 is beyond the int range, so item_order must be rejected rather than truncated.
    QTest::newRow("item order beyond int")
        << "roadmap_items"
        << QByteArray(R"({"id":1,"topic_id":2,"title":"t","item_order":99999999999})")
        << "item_order";
    // A numeric column sent as the text "7" must be rejected; there is no coercion from strings.
    QTest::newRow("id as text") << "daily_schedules" << QByteArray(R"({"id":"7","topic_id":2})")
                                << "id";
    QTest::newRow("schedule without topic")
        << "daily_schedules" << QByteArray(R"({"id":7,"minutes_per_day":20})") << "topic_id";
    // For required columns, null counts as missing, just as the absent key does in the row above.
    QTest::newRow("schedule with null topic")
        << "daily_schedules" << QByteArray(R"({"id":7,"topic_id":null})") << "topic_id";
    QTest::newRow("settings without id")
        << "reminder_settings" << QByteArray(R"({"enabled":true})") << "id";
    QTest::newRow("progress without item") << "progress" << QByteArray(R"({"id":1})") << "item_id";
    QTest::newRow("task without body")
        << "comprehension_tasks" << QByteArray(R"({"id":1,"item_id":2})") << "body";
    QTest::newRow("task without item")
        << "comprehension_tasks" << QByteArray(R"({"id":1,"body":"Why?"})") << "item_id";
    QTest::newRow("user without id")
        << "users" << QByteArray(R"({"email":"ann@example.com","name":"Ann"})") << "id";
    QTest::newRow("user without email")
        << "users" << QByteArray(R"({"id":"5f0c","name":"Ann"})") << "email";
    // An array instead of an object names no field, so only the table is checked; the table is
    // "users".
    QTest::newRow("a row that is not an object") << "users" << QByteArray(R"([1,2])") << "";
}

void TestRecords::failures() {
    QFETCH(QString, table);
    QFETCH(QByteArray, input);
    QFETCH(QString, field);
    try {
        // The converter is built and called in one expression; only an Error thrown by the call is
        // caught below.
        converter_for(table)(json::parse(input.toStdString()));
        // QFAIL is reached only when the conversion returned normally.
        QFAIL("the row was accepted");
    } catch (const Error& error) {
        // With table "topics", the message must contain 'topics' with the quotes. qPrintable shows
        // the actual message when the check fails.
        QVERIFY2(error.message().contains(QLatin1Char('\'') + table + QLatin1Char('\'')),
                 qPrintable(error.message()));
        // Rows with an empty field skip the field check.
        if (!field.isEmpty()) {
            QVERIFY2(error.message().contains(QLatin1Char('\'') + field + QLatin1Char('\'')),
                     qPrintable(error.message()));
        }
    }
}

// An object where an array of rows is expected must throw Error, not produce an empty list.
void TestRecords::list_of_something_else_fails() {
    QVERIFY_THROWS_EXCEPTION(Error, rows::to_list(json::object(), rows::to_topic));
}

TARNWICK_TEST(TestRecords)
#include "test_records.moc"
