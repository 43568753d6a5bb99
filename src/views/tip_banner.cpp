/*
 * Shows the rotating tip strip. TipBanner lists the built-in tips the user has not dismissed,
 * shows one at a time with a drawn TipGlyph, and steps through them on a timer or with the next
 * button. refresh reads the stored dismissals on a worker, and show_undismissed rebuilds the list
 * from them plus the ids dismissed in this session. Those ids are kept in m_dismissed_here so a
 * tip stays hidden even before its dismissal is stored. Every change of list or index goes through
 * render, which hides the banner when the list is empty, restarts the countdown and can fade the
 * banner in.
 */
#include "views/tip_banner.h"

#include "services/tips.h"
#include "services/worker.h"
#include "views/components.h"
#include "views/dialogs/tips_dialog.h"
#include "views/idle_gate.h"
#include "views/retranslate.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick {

// ---------------------------------------------------------------------------------------------
// TipGlyph

TipGlyph::TipGlyph(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    // 36 by 36 pixels; the centre (18, 18) and every coordinate in paintEvent assume this size.
    setFixedSize(36, 36);
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer->setInterval(TICK_MS);
    connect(m_timer, &QTimer::timeout, this, &TipGlyph::tick);
    // Breathes only while someone can see it: hidden, minimised or in the background the
    // timer stops and the GUI thread sleeps.
    follow_animation_gate(this, [this] {
        if (!worth_animating(this)) {
            m_timer->stop();
        } else if (!m_timer->isActive()) {
            m_timer->start();
        }
    });
}

void TipGlyph::set_category(const QString& category) {
    m_category = category;
    update();
}

bool TipGlyph::is_animating() const {
    return m_timer->isActive();
}

void TipGlyph::tick() {
    // The phase wraps at 2π, so it stays small however long the glyph runs, and the sine and the
    // rotation are unchanged by the wrap.
    m_phase = std::fmod(m_phase + PHASE_STEP, 2.0 * std::numbers::pi);
    update();
}

void TipGlyph::paintEvent(QPaintEvent*) {
    // Read at every paint, so a theme change shows on the next repaint; at throws if the token
    // were missing.
    const QColor primary = theme::to_color(theme::colors().at("primary"));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(18.0, 18.0);
    // The scale swings between 0.92 and 1.08 about the centre, because the painter was first moved
    // to (18, 18).
    const double breath = 1.0 + 0.08 * std::sin(m_phase);
    painter.scale(breath, breath);
    if (m_category == QLatin1String("sync_search")) {
        // One full turn per 2π of phase, in step with the breathing.
        painter.rotate(m_phase * 180.0 / std::numbers::pi); // clockwise on screen
    }
    painter.translate(-18.0, -18.0);

    QPen pen(primary, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);

    // Three drawings, chosen by category: a filled bell for notifications, a circular double arrow
    // for sync_search, and a filled disc over two short lines for any other category, an empty one
    // included.
    if (m_category == QLatin1String("notifications")) {
        QPainterPath bell;
        bell.moveTo(18, 5);
        bell.cubicTo(11, 5, 9, 11, 9, 16);
        bell.lineTo(9, 22);
        bell.lineTo(6, 26);
        bell.lineTo(30, 26);
        bell.lineTo(27, 22);
        bell.lineTo(27, 16);
        bell.cubicTo(27, 11, 25, 5, 18, 5);
        bell.closeSubpath();
        painter.setPen(pen);
        painter.setBrush(primary);
        painter.drawPath(bell);
        painter.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree: start at 180° with a span of 180°.
        painter.drawArc(QRectF(14, 27, 8, 8), 180 * 16, 180 * 16); // the lower half
    } else if (m_category == QLatin1String("sync_search")) {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF circle(6, 6, 24, 24);
        // Two arcs of 200° each, from 20° to 220° and from 200° to 400°, close the circle with a
        // 20° overlap; the two triangles below sit at their ends.
        painter.drawArc(circle, 20 * 16, 200 * 16);
        painter.drawArc(circle, 200 * 16, 200 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(primary);
        painter.drawPolygon(QPolygonF({QPointF(27, 8), QPointF(31, 12), QPointF(24, 13)}));
        painter.drawPolygon(QPolygonF({QPointF(9, 28), QPointF(5, 24), QPointF(12, 23)}));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(primary);
        painter.drawEllipse(QRectF(9, 4, 18, 18));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(14, 27), QPointF(22, 27));
        painter.drawLine(QPointF(15, 31), QPointF(21, 31));
    }
}

// ---------------------------------------------------------------------------------------------
// TipBanner

TipBanner::TipBanner(QWidget* parent)
    : QFrame(parent), m_rotation(new QTimer(this)), m_opacity(new QGraphicsOpacityEffect(this)),
      m_fade(new QPropertyAnimation(m_opacity, "opacity", this)) {
    // These object names are what the style sheet selects on, so renaming them drops their rules.
    setObjectName(QStringLiteral("TipBanner"));
    setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);

    m_glyph = new TipGlyph(this);
    m_glyph->setObjectName(QStringLiteral("TipBannerGlyph"));
    row->addWidget(m_glyph);

    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    m_title = new ElidedLabel(QString(), this);
    m_title->setObjectName(QStringLiteral("TipBannerTitle"));
    text->addWidget(m_title);
    m_body = new ElidedLabel(QString(), this);
    m_body->setObjectName(QStringLiteral("TipBannerBody"));
    text->addWidget(m_body);
    row->addLayout(text, 1);

    m_next = new Md3IconButton(QStringLiteral("\u203A"), this);
    m_next->setObjectName(QStringLiteral("TipBannerNext"));
    row->addWidget(m_next);
    m_dismiss = new Md3IconButton(QStringLiteral("\u2715"), this);
    m_dismiss->setObjectName(QStringLiteral("TipBannerDismiss"));
    row->addWidget(m_dismiss);
    // The glyphs are drawn; assistive technology and tooltips get words.
    translated(m_next, A11Y_TIP_NEXT, &QWidget::setAccessibleName);
    translated(m_next, A11Y_TIP_NEXT, &QWidget::setToolTip);
    translated(m_dismiss, A11Y_TIP_DISMISS, &QWidget::setAccessibleName);
    translated(m_dismiss, A11Y_TIP_DISMISS, &QWidget::setToolTip);

    // The effect starts fully opaque so a first show without a fade is visible. m_fade then runs
    // the opacity from 0 to 1 over FADE_MS on each faded render.
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    m_fade->setDuration(FADE_MS);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);

    m_rotation->setInterval(ROTATION_MS);
    connect(m_rotation, &QTimer::timeout, this, &TipBanner::advance);
    // Out of sight the tips stand still, and start their countdown afresh when seen again.
    follow_animation_gate(this, [this] {
        if (!on_screen(this)) {
            m_rotation->stop();
        } else if (m_tips.size() > 1 && !m_rotation->isActive()) {
            m_rotation->start();
        }
    });
    connect(m_next, &QPushButton::clicked, this, &TipBanner::advance);
    connect(m_dismiss, &QPushButton::clicked, this, &TipBanner::dismiss_current);

    // The tip on show follows the language (the countdown starts again).
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] {
        if (!m_tips.empty()) {
            render(false);
        }
    });
    // Stays hidden until a render finds at least one tip.
    hide();
}

// Keeps the first sentence, ends it with punctuation and cuts it at a word. For example, "Press
// Ctrl+K to search. It works anywhere." becomes "Press Ctrl+K to search." If that exceeded limit,
// it would be cut to limit characters, moved back to the last space and given an ellipsis, which
// drops the final full stop. A head with no space is cut hard at limit, so the result can be limit
// + 1 characters.
QString TipBanner::short_text(const QString& body, int limit) {
    QString text = body.trimmed();
    if (const auto cut = text.indexOf(QStringLiteral(". ")); cut >= 0) {
        text = text.left(cut).trimmed();
    }
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) &&
        !text.endsWith(QLatin1Char('?'))) {
        text += QLatin1Char('.');
    }
    if (text.size() <= limit) {
        return text;
    }
    QString head = text.left(limit);
    if (const auto space = head.lastIndexOf(QLatin1Char(' ')); space >= 0) {
        head = head.left(space);
    }
    return head + QStringLiteral("\u2026");
}

QStringList TipBanner::tip_ids() const {
    QStringList ids;
    for (const Tip& tip : m_tips) {
        ids << tip.id;
    }
    return ids;
}

void TipBanner::refresh() {
    // Generation counter: only the answer to the latest request is applied, so a slow earlier read
    // cannot overwrite a newer list.
    const quint64 request = ++m_refresh;
    worker::run<QSet<QString>>(
        this, [] { return tips::dismissed_tip_ids(); },
        [this, request](const worker::Outcome<QSet<QString>>& dismissed) {
            if (request == m_refresh) {
                // A failed read is treated as no stored dismissals, so every tip not dismissed in
                // this session is shown.
                show_undismissed(dismissed.ok() ? dismissed.value() : QSet<QString>{});
            }
        });
}

void TipBanner::show_undismissed(const QSet<QString>& dismissed) {
    m_tips.clear();
    // The list keeps the order of tips::TIPS, and the index restarts at the first tip.
    for (const Tip& tip : tips::TIPS) {
        if (!dismissed.contains(tip.id) && !m_dismissed_here.contains(tip.id)) {
            m_tips.push_back(tip);
        }
    }
    m_index = 0;
    render(false);
}

void TipBanner::render(bool fade) {
    if (m_tips.empty()) {
        m_rotation->stop();
        hide();
        return;
    }
    // m_index is within the list here, because every path that changes the list or the index
    // resets it to 0 or reduces it modulo the size.
    const Tip& tip = m_tips.at(static_cast<std::size_t>(m_index));
    m_glyph->set_category(tip.category);
    const QString title = tips::title_of(tip);
    const QString body = tips::body_of(tip);
    m_title->setText(title);
    m_body->setText(short_text(body));
    m_body->setToolTip(body);
    setAccessibleName(title);
    setAccessibleDescription(body);
    const bool several = m_tips.size() > 1;
    // The next button serves no purpose with one tip, so it is hidden then.
    m_next->setVisible(several);
    show();
    if (several && on_screen(this)) {
        m_rotation->start(); // the countdown begins afresh at every render
    } else {
        m_rotation->stop();
    }
    if (fade) {
        // Stopping first makes a fade already under way start again from opacity 0.
        m_fade->stop();
        m_fade->start();
    }
}

void TipBanner::advance() {
    if (m_tips.empty()) {
        return;
    }
    // Wraps to the first tip: with three tips, index 2 goes to 0.
    m_index = (m_index + 1) % static_cast<int>(m_tips.size());
    render(true);
}

void TipBanner::dismiss_current() {
    if (m_tips.empty()) {
        return;
    }
    // Copied rather than referenced, because the erase on the next line would leave a reference to
    // a moved element.
    const Tip tip = m_tips.at(static_cast<std::size_t>(m_index));
    m_tips.erase(m_tips.begin() + m_index);
    // Kept for this session so that a refresh reading the store before the write lands does not
    // bring the tip back.
    m_dismissed_here.insert(tip.id);
    // Best-effort: comes back in a later run if not stored.
    worker::run(nullptr, [id = tip.id] { tips::dismiss_tip(id); });
    if (!m_tips.empty()) {
        // The next tip slides into the same index, and removing the last one wraps to 0: index 2
        // of three becomes 2 % 2 = 0. With the list empty, render hides the banner.
        m_index %= static_cast<int>(m_tips.size());
    }
    render(true);
}

void TipBanner::open_tips_dialog() {
    // What the banner does not show is dismissed: no request before the dialog opens.
    QSet<QString> dismissed;
    // The dialog is given the complement of the shown list, so it needs no stored read of its own.
    for (const Tip& tip : tips::TIPS) {
        dismissed.insert(tip.id);
    }
    for (const Tip& tip : m_tips) {
        dismissed.remove(tip.id);
    }
    TipsDialog dialog(dismissed, window());
    // Modal: the banner's list is not touched until the dialog closes.
    dialog.exec();
    m_dismissed_here.unite(dialog.dismissed()); // acknowledged there, maybe not stored yet
    std::erase_if(m_tips, [this](const Tip& tip) { return m_dismissed_here.contains(tip.id); });
    m_index = 0;
    render(false); // at once; the refresh follows when the dismissals have been read
    refresh();
}

void TipBanner::mousePressEvent(QMouseEvent* event) {
    // The two buttons take their own presses; anything else on the banner opens the list.
    if (event->button() == Qt::LeftButton) {
        // Accepted so the press does not also reach the parent widget.
        event->accept();
        open_tips_dialog();
        return;
    }
    QFrame::mousePressEvent(event);
}

} // namespace tarnwick
