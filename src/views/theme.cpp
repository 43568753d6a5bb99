/*
 * Works out which palette is in force and installs it on the application. The saved mode, or the
 * operating system's setting for SYSTEM, decides darkness, and TOKENS turns that darkness into a
 * ColorMap. apply_theme stores the map in a lazily created process-wide Current, sets one of two
 * cached style sheets, sets the font and emits theme_changed. colors() and is_dark() read that
 * same Current, so painting code sees what the last apply_theme chose, or, before any, the saved
 * preference's palette. to_color and mix turn token text into QColors for widgets that draw
 * themselves.
 */
#include "views/theme.h"

#include "config/preferences.h"
#include "views/focus_ring.h"
#include "views/style_sheet.h"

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

// One row of the palette table: the token name, used both as the ColorMap key and as @token in the
// sheet, with its light and dark colour text.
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

// The preferences key that load_theme_preference reads and save_theme_preference writes; changing
// it means earlier saved entries are no longer found.
const std::string THEME_KEY = "theme";

#if !defined(Q_OS_MACOS) && !defined(Q_OS_WIN)
// Peels up to four nested QDBusVariant layers off a reply argument and stops at the first value
// that is not one. A deeper nesting comes back still wrapped, and the caller then rejects it by
// type.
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

// No bounds check: field_padding(12) gives "padding: 0px 12px", and a negative number is written
// through as given.
QString field_padding(int horizontal) {
    return QStringLiteral("padding: 0px ") + QString::number(horizontal) + QStringLiteral("px");
}

// LIGHT and any value outside the three enumerators fall through to "light", so every mode has a
// stored text.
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

// Case-sensitive exact match against the three stored texts, so "Dark" or " dark" gives nullopt;
// looping over stored_value keeps both directions on the same strings.
std::optional<ThemeMode> mode_from_stored(const QString& value) {
    for (ThemeMode mode : {ThemeMode::LIGHT, ThemeMode::DARK, ThemeMode::SYSTEM}) {
        if (value == stored_value(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

// Walks TOKENS in order and converts each Latin-1 constant to QString; emplace would keep the
// first value if a name were listed twice. Each call builds a fresh map.
ColorMap colors_for(bool is_dark) {
    ColorMap map;
    for (const Token& token : TOKENS) {
        map.emplace(token.name, QString(is_dark ? token.dark : token.light));
    }
    return map;
}

// Two paths. The rgba form is matched by the regular expression and built from its four captured
// numbers, alpha included on 0-255, so "rgba(79, 114, 255, 20)" gives red 79, green 114, blue 255
// and alpha 20. Any other text is trimmed and handed to QColor's name parser.
QColor to_color(const QString& text) {
    static const QRegularExpression rgba(QStringLiteral(
        R"(^\s*rgba\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*\)\s*$)"));
    if (const auto match = rgba.match(text); match.hasMatch()) {
        int channels[4];
        for (int i = 0; i < 4; ++i) {
            channels[i] = match.captured(i + 1).toInt();
            // The pattern allows up to three digits, so values from 256 to 999 reach this check; a
            // single out-of-range channel makes the whole colour invalid.
            if (channels[i] > 255) {
                return {};
            }
        }
        return QColor(channels[0], channels[1], channels[2], channels[3]);
    }
    QColor color(text.trimmed());
    return color.isValid() ? color : QColor();
}

// Each channel is a + (b - a) * t, rounded half away from zero: red 0 to 255 at t = 0.5 gives
// lround(127.5) = 128. Alpha is not mixed, because the three-argument QColor is opaque.
QColor mix(const QColor& from, const QColor& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto channel = [t](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * t));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

// Function-local static: the light sheet is built on the first call and then reused, whichever
// palette is in force.
const QString& GLOBAL_QSS() {
    static const QString qss = style_sheet::build(false);
    return qss;
}

const QString& DARK_GLOBAL_QSS() {
    static const QString qss = style_sheet::build(true);
    return qss;
}

namespace {

// The palette in force, kept as one value so that is_dark and colors never disagree.
struct Current {
    bool is_dark;
    ColorMap colors;
};

// The palette in force: the saved preference's until the first apply_theme.
Current& current() {
    // The lambda runs on the first call of current(). It reads the preference and, for SYSTEM,
    // asks the operating system, which can block for up to the timeouts in system_prefers_dark.
    static Current palette = [] {
        const bool dark = resolve_is_dark();
        return Current{dark, colors_for(dark)};
    }();
    return palette;
}

} // namespace

// The reference stays valid across theme changes because apply_theme assigns into the same static
// object; its contents change underneath the caller.
const ColorMap& colors() {
    return current().colors;
}

bool is_dark() {
    return current().is_dark;
}

// A missing entry and an unrecognised text both end in LIGHT.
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

// SYSTEM is resolved afresh on each call, so the answer follows the operating system at that
// moment.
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
    // Without a connected bus no call is attempted.
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Blocks the calling thread for at most timeout_ms. An error reply or a timeout arrives as a
    // non-ReplyMessage and gives false.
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
    // Only 1 counts as dark; 0 (no preference) and 2 both give false.
    return value.toUInt() == 1;
#endif
}

bool system_prefers_dark() {
#if defined(Q_OS_MACOS)
    QProcess defaults;
    defaults.start(QStringLiteral("defaults"), {QStringLiteral("read"), QStringLiteral("-g"),
                                                QStringLiteral("AppleInterfaceStyle")});
    // The child process gets one second; a timeout or a non-zero exit gives false.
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
    // A missing value is invalid and gives false; only an explicit 0 means dark.
    return light.isValid() && light.toInt() == 0;
#else
    return portal_prefers_dark(QDBusConnection::sessionBus());
#endif
}

void apply_theme(QApplication& app, std::optional<ThemeMode> mode) {
    // An explicit mode wins; otherwise the saved one is used.
    const bool dark = resolve_is_dark(mode.has_value() ? *mode : load_theme_preference());
    // The palette is replaced before the sheet is set, so widgets repainted by setStyleSheet
    // already read the new colors(). When darkness has not changed, the map is left as it is.
    if (current().is_dark != dark) {
        current() = Current{dark, colors_for(dark)};
    }
    // One sheet for every window: setting it restyles and repaints each widget once, and
    // widgets that paint themselves read colors() when they do.
    app.setStyleSheet(dark ? DARK_GLOBAL_QSS() : GLOBAL_QSS());
    QFont font(FONT_FAMILY);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(FONT_PIXEL_SIZE);
    app.setFont(font);
    focus_ring::install();
    // Emitted on every call, even when the palette did not change. It comes last so that receivers
    // see the new colours, sheet and font.
    Q_EMIT theme_changed().changed(dark);
}

// Created on first use with no parent and lives until the process exits.
ThemeNotifier& theme_changed() {
    static ThemeNotifier notifier;
    return notifier;
}

} // namespace tarnwick::theme
