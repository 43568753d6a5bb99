/*
 * Exercises a stepper, a toggle and a check circle by building each bare or under a parent widget.
 * Each one is driven with synthetic wheel, key, mouse and enter/leave events or with direct setter
 * calls, then checked for its value, its signals, its named child widgets and the pixels it grabs.
 * Qt Test runs init before and cleanup after every slot and every data row, so each run gets a
 * fresh ScopedHome that is released before the next run starts. The data-driven slots pair a _data
 * table with a body that fetches its columns by name. PressRecorder and send_wheel let a test see
 * whether a control passed an event on or accepted it.
 */
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/custom_controls.h"
#include "views/theme.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QWheelEvent>
#include <memory>

using namespace tarnwick;

namespace {

// Counts the presses that reach it, to show a control passed its press on.
class PressRecorder : public QWidget {
public:
    // Counts presses delivered to this widget; a child control that ignores its press lets Qt
    // forward it to the parent, where it is counted here.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

// Sends one wheel event at local point (5, 5) with the given angle delta and reports whether the
// target accepted it. In Qt's angle-delta units 120 is one standard notch, so (0, 120) is one step
// up and (120, 0) one horizontal step.
bool send_wheel(QWidget* target, QPoint delta) {
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // A QEvent is constructed accepted, so the flag is cleared first; the return value then shows
    // only what the target's handler did.
    event.setAccepted(false);
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// Compares red, green and blue only, ignoring alpha, each within the tolerance, because
// antialiasing and blending make exact equality unreliable; with the default 3, (250, 10, 10) is
// near (252, 12, 8) but not near (255, 10, 10).
bool near(QColor actual, QColor expected, int tolerance = 3) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

} // namespace

class TestCustomControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_home = std::make_unique<test::ScopedHome>(); }

    void cleanup() { m_home.reset(); }

    // Checks the defaults: value 0 in 0..99, at least 44 px tall, two named buttons around a value
    // label, the minus button disabled because the value starts on the minimum, and two divider
    // children.
    void stepper_layout_and_defaults() {
        AppleStepper stepper;
        QCOMPARE(stepper.value(), 0);
        QCOMPARE(stepper.minimum(), 0);
        QCOMPARE(stepper.maximum(), 99);
        QVERIFY(stepper.minimumHeight() >= 44);
        auto* minus = stepper.findChild<QPushButton*>(QStringLiteral("stepperMinus"));
        auto* plus = stepper.findChild<QPushButton*>(QStringLiteral("stepperPlus"));
        auto* value = stepper.findChild<QLabel*>(QStringLiteral("stepperValue"));
        QVERIFY(minus && plus && value);
        QCOMPARE(minus->text(), QStringLiteral("\u2212"));
        // The buttons take no focus, so keyboard focus stays on the stepper itself.
        QCOMPARE(minus->focusPolicy(), Qt::NoFocus);
        QCOMPARE(plus->width(), 44);
        QVERIFY(!minus->isEnabled());
        QVERIFY(plus->isEnabled());
        QCOMPARE(stepper.findChildren<QWidget*>(QStringLiteral("stepperDiv")).size(), 2);

        // The suffix brings its own leading space: value 5 plus " min" renders as "5 min".
        stepper.setSuffix(QStringLiteral(" min"));
        stepper.setValue(5);
        QCOMPARE(value->text(), QStringLiteral("5 min"));
    }

    // Each row gives one input, a start value and the value expected after that single input; rows
    // that start at a bound expect no change.
    void stepper_user_input_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        // Range 1..24.
        QTest::newRow("wheel up") << "wheel-up" << 5 << 6;
        QTest::newRow("wheel down") << "wheel-down" << 5 << 4;
        QTest::newRow("horizontal wheel decrements") << "wheel-horizontal" << 5 << 4;
        QTest::newRow("wheel up at maximum") << "wheel-up" << 24 << 24;
        QTest::newRow("wheel down at minimum") << "wheel-down" << 1 << 1;
        QTest::newRow("key up") << "key-up" << 5 << 6;
        QTest::newRow("key right") << "key-right" << 5 << 6;
        QTest::newRow("key down") << "key-down" << 5 << 4;
        QTest::newRow("key left") << "key-left" << 5 << 4;
        // Key_A is not a stepping key, so the value stays 5 and the body expects no signal.
        QTest::newRow("other key") << "key-a" << 5 << 5;
        QTest::newRow("plus button") << "plus" << 23 << 24;
        QTest::newRow("minus button") << "minus" << 2 << 1;
        // The minus button is disabled at the minimum, and click() on a disabled button does
        // nothing, so the value stays 1.
        QTest::newRow("minus at minimum") << "minus" << 1 << 1;
    }

    void stepper_user_input() {
        QFETCH(QString, input);
        QFETCH(int, start);
        QFETCH(int, expected);
        AppleStepper stepper;
        stepper.setRange(1, 24);
        stepper.setValue(start);
        // The spy is created after setValue so the programmatic start does not count; only the one
        // user input below may emit.
        QSignalSpy changed(&stepper, &AppleStepper::valueChanged);

        if (input.startsWith(QLatin1String("wheel"))) {
            // Up is +120 on y and down is -120 on y; any other wheel row is +120 on x.
            const QPoint delta = input == QLatin1String("wheel-up")     ? QPoint(0, 120)
                                 : input == QLatin1String("wheel-down") ? QPoint(0, -120)
                                                                        : QPoint(120, 0);
            // Consumed even at a bound, so an enclosing scroll area stays put.
            QVERIFY(send_wheel(&stepper, delta));
        } else if (input.startsWith(QLatin1String("key"))) {
            const Qt::Key key = input == QLatin1String("key-up")      ? Qt::Key_Up
                                : input == QLatin1String("key-right") ? Qt::Key_Right
                                : input == QLatin1String("key-down")  ? Qt::Key_Down
                                : input == QLatin1String("key-left")  ? Qt::Key_Left
                                                                      : Qt::Key_A;
            QTest::keyClick(&stepper, key);
        } else {
            auto* button = stepper.findChild<QPushButton*>(input == QLatin1String("plus")
                                                               ? QStringLiteral("stepperPlus")
                                                               : QStringLiteral("stepperMinus"));
            // Any row other than "plus" clicks the minus button.
            button->click();
        }

        QCOMPARE(stepper.value(), expected);
        // No change must mean no emission, and a change must emit exactly once with the new value;
        // for example, wheel up from 5 gives one signal carrying 6.
        if (expected == start) {
            QCOMPARE(changed.count(), 0);
        } else {
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.at(0).at(0).toInt(), expected);
        }
        auto* minus = stepper.findChild<QPushButton*>(QStringLiteral("stepperMinus"));
        auto* plus = stepper.findChild<QPushButton*>(QStringLiteral("stepperPlus"));
        // Enablement follows the bounds after the input: at 24 the plus button is disabled, at 1
        // the minus button is.
        QCOMPARE(minus->isEnabled(), expected > 1);
        QCOMPARE(plus->isEnabled(), expected < 24);
    }

    // setValue and setRange clamp and relabel but emit nothing: 30 clamps to 24, narrowing the
    // range to 1..10 pulls 24 down to 10, and -3 clamps up to 1.
    void stepper_programmatic_changes_never_emit() {
        AppleStepper stepper;
        stepper.setRange(1, 24);
        stepper.setValue(24);
        QSignalSpy changed(&stepper, &AppleStepper::valueChanged);
        auto* value = stepper.findChild<QLabel*>(QStringLiteral("stepperValue"));

        stepper.setValue(30);
        QCOMPARE(stepper.value(), 24);
        QCOMPARE(value->text(), QStringLiteral("24"));
        stepper.setRange(1, 10);
        QCOMPARE(stepper.value(), 10);
        QCOMPARE(value->text(), QStringLiteral("10"));
        stepper.setValue(-3);
        QCOMPARE(stepper.value(), 1);
        QCOMPARE(changed.count(), 0);
    }

    // The stepper mirrors its focus in a dynamic "focused" property that a style sheet can select
    // on; focus is moved in and then out within an active window.
    void stepper_marks_focus_for_the_style_sheet() {
        QWidget window;
        auto* other = new QPushButton(&window);
        auto* stepper = new AppleStepper(&window);
        // Moved below the button at the origin so the two do not overlap.
        stepper->move(0, 40);
        window.show();
        window.activateWindow();
        // An offscreen window is not always activated on its own, and focus only sticks in the
        // active window, so activation is forced and then waited for.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(stepper->focusPolicy(), Qt::WheelFocus);

        stepper->setFocus();
        // QTRY_ polls because focus changes can land after further event-loop turns.
        QTRY_VERIFY(stepper->hasFocus());
        QCOMPARE(stepper->property("focused").toBool(), true);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(stepper->property("focused").toBool(), false);
    }

    // setChecked flips the flag and emits toggled at once while progress animates from 0 towards
    // 1; a repeated setChecked(true) emits nothing more.
    void toggle_signals_and_motion() {
        AppleToggle toggle;
        QCOMPARE(toggle.size(), QSize(44, 26));
        QCOMPARE(toggle.isChecked(), false);
        QCOMPARE(toggle.progress(), 0.0);
        QSignalSpy toggled(&toggle, &AppleToggle::toggled);

        toggle.setChecked(true);
        QCOMPARE(toggle.isChecked(), true); // the flag changes at once
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        toggle.setChecked(true);
        QCOMPARE(toggled.count(), 1);
        // Progress must reach 1 within one second.
        QTRY_COMPARE_WITH_TIMEOUT(toggle.progress(), 1.0, 1000);

        // A toggle constructed checked starts at progress 1 with no animation to wait for.
        AppleToggle on(true);
        QCOMPARE(on.progress(), 1.0);
    }

    void press_toggles_and_passes_on_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("toggle") << "toggle";
        QTest::newRow("check circle") << "check";
    }

    // Builds either control under a PressRecorder and hides its isChecked and toggled signal
    // behind a lambda and a spy, so the same steps test both controls.
    void press_toggles_and_passes_on() {
        QFETCH(QString, control);
        PressRecorder parent;
        QWidget* widget = nullptr;
        std::function<bool()> checked;
        std::unique_ptr<QSignalSpy> toggled;
        if (control == QLatin1String("toggle")) {
            auto* toggle = new AppleToggle(false, &parent);
            widget = toggle;
            checked = [toggle] {
                return toggle->isChecked();
            };
            toggled = std::make_unique<QSignalSpy>(toggle, &AppleToggle::toggled);
        } else {
            auto* circle = new AppleCheckCircle(false, &parent);
            widget = circle;
            checked = [circle] {
                return circle->isChecked();
            };
            toggled = std::make_unique<QSignalSpy>(circle, &AppleCheckCircle::toggled);
        }
        parent.show();

        // A left press toggles at press time and still reaches the parent, so the control leaves
        // the event unaccepted after handling it; parent.presses becomes 1.
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(checked()); // on press, not on release
        QCOMPARE(toggled->count(), 1);
        QCOMPARE(parent.presses, 1);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(10, 10));

        // A right press toggles nothing; the count staying at 1 also shows the earlier release did
        // not toggle back.
        QTest::mousePress(widget, Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(checked());
        QCOMPARE(toggled->count(), 1);
        QTest::mouseRelease(widget, Qt::RightButton, {}, QPoint(10, 10));

        // Qt delivers no mouse events to a disabled widget, so the click leaves the control
        // checked and the count at 1.
        widget->setEnabled(false);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(checked());
        QCOMPARE(toggled->count(), 1);
    }

    void disabled_toggle_is_faded() {
        // Both toggles are on, so only enablement differs between the two grabs; grab renders
        // without showing the widget.
        AppleToggle enabled(true);
        AppleToggle disabled(true);
        disabled.setEnabled(false);
        const QImage on = enabled.grab().toImage();
        const QImage faded = disabled.grab().toImage();
        // Track on the left end, knob on the right end when on.
        QVERIFY(near(on.pixelColor(6, 13), theme::to_color(theme::PRIMARY)));
        // The disabled track must differ from the primary colour that the enabled track shows at
        // the same pixel.
        QVERIFY(!near(faded.pixelColor(6, 13), theme::to_color(theme::PRIMARY)));
        QVERIFY(near(on.pixelColor(31, 13), QColor(0xFF, 0xFF, 0xFF)));
    }

    void check_circle_without_animation_is_filled_at_once() {
        AppleCheckCircle circle;
        QCOMPARE(circle.size(), QSize(24, 24));
        QSignalSpy toggled(&circle, &AppleCheckCircle::toggled);
        const QImage empty = circle.grab().toImage();

        // A false second argument jumps progress straight to 1 and still emits toggled once with
        // true.
        circle.setChecked(true, false);
        QCOMPARE(circle.progress(), 1.0);
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        const QImage filled = circle.grab().toImage();
        // Inside the ring, away from the mark: primary fill. On the mark's middle point: white.
        QVERIFY(near(filled.pixelColor(12, 20), theme::to_color(theme::PRIMARY)));
        // The wider tolerance of 40 allows for the antialiased edges of the mark.
        QVERIFY(near(filled.pixelColor(10, 16), QColor(0xFF, 0xFF, 0xFF), 40));
        // The unchecked grab shows the fill at that point comes from checking.
        QVERIFY(!near(empty.pixelColor(12, 20), theme::to_color(theme::PRIMARY)));

        // Repeating the checked state emits nothing.
        circle.setChecked(true, false);
        QCOMPARE(toggled.count(), 1);

        // Animated: the flag changes at once, the fill follows and settles on 0.
        circle.setChecked(false);
        QCOMPARE(circle.isChecked(), false);
        QCOMPARE(toggled.count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(circle.progress(), 0.0, 1000);
    }

    // The circle is never told about the theme change, so its colours must be read from the theme
    // at paint time; light is restored at the end so later slots start from it.
    void check_circle_follows_the_theme_in_each_paint() {
        AppleCheckCircle circle(true);
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        QVERIFY(near(circle.grab().toImage().pixelColor(12, 20), theme::to_color(theme::PRIMARY)));
        theme::apply_theme(*qApp, ThemeMode::DARK);
        QVERIFY(
            near(circle.grab().toImage().pixelColor(12, 20), theme::to_color(theme::DARK_PRIMARY)));
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
    }

    // Hover is set by an enter event and cleared by a leave event, both sent directly, with no
    // mouse and no shown window.
    void check_circle_hover() {
        AppleCheckCircle circle;
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&circle, &enter);
        QVERIFY(circle.is_hovered());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&circle, &leave);
        QVERIFY(!circle.is_hovered());
    }

private:
    // Created in init and reset in cleanup for every slot.
    std::unique_ptr<test::ScopedHome> m_home;
};

TARNWICK_TEST(TestCustomControls)
#include "test_custom_controls.moc"
