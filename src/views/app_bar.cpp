#include "views/app_bar.h"

#include "strings/strings.h"
#include "views/components.h"
#include "views/focus_ring.h"
#include "views/retranslate.h"
#include "views/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>
#include <QWindow>
#include <array>
#include <functional>
#include <memory>
#include <utility>

namespace tarnwick {
namespace {

// Coloured by the application sheet after their object names.
struct Light {
    const char* object_name;
    char16_t glyph;
    StringKey name;
};

// close, minimise, zoom; their colours are the window system's, not the theme's
const std::array<Light, 3> LIGHTS{{
    {"CloseLight", u'\u00D7', A11Y_WINDOW_CLOSE},
    {"MinimizeLight", u'\u2013', A11Y_WINDOW_MINIMIZE},
    {"ZoomLight", u'+', A11Y_WINDOW_ZOOM},
}};

// The search field's share of the bar's free width against 1 on either side of it.
constexpr int SEARCH_STRETCH = 100;
// Room around the account menu for its shadow.
constexpr int MENU_SHADOW_MARGIN = 8;

// The update indicator's arrow, drawn at a legible size in the given colour.
constexpr int UPDATE_ICON_SIZE = 20;

QIcon update_arrow_icon(const QColor& color, qreal device_pixel_ratio) {
    QPixmap pixmap(QSize(UPDATE_ICON_SIZE, UPDATE_ICON_SIZE) * device_pixel_ratio);
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const double s = UPDATE_ICON_SIZE / 20.0;
    // A shaft from the bottom to the tip, and a chevron head.
    painter.drawLine(QPointF(10, 16.5) * s, QPointF(10, 4) * s);
    const QPointF head[] = {QPointF(4.5, 9.5) * s, QPointF(10, 4) * s, QPointF(15.5, 9.5) * s};
    painter.drawPolyline(head, 3);
    painter.end();
    return QIcon(pixmap);
}

// The three lights as one hover area: glyphs on all of them while the pointer is anywhere over
// the group, plain discs otherwise.
class WindowLights final : public QWidget {
public:
    explicit WindowLights(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("WindowControls"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (const Light& light : LIGHTS) {
            auto* button = new QToolButton(this);
            button->setObjectName(QLatin1String(light.object_name));
            button->setFixedSize(13, 13);
            button->setCursor(Qt::PointingHandCursor);
            // Window-system controls: the window manager's keys work the window, so they take
            // no focus; assistive technology still finds them by name.
            button->setFocusPolicy(Qt::NoFocus);
            translated(button, light.name, &QWidget::setAccessibleName);
            translated(button, A11Y_WINDOW_LIGHT_DESC, &QWidget::setAccessibleDescription);
            row->addWidget(button);
            m_buttons.at(m_count++) = button;
        }
    }

    QToolButton* button(std::size_t index) const { return m_buttons.at(index); }

protected:
    void enterEvent(QEnterEvent* event) override {
        show_glyphs(true);
        QWidget::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        show_glyphs(false);
        QWidget::leaveEvent(event);
    }

private:
    void show_glyphs(bool shown) {
        for (std::size_t i = 0; i < m_buttons.size(); ++i) {
            m_buttons.at(i)->setText(shown ? QString(QChar(LIGHTS.at(i).glyph)) : QString());
        }
    }

    std::array<QToolButton*, 3> m_buttons{};
    std::size_t m_count = 0;
};

// Takes left presses (not releases) for itself; other buttons get the default handling.
template <typename Base> class LeftPressTarget : public Base {
public:
    LeftPressTarget(std::function<void()> on_press, QWidget* parent)
        : Base(parent), m_on_press(std::move(on_press)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            event->accept();
            m_on_press();
            return;
        }
        Base::mousePressEvent(event);
    }
    // The second press of a double click: taken too, so it never zooms the window.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            event->accept();
            return;
        }
        Base::mouseDoubleClickEvent(event);
    }

    // What a left press does, for subclasses that offer it by key too.
    void open() { m_on_press(); }

private:
    std::function<void()> m_on_press;
};

// What assistive technology sees of the avatar: a button with a pop-up menu whose open menu
// is its child. Qt leaves pop-up menus out of both the application's and their parent's
// children, so a screen reader walking the tree would not find the menu's items otherwise.
class AccountButtonAccessible final : public QAccessibleWidget {
public:
    explicit AccountButtonAccessible(QToolButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = open_menu() != nullptr;
        state.collapsed = !state.expanded;
        return state;
    }
    int childCount() const override { return open_menu() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QMenu* menu = open_menu();
        return index == 0 && menu != nullptr ? QAccessible::queryAccessibleInterface(menu)
                                             : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QMenu* menu = open_menu();
        return child != nullptr && menu != nullptr && child->object() == menu ? 0 : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()};
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) {
            static_cast<QToolButton*>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QMenu* open_menu() const {
        auto* menu = widget()->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        return menu != nullptr && menu->isVisible() ? menu : nullptr;
    }
};

constexpr QLatin1StringView ACCOUNT_BUTTON_NAME{"AvatarLabel"};

QAccessibleInterface* account_button_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("QToolButton") && object->objectName() == ACCOUNT_BUTTON_NAME) {
        return new AccountButtonAccessible(static_cast<QToolButton*>(object));
    }
    return nullptr;
}

// A round glyph button named and described for assistive technology.
QToolButton* tool_button(const char* object_name, const QString& glyph, int size, StringKey name,
                         StringKey description, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(object_name));
    button->setText(glyph);
    button->setFixedSize(size, size);
    button->setCursor(Qt::PointingHandCursor);
    set_focus_ring_radius(button, size / 2);
    translated(button, name, &QWidget::setAccessibleName);
    translated(button, description, &QWidget::setAccessibleDescription);
    return button;
}

// The search field: opens the search overlay on a left press, and from the keyboard on
// Return, Enter, Space or Down.
class SearchField final : public LeftPressTarget<QLineEdit> {
public:
    using LeftPressTarget<QLineEdit>::LeftPressTarget;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Down:
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                event->accept();
                open();
                return;
            }
            break;
        default:
            break;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// LogoWidget

LogoWidget::LogoWidget(int size, QWidget* parent) : QWidget(parent), m_size(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LogoWidget::paintEvent(QPaintEvent*) {
    const double s = m_size / 28.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x4F, 0x72, 0xFF));
    const double radius = 8.0 * s;
    painter.drawRoundedRect(QRectF(0, 0, m_size, m_size), radius, radius);

    QPen pen(QColor(0xFF, 0xFF, 0xFF));
    pen.setWidthF(2.2 * s);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const std::array<QPointF, 6> points{{
        {5.5, 20},
        {9.5, 12},
        {12.5, 16},
        {15.5, 10},
        {19.5, 20},
        {22.5, 14},
    }};
    QPainterPath line(points.front() * s);
    for (std::size_t i = 1; i < points.size(); ++i) {
        line.lineTo(points.at(i) * s);
    }
    painter.drawPath(line);
}

// ---------------------------------------------------------------------------------------------
// AppBar

AppBar::AppBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AppBar"));
    setAttribute(Qt::WA_StyledBackground); // the background and border come from the sheet
    setFixedHeight(64);

    auto* lights = new WindowLights(this);
    m_lights = lights;
    connect(lights->button(0), &QToolButton::clicked, this, [this] { window()->close(); });
    connect(lights->button(1), &QToolButton::clicked, this, [this] { window()->showMinimized(); });
    connect(lights->button(2), &QToolButton::clicked, this, &AppBar::toggle_zoom);

    m_drawer = tool_button("DrawerToggle", QStringLiteral("\u2630"), 48, TOPICS_HEADING,
                           A11Y_DRAWER_DESC, this);
    connect(m_drawer, &QToolButton::clicked, this, &AppBar::drawer_toggled);

    m_brand = new LeftPressTarget<QWidget>([this] { Q_EMIT home_requested(); }, this);
    m_brand->setObjectName(QStringLiteral("AppBarBrand"));
    m_brand->setCursor(Qt::PointingHandCursor);
    auto* brand_row = new QHBoxLayout(m_brand);
    brand_row->setContentsMargins(0, 0, 0, 0);
    brand_row->setSpacing(6);
    brand_row->addWidget(new LogoWidget(26, m_brand));
    m_title = new QLabel(m_brand);
    m_title->setObjectName(QStringLiteral("AppBarTitle"));
    brand_row->addWidget(m_title);

    m_search = new SearchField([this] { Q_EMIT spotlight_requested(); }, this);
    m_search->setObjectName(QStringLiteral("AppBarSearch"));
    m_search->setReadOnly(true);
    m_search->setFixedHeight(52);
    m_search->setMinimumWidth(400);
    m_search->setMaximumWidth(820);
    m_search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_search->setCursor(Qt::PointingHandCursor);
    align_to_layout_direction(m_search);

    m_update = tool_button("UpdateIndicatorButton", QStringLiteral("\u2B06"), 36,
                           APP_BAR_UPDATE_TOOLTIP, A11Y_UPDATE_DESC, this);
    m_update->setIconSize(QSize(UPDATE_ICON_SIZE, UPDATE_ICON_SIZE));
    m_update->hide();
    connect(m_update, &QToolButton::clicked, this, &AppBar::update_button_clicked);

    m_settings = tool_button("SettingsButton", QStringLiteral("\u2699"), 56, SETTINGS_DIALOG_TITLE,
                             A11Y_SETTINGS_DESC, this);
    connect(m_settings, &QToolButton::clicked, this, &AppBar::settings_requested);

    static const bool factory_installed = [] {
        QAccessible::installFactory(&account_button_factory);
        return true;
    }();
    Q_UNUSED(factory_installed);
    m_avatar = tool_button(ACCOUNT_BUTTON_NAME.data(), QStringLiteral("A"), 36, A11Y_ACCOUNT,
                           A11Y_ACCOUNT_DESC, this);
    connect(m_avatar, &QToolButton::clicked, this, &AppBar::open_account_menu);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(m_lights);
    row->addSpacing(8);
    row->addWidget(m_drawer);
    row->addWidget(m_brand);
    // The field takes the free width first, up to its maximum; what is left beyond that goes
    // to both sides alike, so the field stays centred between the brand and the buttons.
    row->addStretch(1);
    row->addWidget(m_search, SEARCH_STRETCH);
    row->addStretch(1);
    row->addWidget(m_update);
    row->addSpacing(4);
    row->addWidget(m_settings);
    row->addWidget(m_avatar);
    row->addSpacing(4);

    color_update_icon();
    translated(m_title, APP_WINDOW_TITLE);
    translated(m_search, SEARCH_PLACEHOLDER, &QLineEdit::setPlaceholderText);
    translated(m_search, SEARCH_PLACEHOLDER, &QWidget::setAccessibleName);
    translated(m_update, APP_BAR_UPDATE_TOOLTIP, &QWidget::setToolTip);
}

void AppBar::set_update_available(bool available) {
    m_update->setVisible(available);
}

void AppBar::color_update_icon() {
    m_update->setIcon(
        update_arrow_icon(theme::to_color(theme::colors().at("primary")), devicePixelRatioF()));
}

void AppBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new application sheet (a theme change): the drawn arrow follows the palette.
    if (event->type() == QEvent::StyleChange) {
        color_update_icon();
    }
}

QMenu* AppBar::build_account_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("AccountMenu"));
    // Rounded corners need a see-through window behind them; the margin leaves room for the
    // shadow, which the menu draws itself (window systems differ in giving one).
    menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint |
                         Qt::NoDropShadowWindowHint);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(menu);
    shadow->setBlurRadius(MENU_SHADOW_MARGIN * 2);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 80));
    menu->setGraphicsEffect(shadow);
    menu->setAccessibleName(tarnwick::tr(A11Y_ACCOUNT));

    connect(menu->addAction(tarnwick::tr(MENU_TIPS)), &QAction::triggered, this,
            &AppBar::tips_requested);
    connect(menu->addAction(tarnwick::tr(MENU_SIGN_OUT)), &QAction::triggered, this,
            &AppBar::sign_out_requested);
    menu->addSeparator();
    connect(menu->addAction(tarnwick::tr(MENU_DELETE_ACCOUNT)), &QAction::triggered, this,
            &AppBar::delete_account_requested);
    return menu;
}

void AppBar::open_account_menu() {
    // Rebuilt at every opening so it carries the language and theme in force.
    // A child of the avatar, so that assistive technology finds it under the button.
    const std::unique_ptr<QMenu> menu(build_account_menu(m_avatar));
    menu->exec(m_avatar->mapToGlobal(m_avatar->rect().bottomLeft()));
}

void AppBar::toggle_zoom() {
    QWidget* top = window();
    if (top->isMaximized()) {
        top->showNormal();
    } else {
        top->showMaximized();
    }
}

void AppBar::mousePressEvent(QMouseEvent* event) {
    // Only presses on the bar itself get here: its buttons, brand and field take their own.
    if (event->button() == Qt::LeftButton) {
        if (QWindow* handle = window()->windowHandle()) {
            handle->startSystemMove();
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void AppBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        toggle_zoom();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace tarnwick
