/*
 * Turns topics and their roadmap items into Markdown text or an A4 PDF. read_snapshot groups the
 * repository's items by topic id and orders each group. Both exporters then walk the topics in the
 * order given and fetch each topic's items through items_of. For the PDF, ReportBuilder fills a
 * QTextDocument, with gaps piling up until the next block takes them as its top margin. The
 * laid-out document is then painted page by page onto a QPdfWriter that writes through a
 * QSaveFile.
 */
#include "services/export_service.h"

#include "db/repository.h"
#include "models/error.h"

#include <QAbstractTextDocumentLayout>
#include <QDate>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLength>
#include <algorithm>

namespace tarnwick::export_service {
namespace {

// A topic without an id is looked up under 0. A topic with no items gets a shared empty list, so
// callers can loop without checking.
const std::vector<RoadmapItem>& items_of(const Topic& topic, const ItemsByTopic& items) {
    // Static so that a reference to it stays valid after the return.
    static const std::vector<RoadmapItem> none;
    const auto found = items.find(topic.id.value_or(0));
    return found == items.end() ? none : found->second;
}

// ---- PDF ---------------------------------------------------------------------------------

constexpr int PDF_RESOLUTION = 300; // device pixels per inch
// Applied on all four sides of the A4 page.
constexpr double MARGIN_MM = 20.0;
const QString FONT_FAMILY = QStringLiteral("DejaVu Sans");

// Builds the document with plain-text insertions only, so user texts are never read as markup.
class ReportBuilder {
public:
    // The cursor starts in the document's first, empty block.
    explicit ReportBuilder(QTextDocument* document) : m_cursor(document) {}

    // Margins are in device pixels: 0.35 of the font size, in points, converted at 300 per inch.
    // For example, 11 pt gives 11*0.35*300/72 ≈ 16 pixels below the block. A heading_level of 0
    // marks no heading.
    void paragraph(const QString& text, double point_size, bool bold, int heading_level = 0) {
        QTextBlockFormat block;
        block.setTopMargin(m_pending_gap);
        block.setBottomMargin(point_size * 0.35 * PDF_RESOLUTION / 72.0);
        block.setHeadingLevel(heading_level);
        QTextCharFormat characters;
        characters.setFontFamilies({FONT_FAMILY});
        characters.setFontPointSize(point_size);
        characters.setFontWeight(bold ? QFont::Bold : QFont::Normal);
        characters.setForeground(bold ? QColor(0x20, 0x21, 0x24) : QColor(0x3C, 0x40, 0x43));
        next_block(block, characters);
        m_cursor.insertText(text, characters);
        m_pending_gap = 0;
    }

    // An empty block whose trailing horizontal ruler spans the full width; the 2-point font sets
    // the height of the block's own line.
    void rule() {
        QTextBlockFormat block;
        block.setTopMargin(m_pending_gap);
        block.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 100));
        QTextCharFormat characters;
        characters.setFontPointSize(2);
        next_block(block, characters);
        m_pending_gap = 0;
    }

    // Calls add up until the next paragraph or rule takes the total: gap(0.2) after a topic and
    // the next topic's rule give that rule a 60-pixel top margin.
    void gap(double inches) { m_pending_gap += inches * PDF_RESOLUTION; }

private:
    // A new QTextDocument already holds one empty block. The first call formats that block instead
    // of inserting another, so the report does not open with a blank line.
    void next_block(const QTextBlockFormat& block, const QTextCharFormat& characters) {
        if (m_first) {
            m_cursor.setBlockFormat(block);
            m_cursor.setBlockCharFormat(characters);
            m_first = false;
        } else {
            m_cursor.insertBlock(block, characters);
        }
    }

    QTextCursor m_cursor;
    double m_pending_gap = 0;
    bool m_first = true;
};

// A finished 45-minute step "Read" becomes "[Done] Read (45 min)" in the PDF and "- [x] Read (45
// min)" in Markdown.
QString step_line(const RoadmapItem& item, bool pdf) {
    if (pdf) {
        return QStringLiteral("[") +
               (item.is_done ? QStringLiteral("Done") : QStringLiteral("Todo")) +
               QStringLiteral("] ") + item.title + QStringLiteral(" (") +
               QString::number(item.estimated_minutes) + QStringLiteral(" min)");
    }
    return QStringLiteral("- [") + (item.is_done ? QStringLiteral("x") : QStringLiteral(" ")) +
           QStringLiteral("] ") + item.title + QStringLiteral(" (") +
           QString::number(item.estimated_minutes) + QStringLiteral(" min)");
}

} // namespace

// Items are moved into per-topic buckets, with operator[] creating each bucket on first use. Each
// bucket is ordered by item_order, and the id (absent as 0) breaks ties.
Snapshot read_snapshot() {
    Snapshot snapshot;
    snapshot.topics = repository::get_all_topics();
    for (RoadmapItem& item : repository::get_all_items()) {
        snapshot.items[item.topic_id].push_back(std::move(item));
    }
    for (auto& [topic_id, list] : snapshot.items) {
        std::stable_sort(list.begin(), list.end(), [](const RoadmapItem& a, const RoadmapItem& b) {
            if (a.item_order != b.item_order) {
                return a.item_order < b.item_order;
            }
            return a.id.value_or(0) < b.id.value_or(0);
        });
    }
    return snapshot;
}

QString export_markdown(const std::vector<Topic>& topics, const ItemsByTopic& items) {
    QStringList sections;
    sections.reserve(static_cast<qsizetype>(topics.size()));
    for (const Topic& topic : topics) {
        // Heading, blank line, description, blank line, "## Items", blank line; an empty
        // description still leaves its blank line.
        QStringList lines{
            QStringLiteral("# ") + topic.name, QString(), topic.description, QString(),
            QStringLiteral("## Items"),        QString()};
        for (const RoadmapItem& item : items_of(topic, items)) {
            lines.append(step_line(item, false));
            // Notes as a quote under their step: whatever Markdown they hold stays theirs, and
            // an import reads them back line for line.
            if (!item.body.isEmpty()) {
                // Each note line becomes a quote line, and an empty one is "  >" with no trailing
                // space. For example, "a\n\nb" gives "  > a", "  >", "  > b".
                for (const QString& note : item.body.split(QLatin1Char('\n'))) {
                    lines.append(note.isEmpty() ? QStringLiteral("  >")
                                                : QStringLiteral("  > ") + note);
                }
            }
        }
        sections.append(lines.join(QLatin1Char('\n')));
    }
    // Two topics give "<first section>\n---\n<second section>".
    return sections.join(QStringLiteral("\n---\n"));
}

void export_pdf(const std::vector<Topic>& topics, const ItemsByTopic& items, const QString& path) {
    // QSaveFile writes beside the target and renames over it on commit: a failed export
    // never leaves a half-written file, nor destroys the previous one.
    QSaveFile file(path);
    // Fails before anything is written, reporting the file's name and Qt's reason.
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(QStringLiteral("Could not write %1: %2")
                        .arg(QFileInfo(path).fileName(), file.errorString()));
    }

    // The writer's output goes into the save file's temporary file, not straight to `path`.
    QPdfWriter writer(&file);
    writer.setResolution(PDF_RESOLUTION);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(MARGIN_MM, MARGIN_MM, MARGIN_MM, MARGIN_MM),
                                     QPageLayout::Millimeter));
    writer.setTitle(QString::fromUtf8(PDF_TITLE));
    writer.setCreator(QStringLiteral("Tarnwick"));

    QTextDocument document;
    // Laying out against the writer gives 300-dpi font metrics. The page size is the printable
    // rectangle in device pixels, so the layout's pages match the PDF's. For A4 less 20 mm
    // margins, the width is 170 mm, about 2008 pixels.
    document.documentLayout()->setPaintDevice(&writer);
    const QRect page = writer.pageLayout().paintRectPixels(writer.resolution());
    document.setPageSize(QSizeF(page.size()));
    // The page layout already holds the margins; a document margin would add to them.
    document.setDocumentMargin(0);

    ReportBuilder report(&document);
    report.paragraph(QString::fromUtf8(PDF_TITLE), 22, true);
    report.paragraph(QDate::currentDate().toString(Qt::ISODate), 11, false);
    report.gap(0.3);
    for (const Topic& topic : topics) {
        report.rule();
        report.gap(0.1);
        // Heading level 1 marks topic names as headings in the document.
        report.paragraph(topic.name, 16, true, 1);
        if (!topic.description.isEmpty()) {
            report.paragraph(topic.description, 11, false);
        }
        report.gap(0.1);
        for (const RoadmapItem& item : items_of(topic, items)) {
            report.paragraph(step_line(item, true), 11, false);
        }
        report.gap(0.2);
    }

    // Painting starts only once the whole document is built. On failure, cancelWriting discards
    // the temporary file and leaves any existing file at `path` untouched.
    QPainter painter;
    if (!painter.begin(&writer)) {
        file.cancelWriting();
        throw Error(QStringLiteral("Could not start the PDF document"));
    }
    const int page_count = document.pageCount();
    const QSizeF page_size = document.pageSize();
    for (int index = 0; index < page_count; ++index) {
        // Beginning the painter opens the first page; each later page must be added with
        // newPage().
        if (index > 0 && !writer.newPage()) {
            painter.end();
            file.cancelWriting();
            throw Error(QStringLiteral("Could not add a page to the PDF document"));
        }
        // The layout moves a line that would cross a page edge to the top of the next page,
        // exactly at the edge. A page's rectangle must end just short of that edge: the text
        // layout draws every line that touches the rectangle, and the painter's clip only
        // hides it, so the next page's first line would also be written (unseen, yet found by
        // search, copy and screen readers) at the bottom of this page.
        constexpr double EDGE = 0.5; // device pixels, 1/600 inch
        // Page k shows the document from k*height down; translating by -top draws that slice at
        // the page's origin.
        const QRectF visible(0, index * page_size.height(), page_size.width(),
                             page_size.height() - EDGE);
        painter.save();
        painter.translate(0, -visible.top());
        document.drawContents(&painter, visible);
        painter.restore();
    }
    // end() finishes the PDF stream, and commit() replaces the target; a failure in either throws
    // with the file's name.
    if (!painter.end() || !file.commit()) {
        throw Error(QStringLiteral("Could not write %1: %2")
                        .arg(QFileInfo(path).fileName(), file.errorString()));
    }
}

} // namespace tarnwick::export_service
