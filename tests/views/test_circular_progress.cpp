/*
 * Tests CircularProgressRing as a clamped value, a label and span formatter, a painter and an
 * animated sweep. Clamping is checked through both set_progress and the Qt "progress" property,
 * and the static label_for and span_for are checked with fixed numbers. Painting is checked by
 * grabbing the widget, sampling four points on the stroke and comparing them with theme colours
 * within a small tolerance. Sweeps are observed by polling progress() until it reaches its target.
 * Each test runs under a ScopedHome created in init() and dropped in cleanup().
 */
#include "services/locale_service.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/circular_progress.h"
#include "views/theme.h"

#include <QImage>

using namespace tarnwick;

namespace {

// Compares red, green and blue separately and ignores alpha. The default tolerance of 3 absorbs
// antialiasing on the stroke.
bool near(QColor actual, QColor expected, int tolerance = 3) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Samples on the middle of the stroke of a 56 px ring with a 5 px stroke.
struct Samples {
    QColor top, right, bottom, left;
};

// The 5 px stroke's middle lies 2.5 px in from the edge, so 2 and 53 (56 − 3) sample top, right,
// bottom and left on the centre line at 28.
Samples sample(CircularProgressRing& ring) {
    const QImage image = ring.grab().toImage();
    return {image.pixelColor(28, 2), image.pixelColor(53, 28), image.pixelColor(28, 53),
            image.pixelColor(2, 28)};
}

} // namespace

class TestCircularProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_home = std::make_unique<test::ScopedHome>(); }

    void cleanup() { m_home.reset(); }

    void progress_is_clamped_data() {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("expected");
        QTest::newRow("above one") << 1.7 << 1.0;
        QTest::newRow("below zero") << -0.2 << 0.0;
        QTest::newRow("inside") << 0.4 << 0.4;
    }

    void progress_is_clamped() {
        QFETCH(double, requested);
        QFETCH(double, expected);
        CircularProgressRing ring;
        // Passing false makes progress() hold the clamped value at once. The sweep tests show that
        // the default animates instead.
        ring.set_progress(requested, false);
        QCOMPARE(ring.progress(), expected);
        // The animatable property clamps as well.
        CircularProgressRing other;
        // Setting the value through the property system must clamp exactly as set_progress does.
        other.setProperty("progress", requested);
        QCOMPARE(other.progress(), expected);
    }

    void labels_round_half_to_even_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("label");
        // Halves go to the even neighbour: 12.5 → 12, 37.5 → 38, 62.5 → 62 and 87.5 → 88. Two
        // thirds (66.67) rounds normally, to 67.
        QTest::newRow("1/8") << 0.125 << "12%";
        QTest::newRow("3/8") << 0.375 << "38%";
        QTest::newRow("5/8") << 0.625 << "62%";
        QTest::newRow("7/8") << 0.875 << "88%";
        QTest::newRow("zero") << 0.0 << "0%";
        QTest::newRow("full") << 1.0 << "100%";
        QTest::newRow("two thirds") << 2.0 / 3.0 << "67%";
    }

    void labels_round_half_to_even() {
        QFETCH(double, fraction);
        QFETCH(QString, label);
        QCOMPARE(CircularProgressRing::label_for(fraction), label);
    }

    // The label follows the language's digits, as the counts beside the ring do.
    void labels_follow_the_language() {
        // The previous locale is restored before any assertion, so that a failure cannot leave
        // Arabic in force for later tests.
        const QString before = current_locale();
        set_locale(QStringLiteral("ar"));
        const QString arabic = CircularProgressRing::label_for(0.5);
        set_locale(QStringLiteral("en"));
        const QString english = CircularProgressRing::label_for(0.5);
        set_locale(before);
        QVERIFY2(arabic.contains(QStringLiteral("\u0665\u0660")), qPrintable(arabic)); // 50
        QVERIFY2(!arabic.contains(QLatin1Char('5')), qPrintable(arabic));
        QCOMPARE(english, QStringLiteral("50%"));
    }

    void options_shape_the_widget() {
        CircularProgressRing ring(40, 4, false);
        QCOMPARE(ring.size(), QSize(40, 40));
        // A new ring starts at zero.
        QCOMPARE(ring.progress(), 0.0);
        // A full turn gives -5760 (−360 × 16), and 0.4 of that is -2304, so the span scales
        // linearly and is negative.
        QCOMPARE(CircularProgressRing::span_for(0.4), -2304);
        QCOMPARE(CircularProgressRing::span_for(1.0), -5760);
    }

    void zero_draws_only_the_track() {
        CircularProgressRing ring(56, 5, false);
        const QColor track = theme::to_color(theme::SURFACE_CONTAINER_HIGHEST);
        const Samples s = sample(ring);
        QVERIFY(near(s.top, track));
        QVERIFY(near(s.right, track));
        QVERIFY(near(s.left, track));
    }

    void arc_runs_clockwise_from_twelve() {
        CircularProgressRing ring(56, 5, false);
        // 0.3 of a turn is 108°: past three o'clock (90°) but short of six o'clock (180°), so only
        // the right-hand sample is on the arc.
        ring.set_progress(0.3, false);
        const QColor primary = theme::to_color(theme::PRIMARY);
        const QColor track = theme::to_color(theme::SURFACE_CONTAINER_HIGHEST);
        const Samples s = sample(ring);
        QVERIFY(near(s.right, primary)); // a quarter turn clockwise is three o'clock
        QVERIFY(near(s.bottom, track));
        QVERIFY(near(s.left, track));

        ring.set_progress(1.0, false);
        const Samples full = sample(ring);
        QVERIFY(near(full.top, primary) && near(full.bottom, primary) && near(full.left, primary));
    }

    void colour_override_and_theme() {
        // The fourth argument overrides the arc colour with a fixed red.
        CircularProgressRing ring(56, 5, false, QStringLiteral("#FF0000"));
        ring.set_progress(1.0, false);
        QVERIFY(near(sample(ring).left, QColor(0xFF, 0, 0)));

        // Clearing the override falls back to the theme's primary colour.
        ring.set_color(std::nullopt);
        QVERIFY(near(sample(ring).left, theme::to_color(theme::PRIMARY)));

        // Each paint takes the colours of the theme in force.
        theme::apply_theme(*qApp, ThemeMode::DARK);
        QVERIFY(near(sample(ring).left, theme::to_color(theme::DARK_PRIMARY)));
        ring.set_progress(0.0, false);
        QVERIFY(near(sample(ring).left, theme::to_color(theme::DARK_SURFACE_CONTAINER_HIGHEST)));
        // This test restores the light theme itself, because cleanup() here only drops the home
        // directory.
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
    }

    void sweep_ends_on_the_target() {
        CircularProgressRing ring;
        // Without the second argument the change animates, so right after the call the value is
        // still below the target.
        ring.set_progress(0.4);
        QVERIFY(ring.progress() < 0.4);
        QTRY_COMPARE_WITH_TIMEOUT(ring.progress(), 0.4, 2000);
    }

    void interrupted_sweep_continues_from_where_it_got() {
        CircularProgressRing ring;
        ring.set_progress(1.0);
        // The test waits until the sweep is partway, above 0.2 but not yet at 1.0.
        QTRY_VERIFY_WITH_TIMEOUT(ring.progress() > 0.2, 2000);
        QVERIFY(ring.progress() < 1.0);
        const double reached = ring.progress();
        ring.set_progress(0.0);
        // No jump: the new sweep starts at the value reached, then heads down.
        QVERIFY(ring.progress() >= reached - 1e-9);
        QTRY_COMPARE_WITH_TIMEOUT(ring.progress(), 0.0, 2000);

        // A jump stops any sweep for good.
        ring.set_progress(0.9);
        ring.set_progress(0.5, false);
        // After 100 ms no leftover animation tick may have moved the value.
        QTest::qWait(100);
        QCOMPARE(ring.progress(), 0.5);
    }

private:
    std::unique_ptr<test::ScopedHome> m_home;
};

TARNWICK_TEST(TestCircularProgress)
#include "test_circular_progress.moc"
