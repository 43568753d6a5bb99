// The history reads of the repository against tarnwick-backend: progress rows since a moment,
// paged past the row cap, and the schedules of many topics in one request.

#include "db/client.h"
#include "db/repository.h"
#include "repository_fixture.h"
#include "support/test_registry.h"

#include <nlohmann/json.hpp>

using namespace tarnwick;
using namespace tarnwick::test;
namespace repo = tarnwick::repository;

class TestProgressHistory : public QObject {
    Q_OBJECT

private:
    QString m_user_id;

private Q_SLOTS:
    void initTestCase() { use_test_backend(); }
    void init() { m_user_id = sign_up_fresh(get_client()); }

    void progress_since_pages_past_the_row_cap() {
        const RowId topic = *repo::create_topic(QStringLiteral("Long history")).id;
        const RowId item = *repo::create_roadmap_item(topic, QStringLiteral("Step")).id;
        // One page and a few rows more, all after the cut, in one write; two rows before it.
        const int after = repo::PAGE_SIZE + 5;
        const QDateTime cut(QDate(2026, 1, 10), QTime(0, 0), Qt::UTC);
        nlohmann::json rows = nlohmann::json::array();
        for (int i = 0; i < after; ++i) {
            rows.push_back(
                {{"item_id", item},
                 {"date_read", cut.addSecs(qint64(i) * 600).toString(Qt::ISODate).toStdString()}});
        }
        rows.push_back({{"item_id", item}, {"date_read", "2026-01-09T23:59:59+00:00"}});
        rows.push_back({{"item_id", item}, {"date_read", "2025-06-01T12:00:00+00:00"}});
        get_client().from("progress").insert(rows).execute();
        // Someone else's rows are never part of the user's history.
        OtherUser other = other_user();
        const RowId their_topic =
            other.client->from("topics")
                .insert({{"user_id", other.id.toStdString()}, {"name", "Theirs"}})
                .execute()
                .front()
                .at("id")
                .get<RowId>();
        const RowId their_item = other.client->from("roadmap_items")
                                     .insert({{"topic_id", their_topic}, {"title", "Theirs"}})
                                     .execute()
                                     .front()
                                     .at("id")
                                     .get<RowId>();
        other.client->from("progress")
            .insert({{"item_id", their_item}, {"date_read", "2026-01-11T10:00:00+00:00"}})
            .execute();

        RequestLog log(get_client());
        const std::vector<Progress> since = repo::get_progress_since(cut);
        QCOMPARE(int(since.size()), after);
        // Two full or partial pages, then the empty one that ends the walk.
        QCOMPARE(log.count(), 3);
        for (const QString& request : log.requests()) {
            QVERIFY2(request.contains(QLatin1String("/progress")), qPrintable(request));
        }
        for (std::size_t i = 1; i < since.size(); ++i) {
            QVERIFY(since.at(i - 1).id < since.at(i).id); // no row twice, none skipped
            QCOMPARE(since.at(i).item_id, item);
        }
        QCOMPARE(QDateTime::fromString(since.back().date_read, Qt::ISODateWithMs),
                 cut.addSecs(qint64(after - 1) * 600));

        // A later cut in another zone means the same moment.
        const QDateTime later = cut.addSecs(qint64(after - 3) * 600).toOffsetFromUtc(5 * 3600);
        QCOMPARE(repo::get_progress_since(later).size(), std::size_t(3));
        QVERIFY(repo::get_progress_since(cut.addYears(1)).empty());
    }

    void schedules_of_many_topics_in_one_request() {
        const RowId a = *repo::create_topic(QStringLiteral("A")).id;
        const RowId b = *repo::create_topic(QStringLiteral("B")).id;
        const RowId c = *repo::create_topic(QStringLiteral("C")).id;
        repo::upsert_schedule(a, 20);
        repo::upsert_schedule(c, 45, QStringLiteral("18:30"));
        {
            RequestLog log(get_client());
            QVERIFY(repo::get_schedules_by_topic_ids({}).empty());
            QCOMPARE(log.count(), 0);
        }
        RequestLog log(get_client());
        const std::vector<DailySchedule> schedules = repo::get_schedules_by_topic_ids({a, b, c});
        QCOMPARE(log.count(), 1);
        QCOMPARE(schedules.size(), std::size_t(2));
        QCOMPARE(schedules.at(0).topic_id, a);
        QCOMPARE(schedules.at(0).minutes_per_day, 20);
        QCOMPARE(schedules.at(1).topic_id, c);
        QCOMPARE(schedules.at(1).minutes_per_day, 45);
        QCOMPARE(schedules.at(1).notify_time, QStringLiteral("18:30"));
    }
};

TARNWICK_TEST(TestProgressHistory)
#include "test_progress_history.moc"
