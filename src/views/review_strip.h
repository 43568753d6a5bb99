#pragma once

// The home view's "Due for review" strip: how many finished steps are due for review and the
// first few of them (oldest due first), each with its topic's colour. Pressing one asks for
// that step; the owner opens it. The strip hides itself while nothing is due.

#include "models/records.h"

#include <QDate>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace tarnwick {

class ElidedLabel;

// One due step as the strip shows it.
struct DueStep {
    RowId item_id = 0;
    QString title;
    QString topic_name;
    QString topic_color;
    QDate due;
};

// One step on the strip: its topic's colour dot and its title, elided to fit.
class ReviewStripEntry final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewStripEntry)
public:
    ReviewStripEntry(const DueStep& step, QWidget* parent = nullptr);

    RowId item_id() const { return m_item_id; }
    ElidedLabel* title_label() const { return m_title; }
    QString topic_color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    RowId m_item_id;
    QString m_color;
    QLabel* m_dot;
    ElidedLabel* m_title;
};

class ReviewStrip final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewStrip)
public:
    static constexpr int MAX_SHOWN = 5;
    static constexpr int ENTRY_MAX_WIDTH = 240;

    explicit ReviewStrip(QWidget* parent = nullptr);

    // All due steps, oldest due first; the first MAX_SHOWN are shown. Hidden when empty.
    void set_steps(const std::vector<DueStep>& steps);
    int due_count() const { return m_count; }
    std::vector<ReviewStripEntry*> entries() const;

Q_SIGNALS:
    void step_requested(RowId item_id);

protected:
    // Left and Right move the focus along the entries (mirrored right to left).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retext();

    int m_count = 0;
    std::vector<DueStep> m_shown;
    QLabel* m_heading;
    QLabel* m_count_label;
    QHBoxLayout* m_row;
};

} // namespace tarnwick
