/*
 * Shows a dimmed layer over the whole parent, with a card that holds a search field, a result
 * list, a message and a key hint. Every edit of the field runs rebuild, which queries the index
 * prepared in show_spotlight, resets the model, sizes the list and places the card. Opening runs
 * an entrance group (fade, scrim, grow). Closing runs an exit group that hides the overlay and
 * emits closed at its end. m_entrance, m_exit and m_grow point at the running groups so that
 * placing, reopening and closing work with them, and the field keeps the focus throughout.
 */
#include "views/spotlight_search.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/retranslate.h"
#include "views/search_result_delegate.h"
#include "views/search_result_model.h"
#include "views/theme.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick {

namespace {

// Compared with SearchResult::kind in activate to tell a topic from a step; the model's is_topic
// tests the same text.
const QString TOPIC_KIND = QStringLiteral("topic");

// `rect` scaled by `factor` in both directions (rounded down), about the same centre.
QRect scaled_about_centre(const QRect& rect, double factor) {
    // Truncated, not rounded: a width of 640 at 0.9 gives 576, and a height of 413 gives 371.7, so
    // 371.
    const int width = static_cast<int>(rect.width() * factor);
    const int height = static_cast<int>(rect.height() * factor);
    QRect result(0, 0, width, height);
    result.moveCenter(rect.center());
    return result;
}

} // namespace

SpotlightOverlay::SpotlightOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SpotlightOverlay"));
    // Off so the sheet's QWidget background is not painted over the window: the overlay's only
    // fill is the scrim drawn in paintEvent.
    setAttribute(Qt::WA_StyledBackground, false);
    hide();
    if (parent != nullptr) {
        parent->installEventFilter(this); // to cover the parent whenever it is resized
    }

    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("SpotlightCard"));
    // The width place_card centres, and the width the delegate's rows are derived from.
    m_card->setFixedWidth(CARD_WIDTH);

    auto* glyph = new QLabel(QStringLiteral("🔍"), m_card);
    glyph->setObjectName(QStringLiteral("SpotlightGlyph"));

    m_input = new QLineEdit(m_card);
    m_input->setObjectName(QStringLiteral("SpotlightInput"));
    m_input->setFixedHeight(32);
    QFont input_font = m_input->font();
    input_font.setPixelSize(20);
    m_input->setFont(input_font);
    // Filtered so Escape, the arrows and Return are handled in eventFilter before the field sees
    // them; every other key still edits the text.
    m_input->installEventFilter(this);
    translated(m_input, SEARCH_PLACEHOLDER, &QLineEdit::setPlaceholderText);
    translated(m_input, SEARCH_PLACEHOLDER, &QWidget::setAccessibleName);
    translated(this, SEARCH_PLACEHOLDER, &QWidget::setAccessibleName);

    auto* input_row = new QHBoxLayout;
    input_row->setContentsMargins(16, 14, 16, 14);
    input_row->setSpacing(10);
    input_row->addWidget(glyph);
    input_row->addWidget(m_input, 1);

    m_divider = new QFrame(m_card);
    m_divider->setObjectName(QStringLiteral("SpotlightDivider"));
    m_divider->setFixedHeight(1);

    m_model = new SearchResultModel(this);
    m_list = new QListView(m_card);
    m_list->setObjectName(QStringLiteral("SpotlightList"));
    // Never focused: the field keeps the focus, so typing goes on while the arrows move the
    // current row. Without tab focus it is also no stop for focusNextPrevChild.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    // QListView puts the spacing on every side of an item: half of it on each side makes the
    // gap between two rows ROW_SPACING, and six rows fill exactly 6 x (56 + 2) px.
    m_list->setSpacing(ROW_SPACING / 2);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setModel(m_model);
    // Rows are 632 x 56: the card's 640 less the column's 4 px left and right margins.
    m_list->setItemDelegate(new SearchResultDelegate(m_list, QSize(CARD_WIDTH - 8, ROW_HEIGHT)));
    // Empty and hidden until rebuild has rows to show.
    m_list->setFixedHeight(0);
    m_list->hide();
    translated(m_list, SEARCH_RESULTS_A11Y, &QWidget::setAccessibleName);
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { activate(index.row()); });

    m_message = new QLabel(m_card);
    m_message->setObjectName(QStringLiteral("SpotlightMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);

    m_hint = new QLabel(m_card);
    m_hint->setObjectName(QStringLiteral("SpotlightHint"));
    auto* hint_row = new QHBoxLayout;
    hint_row->setContentsMargins(16, 8, 16, 10);
    hint_row->addStretch(1);
    hint_row->addWidget(m_hint);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(4, 4, 4, 0);
    column->setSpacing(0);
    column->addLayout(input_row);
    column->addWidget(m_divider);
    column->addWidget(m_list);
    column->addWidget(m_message);
    column->addLayout(hint_row);

    // Every change of the text rebuilds the results; show_spotlight blocks this while it clears
    // the field.
    connect(m_input, &QLineEdit::textChanged, this, &SpotlightOverlay::rebuild);
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] {
        update_hint();
        rebuild(); // the kinds, the chips and the message follow; the first row is selected again
    });
    update_hint();
    rebuild();
}

SpotlightOverlay::~SpotlightOverlay() = default;

// Only the words are translated; the key glyphs and the gaps between the three pairs stay fixed.
void SpotlightOverlay::update_hint() {
    m_hint->setText(QStringLiteral("↑↓ ") + tarnwick::tr(SPOTLIGHT_HINT_NAVIGATE) +
                    QStringLiteral("    ↵ ") + tarnwick::tr(SPOTLIGHT_HINT_SELECT) +
                    QStringLiteral("    esc ") + tarnwick::tr(SPOTLIGHT_HINT_CLOSE));
}

void SpotlightOverlay::show_spotlight(const std::vector<Topic>& topics,
                                      const std::vector<RoadmapItem>& items,
                                      const std::set<RowId>& due_item_ids) {
    // Built anew at each opening, so the results follow the topics and steps passed now.
    m_index = search_service::SearchIndex(topics, items);
    m_due_item_ids = due_item_ids;
    // Covers the parent at once: the event filter follows the parent's resizes only while the
    // overlay is visible.
    if (parentWidget() != nullptr) {
        setGeometry(parentWidget()->rect());
    }
    {
        // Blocked so clearing does not run rebuild; the call below runs it exactly once, also when
        // the field was already empty.
        const QSignalBlocker blocker(m_input);
        m_input->clear();
    }
    rebuild();
    if (m_exit) { // reopened while leaving: the exit must not hide the new opening
        m_exit->stop();
        m_exit->deleteLater();
        m_exit = nullptr;
    }
    show();
    raise();
    m_input->setFocus(Qt::OtherFocusReason);
    play_entrance();
}

const std::vector<SearchResult>& SpotlightOverlay::results() const {
    return m_model->results();
}

void SpotlightOverlay::rebuild() {
    // A query of spaces counts as empty: there is no search, and the prompt is shown.
    const QString query = m_input->text().trimmed();
    // A keystroke replaces the model's rows: the delegate paints them, nothing is built.
    m_model->set_results(query.isEmpty() ? std::vector<SearchResult>{}
                                         : m_index.search(query, MAX_RESULTS),
                         m_due_item_ids);

    const int count = m_model->rowCount();
    // No rows: the list collapses to zero height, and the message either says how to start (empty
    // query) or that nothing matched.
    if (count == 0) {
        m_list->hide();
        m_list->setFixedHeight(0);
        m_message->setText(
            tarnwick::tr(query.isEmpty() ? SPOTLIGHT_PROMPT : SPOTLIGHT_EMPTY_STATE));
        m_message->show();
        place_card();
        return;
    }

    m_message->hide();
    // Room for at most VISIBLE_ROWS rows. For example, 3 results give 3 x 58 = 174 px, and 30
    // results stop at six rows and scroll, with a scroll bar only then.
    m_list->setFixedHeight(std::min(count, VISIBLE_ROWS) * (ROW_HEIGHT + ROW_SPACING));
    m_list->setVerticalScrollBarPolicy(count > VISIBLE_ROWS ? Qt::ScrollBarAsNeeded
                                                            : Qt::ScrollBarAlwaysOff);
    // The first row is current after every keystroke, so Return opens the top result without an
    // arrow press.
    m_list->setCurrentIndex(m_model->index(0));
    m_list->scrollToTop();
    m_list->show();
    place_card();
}

void SpotlightOverlay::place_card() {
    // Centred across the overlay at CARD_TOP and as tall as the card's layout asks: an overlay
    // 1000 px wide puts the card at x = 180.
    const QRect target((width() - CARD_WIDTH) / 2, CARD_TOP, CARD_WIDTH,
                       m_card->sizeHint().height());
    // During the entrance, a direct setGeometry would be overwritten at the next frame, so only
    // the animation's target moves.
    if (m_entrance && m_grow) {
        m_grow->setEndValue(target); // typed during the entrance: grow into the new size
        return;
    }
    m_card->setGeometry(target);
}

void SpotlightOverlay::set_scrim_alpha(int alpha) {
    // Kept between 0 and SCRIM_ALPHA_OPEN, whatever an animation or caller writes; update repaints
    // the scrim.
    m_scrim_alpha = std::clamp(alpha, 0, SCRIM_ALPHA_OPEN);
    update();
}

void SpotlightOverlay::play_entrance() {
    if (m_entrance) {
        QParallelAnimationGroup* running = m_entrance;
        // Cleared before the stop, so m_entrance never names a group that is being torn down.
        m_entrance = nullptr;
        running->stop(); // deletes itself when stopped
    }
    // With no entrance running, place_card sets the final geometry. The grow animation ends on
    // that geometry and starts at 90 % of it, about the same centre.
    place_card();
    const QRect full = m_card->geometry();
    const QRect start = scaled_about_centre(full, 0.9);

    auto* opacity = new QGraphicsOpacityEffect(m_card);
    opacity->setOpacity(0.0);
    m_card->setGraphicsEffect(opacity); // replaces (and deletes) a shadow

    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setDuration(ENTRANCE_MS);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    auto* scrim = new QPropertyAnimation(this, "scrimAlpha", group);
    scrim->setDuration(ENTRANCE_MS);
    scrim->setStartValue(0);
    scrim->setEndValue(SCRIM_ALPHA_OPEN);
    auto* grow = new QPropertyAnimation(m_card, "geometry", group);
    grow->setDuration(ENTRANCE_MS);
    grow->setStartValue(start);
    grow->setEndValue(full);
    // OutBack overshoots the full size slightly before settling on it.
    grow->setEasingCurve(QEasingCurve::OutBack);
    // The start state is applied at once, so the card is not drawn full size and opaque before the
    // first frame.
    m_card->setGeometry(start);
    set_scrim_alpha(0);

    m_entrance = group;
    m_grow = grow;
    connect(group, &QAbstractAnimation::finished, this, &SpotlightOverlay::finish_entrance);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void SpotlightOverlay::finish_entrance() {
    // Cleared first, so place_card sets the geometry directly and the card lands exactly on the
    // current target.
    m_entrance = nullptr;
    place_card();
    // The shadow replaces the opacity effect, since a widget holds one graphics effect at a time.
    // The shadow exists only at rest, because both the entrance and the exit put an opacity effect
    // back.
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(56);
    shadow->setOffset(0, 18);
    shadow->setColor(QColor(0, 0, 0, 110));
    m_card->setGraphicsEffect(shadow);
}

void SpotlightOverlay::close_spotlight() {
    // Hidden or already leaving: a second Escape or outside click does nothing.
    if (isHidden() || m_exit) {
        return;
    }
    if (m_entrance) {
        QParallelAnimationGroup* entrance = m_entrance;
        m_entrance = nullptr;
        // Disconnected so the cut entrance does not add the shadow or place the card while the
        // exit runs.
        disconnect(entrance, &QAbstractAnimation::finished, this,
                   &SpotlightOverlay::finish_entrance);
        entrance->stop(); // DeleteWhenStopped deletes it
    }
    // Shrinks from wherever the card is now, a half-grown card included, to 94 % about its centre.
    const QRect from = m_card->geometry();
    const QRect to = scaled_about_centre(from, 0.94);

    auto* opacity = new QGraphicsOpacityEffect(m_card);
    opacity->setOpacity(1.0);
    m_card->setGraphicsEffect(opacity);

    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QPropertyAnimation(opacity, "opacity", group);
    auto* scrim = new QPropertyAnimation(this, "scrimAlpha", group);
    auto* shrink = new QPropertyAnimation(m_card, "geometry", group);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    scrim->setStartValue(m_scrim_alpha); // SCRIM_ALPHA_OPEN at rest; less when the entrance was cut
    scrim->setEndValue(0);
    shrink->setStartValue(from);
    shrink->setEndValue(to);
    // All three run for EXIT_MS on the same accelerating curve, so the fade, the shrink and the
    // clearing scrim end together.
    for (auto* animation : {fade, scrim, shrink}) {
        animation->setDuration(EXIT_MS);
        animation->setEasingCurve(QEasingCurve::InCubic);
    }
    m_exit = group;
    connect(group, &QAbstractAnimation::finished, this, [this, group] {
        if (m_exit != group) {
            return; // superseded by a new opening
        }
        // Cleared before hide, so is_leaving is already false when the receivers of closed run.
        m_exit = nullptr;
        hide();
        Q_EMIT closed();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void SpotlightOverlay::activate(int row) {
    // Ignores rows outside the model, such as an index left over from an earlier reset.
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    // Copied, so the ids read at the emits below do not depend on the model's rows after
    // close_spotlight and the receivers have run.
    const SearchResult result = m_model->results()[std::size_t(row)];
    // Gone before the result opens: a step opens in a modal dialog, whose event loop would
    // otherwise keep the overlay on screen behind it until the dialog closed.
    close_spotlight();
    if (m_exit) {
        m_exit->setCurrentTime(m_exit->totalDuration()); // ends it now: hidden, closed()
    }
    // A topic is opened by its topic id; a step sends its own id and its topic's, both narrowed to
    // int.
    if (result.kind == TOPIC_KIND) {
        Q_EMIT topic_activated(int(result.topic_id));
    } else {
        Q_EMIT item_activated(int(result.id), int(result.topic_id));
    }
}

void SpotlightOverlay::move_selection(int step) {
    const int count = m_model->rowCount();
    if (count == 0) {
        return;
    }
    const int current = m_list->currentIndex().row();
    int next = 0;
    // No current row: Down starts at the first row, Up at the last.
    if (current < 0) {
        next = step > 0 ? 0 : count - 1;
    } else {
        // Wraps both ways. With 5 rows, Down from row 4 gives (4 + 1 + 5) % 5 = 0, and Up from row
        // 0 gives (0 - 1 + 5) % 5 = 4; adding count keeps the sum non-negative for a step of -1.
        next = (current + step + count) % count;
    }
    const QModelIndex index = m_model->index(next);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
}

bool SpotlightOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Follows the parent's size while shown; returning false lets the parent handle its own resize
    // too.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        return false;
    }
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Escape:
            close_spotlight();
            return true;
        case Qt::Key_Down:
            move_selection(1);
            return true;
        case Qt::Key_Up:
            move_selection(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_model->rowCount() > 0) {
                // No current row reads as -1, so the first row opens.
                activate(std::max(m_list->currentIndex().row(), 0));
            }
            // Consumed even with no rows, so Return in an empty search does nothing.
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool SpotlightOverlay::focusNextPrevChild(bool next) {
    QList<QWidget*> stops;
    // The card's descendants that Tab could reach now: shown, enabled, taking tab focus and not
    // handing it to a proxy.
    for (QWidget* child : m_card->findChildren<QWidget*>()) {
        if (child->isVisibleTo(this) && child->isEnabled() &&
            (child->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
            child->focusProxy() == nullptr) {
            stops.append(child);
        }
    }
    if (stops.isEmpty()) {
        // No stops: the focus stays put, and Tab is still kept from the widgets behind the
        // overlay.
        return true;
    }
    // In the order the focus chain gives them, which is their order on the card.
    QList<QWidget*> chain;
    QWidget* walker = m_card;
    // Walks the chain from the card until it comes back round or every stop is found; a stop met
    // twice is kept once.
    do {
        walker = walker->nextInFocusChain();
        if (stops.contains(walker) && !chain.contains(walker)) {
            chain.append(walker);
        }
    } while (walker != m_card && chain.size() < stops.size());
    // If the focus is on none of the stops (at = -1), Tab goes to the first and Shift+Tab to the
    // last. Otherwise it moves one stop and wraps: with 3 stops, Tab from the last gives (2 + 1 +
    // 3) % 3 = 0.
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype count = chain.size();
    const qsizetype target =
        at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : -1) + count) % count;
    chain.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void SpotlightOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Accepted so the key does not travel on to the parent.
        event->accept();
        close_spotlight();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SpotlightOverlay::mousePressEvent(QMouseEvent* event) {
    // Both the press position and the card's geometry are in the overlay's coordinates, the card
    // being its child.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        close_spotlight();
    }
    event->accept(); // nothing under the overlay sees a press while it is up
}

void SpotlightOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The only painting: black at the current alpha, which is 0 when closed and SCRIM_ALPHA_OPEN
    // at rest.
    painter.fillRect(rect(), QColor(0, 0, 0, m_scrim_alpha));
}

void SpotlightOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While an animation runs it owns the card's geometry; during the entrance, rebuild still
    // keeps the grow target current through place_card.
    if (!m_entrance && !m_exit) {
        place_card();
    }
}

} // namespace tarnwick
