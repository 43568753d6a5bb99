/*
 * Draws a heat map of daily counts: one small rounded square per day from first_day() through
 * today, seven days per column and one column per week. Each square is shaded by its count, short
 * month names sit in a band above the grid, and today's square has a ring. cell_rect (day to
 * pixels) and day_at (pixel to day) mirror each other, including the flip for right-to-left
 * layouts. Tooltips use day_at to show the date and count under the pointer. ActivitySection
 * places the map beside a streak number and rebuilds the accessible name and description whenever
 * the counts or the locale change.
 */
#include "views/activity_map.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/retranslate.h"
#include "views/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace tarnwick {
namespace {

using study_history::HISTORY_WEEKS;

// The lowest count of each shade step above 0.
constexpr std::array<int, ActivityMap::LEVELS - 1> LEVEL_FROM{1, 2, 4, 7};
// How much of the primary colour each step mixes into the neutral tone.
constexpr std::array<double, ActivityMap::LEVELS - 1> LEVEL_MIX{0.35, 0.55, 0.78, 1.0};

// Blends each RGB channel linearly and rounds to the nearest integer; amount 0 gives from and 1
// gives to. For example, channels 100 and 200 at 0.35 give int(100 + 35 + 0.5) = 135. The result
// is opaque.
QColor mix(const QColor& from, const QColor& to, double amount) {
    const auto channel = [amount](int a, int b) {
        return int(a + (b - a) * amount + 0.5);
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

QFont font_of(int pixel_size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

// Each cell takes PITCH pixels, including the gap after it; the last column and row drop that
// trailing GAP, so the grid ends flush on a cell's edge.
constexpr int GRID_WIDTH = HISTORY_WEEKS * ActivityMap::PITCH - ActivityMap::GAP;
constexpr int GRID_HEIGHT = 7 * ActivityMap::PITCH - ActivityMap::GAP;

} // namespace

// ---- ActivityMap ----

ActivityMap::ActivityMap(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ActivityMap"));
    setMouseTracking(true);
    setFont(font_of(theme::TS_LABEL_SMALL, QFont::Normal));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Repaints on a locale change so the month names follow the new locale.
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] { update(); });
}

// Keeps its own copy of the counts; a day missing from the map counts as zero.
void ActivityMap::set_counts(const std::map<QDate, int>& counts, const QDate& today) {
    m_counts = counts;
    m_today = today;
    update();
}

int ActivityMap::cell_count() const {
    // Counts the days from first_day() through today inclusive; it is 0 while no valid today has
    // been set.
    return m_today.isValid() ? int(first_day().daysTo(m_today)) + 1 : 0;
}

int ActivityMap::count_on(const QDate& day) const {
    const auto found = m_counts.find(day);
    return found == m_counts.end() ? 0 : found->second;
}

QSize ActivityMap::sizeHint() const {
    return {GRID_WIDTH, LABELS + GRID_HEIGHT};
}

QRect ActivityMap::cell_rect(const QDate& day) const {
    // A day outside the drawn range gets an empty rect.
    if (!m_today.isValid() || day < first_day() || day > m_today) {
        return {};
    }
    // Days are laid out column by column: index 0 is the top of column 0, and index 9 is column 1,
    // row 2.
    const qint64 index = first_day().daysTo(day);
    const int column = int(index / 7);
    const int row = int(index % 7);
    int x = column * PITCH;
    if (layoutDirection() == Qt::RightToLeft) {
        // Mirrored so that column 0 sits at the right edge in right-to-left layouts.
        x = GRID_WIDTH - x - CELL;
    }
    return {x, LABELS + row * PITCH, CELL, CELL};
}

std::optional<QDate> ActivityMap::day_at(const QPoint& point) const {
    if (!m_today.isValid()) {
        return std::nullopt;
    }
    int x = point.x();
    if (layoutDirection() == Qt::RightToLeft) {
        // Undoes the mirroring in cell_rect: GRID_WIDTH - 1 - x maps a right-to-left pixel back to
        // its left-to-right position.
        x = GRID_WIDTH - 1 - x;
    }
    const int y = point.y() - LABELS;
    // A point outside the grid, or in a gap where its offset within a pitch is CELL or more, hits
    // no day.
    if (x < 0 || y < 0 || x >= GRID_WIDTH || y >= GRID_HEIGHT || x % PITCH >= CELL ||
        y % PITCH >= CELL) {
        return std::nullopt;
    }
    const QDate day = first_day().addDays(qint64(x / PITCH) * 7 + y / PITCH);
    // The last column is drawn only down to today, so points below that in the column hit no day.
    if (day > m_today) {
        return std::nullopt;
    }
    return day;
}

QString ActivityMap::tooltip_at(const QPoint& point) const {
    const std::optional<QDate> day = day_at(point);
    if (!day) {
        return {};
    }
    const QLocale locale(current_locale());
    return tarnwick::tr(HOME_ACTIVITY_TOOLTIP,
                        {{QStringLiteral("date"), locale.toString(*day, QLocale::LongFormat)},
                         {QStringLiteral("count"), locale.toString(count_on(*day))}});
}

// Returns the highest step whose lower bound the count reaches: 0 gives 0, 1 gives 1, 3 gives 2, 5
// gives 3, and 7 or more gives 4. A negative count gives 0.
int ActivityMap::level_for(int count) {
    int level = 0;
    for (std::size_t i = 0; i < LEVEL_FROM.size(); ++i) {
        if (count >= LEVEL_FROM.at(i)) {
            level = int(i) + 1;
        }
    }
    return level;
}

QColor ActivityMap::level_color(int level) {
    const theme::ColorMap colors = theme::colors();
    const QColor neutral = QColor::fromString(colors.at("surface_container_highest"));
    if (level <= 0) {
        return neutral;
    }
    const QColor primary = QColor::fromString(colors.at("primary"));
    // A level beyond the table uses its last entry; level 1 uses the 0.35 mix.
    const std::size_t step = std::min<std::size_t>(std::size_t(level), LEVEL_MIX.size()) - 1;
    return mix(neutral, primary, LEVEL_MIX.at(step));
}

bool ActivityMap::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = tooltip_at(help->pos());
        // Away from any cell the tooltip is hidden and the event ignored, but true is still
        // returned, so QWidget::event does not handle it.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            const std::optional<QDate> day = day_at(help->pos());
            // The cell's rect is passed, so Qt hides the tooltip once the pointer leaves that
            // cell.
            QToolTip::showText(help->globalPos(), text, this, cell_rect(*day));
        }
        return true;
    }
    return QWidget::event(event);
}

void ActivityMap::paintEvent(QPaintEvent*) {
    if (!m_today.isValid()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::ColorMap colors = theme::colors();

    // The shades are worked out once per paint instead of once per cell.
    std::array<QColor, LEVELS> shades;
    for (int level = 0; level < LEVELS; ++level) {
        shades.at(std::size_t(level)) = level_color(level);
    }
    painter.setPen(Qt::NoPen);
    const QDate first = first_day();
    for (QDate day = first; day <= m_today; day = day.addDays(1)) {
        painter.setBrush(shades.at(std::size_t(level_for(count_on(day)))));
        painter.drawRoundedRect(QRectF(cell_rect(day)), 2.5, 2.5);
    }
    // Today's cell carries a ring so that "now" is found at a glance.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromString(colors.at("on_surface_variant")), 1.2));
    // Inset by half the 1.2-pixel pen width so that the ring is drawn inside the cell.
    painter.drawRoundedRect(QRectF(cell_rect(m_today)).adjusted(0.6, 0.6, -0.6, -0.6), 2.5, 2.5);

    painter.setFont(font());
    painter.setPen(QColor::fromString(colors.at("on_surface_variant")));
    // Labels sit in the LABELS band above the grid, with the baseline one pixel below the font's
    // ascent.
    const int baseline = QFontMetrics(font()).ascent() + 1;
    for (const MonthLabel& label : month_labels()) {
        painter.drawText(QPoint(label.x, baseline), label.name); // unclipped: descenders whole
    }
}

std::vector<ActivityMap::MonthLabel> ActivityMap::month_labels() const {
    std::vector<MonthLabel> labels;
    if (!m_today.isValid()) {
        return labels;
    }
    const QLocale locale(current_locale());
    const QFontMetrics metrics(font());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QDate first = first_day();
    int free_from = 0; // logical x where the next label may start
    for (int column = 0; column < HISTORY_WEEKS; ++column) {
        // The week holds a 1st exactly when its Sunday is among the first seven days.
        const QDate sunday = first.addDays(qint64(column) * 7 + 6);
        if (sunday.day() > 7) {
            continue;
        }
        const QString name = locale.standaloneMonthName(sunday.month(), QLocale::ShortFormat);
        const int width = metrics.horizontalAdvance(name);
        // Clamped so that a label in the last columns still ends inside the grid width.
        const int start = std::min(column * PITCH, GRID_WIDTH - width);
        // A label that would overlap the previous one, or the 6-pixel spacing after it, is
        // skipped.
        if (start < free_from) {
            continue;
        }
        // start is a left-to-right position; in right-to-left layouts it is mirrored across the
        // label's full width.
        labels.push_back({name, rtl ? GRID_WIDTH - start - width : start});
        free_from = start + width + 6;
    }
    return labels;
}

// ---- ActivitySection ----

ActivitySection::ActivitySection(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ActivitySection"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 20, 16);
    row->setSpacing(28);

    auto* map_column = new QVBoxLayout;
    map_column->setSpacing(8);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("ActivityHeading"));
    m_heading->setFont(font_of(theme::TS_TITLE_SMALL, QFont::DemiBold));
    map_column->addWidget(m_heading);
    m_map = new ActivityMap(this);
    map_column->addWidget(m_map);
    row->addLayout(map_column);

    auto* streak_column = new QVBoxLayout;
    streak_column->setSpacing(0);
    streak_column->addStretch(1);
    m_streak_count = new QLabel(QStringLiteral("0"), this);
    m_streak_count->setObjectName(QStringLiteral("ActivityStreakCount"));
    m_streak_count->setFont(font_of(theme::TS_HEADLINE_MEDIUM, QFont::Bold));
    m_streak_count->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    streak_column->addWidget(m_streak_count);
    m_streak_label = new QLabel(this);
    m_streak_label->setObjectName(QStringLiteral("ActivityStreakLabel"));
    m_streak_label->setFont(font_of(theme::TS_LABEL_MEDIUM, QFont::Medium));
    m_streak_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    streak_column->addWidget(m_streak_label);
    streak_column->addStretch(1);
    row->addLayout(streak_column);
    row->addStretch(1);

    translated(m_heading, HOME_ACTIVITY_HEADING);
    translated(m_streak_label, HOME_STREAK_LABEL);
    connect(locale_changed(), &LocaleNotifier::changed, this,
            [this] { update_accessible_texts(); });
    update_accessible_texts();
}

void ActivitySection::set_history(const std::map<QDate, int>& counts, int streak,
                                  const QDate& today) {
    m_map->set_counts(counts, today);
    m_streak = streak;
    m_streak_count->setText(QLocale(current_locale()).toString(streak));
    update_accessible_texts();
}

// Counts the shown days whose count is above zero, for the screen-reader description.
int ActivitySection::active_days() const {
    int days = 0;
    const QDate today = m_map->today();
    if (!today.isValid()) {
        return 0;
    }
    for (QDate day = m_map->first_day(); day <= today; day = day.addDays(1)) {
        if (m_map->count_on(day) > 0) {
            ++days;
        }
    }
    return days;
}

void ActivitySection::update_accessible_texts() {
    const QLocale locale(current_locale());
    const QString heading = tarnwick::tr(HOME_ACTIVITY_HEADING);
    // The description is rebuilt in the current locale's digits, from the active days and the
    // stored streak.
    const QString description = tarnwick::tr(
        HOME_ACTIVITY_A11Y_DESC, {{QStringLiteral("days"), locale.toString(active_days())},
                                  {QStringLiteral("streak"), locale.toString(m_streak)}});
    setAccessibleName(heading);
    setAccessibleDescription(description);
    m_map->setAccessibleName(heading);
    m_map->setAccessibleDescription(description);
    m_streak_count->setText(locale.toString(m_streak));
    // A screen reader says the number; what it counts is its description.
    m_streak_count->setAccessibleName(m_streak_count->text());
    m_streak_count->setAccessibleDescription(m_streak_label->text());
}

} // namespace tarnwick
