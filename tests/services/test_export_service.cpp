// Markdown and PDF export; the PDF is read back with pdftotext.

#include "models/error.h"
#include "services/export_service.h"
#include "support/test_registry.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using tarnwick::RoadmapItem;
using tarnwick::RowId;
using tarnwick::Topic;
using tarnwick::export_service::ItemsByTopic;

namespace {

// The id is optional, so the "no id" fixture can build a topic that has not been saved.
Topic topic(std::optional<RowId> id, const QString& name, const QString& description = {}) {
    Topic t;
    t.id = id;
    t.name = name;
    t.description = description;
    return t;
}

RoadmapItem step(RowId topic_id, const QString& title, bool done, int minutes) {
    RoadmapItem i;
    i.topic_id = topic_id;
    i.title = title;
    i.is_done = done;
    i.estimated_minutes = minutes;
    return i;
}

// The fixture every Markdown row draws from.
struct Fixture {
    std::vector<Topic> topics;
    ItemsByTopic items;
};

// Unknown names such as "none" give no topics and no items. markdown_data's empty row relies on
// this.
Fixture fixture(const QString& name) {
    const QString chemistry = QStringLiteral("Chemistry");
    Fixture f;
    if (name == QStringLiteral("single")) {
        f.topics = {topic(1, chemistry, QStringLiteral("Basics"))};
        f.items[1] = {step(1, QStringLiteral("Atoms"), true, 30),
                      step(1, QStringLiteral("Bonds"), false, 45)};
    } else if (name == QStringLiteral("two")) {
        f.topics = {topic(1, chemistry, QStringLiteral("Basics")),
                    topic(2, QStringLiteral("Physics"), QString())};
        f.items[1] = {step(1, QStringLiteral("Atoms"), true, 30)};
        f.items[2] = {step(2, QStringLiteral("Forces"), false, 0)};
    } else if (name == QStringLiteral("no steps")) {
        f.topics = {topic(7, chemistry, QStringLiteral("Basics"))};
    } else if (name == QStringLiteral("no id")) {
        f.topics = {topic(std::nullopt, QStringLiteral("Draft"), QStringLiteral("Not saved"))};
        // One step sits under key 0 and another under key 1. Only "Plan" appears in the expected
        // Markdown, so a topic without an id takes its steps from key 0.
        f.items[0] = {step(0, QStringLiteral("Plan"), false, 15)};
        f.items[1] = {step(1, QStringLiteral("Elsewhere"), true, 10)};
    }
    return f;
}

// Writes UTF-8 text to standard output ("-"). A first_page above zero limits the output to that
// single page through -f and -l. On a 30-second timeout or a nonzero exit it returns a marker
// holding pdftotext's error output, so comparisons fail and show the reason.
QString pdftotext(const QString& path, int first_page = 0) {
    QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (first_page > 0) {
        arguments << QStringLiteral("-f") << QString::number(first_page) << QStringLiteral("-l")
                  << QString::number(first_page);
    }
    arguments << path << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("pdftotext"), arguments);
    if (!process.waitForFinished(30'000) || process.exitCode() != 0) {
        return QStringLiteral("<pdftotext failed: %1>")
            .arg(QString::fromUtf8(process.readAllStandardError()));
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Non-empty lines, trimmed, without the form feeds between pages.
QStringList text_lines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // pdftotext puts a form feed (0x0C) between pages. It is removed so that page breaks do
        // not leave stray lines.
        const QString trimmed = QString(line).remove(QChar(0x0C)).trimmed();
        if (!trimmed.isEmpty()) {
            lines << trimmed;
        }
    }
    return lines;
}

// The first line expected in every exported PDF. It contains an em dash, which also exercises
// UTF-8 output.
const QString TITLE = QStringLiteral("Tarnwick \u2014 Learning Progress");

} // namespace

// One temporary folder serves every test of this object. It is removed when the object is
// destroyed.
class TestExportService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void markdown_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no topics") << "none"
                                   << "";
        QTest::newRow("single topic")
            << "single"
            << "# Chemistry\n\nBasics\n\n## Items\n\n- [x] Atoms (30 min)\n- [ ] Bonds (45 min)";
        // Topics are joined by "\n---\n". An empty description still leaves its blank lines
        // ("\n\n\n\n"), and zero minutes prints as "0 min".
        QTest::newRow("two topics, empty description, zero minutes")
            << "two"
            << "# Chemistry\n\nBasics\n\n## Items\n\n- [x] Atoms (30 min)\n---\n"
               "# Physics\n\n\n\n## Items\n\n- [ ] Forces (0 min)";
        // A topic with no steps ends right after "## Items" and its newline.
        QTest::newRow("topic without steps ends with an empty line")
            << "no steps"
            << "# Chemistry\n\nBasics\n\n## Items\n";
        QTest::newRow("topic without id takes the steps under 0")
            << "no id"
            << "# Draft\n\nNot saved\n\n## Items\n\n- [ ] Plan (15 min)";
    }
    void markdown() {
        QFETCH(QString, fixture);
        QFETCH(QString, expected);
        const Fixture f = ::fixture(fixture);
        QCOMPARE(tarnwick::export_service::export_markdown(f.topics, f.items), expected);
    }

    void pdf_holds_title_date_topics_and_steps() {
        std::vector<Topic> topics = {
            topic(1, QStringLiteral("Chemistry"), QStringLiteral("Basics")),
            topic(2, QStringLiteral("Physics <b>bold</b> & co"))};
        ItemsByTopic items;
        items[1] = {step(1, QStringLiteral("Atoms"), true, 30),
                    step(1, QStringLiteral("Bonds"), false, 45)};
        items[2] = {step(2, QStringLiteral("<i>Forces</i> &amp; motion"), false, 0)};
        const QString path = m_dir.filePath(QStringLiteral("progress.pdf"));
        tarnwick::export_service::export_pdf(topics, items, path);

        const QStringList lines = text_lines(pdftotext(path));
        const QStringList expected = {TITLE,
                                      QDate::currentDate().toString(Qt::ISODate),
                                      QStringLiteral("Chemistry"),
                                      QStringLiteral("Basics"),
                                      QStringLiteral("[Done] Atoms (30 min)"),
                                      QStringLiteral("[Todo] Bonds (45 min)"),
                                      QStringLiteral("Physics <b>bold</b> & co"),
                                      QStringLiteral("[Todo] <i>Forces</i> &amp; motion (0 min)")};
        QCOMPARE(lines, expected);
    }

    void pdf_without_topics_has_title_and_date_only() {
        const QString path = m_dir.filePath(QStringLiteral("empty.pdf"));
        tarnwick::export_service::export_pdf({}, {}, path);
        QCOMPARE(text_lines(pdftotext(path)),
                 (QStringList{TITLE, QDate::currentDate().toString(Qt::ISODate)}));
    }

    void long_pdf_wraps_and_continues_on_further_pages() {
        // 60 repetitions of "word " plus "END" make about 300 characters, far too long for one
        // line, so the title has to wrap.
        const QString long_title = QStringLiteral("word ").repeated(60) + QStringLiteral("END");
        std::vector<Topic> topics = {topic(1, QStringLiteral("Long"))};
        ItemsByTopic items;
        // Eighty steps and the long title are enough to run past the first page.
        for (int i = 0; i < 80; ++i) {
            items[1].push_back(step(1, QStringLiteral("Step %1").arg(i), i % 2 == 0, i));
        }
        items[1].push_back(step(1, long_title, false, 5));
        const QString path = m_dir.filePath(QStringLiteral("long.pdf"));
        tarnwick::export_service::export_pdf(topics, items, path);

        const QString whole = pdftotext(path);
        QVERIFY(whole.contains(QStringLiteral("[Todo] Step 79 (79 min)")));
        // A non-empty page 2 shows the text continued onto a further page.
        QVERIFY2(!pdftotext(path, 2).trimmed().isEmpty(), "expected a second page");
        // The long title wraps: its last word is on a line of its own making.
        const QStringList lines = text_lines(whole);
        const auto end_line = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.endsWith(QStringLiteral("END (5 min)"));
        });
        QVERIFY(end_line != lines.end());
        QVERIFY(!end_line->startsWith(QStringLiteral("[Todo]")));
    }

    // Every line is written once, on its own page: a line that starts a page must not also
    // be in the text of the page before (clipped out of sight, but still found by search,
    // copy and screen readers).
    void every_line_appears_once_over_many_pages() {
        std::vector<Topic> topics;
        ItemsByTopic items;
        QStringList expected_lines;
        // 12 topics, each with a name, a description and 40 steps, give 504 expected lines.
        for (int t = 1; t <= 12; ++t) {
            const QString name = QStringLiteral("Topic %1").arg(t, 2, 10, QLatin1Char('0'));
            topics.push_back(topic(t, name, QStringLiteral("About %1").arg(name)));
            expected_lines << name << QStringLiteral("About %1").arg(name);
            for (int i = 1; i <= 40; ++i) {
                const QString title = QStringLiteral("%1 step %2").arg(name).arg(i);
                items[t].push_back(step(t, title, i % 3 == 0, i));
                expected_lines << QStringLiteral("[%1] %2 (%3 min)")
                                      .arg(i % 3 == 0 ? QStringLiteral("Done")
                                                      : QStringLiteral("Todo"),
                                           title)
                                      .arg(i);
            }
        }
        const QString path = m_dir.filePath(QStringLiteral("pages.pdf"));
        tarnwick::export_service::export_pdf(topics, items, path);

        // Requiring text on page 15 ensures there are enough page breaks for the once-only check
        // to mean something.
        QVERIFY2(!pdftotext(path, 15).trimmed().isEmpty(), "expected at least 15 pages");
        const QStringList lines = text_lines(pdftotext(path));
        for (const QString& line : expected_lines) {
            QVERIFY2(
                lines.count(line) == 1,
                qPrintable(
                    QStringLiteral("\"%1\" appears %2 times").arg(line).arg(lines.count(line))));
        }
        // 504 lines plus the title and the date give 506. With each expected line found once, no
        // line is doubled or extra.
        QCOMPARE(lines.size(), expected_lines.size() + 2); // and the title and the date
    }

    // The existing file has non-PDF content and must be replaced. The folder listing, hidden files
    // included, must then hold only report.pdf, so no temporary or backup file is left behind.
    void pdf_replaces_an_existing_file_and_leaves_nothing_else() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old report");
        }
        tarnwick::export_service::export_pdf({topic(1, QStringLiteral("Chemistry"))}, {}, path);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // "%PDF-" is the header every PDF file starts with.
        QVERIFY(written.read(5) == "%PDF-");
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("report.pdf")});
    }

    void pdf_into_a_missing_folder_fails() {
        const QString path = m_dir.filePath(QStringLiteral("missing/report.pdf"));
        // Exporting into a folder that does not exist throws tarnwick::Error and creates no file
        // there.
        QVERIFY_THROWS_EXCEPTION(tarnwick::Error,
                                 tarnwick::export_service::export_pdf({}, {}, path));
        QVERIFY(!QFile::exists(path));
    }
};

TARNWICK_TEST(TestExportService)
#include "test_export_service.moc"
