// Search ranking over a fixed set of topics and steps.

#include "services/search_service.h"
#include "support/test_registry.h"

#include <QtTest>

using tarnwick::RoadmapItem;
using tarnwick::RowId;
using tarnwick::SearchResult;
using tarnwick::Topic;

namespace {

Topic topic(std::optional<RowId> id, const char* name, const char* description, const char* color) {
    Topic t;
    t.id = id;
    t.name = QString::fromUtf8(name);
    t.description = QString::fromUtf8(description);
    t.color = QString::fromUtf8(color);
    return t;
}

RoadmapItem item(std::optional<RowId> id, RowId topic_id, const char* title,
                 const char* body = "") {
    RoadmapItem i;
    i.id = id;
    i.topic_id = topic_id;
    i.title = QString::fromUtf8(title);
    i.body = QString::fromUtf8(body);
    return i;
}

const std::vector<Topic>& topics() {
    static const std::vector<Topic> list = {
        topic(1, "chem", "", "#111111"),
        topic(2, "Physics", "Covers chemical bonds too", "#222222"),
        topic(3, "Alpha test", "", "#333333"),
        topic(std::nullopt, "Chemistry without id", "", "#444444"),
        topic(5, "Äpfel und Birnen", "Obst", "#555555"),
    };
    return list;
}

const std::vector<RoadmapItem>& items() {
    static const std::vector<RoadmapItem> list = {
        item(10, 2, "Chemistry basics"),
        item(11, 1, "Intro to chemistry"),
        item(12, 99, "beta test"),
        item(13, 1, "Alpha test"),
        item(14, 1, "chem"),
        item(std::nullopt, 1, "chem without id"),
        item(16, 2, "Quantum", "chemical potential"),
        item(17, 5, "x\U0001D400 bold"),  // a code point beyond the BMP
        item(18, 5, "x\uFF21 fullwidth"), // lower-cases to U+FF41
        item(19, 5, "Tea time", "  two words "),
    };
    return list;
}

QStringList ranked(const QString& query) {
    QStringList out;
    for (const SearchResult& result : tarnwick::search_service::search(query, topics(), items())) {
        out << result.kind + QLatin1Char(':') + QString::number(result.id);
    }
    return out;
}

QStringList strings(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts) {
        list.append(QString::fromUtf8(text));
    }
    return list;
}

} // namespace

class TestSearchService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ranking_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("exact, prefix, substring, secondary; topic before equal item")
            << " Chem "
            << strings({"topic:1", "item:14", "item:10", "item:11", "topic:2", "item:16"});
        QTest::newRow("equal scores order by lower-cased title, topic first on a tie")
            << "test" << strings({"topic:3", "item:13", "item:12"});
        QTest::newRow("upper-case query matches exactly")
            << "CHEMISTRY BASICS" << strings({"item:10"});
        QTest::newRow("non-ASCII lower-casing") << "ÄPFEL" << strings({"topic:5"});
        QTest::newRow("code-point order beyond the BMP") << "x" << strings({"item:18", "item:17"});
        QTest::newRow("spaces inside the query must appear as they are")
            << "two words" << strings({"item:19"});
        QTest::newRow("no accent folding") << "apfel" << QStringList();
        QTest::newRow("spaces only") << "   " << QStringList();
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("no match") << "zzz" << QStringList();
    }
    void ranking() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(ranked(query), expected);
    }

    void result_fields_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qlonglong>("topic_id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("color");
        QTest::newRow("topic with empty description") << "alpha"
                                                      << "topic" << 3LL << "Alpha test"
                                                      << "Topic"
                                                      << "#333333";
        QTest::newRow("topic with description") << "physics"
                                                << "topic" << 2LL << "Physics"
                                                << "Covers chemical bonds too"
                                                << "#222222";
        QTest::newRow("item takes its topic's name and colour")
            << "intro"
            << "item" << 1LL << "Intro to chemistry"
            << "chem"
            << "#111111";
        QTest::newRow("item of an unknown topic") << "beta"
                                                  << "item" << 99LL << "beta test"
                                                  << "Roadmap item"
                                                  << "#1A73E8";
    }
    void result_fields() {
        QFETCH(QString, query);
        QFETCH(QString, kind);
        QFETCH(qlonglong, topic_id);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, color);
        const auto results = tarnwick::search_service::search(query, topics(), items());
        QVERIFY(!results.empty());
        const SearchResult& first = results.front();
        QCOMPARE(first.kind, kind);
        QCOMPARE(first.topic_id, RowId(topic_id));
        QCOMPARE(first.title, title);
        QCOMPARE(first.subtitle, subtitle);
        QCOMPARE(first.color, color);
    }
};

TARNWICK_TEST(TestSearchService)
#include "test_search_service.moc"
