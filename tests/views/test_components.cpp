/*
 * Tests the shared widgets from components.h: the elided label, count badge, time and status
 * chips, loading buttons, button variants, error toasts and the dialog title bar. Helper functions
 * build either loading-button kind from a string and reach set_loading and spinner() through
 * qobject_cast, because those members are not on the Md3Button base. Colour checks grab the widget
 * or read its polished palette after an application theme switch and compare the result with theme
 * tokens looked up by name. This shows that the application sheet restyles widgets that have no
 * sheet of their own. Each test gets English and German catalogs, and cleanup() drops them and
 * puts the light theme back.
 */
#include "support/locale_fixture.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/theme.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>
#include <memory>
#include <stdexcept>

using namespace tarnwick;

namespace {

// English catalog with the minute suffix and the three status-chip labels.
const QByteArray EN_CATALOG = R"({"DIALOG_ADD_ITEM_TIME_SUFFIX": " min", "FILTER_TODO": "To do",
    "FILTER_IN_PROGRESS": "In progress", "FILTER_DONE": "Done"})";
// German counterparts, each distinct, so a retext is visible.
const QByteArray DE_CATALOG = R"({"DIALOG_ADD_ITEM_TIME_SUFFIX": " Min.", "FILTER_TODO": "Offen",
    "FILTER_IN_PROGRESS": "In Arbeit", "FILTER_DONE": "Erledigt"})";

// Any kind other than "filled" produces a text button.
std::unique_ptr<Md3Button> make_button(const QString& kind, const QString& text) {
    if (kind == QLatin1String("filled")) {
        return std::make_unique<Md3FilledButton>(text);
    }
    return std::make_unique<Md3TextButton>(text);
}

// set_loading and spinner() are public on the two loading buttons only.
void set_loading(Md3Button* button, bool loading) {
    // The else branch treats every other button as a text button.
    if (auto* filled = qobject_cast<Md3FilledButton*>(button)) {
        filled->set_loading(loading);
    } else {
        qobject_cast<Md3TextButton*>(button)->set_loading(loading);
    }
}

// What the application sheet paints at `point` of `widget`.
QColor pixel(QWidget* widget, QPoint point) {
    // Polishing applies the style sheet before the grab, so the pixel shows the sheet's colours.
    widget->ensurePolished();
    return widget->grab().toImage().pixelColor(point);
}

// Looks the named token up in the light or dark colour map and converts it to a QColor.
QColor token(bool dark, const char* name) {
    return theme::to_color(theme::colors_for(dark).at(name));
}

// Uses the same two-way cast as set_loading, because spinner() exists only on the two loading
// buttons.
ButtonSpinner* spinner_of(Md3Button* button) {
    if (auto* filled = qobject_cast<Md3FilledButton*>(button)) {
        return filled->spinner();
    }
    return qobject_cast<Md3TextButton*>(button)->spinner();
}

} // namespace

class TestComponents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("de"), DE_CATALOG}});
    }

    void cleanup() {
        m_locale.reset();
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
    }

    void elided_label_keeps_the_full_text() {
        const QString full = QStringLiteral("Data structures and algorithms, the long way round");
        QWidget window; // resize events reach visible widgets only
        auto* label_ptr = new ElidedLabel(full, &window);
        ElidedLabel& label = *label_ptr;
        window.show();
        // At 80 px the shown text ends in an ellipsis (U+2026), while text() keeps the full
        // string. The zero minimum width lets layouts shrink the label.
        label.resize(80, 20);
        QVERIFY(label.shown_text().endsWith(QChar(0x2026)));
        QVERIFY(label.shown_text().size() < full.size());
        QCOMPARE(label.text(), full);
        QCOMPARE(label.minimumSizeHint().width(), 0);

        const QString narrow = label.shown_text();
        label.resize(200, 20);
        // Widening shows more characters, and at 2000 px nothing is cut.
        QVERIFY(label.shown_text().size() > narrow.size());
        label.resize(2000, 20);
        QCOMPARE(label.shown_text(), full);

        // A new text is elided to the width in force, not to the old text's.
        label.resize(80, 20);
        label.setText(QStringLiteral("Another rather long title for a narrow card"));
        QVERIFY(label.shown_text().endsWith(QChar(0x2026)));
        QCOMPARE(label.text(), QStringLiteral("Another rather long title for a narrow card"));
    }

    void count_badge_size_follows_the_count() {
        // A one-digit count gives a fixed 16×16 badge.
        CountBadge badge(9);
        QCOMPARE(badge.size(), QSize(16, 16));
        QCOMPARE(badge.text(), QStringLiteral("9"));

        // Two digits keep the height, raise the minimum width to 22 and lift the maximum, so the
        // badge can grow with the text.
        badge.set_count(10);
        QCOMPARE(badge.height(), 16);
        QVERIFY(badge.width() >= 22);
        QCOMPARE(badge.minimumWidth(), 22);
        QCOMPARE(badge.maximumWidth(), QWIDGETSIZE_MAX);

        badge.set_count(12345);
        // Five digits must fit the badge's own font advance.
        QVERIFY(badge.width() >= badge.fontMetrics().horizontalAdvance(QStringLiteral("12345")));

        // Returning to one digit caps the width at 16 again.
        badge.set_count(3);
        QCOMPARE(badge.size(), QSize(16, 16));
        QCOMPARE(badge.maximumWidth(), 16);
    }

    void time_chip_follows_the_language() {
        TimeChip chip(45);
        // The text is the U+23F1 prefix, the minutes and the catalog's suffix, for example "⏱ 45"
        // + " min".
        QCOMPARE(chip.text(), QStringLiteral("\u23F1 45 min"));
        chip.set_minutes(90);
        QCOMPARE(chip.text(), QStringLiteral("\u23F1 90 min"));
        // The locale switch retexts the chip without any call on it.
        set_locale(QStringLiteral("de"));
        QCOMPARE(chip.text(), QStringLiteral("\u23F1 90 Min."));
    }

    void status_chip_variants_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("border");
        // Three variants in each of two themes make six rows. The tokens name the expected fill
        // and border.
        for (const bool dark : {false, true}) {
            const char* theme = dark ? " dark" : " light";
            QTest::addRow("to-do%s", theme) << "to-do"
                                            << "To do" << dark << "surface_container_highest"
                                            << "outline_variant";
            QTest::addRow("in-progress%s", theme) << "in-progress"
                                                  << "In progress" << dark << "primary_container"
                                                  << "primary_container";
            QTest::addRow("done%s", theme) << "done"
                                           << "Done" << dark << "tertiary_container"
                                           << "tertiary_container";
        }
    }

    // The variant is a property the application sheet colours by: a chip changed before a
    // theme switch shows the variant's colours of the new theme.
    void status_chip_variants() {
        QFETCH(QString, variant);
        QFETCH(QString, text);
        QFETCH(bool, dark);
        QFETCH(QString, background);
        QFETCH(QString, border);
        // The chip is created under the light theme, so the later switch shows that the sheet
        // restyles an existing widget.
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        StatusChip chip;
        chip.resize(120, CHIP_HEIGHT);
        // A chip made without arguments starts as "to-do".
        QCOMPARE(chip.variant(), QStringLiteral("to-do"));
        chip.set_variant(variant);
        QCOMPARE(chip.variant(), variant);
        QCOMPARE(chip.text(), text);
        theme::apply_theme(*qApp, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        // Row 3 lies inside the fill and row 0 is the top border, both sampled at the middle, x =
        // 60.
        QCOMPARE(pixel(&chip, QPoint(60, 3)), token(dark, background.toLatin1().constData()));
        QCOMPARE(pixel(&chip, QPoint(60, 0)), token(dark, border.toLatin1().constData()));
    }

    void status_chip_rejects_unknown_variant_and_changes_nothing() {
        StatusChip chip(QStringLiteral("done"));
        const QString text = chip.text();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, chip.set_variant(QStringLiteral("todo")));
        QCOMPARE(chip.variant(), QStringLiteral("done"));
        QCOMPARE(chip.text(), text);
        QCOMPARE(chip.property("chip").toString(), QStringLiteral("done"));
        // The constructor rejects an unknown variant in the same way.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, StatusChip(QStringLiteral("blocked")));
    }

    void status_chip_follows_language_and_theme() {
        StatusChip chip(QStringLiteral("in-progress"));
        set_locale(QStringLiteral("de"));
        QCOMPARE(chip.text(), QStringLiteral("In Arbeit"));
        chip.resize(120, CHIP_HEIGHT);
        theme::apply_theme(*qApp, ThemeMode::DARK);
        QCOMPARE(pixel(&chip, QPoint(60, 3)), QColor(theme::DARK_PRIMARY_CONTAINER));
        QCOMPARE(chip.variant(), QStringLiteral("in-progress"));
    }

    void loading_restores_the_label_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("spinner_size");
        QTest::addColumn<QString>("idle_spinner_token");
        // The filled button has an 18 px spinner coloured on_primary when idle. The text button
        // has a 16 px spinner coloured primary.
        QTest::newRow("filled") << "filled" << 18 << "on_primary";
        QTest::newRow("text") << "text" << 16 << "primary";
    }

    void loading_restores_the_label() {
        QFETCH(QString, kind);
        QFETCH(int, spinner_size);
        QFETCH(QString, idle_spinner_token);
        const auto c = theme::colors_for(false);
        auto button = make_button(kind, QStringLiteral("Save"));
        button->show(); // resize events reach visible widgets only
        button->resize(120, 40);
        ButtonSpinner* spinner = spinner_of(button.get());
        QCOMPARE(spinner->size(), QSize(spinner_size, spinner_size));
        QCOMPARE(spinner->color(), theme::to_color(c.at(idle_spinner_token.toStdString())));

        // Turning loading off while already idle is a no-op.
        set_loading(button.get(), false); // idle: nothing changes
        QCOMPARE(button->text(), QStringLiteral("Save"));
        QVERIFY(button->isEnabled());
        QVERIFY(spinner->isHidden());

        // The label set after construction, not the one passed in, is the label that must come
        // back.
        button->setText(QStringLiteral("Sign in"));
        set_loading(button.get(), true);
        // A second true must not save the now-empty text over "Sign in", or the label would be
        // lost on restore.
        set_loading(button.get(), true);
        QCOMPARE(button->text(), QString());
        QVERIFY(!button->isEnabled());
        QVERIFY(!spinner->isHidden());
        QVERIFY(spinner->is_spinning());
        // The spinner is centred. For the filled button that is ((120 − 18) / 2, (40 − 18) / 2) =
        // (51, 11).
        QCOMPARE(spinner->pos(), QPoint((120 - spinner_size) / 2, (40 - spinner_size) / 2));
        QCOMPARE(spinner->color(), theme::to_color(c.at("disabled_fg")));

        // After a resize the spinner is centred again, with integer division: (201 − 18) / 2 = 91.
        button->resize(201, 40);
        QCOMPARE(spinner->pos(), QPoint((201 - spinner_size) / 2, (40 - spinner_size) / 2));

        // Restoring brings back the label, enables the button, stops the spinner and returns it to
        // its idle colour.
        set_loading(button.get(), false);
        QCOMPARE(button->text(), QStringLiteral("Sign in"));
        QVERIFY(button->isEnabled());
        QVERIFY(spinner->isHidden());
        QVERIFY(!spinner->is_spinning());
        QCOMPARE(spinner->color(), theme::to_color(c.at(idle_spinner_token.toStdString())));
    }

    void buttons_follow_the_theme_data() {
        // What shows the variant: the fill, the outline at the top edge, or the text colour.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("color");
        QTest::newRow("filled") << "filled"
                                << "fill"
                                << "primary";
        QTest::newRow("tonal") << "tonal"
                               << "fill"
                               << "secondary_container";
        QTest::newRow("outlined") << "outlined"
                                  << "outline"
                                  << "outline";
        QTest::newRow("text") << "text"
                              << "text"
                              << "primary";
        QTest::newRow("icon") << "icon"
                              << "text"
                              << "on_surface_variant";
    }

    // The variant is a property the application sheet styles by: a button follows a theme
    // switch without a sheet of its own.
    void buttons_follow_the_theme() {
        QFETCH(QString, kind);
        QFETCH(QString, part);
        QFETCH(QString, color);
        std::unique_ptr<Md3Button> button;
        if (kind == QLatin1String("filled")) {
            button = std::make_unique<Md3FilledButton>(QStringLiteral("A"));
        } else if (kind == QLatin1String("tonal")) {
            button = std::make_unique<Md3FilledTonalButton>(QStringLiteral("A"));
        } else if (kind == QLatin1String("outlined")) {
            button = std::make_unique<Md3OutlinedButton>(QStringLiteral("A"));
        } else if (kind == QLatin1String("text")) {
            button = std::make_unique<Md3TextButton>(QStringLiteral("A"));
        } else {
            // The icon button is a fixed 40×40 and is not resized below.
            button = std::make_unique<Md3IconButton>(QStringLiteral("\u2715"));
            QCOMPARE(button->size(), QSize(40, 40));
        }
        QCOMPARE(button->height(), 40);
        if (kind != QLatin1String("icon")) {
            button->resize(120, 40);
        }
        // For the "text" part the polished palette's button-text colour is read. For the others a
        // pixel in the middle is read, at y = 4 for the fill or y = 0 for the outline.
        const auto shown = [&button, &part]() -> QColor {
            if (part == QLatin1String("text")) {
                button->ensurePolished();
                return button->palette().color(QPalette::ButtonText);
            }
            return pixel(button.get(),
                         QPoint(button->width() / 2, part == QLatin1String("fill") ? 4 : 0));
        };
        const QByteArray name = color.toLatin1();
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        QCOMPARE(shown(), token(false, name.constData()));
        theme::apply_theme(*qApp, ThemeMode::DARK);
        QCOMPARE(shown(), token(true, name.constData()));
    }

    void toast_rests_centred_above_the_bottom_edge() {
        QWidget parent;
        parent.resize(800, 600);
        // The parent is never shown, so the toast may be invisible. Its geometry is still set.
        QPointer<ErrorToast> toast =
            new ErrorToast(QStringLiteral("Could not load topics"), &parent);
        const QRect start = toast->geometry();
        QVERIFY(toast->isVisible() || !parent.isVisible());
        // The width leaves at least 24 px on each side of the 800 px parent.
        QVERIFY(start.width() <= 800 - 48);
        QCOMPARE(start.x(), (800 - start.width()) / 2);
        // The toast starts 16 px below its resting place and then slides up while fading in.
        QCOMPARE(start.y(), toast->resting_position().y() + 16);
        // At rest its bottom is 24 px above the parent's bottom: 600 − 24 = 576.
        QCOMPARE(toast->resting_position().y() + start.height(), 600 - 24);

        auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect());
        QVERIFY(opacity != nullptr);
        QVERIFY(opacity->opacity() < 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(toast->pos(), toast->resting_position(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(opacity->opacity(), 1.0, 2000);
    }

    void toasts_stack_follow_the_theme_and_delete_themselves() {
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        QWidget parent;
        parent.resize(600, 400);
        QPointer<ErrorToast> first = new ErrorToast(QStringLiteral("First"), &parent, 50);
        QPointer<ErrorToast> second = new ErrorToast(QStringLiteral("Second"), &parent, 50);
        // A second toast rests at the same height, so newer toasts overlap older ones rather than
        // shifting them.
        QCOMPARE(second->resting_position().y(), first->resting_position().y());
        QCOMPARE(parent.children().last(), second.data()); // the newest is uppermost
        // Inverted: the text colour behind, the surface colour in front (the palette the sheet
        // sets; the toast itself is still fading in).
        const auto colors = [&first] {
            first->ensurePolished();
            return std::pair(first->palette().color(first->backgroundRole()),
                             first->palette().color(first->foregroundRole()));
        };
        QCOMPARE(colors(), std::pair(QColor(theme::ON_SURFACE), QColor(theme::SURFACE)));

        theme::apply_theme(*qApp, ThemeMode::DARK);
        QCOMPARE(colors(), std::pair(QColor(theme::DARK_ON_SURFACE), QColor(theme::DARK_SURFACE)));

        // QPointer turns null once each toast has deleted itself, which both must do within 2 s.
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull() && second.isNull(), 2000);
    }

    void a_toast_is_announced_by_its_message() {
        // The alert event carries the toast's accessible interface; a screen reader says its
        // name, which is the message.
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        auto* toast = new ErrorToast(QStringLiteral("Could not save the step"), &parent);
        // The toast exposes an accessible interface whose name is its message.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(toast);
        QVERIFY(face != nullptr);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Could not save the step"));
    }

    void long_toast_wraps_within_the_parent() {
        QWidget parent;
        parent.resize(400, 300);
        QString message;
        for (int i = 0; i < 12; ++i) {
            message += QStringLiteral("The backend did not answer in time. ");
        }
        auto* toast = new ErrorToast(message, &parent);
        // A long message takes the full width minus 48 (400 − 48 = 352) and starts at x = 24.
        QCOMPARE(toast->width(), 400 - 48);
        QCOMPARE(toast->x(), 24);
        QVERIFY(toast->wordWrap());
        // Tall enough for every wrapped line, and still 24 px above the bottom at rest.
        QVERIFY(toast->height() >= toast->heightForWidth(toast->width()));
        // The twelve repeats must wrap onto more than three lines.
        QVERIFY(toast->height() > 3 * toast->fontMetrics().height());
        // At rest the bottom of the wrapped toast is at 300 − 24 = 276.
        QCOMPARE(toast->resting_position().y() + toast->height(), 300 - 24);
    }

    void toast_without_parent_uses_fixed_rectangle() {
        // With no parent, the toast falls back to a 200×40 rectangle resting at the origin.
        std::unique_ptr<ErrorToast> toast(new ErrorToast(QStringLiteral("x"), nullptr));
        QCOMPARE(toast->resting_position(), QPoint(0, 0));
        QCOMPARE(toast->size(), QSize(200, 40));
    }

    void title_bar_close_light() {
        DialogTitleBar bar(QStringLiteral("Settings"));
        // The bar has a fixed height of 52 px.
        QCOMPARE(bar.height(), 52);
        QCOMPARE(bar.title_label()->text(), QStringLiteral("Settings"));
        QCOMPARE(bar.close_light()->text(), QString());

        // Entering the bar shows the × glyph on the close light, and leaving clears it.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&bar, &enter);
        QCOMPARE(bar.close_light()->text(), QStringLiteral("\u00D7"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&bar, &leave);
        QCOMPARE(bar.close_light()->text(), QString());

        QSignalSpy closed(&bar, &DialogTitleBar::close_clicked);
        // Clicking the light emits close_clicked once.
        QTest::mouseClick(bar.close_light(), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);

        theme::apply_theme(*qApp, ThemeMode::DARK);
        // Polishing applies the dark sheet before the palette is read.
        bar.title_label()->ensurePolished();
        QCOMPARE(bar.title_label()->palette().color(QPalette::WindowText),
                 QColor(theme::DARK_ON_SURFACE));
    }

    void title_bar_drags_its_window() {
        QWidget dialog;
        auto* bar = new DialogTitleBar(QStringLiteral("Topic"), &dialog);
        dialog.resize(400, 300);
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint start = dialog.pos();

        // A press at (200, 20) followed by a held-button move to (250, 50) gives a delta of (50,
        // 30), which the dialog must follow.
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(200, 20));
        // The offscreen platform has no system move, so the bar drags the window itself.
        QMouseEvent move(QEvent::MouseMove, QPointF(250, 50), bar->mapToGlobal(QPointF(250, 50)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(250, 50));
        QCOMPARE(dialog.pos(), start + QPoint(50, 30));

        // A later move without a press moves nothing.
        const QPoint rest = dialog.pos();
        // The same move sent after the release must leave the dialog where it is.
        QCoreApplication::sendEvent(bar, &move);
        QCOMPARE(dialog.pos(), rest);
    }

private:
    std::unique_ptr<test::LocaleFixture> m_locale;
};

TARNWICK_TEST(TestComponents)
#include "test_components.moc"
