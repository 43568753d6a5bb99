// The starter roadmap: its data, and seed_topic against tarnwick-backend.

#include "db/client.h"
#include "db/repository.h"
#include "db/seed.h"
#include "db/seeds/dsa.h"
#include "repository_fixture.h"
#include "support/backend_relay.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <set>

using namespace tarnwick;
using namespace tarnwick::test;
namespace repo = tarnwick::repository;

namespace {

const QString DSA_NAME = QStringLiteral("Data Structures & Algorithms");

// The lines of a body block after its heading.
QStringList bullets(const QString& block) {
    // split always yields at least one element, so dropping the heading never meets an empty list;
    // "Topics:\n- a\n- b" gives ["- a", "- b"], and a trailing newline leaves an empty last line
    // that the "- " check in steps_in_order rejects.
    QStringList lines = block.split(QLatin1Char('\n'));
    lines.removeFirst();
    return lines;
}

} // namespace

class TestSeed : public QObject {
    Q_OBJECT

private:
    // Set afresh in init for each case, so every case seeds for a user with no topics yet; the
    // counts of exactly one topic or 19 steps depend on that.
    QString m_user_id;
    std::unique_ptr<ScopedHome> m_home; // a seeding cut short is remembered in the preferences

private Q_SLOTS:
    void initTestCase() {
        use_test_backend();
        m_home = std::make_unique<ScopedHome>();
    }
    void cleanupTestCase() { m_home.reset(); }
    void init() { m_user_id = sign_up_fresh(get_client()); }

    void steps_in_order_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("minutes");
        // Each row is a title and its minutes in the seed's sequence; a row's 1-based position is
        // its expected order, so reordering one side means reordering the other. These minutes add
        // up to the 1395 checked in starter_topic_constants.
        const std::pair<const char*, int> steps[] = {
            {"Complexity Analysis", 60},
            {"Recursion & Backtracking", 90},
            {"Arrays", 60},
            {"Linked Lists", 90},
            {"Stacks", 45},
            {"Queues", 45},
            {"Hash Tables", 90},
            {"Binary Trees", 60},
            {"Binary Search Trees", 60},
            {"Balanced Trees (AVL + Trie)", 90},
            {"Heaps / Priority Queues", 60},
            {"Graphs", 60},
            {"Sorting Algorithms", 120},
            {"Searching Algorithms", 45},
            {"Graph Traversals (BFS + DFS)", 90},
            {"Shortest Path Algorithms", 90},
            {"Minimum Spanning Trees", 60},
            {"Dynamic Programming", 120},
            {"Greedy Algorithms", 60},
        };
        int order = 0;
        for (const auto& [title, minutes] : steps) {
            ++order;
            QTest::addRow("%d", order) << order << QString::fromUtf8(title) << minutes;
        }
    }
    // Each step as the learner sees it: title, time, and notes in the three-block shape.
    void steps_in_order() {
        QFETCH(int, order);
        QFETCH(QString, title);
        QFETCH(int, minutes);
        // Checked before indexing, so a seed of another length fails here as a plain count
        // mismatch rather than at the at() call below.
        QCOMPARE(DSA_SEED.items.size(), size_t(19));
        const SeedItem& item = DSA_SEED.items.at(order - 1);
        QCOMPARE(item.order, order);
        QCOMPARE(item.title, title);
        QCOMPARE(item.estimated_minutes, minutes);

        // A blank line separates exactly three blocks: a free lead-in, "Topics:" with its bullets
        // and "Resources:" with its bullets; any further blank line in the body makes a fourth
        // block and fails the count.
        const QStringList blocks = item.body.split(QStringLiteral("\n\n"));
        QCOMPARE(blocks.size(), 3);
        // The lead-in must hold text and must not be the Topics block itself, so a body that opens
        // straight with its list is refused.
        QVERIFY(!blocks[0].trimmed().isEmpty() && !blocks[0].startsWith(QLatin1String("Topics")));
        QVERIFY(blocks[1].startsWith(QLatin1String("Topics:\n")));
        QVERIFY(blocks[2].startsWith(QLatin1String("Resources:\n")));
        const QStringList topics = bullets(blocks[1]);
        const QStringList resources = bullets(blocks[2]);
        // Both ranges are inclusive: 2 to 7 topic bullets and 1 or 2 resource bullets; the title
        // names the failing step.
        QVERIFY2(topics.size() >= 2 && topics.size() <= 7, qPrintable(title));
        QVERIFY2(resources.size() >= 1 && resources.size() <= 2, qPrintable(title));
        // Each bullet must be "- " followed by at least one character, so a bare "- " or a line
        // without the dash fails and is printed.
        for (const QString& line : topics + resources) {
            QVERIFY2(line.startsWith(QLatin1String("- ")) && line.size() > 2, qPrintable(line));
        }

        // A lead-in, then numbered parts counting up from 1.
        const QStringList task = item.task.split(QLatin1Char('\n'));
        QVERIFY(task.size() > 2);
        // The lead-in must not be empty and must not start with a digit, so the task cannot open
        // at part 1.
        QVERIFY(!task[0].isEmpty() && !task[0].front().isDigit());
        // Only lines beginning with digits, a dot and a space count as parts; other lines between
        // parts are allowed and skipped.
        const QRegularExpression numbered(QStringLiteral("^(\\d+)\\. "));
        // Each matched number must equal the running count: "1. ", "2. ", "3. " passes, while "1.
        // " then "3. " fails at the second match.
        int expected_part = 1;
        for (const QString& line : task) {
            const QRegularExpressionMatch match = numbered.match(line);
            if (match.hasMatch()) {
                QCOMPARE(match.captured(1).toInt(), expected_part++);
            }
        }
        // The counter ends one above the last part, so more than 2 means at least two parts; a
        // task with only "1. " stops at 2 and fails.
        QVERIFY2(expected_part > 2, qPrintable(title));
    }

    void starter_topic_constants() {
        QCOMPARE(DSA_SEED.name, DSA_NAME);
        QCOMPARE(DSA_SEED.color, QStringLiteral("#1A73E8"));
        QVERIFY(!DSA_SEED.description.isEmpty());
        int total = 0;
        for (const SeedItem& item : DSA_SEED.items) {
            total += item.estimated_minutes;
        }
        // With the table in steps_in_order_data this is 60 + 90 + ... + 60 = 1395, so changing any
        // estimate means changing this total as well.
        QCOMPARE(total, 1395);
        // The traversal exercise extends the graph exercise's class.
        QVERIFY(DSA_SEED.items.at(11).task.contains(QLatin1String("class Graph")));
        QVERIFY(DSA_SEED.items.at(14).task.contains(QLatin1String("Graph class")));
    }

    void first_seeding_writes_the_roadmap() {
        RowId topic_id = 0;
        {
            // The braces end the log before the read-backs below, so only the requests made by
            // seed_topic are counted.
            RequestLog log(get_client());
            topic_id = seed::seed_topic(get_client(), m_user_id, DSA_SEED);
            QCOMPARE(log.count(), 4); // look-up, topic, every step, every task
        }

        const std::vector<Topic> topics = repo::get_all_topics();
        QCOMPARE(topics.size(), size_t(1));
        QCOMPARE(topics[0].id, std::optional<RowId>(topic_id));
        QCOMPARE(topics[0].name, DSA_NAME);
        QCOMPARE(topics[0].description, DSA_SEED.description);
        QCOMPARE(topics[0].color, QStringLiteral("#1A73E8"));
        QVERIFY(!topics[0].category);

        const std::vector<RoadmapItem> items = repo::get_items_by_topic(topic_id);
        QCOMPARE(items.size(), size_t(19));
        std::vector<RowId> item_ids;
        for (size_t i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i].title, DSA_SEED.items[i].title);
            QCOMPARE(items[i].body, DSA_SEED.items[i].body);
            // Steps come back in item_order, stored 1-based in the seed's sequence, so position i
            // holds order i + 1.
            QCOMPARE(items[i].item_order, int(i) + 1);
            QCOMPARE(items[i].estimated_minutes, DSA_SEED.items[i].estimated_minutes);
            QVERIFY(!items[i].is_done);
            item_ids.push_back(*items[i].id);
        }
        const std::vector<ComprehensionTask> tasks = repo::get_tasks_by_item_ids(item_ids);
        QCOMPARE(tasks.size(), size_t(19));
        // Keyed by item id; at() fails the case if any step has no task.
        const auto by_item = repo::get_comprehension_tasks_by_item_ids(item_ids);
        for (size_t i = 0; i < items.size(); ++i) {
            QCOMPARE(by_item.at(item_ids[i]).body, DSA_SEED.items[i].task);
        }
    }

    void seeding_cut_short_is_finished_next_time_data() {
        QTest::addColumn<int>("answered");
        // Requests go look-up, topic, steps, tasks, so letting one answer through answers the
        // look-up and loses the topic insert's answer; 2 and 3 lose the later answers the same
        // way.
        QTest::addRow("answer of the topic's insert lost") << 1;
        QTest::addRow("answer of the steps' insert lost") << 2;
        QTest::addRow("answer of the tasks' insert lost") << 3;
    }
    // Whichever answer is lost, the next seeding completes the roadmap and writes nothing twice.
    void seeding_cut_short_is_finished_next_time() {
        QFETCH(int, answered);
        BackendRelay relay(backend_env().url);
        Client client(to_std(relay.url()), to_std(backend_env().anon_key));
        const QString user = sign_up_fresh(client, QStringLiteral("seed"));
        relay.cut_after(answered);
        // The lost answer surfaces as an exception and the relay confirms it cut; pass() lets
        // everything through for the retry.
        QVERIFY_THROWS_EXCEPTION(std::exception, seed::seed_topic(client, user, DSA_SEED));
        QVERIFY(relay.has_cut());
        relay.pass();

        // The retry must find what the first attempt left and finish it: one topic with the
        // returned id, every step, and exactly one task per step.
        const RowId topic_id = seed::seed_topic(client, user, DSA_SEED);
        const nlohmann::json topics = service_rows("topics", "user_id", user);
        QCOMPARE(topics.size(), std::size_t{1});
        QCOMPARE(topics.at(0).at("id").get<RowId>(), topic_id);
        const nlohmann::json items = service_rows("roadmap_items", "topic_id", topic_id);
        QCOMPARE(items.size(), DSA_SEED.items.size());
        std::set<int> orders;
        for (const nlohmann::json& item : items) {
            orders.insert(item.at("item_order").get<int>());
            QCOMPARE(service_rows("comprehension_tasks", "item_id", item.at("id").get<RowId>())
                         .size(),
                     std::size_t{1});
        }
        // A set keeps only distinct orders, so a step written twice under the same order leaves
        // fewer orders than seed items.
        QCOMPARE(orders.size(), DSA_SEED.items.size());

        // Finished: the next start only looks.
        RequestLog log(client);
        QCOMPARE(seed::seed_topic(client, user, DSA_SEED), topic_id);
        QCOMPARE(log.count(), 1);
    }

    void later_seeding_only_looks() {
        const RowId first = seed::seed_topic(get_client(), m_user_id, DSA_SEED);
        RequestLog log(get_client());
        QCOMPARE(seed::seed_topic(get_client(), m_user_id, DSA_SEED), first);
        QCOMPARE(log.count(), 1);
        QCOMPARE(repo::get_all_items().size(), size_t(19));
    }

    void own_topic_of_that_name_gets_no_steps() {
        // A topic the user made with the starter's name is taken as the starter: its id comes back
        // and no steps are added to it.
        const RowId own = *repo::create_topic(DSA_NAME, QStringLiteral("my own")).id;
        QCOMPARE(seed::seed_topic(get_client(), m_user_id, DSA_SEED), own);
        QVERIFY(repo::get_items_by_topic(own).empty());
        QCOMPARE(repo::get_all_topics().size(), size_t(1));
    }

    void renamed_starter_gets_a_fresh_copy() {
        const RowId first = seed::seed_topic(get_client(), m_user_id, DSA_SEED);
        // Renaming takes the topic out of the name look-up, so the next seeding finds nothing and
        // writes a new topic with all 19 steps.
        repo::update_topic(first, QStringLiteral("My DSA"), {}, QStringLiteral("#1A73E8"));
        const RowId second = seed::seed_topic(get_client(), m_user_id, DSA_SEED);
        QVERIFY(second != first);
        QCOMPARE(repo::get_items_by_topic(second).size(), size_t(19));
    }

    void two_topics_of_that_name_fail_the_lookup() {
        repo::create_topic(DSA_NAME);
        repo::create_topic(DSA_NAME);
        // Two topics with that name make the look-up ambiguous; an Error is expected and nothing
        // is written, leaving two topics and no steps.
        QVERIFY_THROWS_EXCEPTION(Error, seed::seed_topic(get_client(), m_user_id, DSA_SEED));
        QCOMPARE(repo::get_all_topics().size(), size_t(2));
        QVERIFY(repo::get_all_items().empty());
    }

    // Another user's topic of that name, even a public one, is not this user's starter.
    void another_users_topic_does_not_count() {
        OtherUser other = other_user();
        // The other user's copy is seeded through their own client and made public before this
        // user seeds.
        const RowId theirs = seed::seed_topic(*other.client, other.id, DSA_SEED);
        make_public(theirs);
        const RowId mine = seed::seed_topic(get_client(), m_user_id, DSA_SEED);
        QVERIFY(mine != theirs);
        QCOMPARE(repo::get_all_topics().size(), size_t(1));
    }
};

TARNWICK_TEST(TestSeed)
#include "test_seed.moc"
