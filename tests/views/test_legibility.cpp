// Text that fits its box: single-line fields of fixed height show whole lines in any script,
// chips share one height, fields follow a right-to-left layout, and the app bar's search field
// uses the width it is given.

#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/dialogs/auth_form.h"
#include "views/theme.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using namespace tarnwick;

namespace {

// Samples for the Tibetan and Myanmar rows of field_shows_whole_lines; the Burmese one is used as
// placeholder text, not as typed text.
const QString TIBETAN_SAMPLE = QStringLiteral("བསྒྲུབས་སྐྱོང་");
const QString BURMESE_SAMPLE = QStringLiteral("စကားဝှက်");

// Rows and columns whose colour is far from `background`.
QRect ink_bounds(const QImage& image, const QRect& area, const QColor& background) {
    // A default QRect is null, and uniting it with a pixel rectangle gives that pixel, so bounds
    // grows from the first ink pixel and stays empty if none qualifies.
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The Manhattan distance over RGB runs from 0 to 765; against white, a grey of
            // 235,235,235 scores 60 and is not ink, while 234 scores 63 and is.
            const int distance = std::abs(c.red() - background.red()) +
                                 std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            if (distance > 60) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

// The height of the text's ink drawn freely, with nothing to clip it.
int free_ink_height(const QString& text, const QFont& font) {
    // The baseline at y=120 leaves 120 px above and 80 px below it, so tall stacks and descenders
    // land on the canvas. Text cut off on the right would not change the height.
    QImage image(600, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(20, 120), text);
    painter.end();
    // Only the height is returned, because the ink's position inside the field differs from its
    // position here.
    return ink_bounds(image, image.rect(), Qt::white).height();
}

// A script counts as available if the font database lists any family for it, so rows for missing
// scripts skip instead of failing.
bool has_font_for(QFontDatabase::WritingSystem system) {
    return !QFontDatabase::families(system).isEmpty();
}

} // namespace

class TestLegibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test function. Tests change the style sheet and the layout direction on the
    // whole application, so this restores both before the next one.
    void cleanup() {
        qApp->setStyleSheet(QString());
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    void field_shows_whole_lines_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("placeholder");
        QTest::addColumn<int>("writing_system");
        // Each of the three samples runs in both forms, giving six rows named "form: what", such
        // as "sign-in: descenders".
        for (const char* form : {"application", "sign-in"}) {
            const auto row = [form](const char* what) -> QByteArray {
                return QByteArray(form) + ": " + what;
            };
            QTest::newRow(row("descenders").constData())
                << form << QStringLiteral("gjpqy Ég") << false << int(QFontDatabase::Latin);
            QTest::newRow(row("Tibetan stacks").constData())
                << form << TIBETAN_SAMPLE << false << int(QFontDatabase::Tibetan);
            QTest::newRow(row("Burmese placeholder").constData())
                << form << BURMESE_SAMPLE << true << int(QFontDatabase::Myanmar);
        }
    }

    // The ink of the text lies inside the field's content rectangle and none of it is cut off:
    // it is as tall as the same text drawn freely.
    void field_shows_whole_lines() {
        QFETCH(QString, form);
        QFETCH(QString, text);
        QFETCH(bool, placeholder);
        QFETCH(int, writing_system);
        if (!has_font_for(QFontDatabase::WritingSystem(writing_system))) {
            QSKIP("no font for this script is installed (scripts/setup installs them)");
        }
        // The theme is applied to the application before the widgets are built, so its sheet
        // reaches the plain field too.
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("LoginDialog"));
        QLineEdit* field = nullptr;
        if (form == QLatin1String("sign-in")) {
            // The application sheet styles the sign-in dialog's fields by its object name.
            field = auth_form::make_field(&dialog, "Field", AUTH_EMAIL_PLACEHOLDER);
        } else {
            field = new QLineEdit(&dialog);
            // Only the plain field gets a fixed 44 px height here; the sign-in field keeps
            // whatever make_field gave it.
            field->setFixedHeight(44);
        }
        field->setFixedWidth(300);
        // Constructing the layout with the dialog as parent installs it, which is why
        // dialog.layout() is usable on the next line.
        new QVBoxLayout(&dialog);
        dialog.layout()->addWidget(field);
        // The focus goes elsewhere: a caret would count as ink.
        auto* elsewhere = new QPushButton(QStringLiteral("OK"), &dialog);
        dialog.layout()->addWidget(elsewhere);
        // Placeholder rows leave the text empty, so only the placeholder is drawn.
        if (placeholder) {
            field->setPlaceholderText(text);
        } else {
            field->setText(text);
        }
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        elsewhere->setFocus();
        // Focus changes arrive through events, so the check is retried until the field has
        // actually lost focus.
        QTRY_VERIFY(!field->hasFocus());

        // The option mirrors a line edit with a 1 px frame, so the style reports the rectangle in
        // which it would lay out the text, in field coordinates.
        QStyleOptionFrame option;
        option.initFrom(field);
        option.lineWidth = 1;
        const QRect content =
            field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
        // grab() renders only the field, so image pixels share coordinates with field->rect() and
        // with content.
        const QImage image = field->grab().toImage();
        // Inside the border and clear of the rounded corners: neither is ink.
        const QRect inside = field->rect().adjusted(12, 2, -12, -2);
        // The background is sampled near the right edge at mid-height, where the text never
        // reaches in these rows: at x=285 for a 300 px field.
        const QColor background = image.pixelColor(inside.right() - 2, inside.center().y());
        const QRect ink = ink_bounds(image, inside, background);
        QVERIFY2(!ink.isEmpty(), "no text drawn");
        // Any ink outside the content rectangle fails the test. The message gives both rectangles
        // so the overlap can be read off.
        QVERIFY2(content.contains(ink), qPrintable(QStringLiteral("ink %1,%2 %3x%4 outside content "
                                                                  "%5,%6 %7x%8")
                                                       .arg(ink.x())
                                                       .arg(ink.y())
                                                       .arg(ink.width())
                                                       .arg(ink.height())
                                                       .arg(content.x())
                                                       .arg(content.y())
                                                       .arg(content.width())
                                                       .arg(content.height())));
        // One pixel of slack allows for antialiasing differences. If the freely drawn text is 30
        // px tall, 29 px inside the field still passes and 28 px fails.
        const int expected = free_ink_height(text, field->font());
        QVERIFY2(ink.height() >= expected - 1,
                 qPrintable(QStringLiteral("ink %1 px high, drawn freely %2 px")
                                .arg(ink.height())
                                .arg(expected)));
    }

    void single_line_fields_have_no_vertical_padding_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Checks the literal rule text in each theme sheet. At rest the border is 1 px with 12 px side
    // padding. On focus it is 2 px with 11 px padding, so the text starts 13 px in either way and
    // does not shift.
    void single_line_fields_have_no_vertical_padding() {
        QFETCH(bool, dark);
        // The sheet is picked by the data row, and colors_for supplies the matching palette, so
        // each expected string is built from the same colours the sheet uses.
        const QString& qss = dark ? theme::DARK_GLOBAL_QSS() : theme::GLOBAL_QSS();
        const auto c = theme::colors_for(dark);
        for (const char* field : {"QLineEdit", "QTimeEdit"}) {
            QVERIFY2(qss.contains(QLatin1String(field) + QStringLiteral(" { background-color: ") +
                                  c.at("surface") + QStringLiteral("; color: ") +
                                  c.at("on_surface") + QStringLiteral("; border: 1px solid ") +
                                  c.at("outline") +
                                  QStringLiteral("; border-radius: 4px; "
                                                 "padding: 0px 12px;")),
                     field);
            QVERIFY2(qss.contains(QLatin1String(field) +
                                  QStringLiteral(":focus { border: 2px "
                                                 "solid ") +
                                  c.at("primary") + QStringLiteral("; padding: 0px 11px; }")),
                     field);
        }
        // Multi-line fields keep theirs: their text starts at the top.
        QVERIFY(qss.contains(QStringLiteral("border-radius: 4px; padding: 8px 12px; selection")));
        // field_padding builds the same zero-vertical rule for any side padding.
        QCOMPARE(theme::field_padding(14), QStringLiteral("padding: 0px 14px"));
    }

    // Status and time chips stand side by side in one height whatever font draws "⏱".
    void chips_share_one_height() {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        auto* status = new StatusChip(QStringLiteral("in-progress"));
        auto* time = new TimeChip(45);
        // Both chips are vertically centred in one row, so equal heights must also give equal
        // tops.
        layout->addWidget(status, 0, Qt::AlignVCenter);
        layout->addWidget(time, 0, Qt::AlignVCenter);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QCOMPARE(status->height(), CHIP_HEIGHT);
        QCOMPARE(time->height(), CHIP_HEIGHT);
        QCOMPARE(time->geometry().top(), status->geometry().top());
        QVERIFY(time->alignment().testFlag(Qt::AlignVCenter));
        QVERIFY(status->alignment().testFlag(Qt::AlignVCenter));
        // Even a font with a taller line than the chip's keeps the chip at its height.
        QVERIFY(time->sizeHint().height() <= CHIP_HEIGHT || time->maximumHeight() == CHIP_HEIGHT);
    }

    void empty_field_starts_at_the_layout_direction_data() {
        QTest::addColumn<int>("direction");
        QTest::newRow("left to right") << int(Qt::LeftToRight);
        QTest::newRow("right to left") << int(Qt::RightToLeft);
    }

    // The caret of an empty focused field stands where the placeholder starts.
    void empty_field_starts_at_the_layout_direction() {
        QFETCH(int, direction);
        // The direction is set for the whole application; cleanup resets it to left-to-right.
        QApplication::setLayoutDirection(Qt::LayoutDirection(direction));
        qApp->setStyleSheet(theme::GLOBAL_QSS());
        QDialog dialog;
        auto* field = auth_form::make_field(&dialog, "Field", AUTH_EMAIL_PLACEHOLDER);
        field->setPlaceholderText(QStringLiteral("البريد الإلكتروني"));
        field->setFixedWidth(300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The window must be active before the field can take focus, so hasFocus is retried.
        dialog.activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // The cursor rectangle is in field coordinates, so its centre can be compared with the
        // field's width.
        const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        if (direction == Qt::RightToLeft) {
            // For a 300 px field the caret centre must lie right of 225 in right-to-left layout,
            // or left of 75 otherwise.
            QVERIFY2(caret.center().x() > field->width() * 3 / 4,
                     qPrintable(QString::number(caret.center().x())));
        } else {
            QVERIFY2(caret.center().x() < field->width() / 4,
                     qPrintable(QString::number(caret.center().x())));
        }

        // A later switch of direction follows.
        const Qt::LayoutDirection other =
            direction == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft;
        QApplication::setLayoutDirection(other);
        // Only the horizontal alignment bits are compared, and the check is retried because the
        // field follows the direction change through an event.
        QTRY_COMPARE(field->alignment() & (Qt::AlignLeft | Qt::AlignRight),
                     Qt::Alignment(other == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    }

    void search_field_grows_centred_data() {
        QTest::addColumn<int>("window_width");
        QTest::newRow("900") << 900;
        QTest::newRow("1280") << 1280;
        QTest::newRow("1600") << 1600;
        QTest::newRow("2560") << 2560;
    }

    // From the narrowest window the field grows with the bar up to 820 px; what the bar has
    // beyond that goes to both sides alike.
    void search_field_grows_centred() {
        QFETCH(int, window_width);
        // Gives the app bar an English translation for the length of this test.
        test::LocaleFixture locale({{QStringLiteral("en"), R"({"APP_WINDOW_TITLE": "Tarnwick"})"}});
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        // Without margins the bar spans the whole window width, so window_width sets the space the
        // bar has.
        column->setContentsMargins(0, 0, 0, 0);
        auto* bar = new AppBar(&window);
        column->addWidget(bar);
        window.resize(window_width, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* search = bar->findChild<QLineEdit*>(QStringLiteral("AppBarSearch"));
        auto* brand = bar->findChild<QWidget*>(QStringLiteral("AppBarBrand"));
        auto* settings = bar->findChild<QToolButton*>(QStringLiteral("SettingsButton"));
        // free is the span between the brand's right edge and the settings button's left edge, the
        // room the search field and its gaps share.
        const int free = settings->geometry().left() - brand->geometry().right();
        // Either the field has all the free width (less the bar's spacing) or its maximum.
        QVERIFY2(search->width() == 820 || search->width() >= free - 40,
                 qPrintable(QStringLiteral("%1 of %2").arg(search->width()).arg(free)));
        QVERIFY(search->width() >= 400);
        // At 2000 px and wider the free span exceeds the cap, so the field must sit at exactly 820
        // px.
        if (window_width >= 2000) {
            QCOMPARE(search->width(), 820);
        }
        const int left_gap = search->geometry().left() - brand->geometry().right();
        const int right_gap = settings->geometry().left() - search->geometry().right();
        // Equal gaps mean the field is centred between brand and settings; up to 12 px of
        // difference is allowed.
        QVERIFY2(std::abs(left_gap - right_gap) <= 12,
                 qPrintable(QStringLiteral("%1 left, %2 right").arg(left_gap).arg(right_gap)));
    }
};

TARNWICK_TEST(TestLegibility)
#include "test_legibility.moc"
