// The repository against tarnwick-backend: each table's operations, owner filtering, request
// counts and failures. Every test runs as a newly signed-up user on the process client.

#include "db/client.h"
#include "db/repository.h"
#include "services/device_info.h"
#include "repository_fixture.h"
#include "support/test_registry.h"

#include <functional>
#include <map>

using namespace tarnwick;
using namespace tarnwick::test;
namespace repo = tarnwick::repository;

// Each private slot is a Qt Test function. initTestCase runs once before the rest, and init runs
// before every test function and every data row, so each case sees only the rows it creates
// itself.
class TestRepository : public QObject {
    Q_OBJECT

private:
    // The id that sign_up_fresh returns for the user signed in on the shared client. Tests pass it
    // to the user operations and use it as the user_id filter for service_rows.
    QString m_user_id;

private Q_SLOTS:
    // The process client must point at the test backend before init signs anyone up, which is why
    // this runs once ahead of every test.
    void initTestCase() { use_test_backend(); }
    // A fresh user per case keeps the exact counts below reliable, such as two topics from
    // get_all_topics or one reminder_settings row, because no earlier case's rows are owned by
    // this user.
    void init() { m_user_id = sign_up_fresh(get_client()); }

    // A topic created with only a name gets these defaults: an empty description, colour
    // "#1A73E8", no category, and a created_at filled in by the backend.
    void topics_round_trip() {
        const Topic plain = repo::create_topic(QStringLiteral("Chemistry"));
        QVERIFY(plain.id);
        QCOMPARE(plain.description, QString());
        QCOMPARE(plain.color, QStringLiteral("#1A73E8"));
        QVERIFY(!plain.category);
        QVERIFY(!plain.created_at.isEmpty());

        const Topic full =
            repo::create_topic(QStringLiteral("Physics"), QStringLiteral("Waves"),
                               QStringLiteral("#FF0000"), QStringLiteral("computer_science"));
        QCOMPARE(full.category, std::optional<QString>(QStringLiteral("computer_science")));

        // The test expects creation order here, so the plain topic comes first.
        const std::vector<Topic> all = repo::get_all_topics();
        QCOMPARE(all.size(), size_t(2));
        QCOMPARE(all[0].id, plain.id);
        QCOMPARE(all[1].id, full.id);

        // Writing an absent category clears it.
        const Topic updated = repo::update_topic(
            *full.id, QStringLiteral("Optics"), QStringLiteral("Light"), QStringLiteral("#00FF00"));
        QCOMPARE(updated.name, QStringLiteral("Optics"));
        QCOMPARE(updated.description, QStringLiteral("Light"));
        QCOMPARE(updated.color, QStringLiteral("#00FF00"));
        // The full topic had a category, and update_topic was given none, so the update clears it
        // rather than leaving it unchanged.
        QVERIFY(!updated.category);
        QCOMPARE(repo::get_topic_by_id(*full.id)->name, QStringLiteral("Optics"));

        // After the delete, get_topic_by_id returns an empty optional rather than throwing, and
        // the topic count drops from 2 to 1.
        repo::delete_topic(*plain.id);
        QVERIFY(!repo::get_topic_by_id(*plain.id));
        QCOMPARE(repo::get_all_topics().size(), size_t(1));
    }

    // Items are created as c (default order 0), b (order 2), a1 (order 1) and a2 (order 1).
    // Sorting by item_order and then id gives c, a1, a2, b, because a1 was created before a2 and
    // so has the smaller id.
    void items_sorted_by_order_then_id() {
        const RowId topic = *repo::create_topic(QStringLiteral("T")).id;
        const RoadmapItem defaults = repo::create_roadmap_item(topic, QStringLiteral("c"));
        QCOMPARE(defaults.body, QString());
        QCOMPARE(defaults.item_order, 0);
        QCOMPARE(defaults.estimated_minutes, 30);
        QVERIFY(!defaults.is_done);
        repo::create_roadmap_item(topic, QStringLiteral("b"), {}, 2);
        repo::create_roadmap_item(topic, QStringLiteral("a1"), {}, 1);
        repo::create_roadmap_item(topic, QStringLiteral("a2"), {}, 1);

        QStringList titles;
        for (const RoadmapItem& item : repo::get_items_by_topic(topic)) {
            titles << item.title;
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("c"), QStringLiteral("a1"),
                                      QStringLiteral("a2"), QStringLiteral("b")}));

        // Moving c from order 0 to order 5 puts it after b (order 2), so it becomes the last item
        // of the topic.
        repo::update_item_order(*defaults.id, 5);
        QCOMPARE(repo::get_items_by_topic(topic).back().id, defaults.id);
    }

    // An edit writes a new version of the row after the others, and steps of other topics
    // come from elsewhere in the index: with equal orders only the id keeps steps in place,
    // whichever way the database reads the rows.
    void equal_orders_keep_id_order_after_an_edit_data() {
        // When the flag is true, step "b" is created in a second topic "U", so only get_all_items
        // sees all three steps together.
        QTest::addColumn<bool>("two_topics"); // the middle step in a topic of its own
        QTest::newRow("one topic") << false;
        QTest::newRow("steps spread over two topics") << true;
    }
    // All three steps end at order 1, so only their ids, a < b < c in creation order, can decide
    // where they sit after "a" has been rewritten.
    void equal_orders_keep_id_order_after_an_edit() {
        QFETCH(bool, two_topics);
        const RowId topic = *repo::create_topic(QStringLiteral("T")).id;
        // In the one-topic row, "other" is the same topic, and all three steps share it.
        const RowId other = two_topics ? *repo::create_topic(QStringLiteral("U")).id : topic;
        const RowId first = *repo::create_roadmap_item(topic, QStringLiteral("a"), {}, 1).id;
        repo::create_roadmap_item(other, QStringLiteral("b"), {}, 1);
        repo::create_roadmap_item(topic, QStringLiteral("c"), {}, 1);
        // Edited, and moved down and back: the row and its index entry are written anew.
        repo::update_roadmap_item(first, QStringLiteral("a"), QStringLiteral("edited"), 30);
        // Moving "a" down to 2 and back to 1 leaves its order equal to the others, so the read
        // cannot rely on the order column to separate the steps.
        repo::update_item_order(first, 2);
        repo::update_item_order(first, 1);

        const auto titles = [](const std::vector<RoadmapItem>& items) {
            QStringList out;
            for (const RoadmapItem& item : items) {
                out << item.title;
            }
            return out;
        };
        // Across topics, the expected order is still a, b, c, which is ascending id.
        QCOMPARE(titles(repo::get_all_items()),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        // In the two-topic row, "b" belongs to "U", so the per-topic read holds only a and c.
        QCOMPARE(titles(repo::get_items_by_topic(topic)),
                 two_topics ? (QStringList{QStringLiteral("a"), QStringLiteral("c")})
                            : (QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                           QStringLiteral("c")}));
    }

    // The item is created with body "x", order 3 and 45 minutes, so the later checks can show
    // which fields an edit keeps.
    void item_writes() {
        const RowId topic = *repo::create_topic(QStringLiteral("T")).id;
        const RowId id =
            *repo::create_roadmap_item(topic, QStringLiteral("Old"), QStringLiteral("x"), 3, 45).id;

        // Each toggle is read back from the backend, so both true and false are shown to be
        // stored, not just returned.
        repo::update_item_done(id, true);
        QVERIFY(repo::get_item_by_id(id)->is_done);
        repo::update_item_done(id, false);
        QVERIFY(!repo::get_item_by_id(id)->is_done);

        // update_roadmap_item takes no order, and item_order stays 3 after the edit.
        const RoadmapItem edited =
            repo::update_roadmap_item(id, QStringLiteral("New"), QStringLiteral("notes\nmore"), 90);
        QCOMPARE(edited.title, QStringLiteral("New"));
        QCOMPARE(edited.body, QStringLiteral("notes\nmore"));
        QCOMPARE(edited.estimated_minutes, 90);
        QCOMPARE(edited.item_order, 3);

        // The spaced-review values are checked on the raw row through service_rows, by their
        // column names ease_factor, interval_days and next_review_date.
        repo::update_item_sr(id, 2.5, 6, QStringLiteral("2031-02-03"));
        const nlohmann::json row = service_rows("roadmap_items", "id", id).at(0);
        QCOMPARE(row["ease_factor"].get<double>(), 2.5);
        QCOMPARE(row["interval_days"].get<int>(), 6);
        QCOMPARE(row["next_review_date"].get<QString>(), QStringLiteral("2031-02-03"));

        repo::delete_roadmap_item(id);
        QVERIFY(!repo::get_item_by_id(id));
    }

    // RequestLog counts the requests the client sends while it is alive. The count is three here,
    // and two in the next test, where there are no topics.
    void get_all_items_costs_three_requests() {
        const RowId first = *repo::create_topic(QStringLiteral("First")).id;
        const RowId second = *repo::create_topic(QStringLiteral("Second")).id;
        // Creation order gives the ids s0 < f1 < f0. Sorting by order and then id across topics
        // gives s0 (0), then f0 (0, larger id), then f1 (1).
        repo::create_roadmap_item(second, QStringLiteral("s0"), {}, 0);
        repo::create_roadmap_item(first, QStringLiteral("f1"), {}, 1);
        repo::create_roadmap_item(first, QStringLiteral("f0"), {}, 0);

        RequestLog log(get_client());
        const std::vector<RoadmapItem> items = repo::get_all_items();
        QCOMPARE(log.count(), 3);
        QStringList titles;
        for (const RoadmapItem& item : items) {
            titles << item.title;
        }
        // Across topics, by item_order and then id.
        QCOMPARE(titles,
                 (QStringList{QStringLiteral("s0"), QStringLiteral("f0"), QStringLiteral("f1")}));
    }

    // With no topics, two requests go out and none of them names roadmap_items, so the item query
    // is skipped entirely.
    void get_all_items_without_topics_asks_no_items() {
        RequestLog log(get_client());
        QVERIFY(repo::get_all_items().empty());
        QCOMPARE(log.count(), 2);
        for (const QString& request : log.requests()) {
            QVERIFY2(!request.contains(QLatin1String("roadmap_items")), qPrintable(request));
        }
    }

    // Another user's public topic is readable by id, so only the owner filter keeps it out.
    void public_topic_of_another_user_is_not_own_data() {
        // other_user supplies a second signed-in client and its id. Rows inserted through that
        // client belong to the other user.
        OtherUser other = other_user();
        const nlohmann::json rows = other.client->from("topics")
                                        .insert({{"user_id", other.id}, {"name", "Shared"}})
                                        .execute();
        const RowId shared = rows.at(0)["id"].get<RowId>();
        const RowId shared_step = other.client->from("roadmap_items")
                                      .insert({{"topic_id", shared}, {"title", "Shared step"}})
                                      .execute()
                                      .at(0)["id"]
                                      .get<RowId>();
        // make_public is what lets the current user read the shared topic by id, as the next
        // checks show.
        make_public(shared);

        const RowId own = *repo::create_topic(QStringLiteral("Mine")).id;
        repo::create_roadmap_item(own, QStringLiteral("Own step"));

        QVERIFY(repo::get_topic_by_id(shared)); // readable: the filter below is what matters
        // Its steps' rows carry the owner's progress: they stay the owner's to read.
        QCOMPARE(repo::get_items_by_topic(shared).size(), size_t(0));

        // Only the current user's own topic is listed, although the shared one is readable.
        const std::vector<Topic> topics = repo::get_all_topics();
        QCOMPARE(topics.size(), size_t(1));
        QCOMPARE(topics[0].id, std::optional<RowId>(own));
        // The shared step is left out of the item list as well, so the list holds only "Own step".
        const std::vector<RoadmapItem> items = repo::get_all_items();
        QCOMPARE(items.size(), size_t(1));
        QCOMPARE(items[0].title, QStringLiteral("Own step"));

        // Readable is not writable: an edit must not come back looking saved.
        QVERIFY_THROWS_EXCEPTION(Error, repo::update_topic(shared, QStringLiteral("Taken"), {},
                                                           QStringLiteral("#000000")));
        // Editing the other user's step must throw just like editing the topic, so neither failed
        // write can come back as a saved row.
        QVERIFY_THROWS_EXCEPTION(
            Error, repo::update_roadmap_item(shared_step, QStringLiteral("x"), {}, 5));
        // Reading the shared topic back shows its name unchanged, so the refused update left the
        // row as it was.
        QCOMPARE(repo::get_topic_by_id(shared)->name, QStringLiteral("Shared"));
    }

    // The defaults are 30 minutes and "09:00". A second upsert for the same topic returns the same
    // id, and service_rows finds exactly one row for that topic.
    void schedule_upsert_replaces_the_topic_row() {
        const RowId topic = *repo::create_topic(QStringLiteral("T")).id;
        QVERIFY(!repo::get_schedule_by_topic(topic));

        const DailySchedule first = repo::upsert_schedule(topic);
        QCOMPARE(first.minutes_per_day, 30);
        QCOMPARE(first.notify_time, QStringLiteral("09:00"));
        const DailySchedule second = repo::upsert_schedule(topic, 45, QStringLiteral("18:30"));
        QCOMPARE(second.id, first.id);
        QCOMPARE(second.minutes_per_day, 45);
        QCOMPARE(second.notify_time, QStringLiteral("18:30"));
        QCOMPARE(service_rows("daily_schedules", "topic_id", topic).size(), size_t(1));

        // delete_schedule is keyed by topic id, not by schedule id.
        repo::delete_schedule(topic);
        QVERIFY(!repo::get_schedule_by_topic(topic));
    }

    // The first upsert stores both dates. The second omits them and keeps the id, and service_rows
    // confirms the user still has exactly one row.
    void reminder_settings_one_row_per_user() {
        QVERIFY(!repo::get_reminder_settings());

        const ReminderSettings first = repo::upsert_reminder_settings(
            true, QStringLiteral("08:00"), QStringLiteral("20:00"), 4, 31,
            QStringLiteral("2030-01-01"), QStringLiteral("2030-01-31"));
        QCOMPARE(first.start_date, std::optional<QString>(QStringLiteral("2030-01-01")));
        QCOMPARE(first.end_date, std::optional<QString>(QStringLiteral("2030-01-31")));

        // The arguments map onto the fields checked below: enabled, start_time, end_time, count,
        // days_of_week and then the optional dates.
        const ReminderSettings second = repo::upsert_reminder_settings(
            false, QStringLiteral("10:00"), QStringLiteral("22:00"), 6, 96);
        QCOMPARE(second.id, first.id);
        QVERIFY(!second.enabled);
        QCOMPARE(second.start_time, QStringLiteral("10:00"));
        QCOMPARE(second.end_time, QStringLiteral("22:00"));
        QCOMPARE(second.count, 6);
        QCOMPARE(second.days_of_week, 96);
        QVERIFY(!second.start_date); // absent dates are written as null
        QVERIFY(!second.end_date);
        QCOMPARE(service_rows("reminder_settings", "user_id", m_user_id).size(), size_t(1));
    }

    // One progress row takes the backend's date, and the other takes the date supplied.
    void progress_events() {
        const RowId topic = *repo::create_topic(QStringLiteral("T")).id;
        const RowId item = *repo::create_roadmap_item(topic, QStringLiteral("I")).id;
        const Progress defaulted = repo::record_progress(item);
        QVERIFY(!defaulted.date_read.isEmpty()); // the backend's default
        const Progress dated =
            repo::record_progress(item, QStringLiteral("2024-05-01T10:00:00+00:00"));
        // Only the prefix is compared, so the form the backend gives the rest of the timestamp
        // does not matter.
        QVERIFY(dated.date_read.startsWith(QLatin1String("2024-05-01T10:00:00")));

        // The test expects recording order, so the defaulted event comes first whatever its date.
        const std::vector<Progress> events = repo::get_progress_by_item(item);
        QCOMPARE(events.size(), size_t(2));
        QCOMPARE(events[0].id, defaulted.id);
        QCOMPARE(events[1].id, dated.id);
    }

    // create_task defaults to type "comprehension". get_task_by_item takes the same default and
    // returns one task or none.
    void tasks_by_item_and_type() {
        const RowId topic = *repo::create_topic(QStringLiteral("T")).id;
        const RowId item = *repo::create_roadmap_item(topic, QStringLiteral("I")).id;
        QVERIFY(!repo::get_task_by_item(item));

        const ComprehensionTask question = repo::create_task(item, QStringLiteral("Why?"));
        QCOMPARE(question.task_type, QStringLiteral("comprehension"));
        const ComprehensionTask exercise = repo::create_task(item, QStringLiteral("Build it"),
                                                             QStringLiteral("practice_exercise"));

        QCOMPARE(repo::get_task_by_item(item)->id, question.id);
        QCOMPARE(repo::get_task_by_item(item, QStringLiteral("practice_exercise"))->id,
                 exercise.id);
        // get_tasks_by_item ignores type and returns both tasks.
        QCOMPARE(repo::get_tasks_by_item(item).size(), size_t(2));

        // A second task of one type breaks "at most one".
        repo::create_task(item, QStringLiteral("Why again?"));
        // With two comprehension tasks, the single-task read throws Error instead of picking one
        // of them.
        QVERIFY_THROWS_EXCEPTION(Error, repo::get_task_by_item(item));
    }

    // Item one has two comprehension tasks and one practice task, item two has only a practice
    // task, and item three has one comprehension task.
    void tasks_for_many_items() {
        const RowId topic = *repo::create_topic(QStringLiteral("T")).id;
        const RowId one = *repo::create_roadmap_item(topic, QStringLiteral("one")).id;
        const RowId two = *repo::create_roadmap_item(topic, QStringLiteral("two")).id;
        const RowId three = *repo::create_roadmap_item(topic, QStringLiteral("three")).id;
        repo::create_task(one, QStringLiteral("one: first"));
        repo::create_task(one, QStringLiteral("one: exercise"),
                          QStringLiteral("practice_exercise"));
        repo::create_task(one, QStringLiteral("one: second"));
        repo::create_task(two, QStringLiteral("two: exercise"),
                          QStringLiteral("practice_exercise"));
        repo::create_task(three, QStringLiteral("three: only"));

        {
            RequestLog log(get_client());
            // Empty id lists give empty results without sending any request.
            QVERIFY(repo::get_tasks_by_item_ids({}).empty());
            QVERIFY(repo::get_comprehension_tasks_by_item_ids({}).empty());
            QCOMPARE(log.count(), 0);
        }

        std::vector<ComprehensionTask> tasks;
        {
            RequestLog log(get_client());
            // Two items cost one request. The four tasks are the three of item one plus the one of
            // item two.
            tasks = repo::get_tasks_by_item_ids({one, two});
            QCOMPARE(log.count(), 1);
        }
        QCOMPARE(tasks.size(), size_t(4));

        // The last comprehension task of each item in the answer wins; practice is dropped.
        std::map<RowId, QString> last;
        // The expected winner is rebuilt from the batch answer itself: each later comprehension
        // task overwrites the earlier one for the same item, and practice tasks are skipped.
        for (const ComprehensionTask& task : repo::get_tasks_by_item_ids({one, two, three})) {
            if (task.task_type == QLatin1String("comprehension")) {
                last[task.item_id] = task.body;
            }
        }
        const std::map<RowId, ComprehensionTask> by_item =
            repo::get_comprehension_tasks_by_item_ids({one, two, three});
        // Item two has only a practice task, so just items one and three have entries.
        QCOMPARE(by_item.size(), size_t(2));
        QVERIFY(!by_item.count(two));
        // The comparison is against whichever comprehension task came last in the answer, rather
        // than a fixed body.
        QCOMPARE(by_item.at(one).body, last.at(one));
        QCOMPARE(by_item.at(three).body, QStringLiteral("three: only"));
    }

    // Before the first upsert, get_user returns none. The first upsert leaves the name empty and
    // the country unset.
    void users_row() {
        QVERIFY(!repo::get_user(m_user_id));
        const User created = repo::upsert_user(m_user_id, QStringLiteral("ann@example.com"));
        QCOMPARE(created.id, m_user_id);
        QCOMPARE(created.name, QString());
        QVERIFY(!created.country);

        // A second upsert with a name updates the same row, and service_rows still finds one row
        // for the id.
        const User renamed =
            repo::upsert_user(m_user_id, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        QCOMPARE(renamed.name, QStringLiteral("Ann"));
        QCOMPARE(service_rows("users", "id", m_user_id).size(), size_t(1));

        repo::update_user_country(m_user_id, QStringLiteral("DE"));
        QCOMPARE(repo::get_user(m_user_id)->country, std::optional<QString>(QStringLiteral("DE")));
    }

    // The window is widened by one second on each side, so a timestamp written at nearly the same
    // moment still falls inside it.
    void update_last_sync_writes_utc_with_offset() {
        repo::upsert_user(m_user_id, QStringLiteral("ann@example.com"));
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        repo::update_last_sync(m_user_id, QStringLiteral("Desktop"));
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

        const User user = *repo::get_user(m_user_id);
        QCOMPARE(user.last_sync_device, std::optional<QString>(QStringLiteral("Desktop")));
        QVERIFY(user.last_sync_at);
        // The stored text must be UTC with an explicit "+00:00" offset and must parse as ISO with
        // milliseconds.
        QVERIFY2(user.last_sync_at->endsWith(QLatin1String("+00:00")),
                 qPrintable(*user.last_sync_at));
        const QDateTime at = QDateTime::fromString(*user.last_sync_at, Qt::ISODateWithMs);
        QVERIFY2(at.isValid(), qPrintable(*user.last_sync_at));
        QVERIFY(before <= at && at <= after);
    }

    // Without a trigger argument, the event is recorded as "manual". Recording an event also sets
    // the user's last_sync_device and last_sync_at.
    void record_sync_event_describes_this_computer() {
        repo::upsert_user(m_user_id, QStringLiteral("ann@example.com"));
        const DeviceInfo device = device_info::collect();
        repo::record_sync_event(m_user_id, QStringLiteral("Desktop"), device);
        repo::record_sync_event(m_user_id, QStringLiteral("Desktop"), device,
                                QStringLiteral("sign_in"));

        // Rows are read in insertion order, so row 0 is the manual event and row 1 is the sign_in
        // event.
        const nlohmann::json rows = service_rows("sync_history", "user_id", m_user_id);
        QCOMPARE(rows.size(), size_t(2));
        // Null columns map to an empty optional, so they can be compared with the optional fields
        // of DeviceInfo.
        const auto text = [](const nlohmann::json& value) {
            return value.is_null() ? std::optional<QString>() : value.get<QString>();
        };
        QCOMPARE(rows[0]["trigger"].get<QString>(), QStringLiteral("manual"));
        QCOMPARE(rows[1]["trigger"].get<QString>(), QStringLiteral("sign_in"));
        QCOMPARE(rows[0]["device"].get<QString>(), QStringLiteral("Desktop"));
        QCOMPARE(text(rows[0]["device_model"]), device.device_model);
        QCOMPARE(text(rows[0]["os_version"]), device.os_version);
        QCOMPARE(text(rows[0]["app_version"]), std::optional<QString>(QStringLiteral("1.0.0")));

        const User user = *repo::get_user(m_user_id);
        QCOMPARE(user.last_sync_device, std::optional<QString>(QStringLiteral("Desktop")));
        QVERIFY(user.last_sync_at);
    }

    // Dismissing the same tip twice keeps one row, and passing m_user_id explicitly acts like the
    // default user. That leaves exactly two tip ids and two rows.
    void dismissing_twice_keeps_one_row() {
        QVERIFY(repo::get_dismissed_tip_ids().empty());
        repo::dismiss_tip(QStringLiteral("focus_blocks"));
        repo::dismiss_tip(QStringLiteral("focus_blocks"));
        repo::dismiss_tip(QStringLiteral("spaced_review"), m_user_id);

        QCOMPARE(
            repo::get_dismissed_tip_ids(),
            (std::set<QString>{QStringLiteral("focus_blocks"), QStringLiteral("spaced_review")}));
        QCOMPARE(service_rows("dismissed_tips", "user_id", m_user_id).size(), size_t(2));
    }

    // Operations that need the signed-in user fail without one, before writing anything.
    void signed_out_fails_data() {
        QTest::addColumn<QString>("operation");
        // There is one data row per needs_user entry, named by its key, so adding an operation to
        // that map adds a test row.
        for (const auto& [name, call] : needs_user()) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }
    void signed_out_fails() {
        QFETCH(QString, operation);
        // Signing out the shared client affects only this row, because init signs up a new user
        // before the next row runs.
        get_client().auth().sign_out();
        QVERIFY_THROWS_EXCEPTION(Error, needs_user().at(operation)());
    }

    // The service's refusals reach the caller as BackendError with its status.
    void server_refusal_propagates_data() {
        // Each row pairs an operation key from the map below with the HTTP status expected in the
        // BackendError: 403 for a foreign topic, 409 for an unknown category, and 400 for a bad
        // time or task type.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::newRow("step in another user's topic") << QStringLiteral("foreign_item") << 403;
        QTest::newRow("unknown category") << QStringLiteral("bad_category") << 409;
        QTest::newRow("malformed time of day") << QStringLiteral("bad_time") << 400;
        QTest::newRow("task of an unknown type") << QStringLiteral("bad_task_type") << 400;
    }
    // Every row builds a foreign topic owned by the other user plus an own topic with one item, so
    // each lambda finds its inputs. The lambdas capture these locals by reference.
    void server_refusal_propagates() {
        QFETCH(QString, operation);
        QFETCH(int, status);
        OtherUser other = other_user();
        const RowId foreign = other.client->from("topics")
                                  .insert({{"user_id", other.id}, {"name", "Theirs"}})
                                  .execute()
                                  .at(0)["id"]
                                  .get<RowId>();
        const RowId own = *repo::create_topic(QStringLiteral("Mine")).id;
        const RowId item = *repo::create_roadmap_item(own, QStringLiteral("I")).id;

        const std::map<QString, std::function<void()>> calls{
            {QStringLiteral("foreign_item"),
             [&] {
                 repo::create_roadmap_item(foreign, QStringLiteral("x"));
             }},
            {QStringLiteral("bad_category"),
             [&] {
                 repo::create_topic(QStringLiteral("x"), {}, QStringLiteral("#123456"),
                                    QStringLiteral("no_such_category"));
             }},
            {QStringLiteral("bad_time"),
             [&] {
                 repo::upsert_schedule(own, 30, QStringLiteral("25:00"));
             }},
            {QStringLiteral("bad_task_type"),
             [&] {
                 repo::create_task(item, QStringLiteral("x"), QStringLiteral("quiz"));
             }},
        };
        // If the call returns normally, QFAIL ends the row. Only BackendError is caught here, and
        // both its status and a non-empty message are checked.
        try {
            calls.at(operation)();
            QFAIL("the backend accepted the write");
        } catch (const BackendError& error) {
            QCOMPARE(int(error.status()), status);
            QVERIFY(!error.message().isEmpty());
        }
    }

private:
    // The map is a function-local static, built on first use and shared by signed_out_fails_data
    // and signed_out_fails. Its lambdas capture nothing, so they hold no per-test state.
    static const std::map<QString, std::function<void()>>& needs_user() {
        static const std::map<QString, std::function<void()>> calls{
            {QStringLiteral("create_topic"),
             [] {
                 repo::create_topic(QStringLiteral("x"));
             }},
            {QStringLiteral("get_all_topics"),
             [] {
                 repo::get_all_topics();
             }},
            {QStringLiteral("get_all_items"),
             [] {
                 repo::get_all_items();
             }},
            {QStringLiteral("get_reminder_settings"),
             [] {
                 repo::get_reminder_settings();
             }},
            {QStringLiteral("upsert_reminder_settings"),
             [] {
                 repo::upsert_reminder_settings(true, QStringLiteral("09:00"),
                                                QStringLiteral("21:00"), 2, 127);
             }},
            {QStringLiteral("get_dismissed_tip_ids"),
             [] {
                 repo::get_dismissed_tip_ids();
             }},
            {QStringLiteral("dismiss_tip"),
             [] {
                 repo::dismiss_tip(QStringLiteral("x"));
             }},
            {QStringLiteral("has_pending_changes"),
             [] {
                 // The argument is a timestamp in the same ISO-with-offset form used elsewhere in
                 // these tests.
                 repo::has_pending_changes(QStringLiteral("2024-01-01T00:00:00+00:00"));
             }},
        };
        return calls;
    }
};

TARNWICK_TEST(TestRepository)
#include "test_repository.moc"
