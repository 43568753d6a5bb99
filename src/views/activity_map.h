#pragma once

// The home view's study history: a heat map of the last HISTORY_WEEKS weeks, one cell per day
// in week columns (Monday on top, the current week last), shaded in steps of the theme's
// primary colour by the number of progress rows of the day (days without any in a neutral
// tone), with short month names above the columns where a month begins (when there is room),
// and beside it the current streak. Right to left, the oldest week is on the right.
//
// The whole map is one self-painting widget; its tooltips (date and count of the cell under
// the pointer) come from hit-testing in event().

#include "services/study_history.h"

#include <QColor>
#include <QDate>
#include <QFrame>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

class QLabel;

namespace tarnwick {

class ActivityMap final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivityMap)
public:
    static constexpr int CELL = 12;   // a day's square, px
    static constexpr int GAP = 3;     // between squares
    static constexpr int LABELS = 20; // the month row above the squares
    static constexpr int LEVELS = 5;  // shades: 0 (no activity) to 4
    static constexpr int PITCH = CELL + GAP;

    explicit ActivityMap(QWidget* parent = nullptr);

    // Rows per local day, and the day the last column ends with.
    void set_counts(const std::map<QDate, int>& counts, const QDate& today);

    QDate today() const { return m_today; }
    QDate first_day() const { return study_history::map_start(m_today); }
    // The days with a cell: first_day() to today.
    int cell_count() const;
    int count_on(const QDate& day) const;
    // The cell of a shown day (mirrored right to left); empty for a day not shown.
    QRect cell_rect(const QDate& day) const;
    // The shown day under a point of the widget, if any.
    std::optional<QDate> day_at(const QPoint& point) const;
    // The tooltip for a point: the localized date and its count; empty off the cells.
    QString tooltip_at(const QPoint& point) const;
    // The month names above the columns where a month begins, with their x (mirrored right to
    // left), each only where it clears the one before; a month that begins in the last
    // columns keeps its name, moved back to end with the grid.
    struct MonthLabel {
        QString name;
        int x = 0;
    };
    std::vector<MonthLabel> month_labels() const;
    // The shade step for a count: 0 for none, then 1 to LEVELS - 1.
    static int level_for(int count);
    // The colour of a shade step in the theme in force.
    static QColor level_color(int level);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::map<QDate, int> m_counts;
    QDate m_today;
};

// The map with its heading and the streak beside it, as placed on the home view.
class ActivitySection final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivitySection)
public:
    explicit ActivitySection(QWidget* parent = nullptr);

    void set_history(const std::map<QDate, int>& counts, int streak, const QDate& today);

    ActivityMap* map() const { return m_map; }
    int streak() const { return m_streak; }
    // Days with at least one row among the shown ones.
    int active_days() const;

private:
    void update_accessible_texts();

    ActivityMap* m_map;
    QLabel* m_heading;
    QLabel* m_streak_count;
    QLabel* m_streak_label;
    int m_streak = 0;
};

} // namespace tarnwick
