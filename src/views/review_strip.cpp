/*
 * Shows due steps as a row of pill buttons under a heading and a count. set_steps keeps the full
 * count and copies of at most MAX_SHOWN steps, then replaces every entry with new ones inserted
 * before a trailing stretch. Pressing an entry emits step_requested with its item id. The strip
 * filters its entries' key presses to move focus with the arrow keys. retext rewrites the count
 * and each entry's accessible name from the kept copies whenever the locale changes.
 */
#include "views/review_strip.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/focus_ring.h"
#include "views/retranslate.h"
#include "views/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick {

// ---- ReviewStripEntry ----

ReviewStripEntry::ReviewStripEntry(const DueStep& step, QWidget* parent)
    : QPushButton(parent), m_item_id(step.item_id), m_color(step.topic_color) {
    setObjectName(QStringLiteral("ReviewStripEntry"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    setFixedHeight(34);
    setMaximumWidth(ReviewStrip::ENTRY_MAX_WIDTH);
    // 17 is half of the fixed 34 px height, so the ring's ends are fully round.
    set_focus_ring_radius(this, 17);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(step.title + QStringLiteral("\n") + step.topic_name);
    // retext sets this name again after each locale change.
    setAccessibleName(tarnwick::tr(REVIEW_STRIP_OPEN_ACCESSIBLE,
                                   {{"title", step.title}, {"topic", step.topic_name}}));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 14, 0);
    row->setSpacing(8);
    m_dot = new QLabel(this);
    m_dot->setObjectName(QStringLiteral("ReviewStripDot"));
    // Clicks on the dot and the title pass through to the button, so the whole pill is pressable.
    m_dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    show_color_dot(m_dot, step.topic_color);
    row->addWidget(m_dot);
    m_title = new ElidedLabel(step.title, this);
    m_title->setObjectName(QStringLiteral("ReviewStripTitle"));
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_title, 1);
}

QSize ReviewStripEntry::sizeHint() const {
    // As wide as the whole title, up to the cap; the layout may give it less (then it elides).
    const QMargins margins = layout()->contentsMargins();
    const int text = m_title->fontMetrics().horizontalAdvance(m_title->text());
    // With margins 12 and 14, spacing 8, a 10 px dot and a 150 px title: 12+10+8+150+14+2 = 196; a
    // 250 px title gives 296, capped to 240.
    const int wanted = margins.left() + m_dot->sizeHint().width() + layout()->spacing() + text +
                       margins.right() + 2;
    return {std::min(wanted, ReviewStrip::ENTRY_MAX_WIDTH), height()};
}

QSize ReviewStripEntry::minimumSizeHint() const {
    // A small minimum lets a crowded row shrink entries until their titles elide.
    return {72, height()};
}

// ---- ReviewStrip ----

ReviewStrip::ReviewStrip(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ReviewStrip"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("ReviewStripHeading"));
    header->addWidget(m_heading);
    header->addStretch(1);
    m_count_label = new QLabel(this);
    m_count_label->setObjectName(QStringLiteral("ReviewStripCount"));
    header->addWidget(m_count_label);
    column->addLayout(header);

    m_row = new QHBoxLayout;
    m_row->setSpacing(8);
    // Entries are inserted before this stretch, so they pack toward the line's start.
    m_row->addStretch(1);
    column->addLayout(m_row);

    translated(m_heading, REVIEW_STRIP_HEADING);
    translated(this, REVIEW_STRIP_HEADING, &QWidget::setAccessibleName);
    // The count and the entries' names depend on state, so they are rebuilt here and not through
    // translated.
    connect(locale_changed(), &LocaleNotifier::changed, this, &ReviewStrip::retext);
    // Stays hidden until set_steps gets at least one step.
    hide();
}

std::vector<ReviewStripEntry*> ReviewStrip::entries() const {
    std::vector<ReviewStripEntry*> found;
    for (int i = 0; i < m_row->count(); ++i) {
        // The stretch item has no widget, so qobject_cast gets null and it is skipped.
        if (auto* entry = qobject_cast<ReviewStripEntry*>(m_row->itemAt(i)->widget())) {
            found.push_back(entry);
        }
    }
    return found;
}

void ReviewStrip::set_steps(const std::vector<DueStep>& steps) {
    m_count = static_cast<int>(steps.size());
    // With 8 steps, m_count is 8 and m_shown keeps the first 5.
    m_shown.assign(steps.begin(),
                   steps.begin() + std::min<std::ptrdiff_t>(MAX_SHOWN, std::ssize(steps)));
    for (ReviewStripEntry* entry : entries()) {
        m_row->removeWidget(entry);
        entry->hide();
        // Hidden now but deleted later, so an entry whose signal may still be running is not
        // destroyed under it.
        entry->deleteLater();
    }
    int at = 0;
    for (const DueStep& step : m_shown) {
        auto* entry = new ReviewStripEntry(step, this);
        const RowId id = step.item_id;
        connect(entry, &QPushButton::clicked, this, [this, id] { Q_EMIT step_requested(id); });
        entry->installEventFilter(this);
        m_row->insertWidget(at++, entry);
    }
    // Fills the count label and the new entries' names.
    retext();
    setVisible(m_count > 0);
}

bool ReviewStrip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QFrame::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is masked out, so numpad arrows count; any other modifier lets the key
    // through.
    if ((key->key() != Qt::Key_Left && key->key() != Qt::Key_Right) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return QFrame::eventFilter(watched, event);
    }
    const std::vector<ReviewStripEntry*> all = entries();
    const auto at = std::find(all.begin(), all.end(), watched);
    if (at == all.end()) {
        return QFrame::eventFilter(watched, event);
    }
    // Right moves forward in a left-to-right layout, Left does in a right-to-left one.
    const bool forward = (key->key() == Qt::Key_Right) != (layoutDirection() == Qt::RightToLeft);
    const std::ptrdiff_t next = (at - all.begin()) + (forward ? 1 : -1);
    if (next >= 0 && next < std::ssize(all)) {
        all.at(std::size_t(next))->setFocus(Qt::TabFocusReason);
    }
    // The key is consumed even at either end, where the focus stays put.
    return true;
}

void ReviewStrip::retext() {
    m_count_label->setText(
        tarnwick::tr(REVIEW_STRIP_COUNT, {{"count", QLocale(current_locale()).toString(m_count)}}));
    for (ReviewStripEntry* entry : entries()) {
        // Entries are matched to kept steps by item id; if two share one, both take the first
        // match's text.
        const auto found = std::find_if(m_shown.begin(), m_shown.end(), [entry](const DueStep& s) {
            return s.item_id == entry->item_id();
        });
        if (found != m_shown.end()) {
            entry->setAccessibleName(
                tarnwick::tr(REVIEW_STRIP_OPEN_ACCESSIBLE,
                             {{"title", found->title}, {"topic", found->topic_name}}));
        }
    }
}

} // namespace tarnwick
