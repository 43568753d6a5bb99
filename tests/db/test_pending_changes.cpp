// has_pending_changes against tarnwick-backend: the order of the walk, its progress values,
// where it stops, and which changes count.

#include "db/client.h"
#include "db/repository.h"
#include "repository_fixture.h"
#include "support/test_registry.h"

#include <functional>
#include <map>

using namespace tarnwick;
using namespace tarnwick::test;
namespace repo = tarnwick::repository;

using ProgressList = QList<int>;

// init gives each test a new account on the process client with one topic, one roadmap item and
// one task. Each test then checks has_pending_changes' result, its progress callbacks and the
// requests it sent.
class TestPendingChanges : public QObject {
    Q_OBJECT

private:
    // Holds the return value, every progress value in the order it was reported, and the requests
    // seen on the process client.
    struct Walk {
        bool result;
        ProgressList progress;
        QStringList requests;
    };

    // The RequestLog lives only for this call, so it captures the walk's own requests, and
    // requests() is read before the log is destroyed.
    static Walk walk(const std::optional<QString>& since) {
        ProgressList progress;
        RequestLog log(get_client());
        const bool result =
            repo::has_pending_changes(since, [&](int percent) { progress << percent; });
        return {result, progress, log.requests()};
    }

    // init sets both ids again before each test.
    RowId m_topic = 0;
    RowId m_item = 0;

private Q_SLOTS:
    // The environment must be set before get_client is first used.
    void initTestCase() { use_test_backend(); }
    // Each test signs the shared client up as a new account, so rows from earlier tests belong to
    // other users.
    void init() {
        sign_up_fresh(get_client());
        m_topic = *repo::create_topic(QStringLiteral("Baseline")).id;
        m_item = *repo::create_roadmap_item(m_topic, QStringLiteral("Step")).id;
        repo::create_task(m_item, QStringLiteral("Question"));
    }

    // With no `since`, the walk reports 100 once and returns true without sending any request.
    void without_since_is_true_at_once() {
        const Walk result = walk(std::nullopt);
        QVERIFY(result.result);
        QCOMPARE(result.progress, ProgressList{100});
        QVERIFY(result.requests.isEmpty());
    }

    // The rows follow the walk's table order. The progress values equal 100·i/6 rounded down for
    // the i-th of six tables, for example 2·100/6 = 33.
    void stops_at_first_changed_table_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<ProgressList>("progress");
        QTest::addColumn<QString>("last_request");
        QTest::newRow("topics") << QStringLiteral("topics") << true << ProgressList{16}
                                << QStringLiteral("GET /rest/v1/topics");
        QTest::newRow("roadmap_items")
            << QStringLiteral("roadmap_items") << true << ProgressList{16, 33}
            << QStringLiteral("GET /rest/v1/roadmap_items");
        QTest::newRow("daily_schedules")
            << QStringLiteral("daily_schedules") << true << ProgressList{16, 33, 50}
            << QStringLiteral("GET /rest/v1/daily_schedules");
        QTest::newRow("reminder_settings")
            << QStringLiteral("reminder_settings") << true << ProgressList{16, 33, 50, 66}
            << QStringLiteral("GET /rest/v1/reminder_settings");
        QTest::newRow("progress") << QStringLiteral("progress") << true
                                  << ProgressList{16, 33, 50, 66, 83}
                                  << QStringLiteral("GET /rest/v1/progress");
        QTest::newRow("comprehension_tasks") << QStringLiteral("comprehension_tasks") << true
                                             << ProgressList{16, 33, 50, 66, 83, 100}
                                             << QStringLiteral("GET /rest/v1/comprehension_tasks");
        // When nothing changed, all six tables are read, the last request is still
        // comprehension_tasks, and the result is false.
        QTest::newRow("nothing") << QStringLiteral("nothing") << false
                                 << ProgressList{16, 33, 50, 66, 83, 100}
                                 << QStringLiteral("GET /rest/v1/comprehension_tasks");
    }
    void stops_at_first_changed_table() {
        QFETCH(QString, change);
        QFETCH(bool, expected);
        QFETCH(ProgressList, progress);
        QFETCH(QString, last_request);

        // `since` falls after init's writes and before the change, with 20 ms on each side.
        const QString since = timestamp_between_writes();
        const std::map<QString, std::function<void()>> changes{
            {QStringLiteral("topics"),
             [&] {
                 repo::update_topic(m_topic, QStringLiteral("Renamed"), {},
                                    QStringLiteral("#1A73E8"));
             }},
            {QStringLiteral("roadmap_items"),
             [&] {
                 repo::update_item_done(m_item, true);
             }},
            {QStringLiteral("daily_schedules"),
             [&] {
                 repo::upsert_schedule(m_topic);
             }},
            {QStringLiteral("reminder_settings"),
             [&] {
                 repo::upsert_reminder_settings(true, QStringLiteral("09:00"),
                                                QStringLiteral("21:00"), 2, 127);
             }},
            {QStringLiteral("progress"),
             [&] {
                 repo::record_progress(m_item);
             }},
            {QStringLiteral("comprehension_tasks"),
             [&] {
                 repo::create_task(m_item, QStringLiteral("Another question"));
             }},
            {QStringLiteral("nothing"),
             [] {
             }},
        };
        // at() throws for a key that is not in the map, so a data row without a matching change
        // fails at once.
        changes.at(change)();

        const Walk result = walk(since);
        QCOMPARE(result.result, expected);
        QCOMPARE(result.progress, progress);
        // The user, the own topics, then one request per table walked.
        QCOMPARE(result.requests.size(), 2 + progress.size());
        // The last request shows which table the walk stopped at.
        QCOMPARE(result.requests.last(), last_request);
    }

    // Deleting an item and a schedule after `since` leaves no newer row, so the walk reads all six
    // tables and returns false.
    void deletion_alone_is_no_change() {
        const RowId second = *repo::create_roadmap_item(m_topic, QStringLiteral("Second")).id;
        repo::upsert_schedule(m_topic);
        const QString since = timestamp_between_writes();
        repo::delete_roadmap_item(second);
        repo::delete_schedule(m_topic);

        const Walk result = walk(since);
        QVERIFY(!result.result);
        QCOMPARE(result.progress, (ProgressList{16, 33, 50, 66, 83, 100}));
    }

    // Another user's topic, item and task are created after `since` and the topic is made public,
    // yet the walk still returns false.
    void another_users_public_topic_is_no_change() {
        const QString since = timestamp_between_writes();
        OtherUser other = other_user();
        const RowId shared = other.client->from("topics")
                                 .insert({{"user_id", other.id}, {"name", "Shared"}})
                                 .execute()
                                 .at(0)["id"]
                                 .get<RowId>();
        const RowId shared_item = other.client->from("roadmap_items")
                                      .insert({{"topic_id", shared}, {"title", "Shared step"}})
                                      .execute()
                                      .at(0)["id"]
                                      .get<RowId>();
        other.client->from("comprehension_tasks")
            .insert({{"item_id", shared_item}, {"body", "Shared task"}})
            .execute();
        make_public(shared);
        QVERIFY(repo::get_topic_by_id(shared)); // visible to this user, yet not theirs

        const Walk result = walk(since);
        QVERIFY(!result.result);
    }

    // The walk asks for rows changed after `since`: a row stamped exactly at the last sync
    // is not a change, or it would count as one forever.
    void row_stamped_at_since_is_no_change() {
        // std::max on strings compares stamps as text. Starting from an empty string, any stamp
        // that is read replaces it.
        QString newest;
        // The column each table's changes are read from, as the walk reads them.
        const std::pair<const char*, const char*> stamps[] = {
            {"topics", "updated_at"},
            {"roadmap_items", "updated_at"},
            {"comprehension_tasks", "created_at"}};
        for (const auto& [table, column] : stamps) {
            for (const auto& row : get_client().from(table).select(column).execute()) {
                newest = std::max(newest, QString::fromStdString(row[column].get<std::string>()));
            }
        }
        // An empty result would mean no stamps were read, which would make the check below
        // meaningless.
        QVERIFY(!newest.isEmpty());
        QVERIFY(!walk(newest).result);
    }

    // With no topics the steps check matches nothing, and the request still succeeds.
    void user_without_topics() {
        // With the only topic deleted, the walk returns false. After a new topic is created, the
        // same `since` returns true.
        repo::delete_topic(m_topic);
        const QString since = timestamp_between_writes();
        QVERIFY(!walk(since).result);
        repo::create_topic(QStringLiteral("New"));
        QVERIFY(walk(since).result);
    }
};

TARNWICK_TEST(TestPendingChanges)
#include "test_pending_changes.moc"
