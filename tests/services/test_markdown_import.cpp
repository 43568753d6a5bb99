// Markdown import: the export's own files read back exactly, and plain outlines read by their
// headings, lists, ticks, minutes and indented notes, with problems by line.

#include "services/export_service.h"
#include "services/markdown_import.h"
#include "support/test_registry.h"

#include <QFile>
#include <QtTest>

using tarnwick::RoadmapItem;
using tarnwick::RowId;
using tarnwick::Topic;
using tarnwick::export_service::ItemsByTopic;
namespace import = tarnwick::markdown_import;

namespace {

// Topics plus their items keyed by topic id: the two inputs export_markdown takes.
struct Roadmap {
    std::vector<Topic> topics;
    ItemsByTopic items;
};

Topic topic(RowId id, const QString& name, const QString& description = {}) {
    Topic t;
    t.id = id;
    t.name = name;
    t.description = description;
    return t;
}

// notes go into body, which the read-back test compares with PlannedStep::notes.
RoadmapItem step(RowId topic_id, const QString& title, bool done, int minutes,
                 const QString& notes = {}) {
    RoadmapItem i;
    i.topic_id = topic_id;
    i.title = title;
    i.is_done = done;
    i.estimated_minutes = minutes;
    i.body = notes;
    return i;
}

// Returns the fixture with the given name; an unknown name gives an empty Roadmap with no topics.
// Each fixture aims at one hard case for reading the export back: topics with no steps, notes that
// contain Markdown structure, right-to-left text, and titles or descriptions that look like
// headings, minutes, ticks or links.
Roadmap roadmap(const QString& name) {
    Roadmap r;
    if (name == QLatin1String("single")) {
        r.topics = {topic(1, QStringLiteral("Chemistry"), QStringLiteral("Basics"))};
        r.items[1] = {step(1, QStringLiteral("Atoms"), true, 30),
                      step(1, QStringLiteral("Bonds"), false, 45)};
    } else if (name == QLatin1String("empty topics")) {
        r.topics = {topic(1, QStringLiteral("Empty first")),
                    topic(2, QStringLiteral("Middle"), QStringLiteral("Has one")),
                    topic(3, QStringLiteral("Empty last"), QStringLiteral("Nothing yet"))};
        // items has no entry for topics 1 and 3, so the export sees them with no steps at all,
        // first and last.
        r.items[2] = {step(2, QStringLiteral("Only step"), false, 0)};
    } else if (name == QLatin1String("notes with markdown")) {
        r.topics = {topic(4, QStringLiteral("Git"), QStringLiteral("Version control"))};
        // The notes hold headings, list items, a tick with minutes, a rule and a code block. None
        // of it may become structure on import. Notes that start and end with a newline, or are
        // only spaces, must come back exactly.
        r.items[4] = {
            step(4, QStringLiteral("Branches"), true, 20,
                 QStringLiteral(
                     "# Not a topic\n## Items\n- not a step\n* [x] nor this (30 min)\n---\n"
                     "```\ngit switch -c topic\n```\n> quoted already\n\n   indented")),
            step(4, QStringLiteral("Rebase"), false, 40,
                 QStringLiteral("\nstarts empty, ends empty\n")),
            step(4, QStringLiteral("Merge"), false, 15, QStringLiteral("   ")),
        };
    } else if (name == QLatin1String("right to left")) {
        r.topics = {topic(5, QStringLiteral("الكيمياء العضوية"), QStringLiteral("مقدمة قصيرة")),
                    topic(6, QStringLiteral("עברית למתחילים"))};
        r.items[5] = {step(5, QStringLiteral("الذرات والجزيئات"), true, 25,
                           QStringLiteral("اقرأ الفصل الأول\n- راجع الجدول الدوري")),
                      step(5, QStringLiteral("الروابط (مراجعة)"), false, 50)};
        r.items[6] = {step(6, QStringLiteral("האלף-בית"), false, 10, QStringLiteral("שלום"))};
    } else if (name == QLatin1String("titles that look like markup")) {
        r.topics = {topic(7, QStringLiteral("# Hash in name"),
                          QStringLiteral("Line one\n\n- a list in the description\n## Sub"))};
        // Titles ending in "(5 min)" or "— 30m" use the time forms the importer reads in outlines.
        // They must still return as the whole title, with the stored minutes.
        r.items[7] = {
            step(7, QStringLiteral("Watch (5 min)"), false, 30),
            step(7, QStringLiteral("Read \u2014 30m"), true, 60),
            step(7, QStringLiteral("[The Book](https://example.org/book) - intro"), false, 480),
            step(7, QStringLiteral("[x] not a tick"), false, 1),
            step(7, QStringLiteral("[Contents](#contents)"), false, 5),
            step(7, QStringLiteral("  spaced  "), true, 12)};
    }
    return r;
}

// A plan in one line per topic and step, so that a table states what it expects plainly.
QStringList describe(const import::Plan& plan) {
    QStringList out;
    for (const import::PlannedTopic& t : plan.topics) {
        out << QStringLiteral("T %1 | %2")
                   .arg(t.name,
                        QString(t.description).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        for (const import::PlannedStep& s : t.steps) {
            out << QStringLiteral("S %1 | %2 | %3 | %4")
                       .arg(s.title)
                       .arg(s.minutes)
                       .arg(s.done ? QStringLiteral("done") : QStringLiteral("todo"))
                       .arg(QString(s.notes).replace(QLatin1Char('\n'), QStringLiteral("\\n")));
        }
    }
    return out;
}

// Table cells in plain literals.
QStringList lines(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) {
        out << QString::fromUtf8(item);
    }
    return out;
}

// Short labels keep the expected problem cells compact. The return after the switch covers a value
// that matches no case.
QString kind_name(import::ProblemKind kind) {
    switch (kind) {
    case import::ProblemKind::StepOutsideTopic:
        return QStringLiteral("outside");
    case import::ProblemKind::EmptyTitle:
        return QStringLiteral("empty title");
    case import::ProblemKind::EmptyTopicName:
        return QStringLiteral("empty heading");
    case import::ProblemKind::AbsurdMinutes:
        return QStringLiteral("minutes");
    case import::ProblemKind::NoSteps:
        return QStringLiteral("no steps");
    }
    return {};
}

// Formats each problem as "line: label", for example "2: no steps".
QStringList problems(const import::Plan& plan) {
    QStringList out;
    for (const import::Problem& p : plan.problems) {
        out << QStringLiteral("%1: %2").arg(p.line).arg(kind_name(p.kind));
    }
    return out;
}

} // namespace

class TestMarkdownImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void export_reads_back_exactly_data() {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("one topic, done and not") << "single";
        QTest::newRow("empty topics first, between and last") << "empty topics";
        QTest::newRow("notes holding Markdown of their own") << "notes with markdown";
        QTest::newRow("right-to-left names, titles and notes") << "right to left";
        QTest::newRow("titles and descriptions that look like markup")
            << "titles that look like markup";
    }
    // Parsing the export must give no problems and the same topics in order. Names, descriptions,
    // step titles, notes, minutes and ticks must all match.
    void export_reads_back_exactly() {
        QFETCH(QString, fixture);
        const Roadmap original = roadmap(fixture);
        const import::Plan plan = import::parse(
            tarnwick::export_service::export_markdown(original.topics, original.items));

        QCOMPARE(problems(plan), QStringList());
        QCOMPARE(plan.topics.size(), original.topics.size());
        for (std::size_t t = 0; t < original.topics.size(); ++t) {
            const Topic& want = original.topics[t];
            const import::PlannedTopic& got = plan.topics[t];
            QCOMPARE(got.name, want.name);
            QCOMPARE(got.description, want.description);
            // A topic with no entry in items must read back with zero steps.
            const auto found = original.items.find(*want.id);
            const std::vector<RoadmapItem> steps =
                found == original.items.end() ? std::vector<RoadmapItem>{} : found->second;
            QCOMPARE(got.steps.size(), steps.size());
            for (std::size_t s = 0; s < steps.size(); ++s) {
                QCOMPARE(got.steps[s].title, steps[s].title);
                QCOMPARE(got.steps[s].notes, steps[s].body);
                QCOMPARE(got.steps[s].minutes, steps[s].estimated_minutes);
                QCOMPARE(got.steps[s].done, steps[s].is_done);
            }
        }
    }

    // A step with no time gets 30 minutes. "(2 h)" gives 120 and "1h 30m" gives 90 (60 + 30). The
    // list markers -, *, +, "1." and "2)" all count, and ticks are read in both cases ("[x]" and
    // "[X]").
    void outline_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("expected_problems");

        QTest::newRow("heading, description, three kinds of list, ticks and minutes")
            << "# Rust\n\nLearn the language.\n\n- Install\n* [x] Book (2 h)\n1. Ownership \u2014 "
               "45m\n+ [ ] Traits (20 min)\n2) [X] Macros - 1h 30m\n"
            << lines({"T Rust | Learn the language.", "S Install | 30 | todo | ",
                      "S Book | 120 | done | ", "S Ownership | 45 | todo | ",
                      "S Traits | 20 | todo | ", "S Macros | 90 | done | "})
            << lines({});
        QTest::newRow("every # and ## heading is a topic when there are several #")
            << "# A\n- a1\n## A2\n- a2\n# B\n- b1"
            << lines({"T A | ", "S a1 | 30 | todo | ", "T A2 | ", "S a2 | 30 | todo | ", "T B | ",
                      "S b1 | 30 | todo | "})
            << lines({});
        // A single # above ## headings is the list's title, not a topic, so "A list." under it is
        // dropped.
        QTest::newRow("one # above ## headings is the list's title")
            << "# Awesome Go\n\nA list.\n\n## Basics\n- a\n## Web\n\nFor servers.\n\n- b"
            << lines({"T Basics | ", "S a | 30 | todo | ", "T Web | For servers.",
                      "S b | 30 | todo | "})
            << lines({});
        // Indented lines under an item become its notes with the indent removed. A blank line
        // inside them is kept as an empty line.
        QTest::newRow("indented paragraphs under an item are its notes")
            << "# T\n- Read\n  Focus on examples.\n  Second line.\n\n  New paragraph.\n- Next\n\n  "
               "  Four deep.\n"
            << lines({"T T | ",
                      "S Read | 30 | todo | Focus on examples.\\nSecond line.\\n\\nNew paragraph.",
                      "S Next | 30 | todo | Four deep."})
            << lines({});
        QTest::newRow("a quote under an item is notes as written")
            << "# T\n- Step\n  > # kept\n  >\n  >   spaced"
            << lines({"T T | ", "S Step | 30 | todo | # kept\\n\\n  spaced"}) << lines({});
        QTest::newRow("nested items are steps in order, with their own notes")
            << "# T\n- Parent\n  - Child (10 min)\n    child notes\n    1. Grandchild\n- Sibling"
            << lines({"T T | ", "S Parent | 30 | todo | ", "S Child | 10 | todo | child notes",
                      "S Grandchild | 30 | todo | ", "S Sibling | 30 | todo | "})
            << lines({});
        // The link text becomes the title. The address becomes the last notes line, after the
        // remaining words, with the " - " or ":" separator and the quoted link title dropped.
        QTest::newRow("a leading link gives the title, its address and words the notes")
            << "# T\n- [The Book](https://b.example/book) - Official guide. (3 h)\n- "
               "[Bare](https://x.example)\n- [x] [Done one](https://d.example \"title\"): read it"
            << lines({"T T | ",
                      "S The Book | 180 | todo | Official guide.\\nhttps://b.example/book",
                      "S Bare | 30 | todo | https://x.example",
                      "S Done one | 30 | done | read it\\nhttps://d.example"})
            << lines({});
        // A heading whose items are only links to anchors on the same page is dropped and reported
        // as "no steps" at its line, 2.
        QTest::newRow("a table of contents is no topic")
            << "# List\n## Contents\n- [Basics](#basics)\n  - [More](#more)\n## Basics\n- a"
            << lines({"T Basics | ", "S a | 30 | todo | "}) << lines({"2: no steps"});
        QTest::newRow("deeper headings group steps of the topic above")
            << "# Web\n### Frameworks\n- x\n#### Small\n- y\n### Tools\n- z"
            << lines({"T Web | ", "S x | 30 | todo | ", "S y | 30 | todo | ", "S z | 30 | todo | "})
            << lines({});
        QTest::newRow("code blocks and comments hold no steps")
            << "# T\n```\n- not a step\n# not a topic\n```\n<!-- - hidden\n# hidden -->\n<!-- one "
               "line -->\n- step\n  ```sh\n  - code in notes\n  ```"
            << lines({"T T | ", "S step | 30 | todo | ```sh\\n- code in notes\\n```"}) << lines({});
        // "(1,5 h)" reads the comma as a decimal point: 1.5 × 60 = 90. "f - g" has no number,
        // "(see 2 min)" has words beside the time and "1-5m" has no separating space, so each
        // stays in the title with the default 30.
        QTest::newRow("minutes written in other ways, and a dash that is no time")
            << "# T\n- a (90 minutes)\n- b - 20 min\n- c (1,5 h)\n- d (45m)\n- e (1 hr)\n- f - "
               "g\n- h (see 2 min)\n- Chapter 1-5m"
            << lines({"T T | ", "S a | 90 | todo | ", "S b | 20 | todo | ", "S c | 90 | todo | ",
                      "S d | 45 | todo | ", "S e | 60 | todo | ", "S f - g | 30 | todo | ",
                      "S h (see 2 min) | 30 | todo | ", "S Chapter 1-5m | 30 | todo | "})
            << lines({});
        // The byte-order mark and the \r of every line ending are removed before parsing.
        QTest::newRow("Windows line endings and a byte-order mark")
            << QString(QChar(0xFEFF)) +
                   QString::fromUtf8(
                       "# T\r\n\r\nAbout.\r\n\r\n- [x] a (5 min)\r\n  note\r\n- b\r\n")
            << lines({"T T | About.", "S a | 5 | done | note", "S b | 30 | todo | "}) << lines({});

        // Problems, each with its line.
        QTest::newRow("a list item before any heading")
            << "- orphan\n  its notes\n# T\n- a" << lines({"T T | ", "S a | 30 | todo | "})
            << lines({"1: outside"});
        QTest::newRow("items without a title")
            << "# T\n- [ ]\n-\n- (30 min)\n- [x]   \n- kept"
            << lines({"T T | ", "S kept | 30 | todo | "})
            << lines({"2: empty title", "3: empty title", "4: empty title", "5: empty title"});
        // 99999 minutes, a number too large for an int and 30 h are each reported and fall back to
        // 30. 1440 minutes is still accepted.
        QTest::newRow("absurd minutes keep the default")
            << "# T\n- Marathon (99999 min)\n- Huge (99999999999999999999 min)\n- Days (30 h)\n- "
               "Fine (1440 min)"
            << lines({"T T | ", "S Marathon | 30 | todo | ", "S Huge | 30 | todo | ",
                      "S Days | 30 | todo | ", "S Fine | 1440 | todo | "})
            << lines({"2: minutes", "3: minutes", "4: minutes"});
        // The steps under the empty heading are dropped, and one problem is reported at the
        // heading's own line.
        QTest::newRow("a heading without text leaves its steps out, said once")
            << "# A\n- a\n#\n- lost\n- lost too\n# B\n- b"
            << lines({"T A | ", "S a | 30 | todo | ", "T B | ", "S b | 30 | todo | "})
            << lines({"3: empty heading"});
        // Topics without steps are dropped and reported at their heading lines: 1 for "Course" and
        // 7 for "Licence".
        QTest::newRow("sections without steps")
            << "# Course\n\nIntro only.\n\n# Week 1\n- read\n# Licence\nMIT"
            << lines({"T Week 1 | ", "S read | 30 | todo | "})
            << lines({"1: no steps", "7: no steps"});
        // Text with no headings and no list items gives an empty plan and no problems.
        QTest::newRow("nothing to import")
            << "Just a paragraph.\n\nAnother." << lines({}) << lines({});
    }
    void outline() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, expected_problems);
        const import::Plan plan = import::parse(markdown);
        QCOMPARE(describe(plan), expected);
        QCOMPARE(problems(plan), expected_problems);
    }

    // A community list of resources as found in repositories: nested headings, a table of
    // contents, links with descriptions, ticks, minutes, notes, badges and a licence.
    void community_list() {
        // The path is built from the TARNWICK_SOURCE_DIR environment variable. If open fails,
        // QVERIFY2 reports the full file name.
        QFile file(qEnvironmentVariable("TARNWICK_SOURCE_DIR") +
                   QStringLiteral("/tests/data/awesome-learning-music-theory.md"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const import::Plan plan = import::parse(QString::fromUtf8(file.readAll()));

        QStringList names;
        for (const import::PlannedTopic& t : plan.topics) {
            names << QStringLiteral("%1 (%2)").arg(t.name).arg(t.steps.size());
        }
        QCOMPARE(names, (lines({"Foundations (24)", "Harmony (22)", "Rhythm and Meter (16)",
                                "Ear Training (18)", "Composition (17)",
                                "Instruments and Theory (14)", "Tools (12)"})));
        // step_count is the total over all topics: 24+22+16+18+17+14+12 = 123.
        QCOMPARE(plan.step_count(), 123);
        QCOMPARE(problems(plan), (lines({"11: no steps", "142: minutes", "214: empty title",
                                         "217: no steps", "221: no steps"})));
        // A step as a learner wrote it: tick, link, description, minutes and an indented note.
        const import::PlannedStep& first = plan.topics[0].steps[0];
        // The title is the link text alone. The done tick, the minutes and the link address end up
        // in done, minutes and notes.
        QCOMPARE(first.title, QStringLiteral("Notes on the staff"));
        QVERIFY(first.done);
        QCOMPARE(first.minutes, 20);
        QVERIFY(first.notes.contains(QStringLiteral("https://")));
    }
};

TARNWICK_TEST(TestMarkdownImport)
#include "test_markdown_import.moc"
