// Search ranking over a fixed set of topics and steps.

#include "services/search_service.h"
#include "support/test_registry.h"

#include <QtTest>

using tarnwick::RoadmapItem;
using tarnwick::RowId;
using tarnwick::SearchResult;
using tarnwick::Topic;

namespace {

// Builds a Topic from UTF-8 literals so the fixtures can hold non-ASCII names. A nullopt id makes
// an entry that the size check in empty_index_finds_nothing expects the index to leave out.
Topic topic(std::optional<RowId> id, const char* name, const char* description, const char* color) {
    Topic t;
    t.id = id;
    t.name = QString::fromUtf8(name);
    t.description = QString::fromUtf8(description);
    t.color = QString::fromUtf8(color);
    return t;
}

// Builds a RoadmapItem from UTF-8 literals. topic_id need not name a listed topic, and the body
// defaults to empty for rows that only test titles.
RoadmapItem item(std::optional<RowId> id, RowId topic_id, const char* title,
                 const char* body = "") {
    RoadmapItem i;
    i.id = id;
    i.topic_id = topic_id;
    i.title = QString::fromUtf8(title);
    i.body = QString::fromUtf8(body);
    return i;
}

// A function-local static builds the shared topic list once for every test that reads it. There is
// no id 4. "Chemistry without id" has no id, so the ranking rows never expect it, even for queries
// that match its name.
const std::vector<Topic>& topics() {
    static const std::vector<Topic> list = {
        topic(1, "chem", "", "#111111"),
        topic(2, "Physics", "Covers chemical bonds too", "#222222"),
        topic(3, "Alpha test", "", "#333333"),
        topic(std::nullopt, "Chemistry without id", "", "#444444"),
        topic(5, "Äpfel und Birnen", "Obst", "#555555"),
        topic(6, "Materials", "Covers Chemical BONDS", "#666666"),
        topic(7, "Chemistry", "", "#777777"),
    };
    return list;
}

// The items cover several cases: an item of topic 99, which is not in topics(); an item without an
// id; bodies that carry the only match; and Greek, German, Turkish, fullwidth and non-BMP titles
// used by the case-folding rows.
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
        item(20, 6, "Lab safety", "Wear GOGGLES"),
        item(21, 5, "ΟΔΥΣΣΕΑΣ"),
        item(22, 5, "Straße"),
        item(23, 5, "İstanbul"),
        item(24, 5, "ısı"),
    };
    return list;
}

// Reduces each result to "kind:id" in result order, so a comparison checks both which entries
// matched and their ranking.
QStringList keys(const std::vector<SearchResult>& results) {
    QStringList out;
    for (const SearchResult& result : results) {
        out << result.kind + QLatin1Char(':') + QString::number(result.id);
    }
    return out;
}

// Every field, for comparing two result lists.
QStringList described(const std::vector<SearchResult>& results) {
    QStringList out;
    for (const SearchResult& r : results) {
        out << QStringList{r.kind,
                           QString::number(r.id),
                           QString::number(r.topic_id),
                           r.title,
                           r.subtitle,
                           r.color}
                   .join(QLatin1Char('|'));
    }
    return out;
}

// Converts UTF-8 literals one by one, so expected keys can be written as a brace list in the data
// rows.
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
    // Each row pairs a query with the full ordered key list. For "test", topic:3 and item:13 both
    // have the title "Alpha test" and tie, so the topic comes first; item:12 "beta test" follows
    // by lower-cased title. For "x", item:18 (U+FF41 after lower-casing) precedes item:17
    // (U+1D400). Comparing UTF-16 units would reverse this, because 17's leading surrogate 0xD835
    // is below 0xFF41. " Chem " and "ch" expect the same list as each other, while "   " expects
    // nothing.
    void ranking_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("exact, prefix, substring, secondary; topic before equal item")
            << " Chem "
            << strings({"topic:1", "item:14", "topic:7", "item:10", "item:11", "topic:6", "topic:2",
                        "item:16"});
        QTest::newRow("equal prefix scores: the shorter title, a prefix of the longer, first")
            << "ch"
            << strings({"topic:1", "item:14", "topic:7", "item:10", "item:11", "topic:6", "topic:2",
                        "item:16"});
        QTest::newRow("secondary text in capitals") << "bonds" << strings({"topic:6", "topic:2"});
        QTest::newRow("step body in capitals") << "goggles" << strings({"item:20"});
        QTest::newRow("Greek capitals against a final sigma") << "οδυσσεας" << strings({"item:21"});
        QTest::newRow("Greek: no accent folding") << "οδυσσέας" << QStringList();
        QTest::newRow("sharp s folds to ss") << "STRASSE" << strings({"item:22"});
        QTest::newRow("sharp s in the query") << "straße" << strings({"item:22"});
        QTest::newRow("capital dotted I keeps its dot") << "İSTANBUL" << strings({"item:23"});
        QTest::newRow("dotted I: no accent folding") << "istanbul" << QStringList();
        QTest::newRow("dotless i stays apart from i") << "ISI" << QStringList();
        QTest::newRow("dotless i matches itself") << "ısı" << strings({"item:24"});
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
    // The ranking function, and the prepared index over the same lists.
    void ranking() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // First the free function, which takes the raw lists on every call.
        QCOMPARE(keys(tarnwick::search_service::search(query, topics(), items())), expected);
        // Then an index built from the same lists must return the identical order, so the two
        // paths cannot drift apart.
        const tarnwick::search_service::SearchIndex index(topics(), items());
        QCOMPARE(keys(index.search(query)), expected);
    }

    // Case folding holds in every field a search looks at, not in titles alone: each text
    // sits in one field of one topic and one step whose other fields match nothing.
    void every_field_folds_case_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        struct Case {
            const char* name;
            const char* text;
            const char* query;
            bool found;
        };
        const Case cases[] = {
            {"sharp s folds to ss", "Hauptstraße", "STRASSE", true},
            {"sharp s in the query", "HAUPTSTRASSE", "straße", true},
            {"capital sharp s", "HAUPTSTRAẞE", "strasse", true},
            {"capital dotted I keeps its dot", "İzmir", "İZMIR", true},
            {"dotted I: no accent folding", "İzmir", "izmir", false},
            {"dotless i matches itself", "Kırmızı", "KıRMıZı", true},
            {"dotless i stays apart from I", "Kırmızı", "KIRMIZI", false},
            {"final sigma against capitals", "ΟΔΥΣΣΕΑΣ", "οδυσσεας", true},
            {"capitals against a final sigma", "λόγος", "ΛΌΓΟΣ", true},
            {"Greek: no accent folding", "λόγος", "ΛΟΓΟΣ", false},
        };
        // The field strings here must match the names passed to `in` in every_field_folds_case
        // exactly. Otherwise the text lands in no field and the found rows fail.
        for (const char* field : {"topic name", "topic description", "step title", "step notes"}) {
            for (const Case& c : cases) {
                QTest::addRow("%s: %s", field, c.name)
                    << QString::fromUtf8(field) << QString::fromUtf8(c.text)
                    << QString::fromUtf8(c.query) << c.found;
            }
        }
    }
    void every_field_folds_case() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(bool, found);
        // Returns the row's text only for the named field and fixed neutral text for the others,
        // so the single match has to come from that field.
        const auto in = [&](const char* name, const char* otherwise) {
            return field == QLatin1String(name) ? text : QString::fromUtf8(otherwise);
        };
        // The topic has id 1 and the step has topic 1, so the step has a known parent. The neutral
        // strings match none of the queries.
        Topic geography = topic(1, "", "", "#101010");
        geography.name = in("topic name", "Geography");
        geography.description = in("topic description", "Maps and rivers");
        RoadmapItem reading = item(10, 1, "");
        reading.title = in("step title", "Reading");
        reading.body = in("step notes", "Read the chapter");
        const std::vector<Topic> topics{geography};
        const std::vector<RoadmapItem> items{reading};

        // Name and description rows start with "topic" and expect the topic; title and notes rows
        // expect the step.
        const QString owner = field.startsWith(QLatin1String("topic")) ? QStringLiteral("topic:1")
                                                                       : QStringLiteral("item:10");
        const QStringList expected = found ? QStringList{owner} : QStringList();
        QCOMPARE(keys(tarnwick::search_service::search(query, topics, items)), expected);
        QCOMPARE(keys(tarnwick::search_service::SearchIndex(topics, items).search(query)),
                 expected);
    }

    // The prepared index gives exactly what the ranking function gives (every field, in the
    // same order) on a larger mixed set, cut after `limit` results.
    void index_matches_search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("limit"); // -1: no limit
        const char* queries[] = {"s",  "st",    "Step 1", "ΣΟΦΙΑ", "σοφια", "straße",
                                 "SS", "notes", "topic",  " e ",   "zzz",   "ünï"};
        for (const char* query : queries) {
            for (const int limit : {-1, 30, 1, 0}) {
                QTest::addRow("%s, limit %d", query, limit) << QString::fromUtf8(query) << limit;
            }
        }
    }
    // Compares every field of the index results against the free function's results, cut to the
    // same limit.
    void index_matches_search() {
        QFETCH(QString, query);
        QFETCH(int, limit);
        // Titles that repeat in different cases and lengths, items of topics not in the list,
        // entries without ids, Greek, German and combining marks.
        const char* const words[] = {"Step",   "step",    "STEP",    "Σοφία", "ΣΟΦΙΑΣ",
                                     "Straße", "STRASSE", "Ünïcode", "topic", "s"};
        std::vector<Topic> many_topics;
        // t % 5 == 4 leaves topics 4 and 9 without an id, so 10 of the 12 topics have ids 1 to 12.
        // Every third topic (t % 3 == 0) has an empty description.
        for (int t = 0; t < 12; ++t) {
            many_topics.push_back(topic(t % 5 == 4 ? std::nullopt : std::optional<RowId>(t + 1),
                                        words[t % 10], t % 3 == 0 ? "" : "Study notes on it",
                                        "#101010"));
        }
        std::vector<RoadmapItem> many_items;
        // Titles are the bare word when i % 4 == 0 and otherwise get a suffix from i % 17, giving
        // e.g. "Step 1" at i = 1. i % 13 == 0 drops the id. topic_id runs from 1 to 15, so ids 13
        // to 15 name no topic, and 5 and 10 name only topics without an id. Even items have a
        // notes body.
        for (int i = 0; i < 300; ++i) {
            const QString title = QString::fromUtf8(words[i % 10]) +
                                  (i % 4 == 0 ? QString() : QStringLiteral(" %1").arg(i % 17));
            many_items.push_back(item(i % 13 == 0 ? std::nullopt : std::optional<RowId>(100 + i),
                                      RowId(i % 15 + 1), title.toUtf8().constData(),
                                      i % 2 == 0 ? "Write NOTES, then Σ" : ""));
        }

        std::vector<SearchResult> expected =
            tarnwick::search_service::search(query, many_topics, many_items);
        // The limit cuts the free function's full ranking from the front, so the index must return
        // the same top-ranked prefix and not just any matches.
        if (limit >= 0 && expected.size() > size_t(limit)) {
            expected.resize(size_t(limit));
        }
        const tarnwick::search_service::SearchIndex index(many_topics, many_items);
        // -1 calls the overload without a limit, so both search signatures get coverage.
        const auto got = limit < 0 ? index.search(query) : index.search(query, size_t(limit));
        QCOMPARE(described(got), described(expected));
        // Without this check, a query that matched nothing would pass trivially. Every row except
        // "zzz" and limit 0 must produce results.
        if (query != QStringLiteral("zzz") && limit != 0) {
            QVERIFY(!got.empty()); // the rows compare real matches
        }
    }

    void empty_index_finds_nothing() {
        // A default-built index holds no entries and finds nothing, even for a one-letter query.
        const tarnwick::search_service::SearchIndex index;
        QCOMPARE(index.size(), size_t(0));
        QVERIFY(index.search(QStringLiteral("a")).empty());
        // 7 topics plus 15 items minus the two entries without an id gives 20.
        QCOMPARE(tarnwick::search_service::SearchIndex(topics(), items()).size(),
                 topics().size() + items().size() - 2); // without the two lacking an id
    }

    // Each row names a query whose first result is checked field by field. A topic's subtitle is
    // its description, or "Topic" when that is empty. An item takes its topic's name and colour.
    // An item of topic 99, which is not in the list, gets a fixed fallback subtitle and colour.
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
    // Only the front result is inspected, so each query must rank the intended entry first. For
    // example, "intro" matches only item 11.
    void result_fields() {
        QFETCH(QString, query);
        QFETCH(QString, kind);
        QFETCH(qlonglong, topic_id);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, color);
        const auto results = tarnwick::search_service::search(query, topics(), items());
        // Must pass before front() is read, because front() on an empty vector is undefined.
        QVERIFY(!results.empty());
        const SearchResult& first = results.front();
        QCOMPARE(first.kind, kind);
        QCOMPARE(first.topic_id, RowId(topic_id));
        QCOMPARE(first.title, title);
        QCOMPARE(first.subtitle, subtitle);
        QCOMPARE(first.color, color);
    }
};

// Hands the test class to the project's test registry macro.
TARNWICK_TEST(TestSearchService)
#include "test_search_service.moc"
