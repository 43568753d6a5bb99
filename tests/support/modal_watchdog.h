#pragma once

// Keeps a failing GUI test from waiting in a modal dialog's event loop until the suite's
// time-out. A test answers the dialogs it expects from a timer; a dialog nobody answers (a
// fault opened it, or a check failed before the answer) holds the test function inside exec(),
// where neither the rest of the function nor cleanup() can run. The watchdog (every test
// executable runs one) rejects such a dialog at once after a failed check, and any that has
// been open for `patience_ms`, failing the test; the function then returns and reports.
// close_all() is for cleanup(): it closes what a case left open.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace tarnwick::test {

class ModalWatchdog {
public:
    explicit ModalWatchdog(int patience_ms = 10'000) : m_patience_ms(patience_ms) {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
        m_timer.start();
    }
    ModalWatchdog(const ModalWatchdog&) = delete;
    ModalWatchdog& operator=(const ModalWatchdog&) = delete;

    // The number of dialogs the watchdog had to close (a test may assert it stayed 0).
    int rescued() const { return m_rescued; }

    // Closes every visible dialog and modal widget, innermost first.
    static int close_all() {
        int closed = 0;
        for (int guard = 0; guard < 20; ++guard) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) {
                break;
            }
            dismiss(modal);
            ++closed;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget);
                dialog != nullptr && dialog->isVisible()) {
                dialog->reject();
                ++closed;
            }
        }
        return closed;
    }

private:
    static void dismiss(QWidget* widget) {
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            dialog->reject();
        } else {
            widget->close();
        }
    }

    void check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != m_watched) {
            m_watched = modal;
            m_since.start();
        }
        if (modal == nullptr) {
            return;
        }
        const bool failed = QTest::currentTestFailed();
        if (failed || m_since.elapsed() > m_patience_ms) {
            qWarning("closing a dialog left open: %s (%s)", modal->metaObject()->className(),
                     qUtf8Printable(modal->objectName()));
            ++m_rescued;
            if (!failed && QTest::currentTestFunction() != nullptr) {
                QTest::qFail("a dialog stayed open with nobody to answer it", __FILE__, __LINE__);
            }
            dismiss(modal);
        }
    }

    int m_patience_ms;
    int m_rescued = 0;
    QTimer m_timer;
    QPointer<QWidget> m_watched;
    QElapsedTimer m_since;
};

} // namespace tarnwick::test
