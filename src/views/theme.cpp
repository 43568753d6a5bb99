#include "views/theme.h"

#include "config/preferences.h"
#include "views/components.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFont>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#if defined(Q_OS_MACOS)
#include <QProcess>
#elif defined(Q_OS_WIN)
#include <QSettings>
#endif

namespace tarnwick::theme {
namespace {

struct Token {
    const char* name;
    QLatin1String light;
    QLatin1String dark;
};

// The 35 tokens. Light values of the tokens that have no bare constant are spelled out here.
const Token TOKENS[] = {
    {"surface", SURFACE, DARK_SURFACE},
    {"on_surface", ON_SURFACE, DARK_ON_SURFACE},
    {"on_surface_variant", ON_SURFACE_VARIANT, DARK_ON_SURFACE_VARIANT},
    {"surface_container", SURFACE_CONTAINER, DARK_SURFACE_CONTAINER},
    {"surface_container_low", SURFACE_CONTAINER_LOW, DARK_SURFACE_CONTAINER_LOW},
    {"surface_container_high", SURFACE_CONTAINER_HIGH, DARK_SURFACE_CONTAINER_HIGH},
    {"surface_container_highest", SURFACE_CONTAINER_HIGHEST, DARK_SURFACE_CONTAINER_HIGHEST},
    {"outline", OUTLINE, DARK_OUTLINE},
    {"outline_variant", OUTLINE_VARIANT, DARK_OUTLINE_VARIANT},
    {"primary", PRIMARY, DARK_PRIMARY},
    {"on_primary", ON_PRIMARY, DARK_ON_PRIMARY},
    {"primary_container", PRIMARY_CONTAINER, DARK_PRIMARY_CONTAINER},
    {"on_primary_container", ON_PRIMARY_CONTAINER, DARK_ON_PRIMARY_CONTAINER},
    {"primary_hover", QLatin1String("#3A5CE8"), DARK_PRIMARY_HOVER},
    {"primary_pressed", QLatin1String("#2D48C0"), DARK_PRIMARY_PRESSED},
    {"secondary_container", SECONDARY_CONTAINER, DARK_SECONDARY_CONTAINER},
    {"on_secondary_container", ON_SECONDARY_CONTAINER, DARK_ON_SECONDARY_CONTAINER},
    {"secondary_container_hover", QLatin1String("#D3D9F4"), DARK_SECONDARY_CONTAINER_HOVER},
    {"secondary_container_pressed", QLatin1String("#C5CCEF"), DARK_SECONDARY_CONTAINER_PRESSED},
    {"tertiary_container", TERTIARY_CONTAINER, DARK_TERTIARY_CONTAINER},
    {"on_tertiary_container", ON_TERTIARY_CONTAINER, DARK_ON_TERTIARY_CONTAINER},
    {"error", ERROR, DARK_ERROR},
    {"on_error", ON_ERROR, DARK_ON_ERROR},
    {"state_primary_hover", STATE_PRIMARY_HOVER, DARK_STATE_PRIMARY_HOVER},
    {"state_primary_pressed", STATE_PRIMARY_PRESSED, DARK_STATE_PRIMARY_PRESSED},
    {"state_primary_hover_active", STATE_PRIMARY_HOVER_ACTIVE, DARK_STATE_PRIMARY_HOVER_ACTIVE},
    {"state_surface_hover", STATE_SURFACE_HOVER, DARK_STATE_SURFACE_HOVER},
    {"state_surface_pressed", STATE_SURFACE_PRESSED, DARK_STATE_SURFACE_PRESSED},
    {"disabled_fg", QLatin1String("rgba(25, 28, 32, 97)"), DARK_DISABLED_FG},
    {"header_gradient_top", QLatin1String("#EEF3FF"), DARK_HEADER_GRADIENT_TOP},
    {"header_gradient_bottom", SURFACE, DARK_HEADER_GRADIENT_BOTTOM},
    {"review_bg", QLatin1String("#FFF3E0"), DARK_REVIEW_BG},
    {"review_fg", QLatin1String("#E65100"), DARK_REVIEW_FG},
    {"primary_container_hover", QLatin1String("#CFDCFF"), QLatin1String("#2749D6")},
    {"primary_container_pressed", QLatin1String("#BECFFF"), QLatin1String("#3355E0")},
};

const std::string THEME_KEY = "theme";

QString build_qss(bool dark) {
    const ColorMap c = colors_for(dark);
    auto t = [&c](const char* token) {
        return c.at(token);
    };
    const QString background = dark ? QString(DARK_BACKGROUND) : QString(BACKGROUND);
    const QString on_background = dark ? QString(DARK_ON_BACKGROUND) : QString(ON_BACKGROUND);
    const QString chevron_up = dark ? QString(CHEVRON_UP_ICON_DARK) : QString(CHEVRON_UP_ICON);
    const QString chevron_down =
        dark ? QString(CHEVRON_DOWN_ICON_DARK) : QString(CHEVRON_DOWN_ICON);
    const QString stepper_disabled =
        dark ? QStringLiteral("rgba(226, 226, 233, 61)") : QStringLiteral("rgba(25, 28, 32, 61)");
    const QString xs = SHAPE_EXTRA_SMALL;
    const QString check_icon = dark ? QString(CHECK_ICON_DARK) : QString(CHECK_ICON);

    // Text fields: the focused border is 1 px thicker, so the padding is 1 px thinner and the
    // text stays where it was. Single-line fields have no vertical padding (see field_padding);
    // multi-line ones keep theirs.
    auto text_field = [&](const QString& sel, bool single_line) -> QString {
        const QString padding =
            single_line ? field_padding(12) : QStringLiteral("padding: 8px 12px");
        const QString focused_padding =
            single_line ? field_padding(11) : QStringLiteral("padding: 7px 11px");
        return sel + QStringLiteral(" { background-color: ") + t("surface") +
               QStringLiteral("; color: ") + t("on_surface") +
               QStringLiteral("; border: 1px solid ") + t("outline") +
               QStringLiteral("; border-radius: ") + xs + QStringLiteral("; ") + padding +
               QStringLiteral("; selection-background-color: ") + t("primary_container") +
               QStringLiteral("; selection-color: ") + t("on_primary_container") +
               QStringLiteral("; }\n") + sel + QStringLiteral(":hover:!focus { border-color: ") +
               t("on_surface") + QStringLiteral("; }\n") + sel +
               QStringLiteral(":focus { border: 2px solid ") + t("primary") + QStringLiteral("; ") +
               focused_padding + QStringLiteral("; }\n");
    };

    QString qss;
    qss += QStringLiteral("QWidget { background-color: ") + background +
           QStringLiteral("; color: ") + on_background +
           QStringLiteral("; font-family: \"Roboto\", \"Segoe UI\", \"Helvetica Neue\", "
                          "sans-serif; font-size: 14px; outline: none; border: none; }\n");
    qss += QStringLiteral("QLabel { background-color: transparent; }\n");
    qss += QStringLiteral("QDialog { background-color: ") + t("surface_container_high") +
           QStringLiteral("; }\n");

    // Scroll bars: thin, no arrows, no page areas.
    qss += QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: "
                          "0px; border: none; }\n"
                          "QScrollBar:horizontal { height: 6px; background: transparent; "
                          "margin: 0px; border: none; }\n");
    qss += QStringLiteral("QScrollBar::handle:vertical { background: ") + t("outline_variant") +
           QStringLiteral("; border-radius: 3px; min-height: 32px; }\n");
    qss += QStringLiteral("QScrollBar::handle:horizontal { background: ") + t("outline_variant") +
           QStringLiteral("; border-radius: 3px; min-width: 32px; }\n");
    qss += QStringLiteral("QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover "
                          "{ background: ") +
           t("outline") + QStringLiteral("; }\n");
    qss += QStringLiteral(
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical, "
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; "
        "height: 0px; background: transparent; border: none; }\n"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical, "
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { width: 0px; "
        "height: 0px; background: transparent; }\n");

    qss += text_field(QStringLiteral("QLineEdit"), true);
    qss += text_field(QStringLiteral("QTextEdit"), false);
    qss += text_field(QStringLiteral("QTimeEdit"), true);
    qss += QStringLiteral("QTimeEdit:disabled { color: ") + t("disabled_fg") +
           QStringLiteral("; border-color: ") + t("outline_variant") + QStringLiteral("; }\n");
    qss += QStringLiteral("QTimeEdit::up-button { subcontrol-origin: border; "
                          "subcontrol-position: top right; width: 24px; height: 21px; "
                          "background: transparent; border: none; border-left: 1px solid ") +
           t("outline_variant") + QStringLiteral("; border-top-right-radius: ") + xs +
           QStringLiteral("; }\n");
    qss += QStringLiteral("QTimeEdit::down-button { subcontrol-origin: border; "
                          "subcontrol-position: bottom right; width: 24px; height: 21px; "
                          "background: transparent; border: none; border-left: 1px solid ") +
           t("outline_variant") + QStringLiteral("; border-bottom-right-radius: ") + xs +
           QStringLiteral("; }\n");
    qss += QStringLiteral("QTimeEdit::up-button:hover, QTimeEdit::down-button:hover { "
                          "background: ") +
           t("state_surface_hover") + QStringLiteral("; }\n");
    qss += QStringLiteral("QTimeEdit::up-button:pressed, QTimeEdit::down-button:pressed { "
                          "background: ") +
           t("state_surface_pressed") + QStringLiteral("; }\n");
    qss += QStringLiteral("QTimeEdit::up-arrow { image: url(") + chevron_up +
           QStringLiteral("); width: 10px; height: 6px; }\n");
    qss += QStringLiteral("QTimeEdit::down-arrow { image: url(") + chevron_down +
           QStringLiteral("); width: 10px; height: 6px; }\n");

    // The stepper's class lives in a namespace; style sheets spell "::" as "--".
    const QString stepper = QStringLiteral("tarnwick--AppleStepper");
    qss += stepper + QStringLiteral(" { background-color: ") + t("surface") +
           QStringLiteral("; border: 1px solid ") + t("outline") +
           QStringLiteral("; border-radius: ") + xs + QStringLiteral("; }\n");
    qss += stepper + QStringLiteral("[focused=\"true\"] { border: 2px solid ") + t("primary") +
           QStringLiteral("; }\n");
    qss += stepper + QStringLiteral(" QPushButton { background-color: transparent; color: ") +
           t("on_surface") +
           QStringLiteral("; border: none; border-radius: 0px; font-size: 20px; "
                          "font-weight: 300; }\n");
    qss += stepper + QStringLiteral(" QPushButton:hover { background-color: ") +
           t("state_surface_hover") + QStringLiteral("; }\n");
    qss += stepper + QStringLiteral(" QPushButton:pressed { background-color: ") +
           t("state_surface_pressed") + QStringLiteral("; }\n");
    qss += stepper + QStringLiteral(" QPushButton:disabled { color: ") + stepper_disabled +
           QStringLiteral("; }\n");
    qss += stepper + QStringLiteral(" QLabel { background-color: transparent; color: ") +
           t("on_surface") + QStringLiteral("; border: none; font-size: 14px; }\n");
    qss += stepper + QStringLiteral(" QFrame#stepperDiv { background-color: ") +
           t("outline_variant") + QStringLiteral("; border: none; }\n");

    qss += QStringLiteral("QCheckBox { spacing: 10px; color: ") + t("on_surface") +
           QStringLiteral("; background-color: transparent; }\n");
    qss += QStringLiteral("QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid ") +
           t("outline") +
           QStringLiteral("; border-radius: 2px; background-color: transparent; }\n");
    qss += QStringLiteral("QCheckBox::indicator:hover { border-color: ") + t("on_surface") +
           QStringLiteral("; background-color: ") + t("state_surface_hover") +
           QStringLiteral("; }\n");
    qss += QStringLiteral("QCheckBox::indicator:checked { background-color: ") + t("primary") +
           QStringLiteral("; border-color: ") + t("primary") + QStringLiteral("; image: url(") +
           check_icon + QStringLiteral("); }\n");
    qss += QStringLiteral("QCheckBox::indicator:checked:hover { background-color: ") +
           t("primary_hover") + QStringLiteral("; border-color: ") + t("primary_hover") +
           QStringLiteral("; image: url(") + check_icon + QStringLiteral("); }\n");

    qss += QStringLiteral("QProgressBar { background-color: ") + t("surface_container_highest") +
           QStringLiteral("; border: none; border-radius: 2px; }\n");
    qss += QStringLiteral("QProgressBar::chunk { background-color: ") + t("primary") +
           QStringLiteral("; border-radius: 2px; }\n");

    qss += QStringLiteral("QToolTip { background-color: ") + t("on_surface") +
           QStringLiteral("; color: ") + t("surface") +
           QStringLiteral("; border: none; border-radius: ") + xs +
           QStringLiteral("; padding: 4px 8px; font-size: 12px; }\n");

    qss += QStringLiteral("QScrollArea { border: none; background-color: transparent; }\n");
    return qss;
}

#if !defined(Q_OS_MACOS) && !defined(Q_OS_WIN)
QVariant unwrap_dbus_variant(QVariant value) {
    // Portals answer Read with a variant that older versions wrap once more.
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}
#endif

} // namespace

QString field_padding(int horizontal) {
    return QStringLiteral("padding: 0px ") + QString::number(horizontal) + QStringLiteral("px");
}

QString menu_style_sheet(const ColorMap& c, int margin) {
    return QStringLiteral("QMenu { margin: ") + QString::number(margin) +
           QStringLiteral("px; border: 1px solid ") + c.at("outline_variant") +
           QStringLiteral("; border-radius: 8px; padding: 4px; background-color: ") +
           c.at("surface_container_high") +
           QStringLiteral("; }\nQMenu::item { padding: 8px 24px; border-radius: 4px; color: ") +
           c.at("on_surface") +
           QStringLiteral("; background-color: transparent; }\nQMenu::item:selected { "
                          "background-color: ") +
           c.at("state_surface_hover") +
           QStringLiteral("; }\nQMenu::separator { height: 1px; margin: 4px 8px; "
                          "background-color: ") +
           c.at("outline_variant") + QStringLiteral("; }\n");
}

QString stored_value(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::DARK:
        return QStringLiteral("dark");
    case ThemeMode::SYSTEM:
        return QStringLiteral("system");
    case ThemeMode::LIGHT:
        break;
    }
    return QStringLiteral("light");
}

std::optional<ThemeMode> mode_from_stored(const QString& value) {
    for (ThemeMode mode : {ThemeMode::LIGHT, ThemeMode::DARK, ThemeMode::SYSTEM}) {
        if (value == stored_value(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

ColorMap colors_for(bool is_dark) {
    ColorMap map;
    for (const Token& token : TOKENS) {
        map.emplace(token.name, QString(is_dark ? token.dark : token.light));
    }
    return map;
}

QColor to_color(const QString& text) {
    static const QRegularExpression rgba(QStringLiteral(
        R"(^\s*rgba\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*\)\s*$)"));
    if (const auto match = rgba.match(text); match.hasMatch()) {
        int channels[4];
        for (int i = 0; i < 4; ++i) {
            channels[i] = match.captured(i + 1).toInt();
            if (channels[i] > 255) {
                return {};
            }
        }
        return QColor(channels[0], channels[1], channels[2], channels[3]);
    }
    QColor color(text.trimmed());
    return color.isValid() ? color : QColor();
}

QColor mix(const QColor& from, const QColor& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto channel = [t](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * t));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

const QString& GLOBAL_QSS() {
    static const QString qss = build_qss(false);
    return qss;
}

const QString& DARK_GLOBAL_QSS() {
    static const QString qss = build_qss(true);
    return qss;
}

ThemeMode load_theme_preference() {
    const auto stored = preferences::read_string(THEME_KEY);
    if (!stored) {
        return ThemeMode::LIGHT;
    }
    return mode_from_stored(*stored).value_or(ThemeMode::LIGHT);
}

void save_theme_preference(ThemeMode mode) {
    // A failed write is deliberately silent: the running application keeps the new theme.
    preferences::set_member(THEME_KEY, stored_value(mode).toStdString());
}

bool resolve_is_dark(std::optional<ThemeMode> mode) {
    switch (mode.has_value() ? *mode : load_theme_preference()) {
    case ThemeMode::DARK:
        return true;
    case ThemeMode::SYSTEM:
        return system_prefers_dark();
    case ThemeMode::LIGHT:
        break;
    }
    return false;
}

bool portal_prefers_dark(const QDBusConnection& bus, int timeout_ms) {
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    Q_UNUSED(bus);
    Q_UNUSED(timeout_ms);
    return false;
#else
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    const QVariant value = unwrap_dbus_variant(reply.arguments().constFirst());
    // 0 no preference, 1 prefer dark, 2 prefer light.
    if (value.metaType() != QMetaType::fromType<uint>() &&
        value.metaType() != QMetaType::fromType<int>()) {
        return false;
    }
    return value.toUInt() == 1;
#endif
}

bool system_prefers_dark() {
#if defined(Q_OS_MACOS)
    QProcess defaults;
    defaults.start(QStringLiteral("defaults"), {QStringLiteral("read"), QStringLiteral("-g"),
                                                QStringLiteral("AppleInterfaceStyle")});
    if (!defaults.waitForFinished(1000) || defaults.exitCode() != 0) {
        return false;
    }
    return defaults.readAllStandardOutput().trimmed() == "Dark";
#elif defined(Q_OS_WIN)
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                       "Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    return light.isValid() && light.toInt() == 0;
#else
    return portal_prefers_dark(QDBusConnection::sessionBus());
#endif
}

void apply_theme(QApplication& app, std::optional<ThemeMode> mode) {
    const bool dark = resolve_is_dark(mode.has_value() ? *mode : load_theme_preference());
    app.setStyleSheet(dark ? DARK_GLOBAL_QSS() : GLOBAL_QSS());
    QFont font(FONT_FAMILY);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(FONT_PIXEL_SIZE);
    app.setFont(font);
    focus_ring::install();
    Q_EMIT theme_changed().changed(dark);
}

ThemeNotifier& theme_changed() {
    static ThemeNotifier notifier;
    return notifier;
}

} // namespace tarnwick::theme
