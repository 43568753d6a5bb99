// A topic imported with all of its steps as one change, against the test backend behind a
// relay: it shows at once, lands whole in a few requests, survives a lost answer without
// doubling a step, and a refused step takes the whole topic back out.

#include "db/client.h"
#include "db/repository_fixture.h"
#include "models/json_text.h"
#include "models/records.h"
#include "store/store.h"
#include "support/relayed_backend.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <memory>

using namespace tarnwick;

namespace {

constexpr int LANDS_WITHIN_MS = 30000;

std::vector<store::Store::NewStep> numbered_steps(int count) {
    std::vector<store::Store::NewStep> steps;
    for (int i = 1; i <= count; ++i) {
        steps.push_back(
            {QStringLiteral("Step %1").arg(i),
             i % 7 == 0 ? QStringLiteral("Notes of %1\n- with a list").arg(i) : QString(), i % 90,
             i % 3 == 0});
    }
    return steps;
}

// The user's topics on the server as "name: steps" (by the service role, not the store).
QStringList server_topics(const QString& user) {
    QStringList out;
    for (const nlohmann::json& topic : test::service_rows("topics", "user_id", to_std(user))) {
        const RowId id = topic.at("id").get<RowId>();
        out << QStringLiteral("%1: %2")
                   .arg(to_qstring(topic.at("name").get<std::string>()))
                   .arg(test::service_rows("roadmap_items", "topic_id", id).size());
    }
    return out;
}

} // namespace

class TestStoreImport : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RelayedBackend> m_backend;
    test::BackendRelay* m_relay = nullptr; // m_backend's
    std::unique_ptr<store::Store> m_store;
    QString m_user;

private Q_SLOTS:
    void initTestCase() {
        m_backend = std::make_unique<test::RelayedBackend>();
        m_relay = &m_backend->relay();
    }
    void cleanupTestCase() {
        m_store.reset();
        m_backend.reset();
    }
    void init() {
        m_user = m_backend->fresh_user(QStringLiteral("import"));
        m_store = std::make_unique<store::Store>();
        m_store->queue().set_backoff(20, 200);
        QSignalSpy loaded(m_store.get(), &store::Store::loaded);
        m_store->begin_session(m_user);
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
    }
    void cleanup() {
        m_relay->pass();
        m_store.reset();
    }

    void shows_at_once_and_lands_whole_in_few_requests() {
        const std::vector<store::Store::NewStep> steps = numbered_steps(600);
        test::RequestLog log(get_client());
        QSignalSpy settled(m_store.get(), &store::Store::import_settled);
        const RowId local =
            m_store->import_topic(QStringLiteral("Imported"), QStringLiteral("From a file"), steps);

        // In memory at once, in order.
        QVERIFY(local < 0);
        QCOMPARE(m_store->topic(local)->name, QStringLiteral("Imported"));
        QCOMPARE(m_store->steps(local).size(), steps.size());
        QCOMPARE(m_store->steps(local).back().title, QStringLiteral("Step 600"));

        QVERIFY(settled.wait(LANDS_WITHIN_MS));
        QCOMPARE(settled.at(0).at(0).value<RowId>(), local);
        QCOMPARE(settled.at(0).at(1).toBool(), true);
        const RowId real = m_store->resolve(local);
        QVERIFY(real > 0);

        // On the server: every step once, in order, with its notes, minutes and tick; the
        // ticked ones are not put into review.
        const nlohmann::json rows = test::service_rows("roadmap_items", "topic_id", real);
        QCOMPARE(rows.size(), steps.size());
        std::vector<nlohmann::json> by_order(rows.begin(), rows.end());
        std::sort(by_order.begin(), by_order.end(), [](const auto& a, const auto& b) {
            return a.at("item_order").template get<int>() < b.at("item_order").template get<int>();
        });
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const nlohmann::json& row = by_order[i];
            QCOMPARE(row.at("item_order").get<int>(), static_cast<int>(i) + 1);
            QCOMPARE(to_qstring(row.at("title").get<std::string>()), steps[i].title);
            QCOMPARE(to_qstring(row.at("body").get<std::string>()), steps[i].body);
            QCOMPARE(row.at("estimated_minutes").get<int>(), steps[i].minutes);
            QCOMPARE(row.at("is_done").get<bool>(), steps[i].done);
            QVERIFY(row.at("next_review_date").is_null());
        }
        // The topic, then the steps a few hundred at a time: not one request per step.
        QVERIFY2(log.count() <= 4, qPrintable(log.requests().join(QLatin1Char('\n'))));
        // Memory now holds the server's rows under their real ids.
        const std::vector<RoadmapItem> shown = m_store->steps(real);
        QCOMPARE(shown.size(), steps.size());
        QVERIFY(std::all_of(shown.begin(), shown.end(),
                            [](const RoadmapItem& item) { return item.id.value_or(0) > 0; }));
    }

    // The answer to the steps' insert is lost and the server is out of reach for a while: the
    // resend finds the steps already there and adds none twice.
    void lost_answer_stores_every_step_once() {
        const std::vector<store::Store::NewStep> steps = numbered_steps(40);
        QSignalSpy settled(m_store.get(), &store::Store::import_settled);
        m_relay->cut_after(1); // the topic's insert is answered, the steps' answer is lost
        m_store->import_topic(QStringLiteral("Flaky"), QString(), steps);
        QTRY_VERIFY_WITH_TIMEOUT(m_relay->has_cut(), LANDS_WITHIN_MS);
        QTest::qWait(300); // a few retries against a refusing server
        QCOMPARE(settled.count(), 0);
        m_relay->pass();
        QVERIFY(settled.wait(LANDS_WITHIN_MS));
        QCOMPARE(settled.at(0).at(1).toBool(), true);
        QCOMPARE(server_topics(m_user), QStringList{QStringLiteral("Flaky: 40")});
    }

    // The server refuses the steps (one is larger than it takes): the topic it had stored
    // goes again, memory forgets it, and the failure is said once.
    void refused_step_leaves_no_topic() {
        std::vector<store::Store::NewStep> steps = numbered_steps(5);
        steps[2].body = QString(1'200'000, QLatin1Char('x'));
        QSignalSpy settled(m_store.get(), &store::Store::import_settled);
        QSignalSpy failed(m_store.get(), &store::Store::write_failed);
        const RowId local = m_store->import_topic(QStringLiteral("Too big"), QString(), steps);
        QVERIFY(m_store->topic(local).has_value());

        QVERIFY(settled.wait(LANDS_WITHIN_MS));
        QCOMPARE(settled.at(0).at(1).toBool(), false);
        QVERIFY(!m_store->topic(local).has_value());
        QVERIFY(m_store->topics().empty());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(server_topics(m_user), QStringList());
    }

    // Someone else's public topic is readable by id, yet only the user's own topics (and no
    // steps of another's) enter memory, and nothing of it reaches the copy on disk.
    void another_users_public_topic_stays_out() {
        test::OtherUser other = test::other_user();
        const RowId theirs = other.client->from("topics")
                                 .insert({{"user_id", to_std(other.id)}, {"name", "Theirs"}})
                                 .execute()
                                 .at(0)["id"]
                                 .get<RowId>();
        other.client->from("roadmap_items")
            .insert({{"topic_id", theirs}, {"title", "Their step"}})
            .execute();
        // The owner publishes it with their own session.
        QCOMPARE(other.client->from("topics")
                     .update({{"is_public", true}})
                     .eq("id", theirs)
                     .execute()
                     .at(0)["is_public"]
                     .get<bool>(),
                 true);
        QVERIFY(get_client().from("topics").select("id").eq("id", theirs).execute().size() == 1);

        const RowId own = m_store->add_topic(QStringLiteral("Mine"), {}, QStringLiteral("#1A73E8"),
                                             std::nullopt, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->pending_count() == 0, LANDS_WITHIN_MS);
        QSignalSpy loaded(m_store.get(), &store::Store::loaded);
        m_store->refresh();
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        QCOMPARE(m_store->topics().size(), std::size_t{1});
        QCOMPARE(m_store->topics()[0].id, std::optional<RowId>(m_store->resolve(own)));
        QVERIFY(!m_store->topic(theirs));
        QVERIFY(m_store->steps(theirs).empty());
        QCOMPARE(m_store->all_steps().size(), std::size_t{0});
    }

    // The owner publishes from the topic's edit and withdraws it again; memory and the server
    // agree each time, and an edit that leaves it alone keeps it as it is.
    void edit_publishes_and_withdraws() {
        const RowId local = m_store->add_topic(QStringLiteral("Shared soon"), {},
                                               QStringLiteral("#34A853"), std::nullopt, 20);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->pending_count() == 0, LANDS_WITHIN_MS);
        const RowId id = m_store->resolve(local);
        const auto server_public = [id] {
            return test::service_rows("topics", "id", id).at(0).at("is_public").get<bool>();
        };
        QCOMPARE(m_store->topic(id)->is_public, false);

        QVERIFY(m_store->edit_topic(id, QStringLiteral("Shared"), {}, QStringLiteral("#34A853"),
                                    std::nullopt, 20, true));
        QCOMPARE(m_store->topic(id)->is_public, true); // at once
        QTRY_VERIFY_WITH_TIMEOUT(m_store->pending_count() == 0, LANDS_WITHIN_MS);
        QVERIFY(server_public());

        QVERIFY(m_store->edit_topic(id, QStringLiteral("Renamed"), {}, QStringLiteral("#34A853"),
                                    std::nullopt, 20));
        QTRY_VERIFY_WITH_TIMEOUT(m_store->pending_count() == 0, LANDS_WITHIN_MS);
        QVERIFY(server_public());
        QCOMPARE(m_store->topic(id)->is_public, true);

        QVERIFY(m_store->edit_topic(id, QStringLiteral("Renamed"), {}, QStringLiteral("#34A853"),
                                    std::nullopt, 20, false));
        QTRY_VERIFY_WITH_TIMEOUT(m_store->pending_count() == 0, LANDS_WITHIN_MS);
        QVERIFY(!server_public());
        QSignalSpy loaded(m_store.get(), &store::Store::loaded);
        m_store->refresh();
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        QCOMPARE(m_store->topic(id)->is_public, false);
        QCOMPARE(m_store->topic(id)->name, QStringLiteral("Renamed"));
    }

    // A copy is made while the server does not answer: it shows at once and lands once the
    // server answers, private, with the original's colour, category and name as its origin,
    // and every step undone and out of review.
    void copy_works_offline_and_lands_private_and_undone() {
        Topic original;
        original.name = QStringLiteral("Music theory");
        original.description = QStringLiteral("Scales first");
        original.color = QStringLiteral("#9C27B0");
        original.category = QStringLiteral("arts_design");
        original.is_public = true;
        const std::vector<store::Store::NewStep> steps{
            {QStringLiteral("Scales"), QStringLiteral("Major and minor"), 25, true},
            {QStringLiteral("Chords"), {}, 40, true},
            {QStringLiteral("Cadences"), {}, 15, false}};

        m_relay->hold();
        QSignalSpy settled(m_store.get(), &store::Store::import_settled);
        const RowId local = m_store->copy_topic(original, steps);
        const std::optional<Topic> shown = m_store->topic(local);
        QVERIFY(shown);
        QCOMPARE(shown->copied_from, std::optional<QString>(QStringLiteral("Music theory")));
        QCOMPARE(shown->is_public, false);
        QCOMPARE(m_store->steps(local).size(), std::size_t{3});
        for (const RoadmapItem& step : m_store->steps(local)) {
            QVERIFY(!step.is_done);
        }
        m_relay->pass();
        QVERIFY(settled.wait(LANDS_WITHIN_MS));
        QCOMPARE(settled.at(0).at(1).toBool(), true);

        const RowId id = m_store->resolve(local);
        const nlohmann::json topic = test::service_rows("topics", "id", id).at(0);
        QCOMPARE(to_qstring(topic.at("user_id").get<std::string>()), m_user);
        QCOMPARE(to_qstring(topic.at("copied_from").get<std::string>()),
                 QStringLiteral("Music theory"));
        QCOMPARE(topic.at("is_public").get<bool>(), false);
        QCOMPARE(to_qstring(topic.at("color").get<std::string>()), QStringLiteral("#9C27B0"));
        QCOMPARE(to_qstring(topic.at("category").get<std::string>()),
                 QStringLiteral("arts_design"));
        QCOMPARE(to_qstring(topic.at("description").get<std::string>()),
                 QStringLiteral("Scales first"));
        const nlohmann::json rows = test::service_rows("roadmap_items", "topic_id", id);
        QCOMPARE(rows.size(), steps.size());
        QStringList titles;
        for (const nlohmann::json& row : rows) {
            QCOMPARE(row.at("is_done").get<bool>(), false);
            QVERIFY(row.at("next_review_date").is_null());
            titles << to_qstring(row.at("title").get<std::string>());
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("Scales"), QStringLiteral("Chords"),
                                      QStringLiteral("Cadences")}));
        QCOMPARE(rows.at(1).at("estimated_minutes").get<int>(), 40);
        QCOMPARE(m_store->topic(id)->copied_from,
                 std::optional<QString>(QStringLiteral("Music theory")));
    }
};

TARNWICK_TEST(TestStoreImport)
#include "test_store_import.moc"
