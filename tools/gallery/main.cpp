// The component gallery: one window holding every widget of the visual foundation in its
// states, so one look (or one screenshot per theme) shows the whole visual language.

#include "services/locale_service.h"
#include "views/app_bar.h"
#include "views/circular_progress.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/register_dialog.h"
#include "views/flow_layout.h"
#include "views/style_sheet.h"
#include "views/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDialog>
#include <QEventLoop>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace tarnwick;

namespace {

// Runs a local event loop for ms milliseconds, so paints, animations and timers progress while the
// caller waits.
void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Small bold label for the left-hand column of the gallery grid.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; font-weight: 600; }"));
    return label;
}

// Reparents each widget into a new box and lines them up, vertically centred. The trailing stretch
// packs them against the leading edge.
QWidget* row(QWidget* parent, const QList<QWidget*>& widgets) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* widget : widgets) {
        widget->setParent(box);
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    }
    layout->addStretch();
    return box;
}

// The gallery's own surfaces (stand-ins for a view's), in the theme's tokens.
const char* const GALLERY_SHEET = R"(QWidget#GalleryPage { background-color: @surface; }
QLabel[gallery_card="true"] { background-color: @surface_container_low; border: 1px solid @outline_variant; border-radius: 12px; }
QWidget#ToastHost { background-color: @surface_container_low; border-radius: 12px; }
)";

// A page whose own surfaces follow the theme.
class Page final : public QWidget {
public:
    // WA_StyledBackground lets the #GalleryPage background rule paint on a plain QWidget.
    // Connecting to theme_changed keeps the sheet in step with later theme switches.
    explicit Page(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("GalleryPage"));
        setAttribute(Qt::WA_StyledBackground);
        restyle();
        connect(&theme::theme_changed(), &ThemeNotifier::changed, this, &Page::restyle);
    }

private:
    // Rebuilds the sheet from GALLERY_SHEET, filled from the current theme colours and dark flag,
    // each time the theme changes.
    void restyle() {
        setStyleSheet(
            style_sheet::fill(QString::fromUtf8(GALLERY_SHEET), theme::colors(), theme::is_dark()));
    }
};

// Builds a fresh gallery page that the caller owns. Each add() puts a caption in column 0 and the
// sample in column 1 of the next grid row.
QWidget* build_gallery() {
    auto* page = new Page;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* app_bar = new AppBar(page);
    app_bar->set_update_available(true);
    outer->addWidget(app_bar);
    auto* grid = new QGridLayout;
    outer->addLayout(grid, 1);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(10);
    int line = 0;
    // Captures line by reference, so each call advances the row; after the last call line is the
    // index of the empty row below.
    auto add = [&](const QString& title, QWidget* content) {
        grid->addWidget(caption(title, page), line, 0, Qt::AlignTop | Qt::AlignLeft);
        grid->addWidget(content, line, 1);
        ++line;
    };

    // Text fields: single-line ones are 44 px high, as the views make them; the samples carry
    // descenders, Tibetan stacks and a Burmese placeholder.
    auto* edit = new QLineEdit(QStringLiteral("gjpqy Binary search"));
    auto* focused = new QLineEdit(QStringLiteral("Focused field"));
    auto* placeholder = new QLineEdit;
    placeholder->setPlaceholderText(QStringLiteral("စကားဝှက် Placeholder"));
    auto* tibetan = new QLineEdit(QStringLiteral("བསྒྲུབས་སྐྱོང་"));
    // Every single-line sample gets the same fixed height so the row compares like with like.
    for (QLineEdit* field : {edit, focused, placeholder, tibetan}) {
        field->setFixedHeight(44);
        align_to_layout_direction(field);
    }
    add(QStringLiteral("QLineEdit (44 px)"), row(page, {edit, focused, placeholder, tibetan}));
    auto* text = new QTextEdit(QStringLiteral("Notes for the step, wrapped over more than one "
                                              "line of text so the box shows its padding."));
    text->setFixedHeight(64);
    auto* time = new QTimeEdit(QTime(9, 30));
    time->setFixedSize(120, 44);
    auto* time_off = new QTimeEdit(QTime(17, 0));
    time_off->setFixedSize(120, 44);
    time_off->setEnabled(false);
    add(QStringLiteral("QTextEdit / QTimeEdit"), row(page, {text, time, time_off}));

    // Check boxes and the stock progress bar.
    auto* check_off = new QCheckBox(QStringLiteral("Reminders"));
    auto* check_on = new QCheckBox(QStringLiteral("Weekends"));
    check_on->setChecked(true);
    auto* stock_bar = new QProgressBar;
    stock_bar->setRange(0, 100);
    stock_bar->setValue(65);
    stock_bar->setTextVisible(false);
    stock_bar->setFixedSize(160, 4);
    add(QStringLiteral("QCheckBox / QProgressBar"), row(page, {check_off, check_on, stock_bar}));

    // Md3 buttons, normal / disabled / loading.
    auto* filled_loading = new Md3FilledButton(QStringLiteral("Saving"));
    auto* text_loading = new Md3TextButton(QStringLiteral("Generate"));
    auto* filled_off = new Md3FilledButton(QStringLiteral("Disabled"));
    filled_off->setEnabled(false);
    auto* tonal_off = new Md3FilledTonalButton(QStringLiteral("Disabled"));
    tonal_off->setEnabled(false);
    auto* outlined_off = new Md3OutlinedButton(QStringLiteral("Disabled"));
    outlined_off->setEnabled(false);
    auto* save = new Md3FilledButton(QStringLiteral("Save"));
    // Marks this button as the focus target when a screenshot asks for button focus; snapshot
    // looks it up by this property.
    save->setProperty("gallery_button", true);
    add(QStringLiteral("Md3 buttons"),
        row(page, {save, new Md3FilledTonalButton(QStringLiteral("Add step")),
                   new Md3OutlinedButton(QStringLiteral("Export")),
                   new Md3TextButton(QStringLiteral("Cancel")),
                   new Md3IconButton(QStringLiteral("\u2715"))}));
    add(QStringLiteral("disabled / loading"),
        row(page, {filled_off, tonal_off, outlined_off, filled_loading, text_loading}));
    filled_loading->setFixedWidth(120);
    text_loading->setFixedWidth(110);
    filled_loading->set_loading(true);
    text_loading->set_loading(true);

    // Chips, badges, dot.
    add(QStringLiteral("Chips and badges"),
        row(page,
            {new StatusChip(QStringLiteral("to-do")), new StatusChip(QStringLiteral("in-progress")),
             new StatusChip(QStringLiteral("done")), new TimeChip(45), new CountBadge(3),
             new CountBadge(42), new CountBadge(1234), new NotificationDot}));

    // Labels and the linear bar.
    auto* elided = new ElidedLabel(
        QStringLiteral("A rather long topic title that does not fit into its card"));
    elided->setFixedWidth(220);
    auto* linear = new LinearProgressBar;
    linear->setRange(0, 10);
    linear->setValue(4);
    linear->setFixedWidth(220);
    add(QStringLiteral("ElidedLabel / LinearProgressBar"), row(page, {elided, linear}));

    // Rings.
    auto* r0 = new CircularProgressRing;
    auto* r1 = new CircularProgressRing;
    r1->set_progress(0.125, false);
    auto* r2 = new CircularProgressRing;
    r2->set_progress(0.4, false);
    auto* r3 = new CircularProgressRing;
    r3->set_progress(1.0, false);
    // Three rings (r0, r1, r2) use the default constructor; r0 gets no progress at all.
    auto* r4 = new CircularProgressRing(56, 5, true, QStringLiteral("#E8590C"));
    r4->set_progress(0.62, false);
    auto* r5 = new CircularProgressRing(40, 4, false);
    r5->set_progress(0.75, false);
    add(QStringLiteral("CircularProgressRing"), row(page, {r0, r1, r2, r3, r4, r5}));

    // Custom controls.
    auto* stepper = new AppleStepper;
    stepper->setRange(1, 24);
    stepper->setValue(3);
    stepper->setSuffix(QStringLiteral(" / day"));
    stepper->setFixedWidth(200);
    auto* stepper_max = new AppleStepper;
    stepper_max->setRange(1, 24);
    stepper_max->setValue(24);
    stepper_max->setFixedWidth(170);
    stepper_max->setProperty("focused", true); // drawn as if focused
    add(QStringLiteral("AppleStepper (normal / at max, focused)"),
        row(page, {stepper, stepper_max}));
    auto* toggle_off_disabled = new AppleToggle(false);
    toggle_off_disabled->setEnabled(false);
    auto* toggle_on_disabled = new AppleToggle(true);
    toggle_on_disabled->setEnabled(false);
    add(QStringLiteral("AppleToggle / AppleCheckCircle"),
        row(page, {new AppleToggle(false), new AppleToggle(true), toggle_off_disabled,
                   toggle_on_disabled, new AppleCheckCircle(false), new AppleCheckCircle(true)}));

    // Flow layout of cards.
    auto* flow_host = new QWidget;
    auto* flow = new FlowLayout(flow_host, 12, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    // The widths add up to 810 px, well over the host's 480 px, so the cards must wrap onto more
    // than one line. The 160 px card is taller (56 px), so the lines differ in height.
    const int widths[] = {120, 80, 160, 100, 140, 90, 120};
    for (int width : widths) {
        auto* card = new QLabel(QString::number(width) + QStringLiteral(" px"));
        card->setAlignment(Qt::AlignCenter);
        card->setFixedSize(width, width == 160 ? 56 : 36);
        card->setProperty("gallery_card", true);
        flow->addWidget(card);
    }
    flow_host->setFixedWidth(480);
    add(QStringLiteral("FlowLayout (480 px)"), flow_host);

    // Title bar, icon, scroll area.
    auto* bar = new DialogTitleBar(QStringLiteral("Settings"));
    bar->setFixedWidth(260);
    auto* icon = new QLabel;
    // Scaled to 48x48 keeping the aspect ratio, so a non-square icon is letterboxed rather than
    // stretched.
    icon->setPixmap(
        QPixmap(theme::APP_ICON).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* scroll = new QScrollArea;
    auto* long_text = new QLabel(QStringLiteral("Scroll\narea\nwith\nmany\nlines\nof\ntext"));
    // Seven lines of text in a 60 px high area, so the scroll bar appears.
    scroll->setWidget(long_text);
    scroll->setFixedSize(120, 60);
    add(QStringLiteral("DialogTitleBar / icon / scroll"), row(page, {bar, icon, scroll}));

    // A toast over a small surface.
    auto* toast_host = new QWidget;
    toast_host->setFixedSize(480, 120);
    toast_host->setObjectName(QStringLiteral("ToastHost"));
    toast_host->setAttribute(Qt::WA_StyledBackground);
    add(QStringLiteral("ErrorToast"), toast_host);
    // The empty row after the last sample takes the spare height, so the samples stay packed at
    // the top.
    grid->setRowStretch(line, 1);

    // Marks the focused-field sample for shots with --focus field.
    focused->setProperty("gallery_focus", true);
    return page;
}

// As Settings does: save, then apply, so widgets built afterwards agree with the sheet.
void switch_theme(QApplication& app, ThemeMode mode) {
    theme::save_theme_preference(mode);
    theme::apply_theme(app, mode);
}

// What a screenshot shows and where the keyboard focus is.
struct Shot {
    QString view;  // "gallery", "login" or "register"
    QString focus; // "button" (by Tab, so its ring shows) or "field"
};

// Builds one view in the given theme, lets it settle, grabs it and deletes it. main calls it once
// for light and once for dark.
QImage snapshot(QApplication& app, ThemeMode mode, const Shot& shot) {
    switch_theme(app, mode);
    QWidget* page = nullptr;
    QWidget* focus_target = nullptr;
    // A popup menu is its own window, so the host's grab does not contain it. The menu's own grab
    // is painted onto the host image at the same offset it was popped up at.
    if (shot.view == QLatin1String("menu")) {
        // The account menu over a piece of the bar, as it opens under the avatar.
        auto* host = new Page;
        host->resize(360, 240);
        auto* bar = new AppBar(host);
        bar->setGeometry(0, 0, 360, 64);
        host->show();
        wait_ms(150);
        // The menu is deleted before its host, then the composed image is returned.
        QMenu* menu = bar->build_account_menu(host);
        menu->popup(host->mapToGlobal(QPoint(120, 56)));
        wait_ms(300);
        QImage under = host->grab().toImage();
        QPainter painter(&under);
        painter.drawImage(menu->mapTo(menu, QPoint(0, 0)) + QPoint(120, 56),
                          menu->grab().toImage());
        painter.end();
        delete menu;
        delete host;
        return under;
    }
    if (shot.view == QLatin1String("login") || shot.view == QLatin1String("register")) {
        QDialog* dialog = nullptr;
        if (shot.view == QLatin1String("login")) {
            dialog = new LoginDialog;
        } else {
            dialog = new RegisterDialog;
        }
        page = dialog;
        page->show();
        // Object names of the dialog's primary button and its first field to focus, chosen by
        // view.
        const char* button =
            shot.view == QLatin1String("login") ? "SignInButton" : "CreateAccountButton";
        const char* field = shot.view == QLatin1String("login") ? "LoginPassword" : "RegisterEmail";
        if (shot.focus == QLatin1String("field")) {
            focus_target = page->findChild<QLineEdit*>(QLatin1String(field));
        } else if (shot.focus == QLatin1String("link")) {
            focus_target = page->findChild<QLabel*>(QStringLiteral("AgreeLabel"));
        } else {
            focus_target = page->findChild<QPushButton*>(QLatin1String(button));
        }
    } else {
        page = build_gallery();
        // At least 1100 px wide; the height comes from the size hint.
        page->resize(page->sizeHint().expandedTo(QSize(1100, 0)));
        page->show();
        // The toast is a child of the host, so deleting the page also deletes it.
        if (auto* host = page->findChild<QWidget*>(QStringLiteral("ToastHost"))) {
            new ErrorToast(QStringLiteral("Could not save the step. Check your connection and "
                                          "try again."),
                           host);
        }
        const char* property =
            shot.focus == QLatin1String("field") ? "gallery_focus" : "gallery_button";
        // Scans every child for the marker property; the last match wins, and each marker is set
        // on one widget only.
        for (auto* widget : page->findChildren<QWidget*>()) {
            if (widget->property(property).toBool()) {
                focus_target = widget;
            }
        }
    }
    wait_ms(150); // shown and active before the focus moves, as a user would find it
    if (focus_target != nullptr) {
        // The window is activated first so setFocus takes visible effect. TabFocusReason makes the
        // focus look as if reached by keyboard.
        page->activateWindow();
        focus_target->setFocus(Qt::TabFocusReason);
        if (shot.focus == QLatin1String("link")) {
            // Tab once more inside the agreement: its first link takes the focus.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            // Sent straight to the focused label; no real keypress goes through the window system.
            QApplication::sendEvent(focus_target, &tab);
        }
    }
    wait_ms(300); // toast slide-in and fade-in, spinner under way
    QImage image = page->grab().toImage();
    // The page is deleted before returning, so the second theme's shot starts from a new tree.
    delete page;
    return image;
}

} // namespace

int main(int argc, char** argv) {
    // The gallery saves the theme it shows; keep that away from the user's own preferences.
    QTemporaryDir home;
    if (!home.isValid()) {
        // Without a temporary home the theme would be saved into the real one, so the program
        // exits instead.
        return 1;
    }
    // Set before QApplication is created, so everything reading HOME from now on sees the
    // temporary directory, which is removed when main returns.
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption shot(QStringLiteral("screenshot"),
                                  QStringLiteral("Save light and dark side by side to <file>."),
                                  QStringLiteral("file"));
    parser.addOption(shot);
    const QCommandLineOption view(QStringLiteral("view"),
                                  QStringLiteral("What to shoot: gallery (default), login, "
                                                 "register or menu."),
                                  QStringLiteral("view"), QStringLiteral("gallery"));
    parser.addOption(view);
    const QCommandLineOption focus(QStringLiteral("focus"),
                                   QStringLiteral("Keyboard focus on a button (default), a field "
                                                  "or the registration's first link."),
                                   QStringLiteral("what"), QStringLiteral("button"));
    parser.addOption(focus);
    const QCommandLineOption language(QStringLiteral("language"),
                                      QStringLiteral("Interface language, e.g. ar, bo, fi."),
                                      QStringLiteral("code"), QStringLiteral("en"));
    parser.addOption(language);
    // process() handles --help and rejects unknown options before any window exists.
    parser.process(app);

    const QString code = parser.value(language);
    if (!locale_service::is_supported_locale(code)) {
        // Exit code 2 marks an unsupported language, apart from 1 for setup or save failures.
        return 2;
    }
    locale_service::set_locale(code);
    // Right-to-left languages mirror every layout built afterwards, the gallery rows included.
    QApplication::setLayoutDirection(locale_service::is_rtl_locale(code) ? Qt::RightToLeft
                                                                         : Qt::LeftToRight);

    if (parser.isSet(shot)) {
        const Shot what{parser.value(view), parser.value(focus)};
        const QImage light = snapshot(app, ThemeMode::LIGHT, what);
        const QImage dark = snapshot(app, ThemeMode::DARK, what);
        // Light on the left, dark on the right. The height is the taller of the two; e.g. 900 and
        // 880 px tall shots give a 900 px image with a 20 px white strip under the dark one.
        QImage both(light.width() + dark.width(), std::max(light.height(), dark.height()),
                    QImage::Format_ARGB32);
        both.fill(Qt::white);
        QPainter painter(&both);
        painter.drawImage(0, 0, light);
        painter.drawImage(light.width(), 0, dark);
        painter.end();
        // Exit code 0 only if the combined image was written.
        return both.save(parser.value(shot)) ? 0 : 1;
    }

    // Interactive mode starts light. The toggle above the scroll area switches themes live, and
    // Page restyles itself on each switch.
    switch_theme(app, ThemeMode::LIGHT);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* dark = new AppleToggle(false);
    layout->addWidget(row(&window, {new QLabel(QStringLiteral("Dark")), dark}));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(build_gallery());
    layout->addWidget(scroll);
    // Captures app by reference; app lives until main returns, after exec has ended.
    QObject::connect(dark, &AppleToggle::toggled, &app, [&app](bool on) {
        switch_theme(app, on ? ThemeMode::DARK : ThemeMode::LIGHT);
    });
    window.resize(1150, 900);
    window.show();
    return app.exec();
}
