#pragma once

// Answering a window the code under test is about to open, set up before the call that opens
// it: when_shown<T>(act) runs `act` on the next widget of type T shown as a window, on the
// first turn of that window's own event loop (inside its exec(), where the caller blocks).
// Nothing polls: an application event filter sees the window's Show event. Deleting the
// returned object cancels a wait that found nothing.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace tarnwick::test {

template <typename T> class ShownWatcher final : public QObject {
public:
    explicit ShownWatcher(std::function<void(T*)> act)
        : QObject(QCoreApplication::instance()), m_act(std::move(act)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || m_caught) {
            return false;
        }
        auto* window = qobject_cast<T*>(watched);
        if (window == nullptr || !window->isWindow()) {
            return false;
        }
        m_caught = true;
        QCoreApplication::instance()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this, shown = QPointer<T>(window)] {
            if (shown) {
                m_act(shown);
            }
            deleteLater();
        });
        return false;
    }

private:
    std::function<void(T*)> m_act;
    bool m_caught = false;
};

template <typename T> QPointer<QObject> when_shown(std::function<void(T*)> act) {
    return new ShownWatcher<T>(std::move(act));
}

} // namespace tarnwick::test
