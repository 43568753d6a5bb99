#include "views/first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace tarnwick {
namespace {

// Set on a window once a frame of it was painted.
constexpr char PAINTED[] = "tarnwickPainted";

// Watches every paint of the application until one lands in the window (the window itself
// may be covered by its children, so its own paint events are not enough), then hands over
// to the event loop so that the frame is finished first.
class FirstPaintWatcher final : public QObject {
public:
    FirstPaintWatcher(QWidget* window, QObject* context, std::function<void()> then)
        : m_window(window), m_context(context), m_then(std::move(then)) {
        QCoreApplication::instance()->installEventFilter(this);
        // Whoever asked may show the window later in the same turn of the event loop.
        QTimer::singleShot(0, this, [this] {
            if (!m_window || !m_window->isVisible() || m_window->isMinimized()) {
                fire(); // no frame is coming
            }
        });
        QTimer::singleShot(FIRST_PAINT_LIMIT_MS, this, [this] { fire(); });
        connect(context, &QObject::destroyed, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            m_window->setProperty(PAINTED, true);
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { fire(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fire() {
        if (m_fired) {
            return;
        }
        m_fired = true;
        QCoreApplication::instance()->removeEventFilter(this);
        if (m_context) {
            m_then();
        }
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QPointer<QObject> m_context;
    std::function<void()> m_then;
    bool m_fired = false;
};

} // namespace

void after_first_paint(QWidget* window, QObject* context, std::function<void()> then) {
    if (window == nullptr || window->property(PAINTED).toBool()) {
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    new FirstPaintWatcher(window, context, std::move(then));
}

} // namespace tarnwick
