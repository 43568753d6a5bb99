#pragma once

// A one-line banner at the top of the home view that rotates through the tips the user has
// not dismissed: a breathing glyph for the tip's category, its title and the first sentence
// of its body. It advances every 6 s or on its next button, dismisses the current tip for
// good, and opens the tips dialog when clicked anywhere else. It hides itself when no tip is
// left. The owner only calls refresh().

#include "services/tips.h"

#include <QFrame>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace tarnwick {

class ElidedLabel;
class Md3IconButton;

// The 36 x 36 category picture, breathing (and, for sync and search, turning) while visible in
// the active window.
class TipGlyph final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TipGlyph)
public:
    static constexpr int TICK_MS = 40;
    static constexpr double PHASE_STEP = 0.09;

    explicit TipGlyph(QWidget* parent = nullptr);

    void set_category(const QString& category);
    QString category() const { return m_category; }
    double phase() const { return m_phase; }
    bool is_animating() const;
    // One timer step (exposed so the animation can be driven without waiting).
    void tick();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_category = QStringLiteral("getting_started");
    double m_phase = 0.0;
    QTimer* m_timer;
};

class TipBanner final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TipBanner)
public:
    static constexpr int ROTATION_MS = 6000;
    static constexpr int FADE_MS = 220;
    static constexpr int BODY_LIMIT = 84;

    explicit TipBanner(QWidget* parent = nullptr);

    // Reloads the undismissed tips and starts again from the first, without animation, once
    // the dismissals have been read on a worker (until then it shows what it showed).
    // Invokable: the home view calls it by name on every set_data.
    Q_INVOKABLE void refresh();

    // The first sentence of `body`, ending in a full stop, cut to `limit` characters.
    static QString short_text(const QString& body, int limit = BODY_LIMIT);

    // Ids of the tips being shown, in order, and the index of the current one.
    QStringList tip_ids() const;
    int current_index() const { return m_index; }
    QTimer* rotation_timer() const { return m_rotation; }

    // The next button's and the rotation timer's step.
    void advance();
    // The dismiss button's action: drops the current tip for good (stored on a worker).
    void dismiss_current();
    // What a click on the banner does: the tips dialog, then a refresh.
    void open_tips_dialog();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void show_undismissed(const QSet<QString>& dismissed);
    void render(bool fade);

    std::vector<Tip> m_tips;
    // Dismissed here: kept out even by a read answered before their write landed.
    QSet<QString> m_dismissed_here;
    quint64 m_refresh = 0; // the newest refresh; older answers are dropped
    int m_index = 0;
    TipGlyph* m_glyph;
    ElidedLabel* m_title;
    ElidedLabel* m_body;
    Md3IconButton* m_next;
    Md3IconButton* m_dismiss;
    QTimer* m_rotation;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
};

} // namespace tarnwick
