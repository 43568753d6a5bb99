#pragma once

// The single source of the application's look: the light and dark palettes, the type and
// shape scales, the two application style sheets, the saved theme preference and the one
// notifier that tells every mounted widget to restyle.

#include <QColor>
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <string>

class QApplication;
class QDBusConnection;

namespace tarnwick {

enum class ThemeMode { LIGHT, DARK, SYSTEM };

// The application-wide theme notifier. `changed` is emitted by apply_theme and nothing else.
class ThemeNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeNotifier)
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed(bool is_dark);
};

namespace theme {

// Token name -> colour text usable in a style sheet as is (#RRGGBB or rgba(r, g, b, a) with
// all four components on 0-255). Always the same 35 names; `at` throws on a misspelt token.
using ColorMap = std::map<std::string, QString>;

// ---- Light palette constants (token values) ----
inline constexpr QLatin1String SURFACE{"#FAFCFF"};
inline constexpr QLatin1String ON_SURFACE{"#191C20"};
inline constexpr QLatin1String ON_SURFACE_VARIANT{"#41484D"};
inline constexpr QLatin1String SURFACE_CONTAINER{"#EDF0F6"};
inline constexpr QLatin1String SURFACE_CONTAINER_LOW{"#F3F6FC"};
inline constexpr QLatin1String SURFACE_CONTAINER_HIGH{"#E7EBEF"};
inline constexpr QLatin1String SURFACE_CONTAINER_HIGHEST{"#E1E4EA"};
inline constexpr QLatin1String OUTLINE{"#72787E"};
inline constexpr QLatin1String OUTLINE_VARIANT{"#C1C7CE"};
inline constexpr QLatin1String PRIMARY{"#4F72FF"};
inline constexpr QLatin1String ON_PRIMARY{"#FFFFFF"};
inline constexpr QLatin1String PRIMARY_CONTAINER{"#E0EAFF"};
inline constexpr QLatin1String ON_PRIMARY_CONTAINER{"#1A2B6E"};
inline constexpr QLatin1String SECONDARY_CONTAINER{"#E2E6FA"};
inline constexpr QLatin1String ON_SECONDARY_CONTAINER{"#2B2F52"};
inline constexpr QLatin1String TERTIARY_CONTAINER{"#B6EFCB"};
inline constexpr QLatin1String ON_TERTIARY_CONTAINER{"#002111"};
inline constexpr QLatin1String ERROR{"#B3261E"};
inline constexpr QLatin1String ON_ERROR{"#FFFFFF"};
inline constexpr QLatin1String STATE_PRIMARY_HOVER{"rgba(79, 114, 255, 20)"};
inline constexpr QLatin1String STATE_PRIMARY_PRESSED{"rgba(79, 114, 255, 31)"};
inline constexpr QLatin1String STATE_PRIMARY_HOVER_ACTIVE{"rgba(79, 114, 255, 40)"};
inline constexpr QLatin1String STATE_SURFACE_HOVER{"rgba(25, 28, 32, 20)"};
inline constexpr QLatin1String STATE_SURFACE_PRESSED{"rgba(25, 28, 32, 31)"};

// ---- Light constants that are not tokens ----
inline constexpr QLatin1String SECONDARY{"#5B5F78"};
inline constexpr QLatin1String ON_SECONDARY{"#FFFFFF"};
inline constexpr QLatin1String TERTIARY{"#1E6B3C"};
inline constexpr QLatin1String ON_TERTIARY{"#FFFFFF"};
inline constexpr QLatin1String ERROR_CONTAINER{"#F9DEDC"};
inline constexpr QLatin1String ON_ERROR_CONTAINER{"#410002"};
inline constexpr QLatin1String SURFACE_VARIANT{"#DDE3EA"};
inline constexpr QLatin1String SURFACE_CONTAINER_LOWEST{"#FFFFFF"};
inline constexpr QLatin1String BACKGROUND{"#FAFCFF"};
inline constexpr QLatin1String ON_BACKGROUND{"#191C20"};

// ---- Dark palette constants (token values) ----
inline constexpr QLatin1String DARK_SURFACE{"#111318"};
inline constexpr QLatin1String DARK_ON_SURFACE{"#E2E2E9"};
inline constexpr QLatin1String DARK_ON_SURFACE_VARIANT{"#C4C6D0"};
inline constexpr QLatin1String DARK_SURFACE_CONTAINER{"#1D2024"};
inline constexpr QLatin1String DARK_SURFACE_CONTAINER_LOW{"#191C20"};
inline constexpr QLatin1String DARK_SURFACE_CONTAINER_HIGH{"#282A2F"};
inline constexpr QLatin1String DARK_SURFACE_CONTAINER_HIGHEST{"#33353A"};
inline constexpr QLatin1String DARK_OUTLINE{"#8E9099"};
inline constexpr QLatin1String DARK_OUTLINE_VARIANT{"#434750"};
inline constexpr QLatin1String DARK_PRIMARY{"#9DBAFF"};
inline constexpr QLatin1String DARK_ON_PRIMARY{"#002783"};
inline constexpr QLatin1String DARK_PRIMARY_CONTAINER{"#1A3ECC"};
inline constexpr QLatin1String DARK_ON_PRIMARY_CONTAINER{"#DCE6FF"};
inline constexpr QLatin1String DARK_PRIMARY_HOVER{"#B8CCFF"};
inline constexpr QLatin1String DARK_PRIMARY_PRESSED{"#CFDCFF"};
inline constexpr QLatin1String DARK_SECONDARY_CONTAINER{"#434664"};
inline constexpr QLatin1String DARK_ON_SECONDARY_CONTAINER{"#DFE1F9"};
inline constexpr QLatin1String DARK_SECONDARY_CONTAINER_HOVER{"#4E5170"};
inline constexpr QLatin1String DARK_SECONDARY_CONTAINER_PRESSED{"#5A5D7C"};
inline constexpr QLatin1String DARK_TERTIARY_CONTAINER{"#00522C"};
inline constexpr QLatin1String DARK_ON_TERTIARY_CONTAINER{"#B6EFCB"};
inline constexpr QLatin1String DARK_ERROR{"#FFB4AB"};
inline constexpr QLatin1String DARK_ON_ERROR{"#690005"};
inline constexpr QLatin1String DARK_STATE_PRIMARY_HOVER{"rgba(157, 186, 255, 20)"};
inline constexpr QLatin1String DARK_STATE_PRIMARY_PRESSED{"rgba(157, 186, 255, 31)"};
inline constexpr QLatin1String DARK_STATE_PRIMARY_HOVER_ACTIVE{"rgba(157, 186, 255, 40)"};
inline constexpr QLatin1String DARK_STATE_SURFACE_HOVER{"rgba(226, 226, 233, 20)"};
inline constexpr QLatin1String DARK_STATE_SURFACE_PRESSED{"rgba(226, 226, 233, 31)"};
inline constexpr QLatin1String DARK_DISABLED_FG{"rgba(226, 226, 233, 97)"};
inline constexpr QLatin1String DARK_HEADER_GRADIENT_TOP{"#1B2138"};
inline constexpr QLatin1String DARK_HEADER_GRADIENT_BOTTOM{"#111318"};
inline constexpr QLatin1String DARK_REVIEW_BG{"#4A2E00"};
inline constexpr QLatin1String DARK_REVIEW_FG{"#FFB86B"};

// ---- Dark constants that are not tokens ----
inline constexpr QLatin1String DARK_SECONDARY{"#C3C6DD"};
inline constexpr QLatin1String DARK_ON_SECONDARY{"#2D3150"};
inline constexpr QLatin1String DARK_TERTIARY{"#9AD4AE"};
inline constexpr QLatin1String DARK_ON_TERTIARY{"#00391D"};
inline constexpr QLatin1String DARK_ERROR_CONTAINER{"#93000A"};
inline constexpr QLatin1String DARK_ON_ERROR_CONTAINER{"#FFDAD6"};
inline constexpr QLatin1String DARK_SURFACE_VARIANT{"#434750"};
inline constexpr QLatin1String DARK_BACKGROUND{"#111318"};
inline constexpr QLatin1String DARK_ON_BACKGROUND{"#E2E2E9"};

// ---- Type scale (px) ----
inline constexpr int TS_HEADLINE_LARGE = 32;
inline constexpr int TS_HEADLINE_MEDIUM = 28;
inline constexpr int TS_HEADLINE_SMALL = 24;
inline constexpr int TS_TITLE_LARGE = 22;
inline constexpr int TS_TITLE_MEDIUM = 16;
inline constexpr int TS_TITLE_SMALL = 14;
inline constexpr int TS_BODY_LARGE = 16;
inline constexpr int TS_BODY_MEDIUM = 14;
inline constexpr int TS_BODY_SMALL = 12;
inline constexpr int TS_LABEL_LARGE = 14;
inline constexpr int TS_LABEL_MEDIUM = 12;
inline constexpr int TS_LABEL_SMALL = 11;

// ---- Shape scale (style-sheet lengths) ----
inline constexpr QLatin1String SHAPE_EXTRA_SMALL{"4px"};
inline constexpr QLatin1String SHAPE_SMALL{"8px"};
inline constexpr QLatin1String SHAPE_MEDIUM{"12px"};
inline constexpr QLatin1String SHAPE_LARGE{"16px"};
inline constexpr QLatin1String SHAPE_EXTRA_LARGE{"28px"};
inline constexpr QLatin1String SHAPE_FULL{"9999px"};

// ---- Icons, compiled in as resources so url() works wherever the program is installed ----
inline constexpr QLatin1String CHECK_ICON{":/icons/check.svg"};
// The check mark drawn on the dark palette's light primary: on_primary instead of white.
inline constexpr QLatin1String CHECK_ICON_DARK{":/icons/check-dark.svg"};
inline constexpr QLatin1String CHEVRON_UP_ICON{":/icons/chevron-up.svg"};
inline constexpr QLatin1String CHEVRON_DOWN_ICON{":/icons/chevron-down.svg"};
inline constexpr QLatin1String CHEVRON_UP_ICON_DARK{":/icons/chevron-up-dark.svg"};
inline constexpr QLatin1String CHEVRON_DOWN_ICON_DARK{":/icons/chevron-down-dark.svg"};
inline constexpr QLatin1String APP_ICON{":/icons/app_icon.png"};

// ---- Focus ring ----
// Every focusable control shows a ring in `primary` while it has the keyboard focus: this
// wide, this far outside the control, its corners following the control's own radius.
inline constexpr int FOCUS_RING_WIDTH = 2;
inline constexpr int FOCUS_RING_GAP = 1;

// A single-line text field has a fixed height and is padded only left and right: it centres
// its line vertically, so the whole line (descenders, Tibetan stacks, Burmese vowel signs)
// fits whenever the height holds the font's line, where vertical padding would clip it.
// Gives "padding: 0px <horizontal>px".
QString field_padding(int horizontal);

// ---- Application font ----
inline constexpr QLatin1String FONT_FAMILY{"Roboto"};
inline constexpr int FONT_PIXEL_SIZE = 14;

// The stored value of a mode ("light", "dark", "system") and back; none for anything else.
QString stored_value(ThemeMode mode);
std::optional<ThemeMode> mode_from_stored(const QString& value);

// The token map for the given darkness. Never fails.
ColorMap colors_for(bool is_dark);

// The one way to the colours in force: the palette of the last apply_theme (before the first,
// the saved preference's). Widgets that paint themselves read it in every paint.
const ColorMap& colors();
bool is_dark();

// Parses a token's colour text (#RRGGBB or rgba(r, g, b, a) on 0-255) for painting code.
// Anything unparsable gives an invalid QColor.
QColor to_color(const QString& text);

// Channel-by-channel mix of two colours, each channel rounded; t is clamped to [0, 1].
QColor mix(const QColor& from, const QColor& to, double t);

// The application style sheets (views/style_sheet), built once on first use.
const QString& GLOBAL_QSS();
const QString& DARK_GLOBAL_QSS();

// The saved mode; LIGHT for a missing, unreadable or unrecognised entry.
ThemeMode load_theme_preference();
// Writes the mode under "theme", keeping the file's other keys. A failed write is ignored.
void save_theme_preference(ThemeMode mode);

// True for the dark palette. Without a mode the saved preference is read (on every call).
bool resolve_is_dark(std::optional<ThemeMode> mode = std::nullopt);

// The operating system's dark-mode setting: true only when it reports dark.
bool system_prefers_dark();
// Reads the desktop portal's colour scheme over the given bus (1 = prefers dark). False when
// the portal is missing, slow or answers anything unexpected.
bool portal_prefers_dark(const QDBusConnection& bus, int timeout_ms = 300);

// The colours in force, the application's one style sheet, the font and the `changed`
// notification, in that order. Does not save the mode.
void apply_theme(QApplication& app, std::optional<ThemeMode> mode = std::nullopt);

// The process's one notifier.
ThemeNotifier& theme_changed();

} // namespace theme
} // namespace tarnwick
