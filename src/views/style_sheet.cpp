/*
 * Builds the application's whole style sheet from component templates in which @name marks a
 * value. build fills each template with the theme's colour map and this theme's extra tokens, then
 * joins the results in COMPONENTS order. fill does the substitution in one left-to-right scan over
 * the @ tokens and copies the text between them unchanged. set_state changes a widget property
 * that selectors such as [tone="error"] or [filled="true"] test and then restyles the widget,
 * because a style sheet is not matched again by itself when a property changes.
 */
#include "views/style_sheet.h"

#include <QRegularExpression>
#include <QStyle>
#include <QWidget>
#include <map>
#include <string>

namespace tarnwick::style_sheet {
namespace {

// ---- Every widget: the window colours, the font, scroll bars, text fields, the stepper,
// check boxes, progress bars, tool tips.

// Text fields: the focused border is 1 px thicker, so the padding is 1 px thinner and the text
// stays where it was. Single-line fields have no vertical padding (see theme::field_padding);
// multi-line ones keep theirs.
const char* const BASE =
    R"(QWidget { background-color: @background; color: @on_background; font-family: "Roboto", "Segoe UI", "Helvetica Neue", sans-serif; font-size: 14px; outline: none; border: none; }
QLabel { background-color: transparent; }
QDialog { background-color: @surface_container_high; }
QScrollBar:vertical { width: 6px; background: transparent; margin: 0px; border: none; }
QScrollBar:horizontal { height: 6px; background: transparent; margin: 0px; border: none; }
QScrollBar::handle:vertical { background: @outline_variant; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:horizontal { background: @outline_variant; border-radius: 3px; min-width: 32px; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: @outline; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical, QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; height: 0px; background: transparent; border: none; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical, QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { width: 0px; height: 0px; background: transparent; }
QLineEdit { background-color: @surface; color: @on_surface; border: 1px solid @outline; border-radius: @shape_extra_small; padding: 0px 12px; selection-background-color: @primary_container; selection-color: @on_primary_container; }
QLineEdit:hover:!focus { border-color: @on_surface; }
QLineEdit:focus { border: 2px solid @primary; padding: 0px 11px; }
QTextEdit { background-color: @surface; color: @on_surface; border: 1px solid @outline; border-radius: @shape_extra_small; padding: 8px 12px; selection-background-color: @primary_container; selection-color: @on_primary_container; }
QTextEdit:hover:!focus { border-color: @on_surface; }
QTextEdit:focus { border: 2px solid @primary; padding: 7px 11px; }
QTimeEdit { background-color: @surface; color: @on_surface; border: 1px solid @outline; border-radius: @shape_extra_small; padding: 0px 12px; selection-background-color: @primary_container; selection-color: @on_primary_container; }
QTimeEdit:hover:!focus { border-color: @on_surface; }
QTimeEdit:focus { border: 2px solid @primary; padding: 0px 11px; }
QTimeEdit:disabled { color: @disabled_fg; border-color: @outline_variant; }
QTimeEdit::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 24px; height: 21px; background: transparent; border: none; border-left: 1px solid @outline_variant; border-top-right-radius: @shape_extra_small; }
QTimeEdit::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 24px; height: 21px; background: transparent; border: none; border-left: 1px solid @outline_variant; border-bottom-right-radius: @shape_extra_small; }
QTimeEdit::up-button:hover, QTimeEdit::down-button:hover { background: @state_surface_hover; }
QTimeEdit::up-button:pressed, QTimeEdit::down-button:pressed { background: @state_surface_pressed; }
QTimeEdit::up-arrow { image: url(@chevron_up_icon); width: 10px; height: 6px; }
QTimeEdit::down-arrow { image: url(@chevron_down_icon); width: 10px; height: 6px; }
tarnwick--AppleStepper { background-color: @surface; border: 1px solid @outline; border-radius: @shape_extra_small; }
tarnwick--AppleStepper[focused="true"] { border: 2px solid @primary; }
tarnwick--AppleStepper QPushButton { background-color: transparent; color: @on_surface; border: none; border-radius: 0px; font-size: 20px; font-weight: 300; }
tarnwick--AppleStepper QPushButton:hover { background-color: @state_surface_hover; }
tarnwick--AppleStepper QPushButton:pressed { background-color: @state_surface_pressed; }
tarnwick--AppleStepper QPushButton:disabled { color: @stepper_disabled; }
tarnwick--AppleStepper QLabel { background-color: transparent; color: @on_surface; border: none; font-size: 14px; }
tarnwick--AppleStepper QFrame#stepperDiv { background-color: @outline_variant; border: none; }
QCheckBox { spacing: 10px; color: @on_surface; background-color: transparent; }
QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid @outline; border-radius: 2px; background-color: transparent; }
QCheckBox::indicator:hover { border-color: @on_surface; background-color: @state_surface_hover; }
QCheckBox::indicator:checked { background-color: @primary; border-color: @primary; image: url(@check_icon); }
QCheckBox::indicator:checked:hover { background-color: @primary_hover; border-color: @primary_hover; image: url(@check_icon); }
QProgressBar { background-color: @surface_container_highest; border: none; border-radius: 2px; }
QProgressBar::chunk { background-color: @primary; border-radius: 2px; }
QToolTip { background-color: @on_surface; color: @surface; border: none; border-radius: @shape_extra_small; padding: 4px 8px; font-size: 12px; }
QScrollArea { border: none; background-color: transparent; }
)";

// ---- Pop-up menus (account, row and card menus); the account menu leaves room for its
// shadow.
const char* const MENUS =
    R"(QMenu { margin: 0px; border: 1px solid @outline_variant; border-radius: 8px; padding: 4px; background-color: @surface_container_high; }
QMenu::item { padding: 8px 24px; border-radius: 4px; color: @on_surface; background-color: transparent; }
QMenu::item:selected { background-color: @state_surface_hover; }
QMenu::separator { height: 1px; margin: 4px 8px; background-color: @outline_variant; }
QMenu#AccountMenu { margin: 8px; }
)";

// ---- The Md3 buttons, by variant; a button's spinner takes its colour from the palette.
const char* const BUTTONS =
    R"(QPushButton[variant="filled"] { background-color: @primary; color: @on_primary; border: none; padding: 0px 24px; border-radius: 20px; font-size: 14px; font-weight: 500; }
QPushButton[variant="filled"]:hover { background-color: @primary_hover; }
QPushButton[variant="filled"]:pressed { background-color: @primary_pressed; }
QPushButton[variant="filled"]:disabled { background-color: @state_surface_pressed; color: @disabled_fg; }
QPushButton[variant="tonal"] { background-color: @secondary_container; color: @on_secondary_container; border: none; padding: 0px 24px; border-radius: 20px; font-size: 14px; font-weight: 500; }
QPushButton[variant="tonal"]:hover { background-color: @secondary_container_hover; }
QPushButton[variant="tonal"]:pressed { background-color: @secondary_container_pressed; }
QPushButton[variant="tonal"]:disabled { background-color: @state_surface_pressed; color: @disabled_fg; }
QPushButton[variant="outlined"] { background-color: transparent; color: @primary; border: 1px solid @outline; padding: 0px 24px; border-radius: 20px; font-size: 14px; font-weight: 500; }
QPushButton[variant="outlined"]:hover { background-color: @state_primary_hover; }
QPushButton[variant="outlined"]:pressed { background-color: @state_primary_pressed; }
QPushButton[variant="outlined"]:disabled { border-color: @state_surface_pressed; color: @disabled_fg; }
QPushButton[variant="text"] { background-color: transparent; color: @primary; border: none; padding: 0px 12px; border-radius: 20px; font-size: 14px; font-weight: 500; }
QPushButton[variant="text"]:hover { background-color: @state_primary_hover; }
QPushButton[variant="text"]:pressed { background-color: @state_primary_pressed; }
QPushButton[variant="text"]:disabled { color: @disabled_fg; }
QPushButton[variant="icon"] { background-color: transparent; color: @on_surface_variant; border: none; border-radius: 20px; font-size: 18px; }
QPushButton[variant="icon"]:hover { background-color: @state_surface_hover; }
QPushButton[variant="icon"]:pressed { background-color: @state_surface_pressed; }
)";

// ---- Chips: status (by its variant), time, and the filter chips of the home view and the
// items panel, checked or not.
const char* const CHIPS =
    R"(QLabel[chip="to-do"], QLabel[chip="in-progress"], QLabel[chip="done"], QLabel[chip="time"] { border-radius: @shape_small; padding: 0px 12px; font-size: 12px; font-weight: 500; }
QLabel[chip="to-do"] { background-color: @surface_container_highest; color: @on_surface_variant; border: 1px solid @outline_variant; }
QLabel[chip="in-progress"] { background-color: @primary_container; color: @on_primary_container; border: 1px solid @primary_container; }
QLabel[chip="done"] { background-color: @tertiary_container; color: @on_tertiary_container; border: 1px solid @tertiary_container; }
QLabel[chip="time"] { background-color: transparent; color: @on_surface_variant; border: 1px solid @outline_variant; }
QPushButton[chip="filter"] { background-color: transparent; color: @on_surface_variant; border: 1px solid @outline_variant; border-radius: @shape_small; padding: 0px 14px; font-size: 14px; font-weight: 500; }
QPushButton[chip="filter"]:hover { background-color: @state_primary_hover; border-color: @primary; color: @primary; }
QPushButton[chip="filter"]:checked { background-color: @secondary_container; color: @on_secondary_container; border: none; }
QPushButton[chip="filter"]:checked:hover { background-color: @secondary_container; color: @on_secondary_container; border: 1px solid @primary; }
)";

// ---- Badges, the error toast, a frameless dialog's title bar.
const char* const NOTICES =
    R"(QLabel[badge="count"] { background-color: @error; color: @on_error; border-radius: 8px; padding: 0px 4px; font-size: 11px; font-weight: 500; }
QLabel[badge="dot"] { background-color: @error; border-radius: 3px; }
QLabel#ErrorToast { background-color: @on_surface; color: @surface; border-radius: @shape_medium; padding: 12px 24px; font-size: 12px; font-weight: 400; }
QLabel#DialogTitle { color: @on_surface; background-color: transparent; font-size: 24px; font-weight: 500; }
)";

// ---- The sidebar: its list is painted by a delegate; the rest is here.
const char* const SIDEBAR = R"(QWidget#TopicListWidget { background-color: @surface_container_low; }
#TopicListWidget QWidget#FabContainer, #TopicListWidget QWidget#EmptyStateWidget { background-color: transparent; }
QListView#TopicList { background-color: transparent; border: none; }
QPushButton#NewTopicFab { background-color: @primary_container; color: @on_primary_container; border: none; border-radius: @shape_large; font-size: 16px; font-weight: 500; }
QPushButton#NewTopicFab:hover { background-color: @primary_container_hover; }
QPushButton#NewTopicFab:pressed { background-color: @primary_container_pressed; }
QPushButton#NewTopicMenuButton { background-color: @primary_container; color: @on_primary_container; border: none; border-radius: @shape_large; padding: 0px; }
QPushButton#NewTopicMenuButton:hover { background-color: @primary_container_hover; }
QPushButton#NewTopicMenuButton:pressed, QPushButton#NewTopicMenuButton:open { background-color: @primary_container_pressed; }
QPushButton#NewTopicMenuButton::menu-indicator { image: none; width: 0px; }
QLabel#TopicsHeading { color: @on_surface_variant; padding: 0px 28px 4px 28px; letter-spacing: 0.5px; background-color: transparent; font-size: 12px; font-weight: 500; }
#TopicListWidget QLabel#EmptyStateIcon { font-size: 32px; background-color: transparent; }
#TopicListWidget QLabel#EmptyStateText { color: @on_surface_variant; font-size: 12px; background-color: transparent; }
#TopicListWidget QPushButton#EmptyStateLink { color: @primary; font-size: 12px; text-decoration: underline; border: none; background-color: transparent; }
)";

// ---- The home view and its topic cards.
const char* const HOME = R"(QWidget#HomeView { background-color: @surface; }
QWidget#TipBannerSlot, QWidget#HomeContent, QWidget#HomeGrid, QWidget#HomeEmptyState { background-color: transparent; }
QScrollArea#HomeScroll { background-color: transparent; border: none; }
QScrollArea#HomeScroll > QWidget#qt_scrollarea_viewport { background-color: transparent; }
QLabel#HomeTitle { color: @on_surface; background-color: transparent; font-size: 24px; font-weight: 700; }
QLabel#HomeEmptyText { color: @on_surface_variant; background-color: transparent; }
QLabel#HomeEmptyIcon { font-size: 44px; background-color: transparent; }
QFrame#ActivitySection { background-color: @surface_container_low; border: 1px solid @outline_variant; border-radius: @shape_large; }
QLabel#ActivityHeading { color: @on_surface; background-color: transparent; font-size: 14px; font-weight: 600; }
QLabel#ActivityStreakCount { color: @primary; background-color: transparent; font-size: 28px; font-weight: 700; }
QLabel#ActivityStreakLabel { color: @on_surface_variant; background-color: transparent; font-size: 12px; }
QListView#HomeCardGrid { background-color: transparent; border: none; }
QListView#HomeCardGrid > QWidget#qt_scrollarea_viewport { background-color: transparent; }
)";

// ---- Discover: the search row, the status line, the preview card (rows are painted).
const char* const DISCOVER = R"(QWidget#DiscoverView { background-color: @surface; }
QLabel#DiscoverTitle { color: @on_surface; font-size: 24px; font-weight: 700; }
QComboBox#DiscoverCategory { background-color: @surface; color: @on_surface; border: 1px solid @outline; border-radius: @shape_extra_small; padding: 0px 12px; }
QComboBox#DiscoverCategory:hover { border-color: @on_surface; }
QComboBox#DiscoverCategory:focus { border: 2px solid @primary; padding: 0px 11px; }
QComboBox#DiscoverCategory::drop-down { border: none; width: 28px; }
QComboBox#DiscoverCategory::down-arrow { image: url(@chevron_down_icon); width: 10px; height: 6px; }
QLabel#DiscoverStatus { color: @on_surface_variant; font-size: 14px; }
QLabel#DiscoverStatus[tone="error"] { color: @error; }
QListView#DiscoverResults, QListView#DiscoverPreviewSteps { background-color: transparent; border: none; }
QListView#DiscoverResults > QWidget#qt_scrollarea_viewport, QListView#DiscoverPreviewSteps > QWidget#qt_scrollarea_viewport { background-color: transparent; }
QWidget#DiscoverPreview { background-color: @surface_container_low; border: 1px solid @outline_variant; border-radius: @shape_large; }
QLabel#DiscoverPreviewTitle { color: @on_surface; font-size: 16px; font-weight: 600; }
QLabel#DiscoverPreviewDescription, QLabel#DiscoverPreviewStatus { color: @on_surface_variant; font-size: 13px; }
QLabel#TopicPublicHint, QLabel#TopicCopiedFrom { color: @on_surface_variant; font-size: 12px; }
QPushButton#DiscoverNavButton { background-color: transparent; color: @on_surface_variant; border: none; border-radius: 24px; margin: 0px 8px; padding: 0px 20px; text-align: left; font-size: 14px; font-weight: 500; }
QPushButton#DiscoverNavButton:hover { background-color: @state_surface_hover; }
QPushButton#DiscoverNavButton:focus { border: 2px solid @primary; }
QPushButton#DiscoverNavButton[active="true"] { background-color: @primary_container; color: @on_primary_container; }
)";

// ---- A topic's steps: the header over the list (the rows are painted by a delegate).
const char* const ITEMS = R"(QWidget#ItemsPanel { background-color: @surface; }
QWidget#ItemsPanelBody { background-color: @surface; }
QListView#ItemsList { background: transparent; border: none; }
#ItemsPanelBody QWidget#EmptyStateContainer { background: transparent; }
#ItemsPanelBody QLabel#EmptyStateGlyph { background: transparent; font-size: 52px; }
#ItemsPanelBody QLabel#EmptyStateText { background: transparent; color: @on_surface; font-size: 14px; font-weight: 500; }
#ItemsPanelBody QLabel#EmptyStateCta { background: transparent; color: @on_surface_variant; font-size: 12px; }
QLabel#TopicNameLabel { background: transparent; color: @on_surface; font-size: 22px; font-weight: 700; }
QLabel#TotalTimeBadge { background: transparent; color: @on_surface_variant; border: 1px solid @outline_variant; border-radius: @shape_medium; padding: 6px 14px; font-size: 14px; font-weight: 500; }
QLabel#TopicCategoryLabel { background: transparent; color: @on_surface_variant; font-size: 12px; }
QLabel#TopicPaceLabel { background: transparent; color: @on_surface_variant; font-size: 13px; }
QPushButton#AddItemFAB { background-color: @primary; color: @on_primary; border: none; border-radius: @shape_large; font-size: 24px; font-weight: 300; padding: 0px; }
QPushButton#AddItemFAB:hover { background-color: @primary_hover; }
QPushButton#AddItemFAB:pressed { background-color: @primary_pressed; }
QProgressBar#TopicProgressBar { background-color: @surface_container_highest; border: none; border-radius: 3px; }
QProgressBar#TopicProgressBar::chunk { background-color: @primary; border-radius: 3px; }
)";

// ---- The window's frame: the body, the drawer (its border faces the content) and the
// content area.
const char* const WINDOW = R"(QWidget#CentralWidget { background-color: @surface; }
QWidget#BodyWidget { background-color: @surface; }
QWidget#NavigationDrawer { background-color: @surface_container_low; }
QFrame#DrawerBorder { background-color: @outline_variant; border: none; }
QStackedWidget#ContentArea { background-color: @surface; }
)";

// ---- The steps due for review, over the home view's cards.
const char* const REVIEW =
    R"(QFrame#ReviewStrip { background-color: @review_bg; border-radius: @shape_large; border: none; }
QLabel#ReviewStripHeading { color: @review_fg; background: transparent; font-size: 14px; font-weight: 600; }
QLabel#ReviewStripCount { color: @review_fg; background: transparent; font-size: 14px; }
QPushButton#ReviewStripEntry { background-color: @surface; border: 1px solid @outline_variant; border-radius: 17px; padding: 0px; }
QPushButton#ReviewStripEntry:hover { border-color: @review_fg; }
QLabel#ReviewStripTitle { color: @on_surface; background: transparent; font-size: 14px; }
QLabel#ReviewStripDot { font-size: 11px; background: transparent; }
)";

// ---- The rotating tip over the home view and the strips under the app bar: start at login,
// an update, notifications refused (an error strip, the same in both themes).
const char* const BANNERS =
    R"(QFrame#TipBanner { background-color: @surface_container_low; border: 1px solid @outline_variant; border-radius: @shape_large; }
QLabel#TipBannerTitle { color: @on_surface; background-color: transparent; font-size: 14px; font-weight: 600; }
QLabel#TipBannerBody { color: @on_surface_variant; background-color: transparent; font-size: 12px; }
#StartAtLoginNotice { background-color: @secondary_container; }
#StartAtLoginNoticeMessage { color: @on_secondary_container; background: transparent; font-size: 13px; }
#StartAtLoginNoticeSettings { color: @primary; border: none; background: transparent; font-weight: 500; padding: 4px 10px; }
#StartAtLoginNoticeDismiss { color: @on_secondary_container; border: none; background: transparent; padding: 4px 10px; }
#OfflineBanner { background-color: @surface_container_high; border-bottom: 1px solid @outline_variant; }
#OfflineBannerMessage { color: @on_surface_variant; background: transparent; font-size: 13px; }
#UpdateBanner { background-color: @primary_container; }
#UpdateBannerMessage { color: @on_primary_container; background: transparent; font-size: 13px; }
#UpdateBannerAction { color: @primary; border: none; background: transparent; font-weight: 500; }
#UpdateBannerDismiss { color: @on_primary_container; border: none; background: transparent; font-size: 16px; }
#NotificationPermissionBanner { background-color: @strip_error; }
#NotificationBannerIcon { color: @strip_on_error; font-size: 15px; background: transparent; }
#NotificationBannerMessage { color: @strip_on_error; font-size: 13px; font-weight: 600; background: transparent; }
#NotificationBannerSettings { font-weight: 700; border: none; background: transparent; padding: 4px 10px; border-radius: 6px; color: @strip_on_error; }
#NotificationBannerDismiss { font-weight: 400; font-size: 16px; border: none; background: transparent; padding: 4px 10px; border-radius: 6px; color: @strip_on_error; }
#NotificationBannerSettings:hover, #NotificationBannerDismiss:hover { background-color: rgba(255, 255, 255, 0.18); }
)";

// ---- The app bar: window lights, the drawer toggle, the title, search, update, settings and
// the account button.
const char* const APP_BAR =
    R"(QToolButton#CloseLight, QToolButton#MinimizeLight, QToolButton#ZoomLight, QToolButton#DialogCloseLight { border: none; border-radius: 6px; color: rgba(0, 0, 0, 140); font-size: 10px; font-weight: 700; padding: 0px 0px 1px 0px; }
QToolButton#CloseLight, QToolButton#DialogCloseLight { background-color: #FF5F57; }
QToolButton#MinimizeLight { background-color: #FEBC2E; }
QToolButton#ZoomLight { background-color: #28C840; }
QWidget#AppBar { background-color: @surface_container_low; border-bottom: 1px solid @outline_variant; }
QWidget#WindowControls, QWidget#AppBarBrand { background-color: transparent; }
QToolButton#DrawerToggle { background-color: transparent; color: @on_surface_variant; border: none; border-radius: 24px; font-size: 18px; }
QToolButton#DrawerToggle:hover { background-color: @state_surface_hover; }
QToolButton#DrawerToggle:pressed { background-color: @state_surface_pressed; }
QLabel#AppBarTitle { color: @on_surface; background-color: transparent; font-size: 22px; font-weight: 700; }
QLineEdit#AppBarSearch { background-color: @surface_container; border: 1px solid @outline_variant; border-radius: 26px; padding: 0px 23px; color: @on_surface; font-size: 17px; }
QLineEdit#AppBarSearch:focus { border: 2px solid @primary; padding: 0px 22px; }
QToolButton#UpdateIndicatorButton { background-color: @primary_container; color: @primary; border: none; border-radius: 18px; font-size: 15px; font-weight: 700; }
QToolButton#UpdateIndicatorButton:hover { background-color: @state_surface_hover; }
QToolButton#UpdateIndicatorButton:pressed { background-color: @state_surface_pressed; }
QToolButton#SettingsButton { background-color: transparent; color: @on_surface_variant; border: none; border-radius: 28px; font-size: 28px; }
QToolButton#SettingsButton:hover { background-color: @state_surface_hover; }
QToolButton#SettingsButton:pressed { background-color: @state_surface_pressed; }
QToolButton#AvatarLabel { background-color: @primary; color: @on_primary; border: none; border-radius: 18px; font-size: 14px; font-weight: 500; }
)";

// ---- The search overlay (Ctrl+K); its results are painted by views/search_result_delegate.
const char* const SPOTLIGHT =
    R"(#SpotlightCard { background-color: @surface_container_high; border-radius: @shape_extra_large; border: 1px solid @outline_variant; }
#SpotlightGlyph { font-size: 18px; background: transparent; }
#SpotlightInput { background: transparent; border: none; padding: 0px; margin: 0px; color: @on_surface; font-size: 20px; }
#SpotlightDivider { background-color: @outline_variant; border: none; }
#SpotlightList { background: transparent; border: none; }
#SpotlightMessage { color: @on_surface_variant; background: transparent; padding: 28px 24px; }
#SpotlightHint { color: @on_surface_variant; background: transparent; font-size: 11px; }
)";

// ---- The settings dialog: its card, the section tabs and the pages' labels, radios, check
// boxes, language list, day toggles and date fields.
const char* const SETTINGS = R"(QDialog#SettingsDialog { background: transparent; }
QFrame#SettingsCard { background-color: @surface_container_high; border-radius: @shape_extra_large; }
QFrame#SettingsRule { background-color: @outline_variant; border: none; }
QFrame#segmentedControl { background-color: @surface_container_low; border-radius: @shape_medium; }
QFrame#segmentedControl QPushButton { background-color: transparent; color: @on_surface_variant; border: none; border-radius: @shape_small; padding: 7px 4px; font-size: 12px; font-weight: 500; }
QFrame#segmentedControl QPushButton:checked { background-color: @surface_container_lowest; color: @on_surface; font-weight: 600; }
QFrame#segmentedControl QPushButton:hover:!checked { background-color: @tab_hover; }
QStackedWidget#SettingsPages { background: transparent; }
QLabel#SettingsHeading { color: @on_surface; font-size: 16px; font-weight: 500; background-color: transparent; }
QLabel[settings_label="field"] { color: @on_surface_variant; font-size: 12px; font-weight: 500; background-color: transparent; }
QLabel[tone="on_surface"] { color: @on_surface; font-weight: 400; background-color: transparent; }
QLabel[tone="on_surface_variant"] { color: @on_surface_variant; font-weight: 400; background-color: transparent; }
QLabel[tone="error"] { color: @error; font-weight: 400; background-color: transparent; }
QLabel[text_size="12"] { font-size: 12px; }
QLabel[text_size="14"] { font-size: 14px; }
#SettingsPages QRadioButton { color: @on_surface; background-color: transparent; spacing: 8px; padding: 4px 0px; }
#SettingsPages QRadioButton::indicator { width: 16px; height: 16px; border-radius: 10px; border: 2px solid @outline; background-color: transparent; }
#SettingsPages QRadioButton::indicator:hover { border-color: @on_surface; background-color: @state_surface_hover; }
#SettingsPages QRadioButton::indicator:checked { border-color: @primary; background-color: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, stop: 0 @primary, stop: 0.45 @primary, stop: 0.55 transparent, stop: 1 transparent); }
#SettingsPages QCheckBox { color: @on_surface; background-color: transparent; }
QComboBox#LanguageCombo { background-color: @surface; color: @on_surface; border: 1px solid @outline; border-radius: @shape_extra_small; padding: 0px 12px; }
QComboBox#LanguageCombo:hover { border-color: @on_surface; }
QComboBox#LanguageCombo:focus { border: 2px solid @primary; padding: 0px 11px; }
QComboBox#LanguageCombo::drop-down { border: none; width: 28px; }
QComboBox#LanguageCombo::down-arrow { image: url(@chevron_down_icon); width: 10px; height: 6px; }
QComboBox#LanguageCombo QAbstractItemView { background-color: @surface_container; color: @on_surface; border: 1px solid @outline_variant; selection-background-color: @primary_container; selection-color: @on_primary_container; outline: none; }
QComboBox#LanguageCombo QAbstractItemView::item { min-height: 32px; padding: 0px 12px; }
QPushButton[day_toggle="true"] { background-color: transparent; color: @on_surface_variant; border: 1px solid @outline_variant; border-radius: 18px; font-size: 12px; font-weight: 500; padding: 0px; }
QPushButton[day_toggle="true"]:checked { background-color: @primary; color: @on_primary; border: 1px solid @primary; font-weight: 700; }
QPushButton[day_toggle="true"]:hover:!checked { background-color: @tab_hover; }
QPushButton[day_toggle="true"]:hover:checked { background-color: @state_primary_hover; }
QWidget#RemindersRangeRow, QWidget#StartAtLoginRow { background-color: transparent; }
#RemindersRangeRow QDateEdit { background-color: @surface; color: @on_surface; border: 1px solid @outline; border-radius: @shape_extra_small; padding: 0px 12px; }
#RemindersRangeRow QDateEdit:hover:!focus { border-color: @on_surface; }
#RemindersRangeRow QDateEdit:focus { border: 2px solid @primary; padding: 0px 11px; }
#RemindersRangeRow QDateEdit:disabled { color: @disabled_fg; border-color: @outline_variant; }
#RemindersRangeRow QDateEdit::drop-down { border: none; width: 28px; }
#RemindersRangeRow QDateEdit::down-arrow { image: url(@chevron_down_icon); width: 10px; height: 6px; }
)";

// ---- The tips dialog.
const char* const TIPS = R"(QDialog#TipsDialog { background: transparent; }
QFrame#TipsCard { background-color: @surface_container_high; border-radius: @shape_extra_large; }
QFrame#TipsDivider { background-color: @outline_variant; border: none; }
QScrollArea#TipsList { background: transparent; border: none; }
QWidget#TipsContent { background: transparent; }
QLabel#TipsCategoryHeading { font-size: 14px; font-weight: 500; color: @on_surface_variant; background-color: transparent; }
QFrame#TipCard { background-color: @surface_container; border-radius: @shape_medium; }
QLabel#TipTitle { font-size: 16px; font-weight: 500; color: @on_surface; background-color: transparent; }
QLabel#TipBody { font-size: 14px; color: @on_surface_variant; background-color: transparent; }
QLabel#TipNewBadge { font-size: 11px; font-weight: 500; background-color: @secondary_container; color: @on_secondary_container; border-radius: 9px; padding: 2px 8px; }
)";

// ---- The sheet of keyboard shortcuts.
const char* const SHORTCUTS = R"(QDialog#ShortcutsDialog { background: transparent; }
QFrame#ShortcutsCard { background-color: @surface_container_high; border-radius: @shape_extra_large; }
#ShortcutsCard QLabel#ShortcutAction { color: @on_surface; background: transparent; font-size: 14px; }
#ShortcutsCard QLabel#ShortcutKeys { color: @on_surface_variant; background-color: @surface_container; border: 1px solid @outline_variant; border-radius: 6px; padding: 2px 8px; font-size: 14px; font-weight: 500; }
)";

// ---- The preview of a Markdown import.
const char* const IMPORT = R"(QDialog#ImportDialog { background: transparent; }
QFrame#ImportCard { background-color: @surface_container_high; border-radius: @shape_extra_large; }
#ImportCard QLabel { color: @on_surface; background: transparent; font-size: 14px; }
#ImportCard QLabel#ImportNothing, #ImportCard QLabel#ImportStatus { color: @on_surface_variant; }
#ImportCard QLabel#ImportProblemsHeading { color: @on_surface_variant; font-size: 12px; font-weight: 500; }
#ImportCard QTreeWidget, #ImportCard QListWidget { background-color: @surface_container; color: @on_surface; border: 1px solid @outline_variant; border-radius: @shape_medium; padding: 4px; }
#ImportCard QTreeWidget::item:selected, #ImportCard QListWidget::item:selected { background-color: @secondary_container; color: @on_secondary_container; }
#ImportCard QHeaderView::section { background-color: @surface_container; color: @on_surface_variant; border: none; border-bottom: 1px solid @outline_variant; padding: 4px 8px; font-weight: 500; }
)";

// ---- The new and edit step dialogs. The title is one line: no vertical padding, so that the
// field's height centres the whole line (descenders, accents) instead of clipping it; the
// notes keep theirs.
const char* const ITEM_DIALOGS = R"(tarnwick--ItemDialogBase { background: transparent; }
QFrame#AddItemCard, QFrame#EditItemCard { background-color: @surface_container_high; border-radius: @shape_extra_large; }
QFrame#ItemDialogDivider { background-color: @outline_variant; border: none; max-height: 1px; }
QLabel#ItemFieldLabel { background: transparent; color: @on_surface_variant; font-size: 12px; font-weight: 500; }
QLineEdit#ItemTitleField { border: 1.5px solid transparent; border-radius: @shape_medium; padding: 0px 14px; background-color: @surface_container_highest; color: @on_surface; selection-background-color: @primary; selection-color: @on_primary; }
QPlainTextEdit#ItemNotesField { border: 1.5px solid transparent; border-radius: @shape_medium; padding: 12px 14px; background-color: @surface_container_highest; color: @on_surface; selection-background-color: @primary; selection-color: @on_primary; }
QLineEdit#ItemTitleField:focus, QPlainTextEdit#ItemNotesField:focus { border: 1.5px solid @primary; }
)";

// ---- The new and edit topic dialogs and the fields they share. A drop-down styled by a sheet
// loses the style's arrow: the theme's chevron is drawn instead.
const char* const TOPIC_DIALOGS = R"(QDialog#AddTopicDialog { background: transparent; }
QFrame#AddTopicCard { background-color: @surface_container_high; border-radius: @shape_extra_large; }
QLabel#AiTitle { color: @on_surface; font-size: 16px; font-weight: 500; background-color: transparent; }
QLabel#AiDescription { color: @on_surface_variant; font-size: 12px; background-color: transparent; }
QDialog#EditTopicDialog { background-color: @surface_container_high; border-radius: @shape_extra_large; }
QLabel#EditTopicHeading { color: @on_surface; font-size: 24px; background-color: transparent; }
QLabel[topicFieldLabel="true"] { color: @on_surface_variant; background-color: transparent; font-size: 12px; font-weight: 500; }
QLabel#TopicNameError { color: @error; background-color: transparent; font-size: 12px; }
QLineEdit#TopicNameField[error="true"] { border: 2px solid @error; border-radius: @shape_extra_small; padding: 7px 11px; }
QScrollArea#SuggestionStrip, QWidget#SuggestionStripContent, QWidget#SwatchRow { background-color: transparent; border: none; }
QPushButton#SuggestionChip { background-color: @secondary_container; color: @on_secondary_container; border: none; border-radius: 14px; padding: 6px 12px; }
QPushButton#SuggestionChip:hover { background-color: @secondary_container_hover; }
QComboBox#TopicCategoryBox, QComboBox#TopicDailyGoalBox { background-color: @surface; color: @on_surface; border: 1px solid @outline; border-radius: @shape_extra_small; padding: 0px 12px; }
QComboBox#TopicCategoryBox:focus, QComboBox#TopicDailyGoalBox:focus { border: 2px solid @primary; padding: 0px 11px; }
QComboBox#TopicCategoryBox::drop-down, QComboBox#TopicDailyGoalBox::drop-down { border: none; width: 28px; }
QComboBox#TopicCategoryBox::down-arrow, QComboBox#TopicDailyGoalBox::down-arrow { image: url(@chevron_down_icon); width: 10px; height: 6px; }
QComboBox#TopicCategoryBox QAbstractItemView, QComboBox#TopicDailyGoalBox QAbstractItemView { background-color: @surface_container_high; color: @on_surface; selection-background-color: @state_surface_hover; selection-color: @on_surface; border: 1px solid @outline_variant; outline: none; }
QFrame#TopicDialogDivider { background-color: @outline_variant; border: none; }
)";

// ---- A step's detail dialog: reading, review answers and the two task cards (filled once
// a task is written).
const char* const ITEM_DETAIL = R"(QDialog#ItemDetailDialog { background: transparent; }
QFrame#ItemDetailCard { background-color: @surface_container_high; border-radius: @shape_extra_large; }
QFrame#DetailRule { background-color: @outline_variant; border: none; max-height: 1px; }
QLabel#DetailSectionHeading { background: transparent; color: @on_surface; font-size: 16px; font-weight: 500; }
QLabel#DetailFieldLabel { background: transparent; color: @on_surface_variant; font-size: 12px; font-weight: 500; }
QScrollArea#DetailReadingScroll, QWidget#DetailReadingBox, QScrollArea#DetailBodyScroll, QWidget#DetailBody { background: transparent; border: none; }
QLabel#DetailReadingText { background: transparent; color: @on_surface_variant; font-size: 14px; }
QLabel#DetailReadingText[filled="true"] { color: @on_surface; }
QFrame#TaskCard { background-color: @surface; border: 1px solid @outline_variant; border-radius: @shape_medium; }
QFrame#TaskCard[filled="true"] { background-color: @primary_container; border: 1px solid transparent; }
QLabel#TaskCardText { background: transparent; color: @on_surface_variant; font-size: 14px; }
QLabel#TaskCardText[filled="true"] { color: @on_primary_container; }
QFrame#ReviewBox { background-color: @review_bg; border-radius: @shape_medium; }
#ReviewRow QLabel#ReviewPrompt, #ReviewRow QLabel#ReviewNext { background: transparent; color: @review_fg; font-size: 14px; font-weight: 500; }
QWidget#ReviewRow, #ReviewRow QWidget#ReviewAnswers { background: transparent; }
)";

// ---- The sign-in and registration dialogs. A 1 px outline_variant border sets a field off the
// dialog; focused, the border grows to 2 px primary while the padding shrinks by 1 px, so the
// text stays in place. A link reached by Tab is shown selected.
const char* const AUTH =
    R"(QDialog#LoginDialog, QDialog#RegisterDialog { background-color: @surface_container_high; border-radius: @shape_extra_large; }
QLabel#AuthTitle { color: @on_surface; background-color: transparent; font-size: 24px; }
QLabel#AuthSubtitle { color: @on_surface_variant; background-color: transparent; font-size: 12px; }
#LoginDialog QLineEdit, #RegisterDialog QLineEdit { border: 1px solid @outline_variant; border-radius: @shape_medium; padding: 0px 14px; background-color: @surface_container_highest; color: @on_surface; }
#LoginDialog QLineEdit:focus, #RegisterDialog QLineEdit:focus { border: 2px solid @primary; padding: 0px 13px; }
QLabel#AuthError { color: @on_error; background-color: @error; border-radius: @shape_extra_small; padding: 8px 12px; font-size: 12px; }
QFrame#AuthDivider { background-color: @outline_variant; max-height: 1px; border: none; }
QLabel#AgreeLabel { color: @on_surface_variant; background-color: transparent; font-size: 12px; selection-background-color: @primary_container; selection-color: @on_primary_container; }
)";

// The templates in the order they are joined. As in CSS, a later rule wins only against a rule of
// equal specificity. Within BASE, the QLabel rule follows the QWidget rule of the same weight, and
// that is what keeps labels transparent instead of painted with @background. Rules that name an
// object or a property, such as QLineEdit#ItemTitleField or QPushButton[variant="filled"],
// outweigh BASE's plain type rules wherever they stand, so the order decides only between rules of
// equal weight. BASE comes first so that every later component can override its defaults.
const char* const COMPONENTS[] = {
    BASE,   MENUS,        BUTTONS,       CHIPS,       NOTICES,   WINDOW,   APP_BAR, SIDEBAR,
    HOME,   ITEMS,        REVIEW,        BANNERS,     SPOTLIGHT, SETTINGS, TIPS,    SHORTCUTS,
    IMPORT, ITEM_DIALOGS, TOPIC_DIALOGS, ITEM_DETAIL, AUTH,      DISCOVER};

// The values a template may name besides the colour tokens.
std::map<std::string, QString> extra_tokens(bool dark) {
    // Built anew at every call from the theme flag. Keys are token names without the @. The theme
    // pairs pick the light or the dark value, while strip_error, strip_on_error and the shape
    // tokens are the same in both themes. Some values are written inside url(...) by the
    // templates, as check_icon and the chevron icons are, so they must be text that fits there.
    // fill looks a name up here only after the colour map, so any key the colour map also holds is
    // never taken from this table.
    return {
        {"background", dark ? QString(theme::DARK_BACKGROUND) : QString(theme::BACKGROUND)},
        {"on_background",
         dark ? QString(theme::DARK_ON_BACKGROUND) : QString(theme::ON_BACKGROUND)},
        {"stepper_disabled",
         dark ? QStringLiteral("rgba(226, 226, 233, 61)") : QStringLiteral("rgba(25, 28, 32, 61)")},
        {"surface_container_lowest", dark ? QString(theme::DARK_SURFACE_CONTAINER_HIGHEST)
                                          : QString(theme::SURFACE_CONTAINER_LOWEST)},
        {"tab_hover",
         dark ? QStringLiteral("rgba(226, 226, 233, 20)") : QStringLiteral("rgba(25, 28, 32, 10)")},
        {"check_icon", dark ? QString(theme::CHECK_ICON_DARK) : QString(theme::CHECK_ICON)},
        {"chevron_up_icon",
         dark ? QString(theme::CHEVRON_UP_ICON_DARK) : QString(theme::CHEVRON_UP_ICON)},
        {"chevron_down_icon",
         dark ? QString(theme::CHEVRON_DOWN_ICON_DARK) : QString(theme::CHEVRON_DOWN_ICON)},
        // The notification strip is an error strip in both themes.
        {"strip_error", theme::ERROR},
        {"strip_on_error", theme::ON_ERROR},
        {"shape_extra_small", theme::SHAPE_EXTRA_SMALL},
        {"shape_small", theme::SHAPE_SMALL},
        {"shape_medium", theme::SHAPE_MEDIUM},
        {"shape_large", theme::SHAPE_LARGE},
        {"shape_extra_large", theme::SHAPE_EXTRA_LARGE},
        {"shape_full", theme::SHAPE_FULL},
    };
}

} // namespace

// Replaces each @name in text with the colour map's value for that name, or else the extra token's
// value. A name found in neither stays as it was, @ included, and the text between tokens is
// copied unchanged. Worked example: in "border: 1px solid @outline;" the single match starts at
// index 18, so "border: 1px solid " is copied, then the value for outline, then the closing ";".
// Text without any @ comes back equal to the input.
QString fill(const QString& text, const theme::ColorMap& colors, bool is_dark) {
    // Compiled once and shared by every call. A name is lower-case letters and underscores,
    // matched greedily: "@state_surface_hover;" yields state_surface_hover, not state, and the
    // semicolon ends it. A digit, an upper-case letter, a hyphen or another @ also ends a name, so
    // such a token is looked up by its leading part only.
    static const QRegularExpression token(QStringLiteral("@([a-z_]+)"));
    // This theme's extra tokens, built once per call and searched only after the colour map.
    const std::map<std::string, QString> extra = extra_tokens(is_dark);
    QString out;
    // Room for the text plus a quarter, so substitutions that lengthen the text seldom force a
    // reallocation; a result that outgrows it still grows as needed.
    out.reserve(text.size() + text.size() / 4);
    // The index just past the last token handled, 0 before the first; each gap copied runs from
    // here to the next match's start.
    qsizetype from = 0;
    // globalMatch gives the matches left to right without overlap, so each gap is a plain slice
    // and no part of text is copied twice.
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The literal text between the previous token and this one. When two tokens touch, as in
        // "@a@b", the length is zero and nothing is added.
        out += QStringView(text).mid(from, match.capturedStart() - from);
        // The name without its @, as a std::string because both maps are keyed that way;
        // toStdString converts it to UTF-8.
        const std::string name = match.captured(1).toStdString();
        // The colour map is checked first, so it decides any name it holds.
        if (const auto colour = colors.find(name); colour != colors.end()) {
            out += colour->second;
        } else if (const auto value = extra.find(name); value != extra.end()) {
            // Only names missing from the colour map reach the extra tokens, such as the shapes,
            // the icons or strip_error.
            out += value->second;
        } else {
            // Unknown name: the whole match, @ included, goes into the output, so a mistyped token
            // stays visible in the built sheet instead of disappearing.
            out += match.captured(0);
        }
        // The next gap starts where this token ends.
        from = match.capturedEnd();
    }
    // The tail after the last token, or all of text when it holds no token.
    out += QStringView(text).mid(from);
    return out;
}

// One sheet for a theme: every template in COMPONENTS, filled with the same colours and extras and
// appended in turn. Nothing is put between the templates. Each one ends with a newline after its
// last closed rule, so the joined text keeps every rule whole and on its own line, and any
// template added to the list has to end the same way.
QString build(bool is_dark) {
    // The colour map is made once per build and shared by all the templates, while fill still
    // builds its extra-token table at each of its calls.
    const theme::ColorMap colors = theme::colors_for(is_dark);
    QString sheet;
    // Array order, which decides precedence between rules of equal weight in the joined sheet.
    for (const char* component : COMPONENTS) {
        // fromUtf8 because the templates are narrow literals. is_dark reaches fill as well, so the
        // extra tokens belong to the same theme as the colours.
        sheet += fill(QString::fromUtf8(component), colors, is_dark);
    }
    return sheet;
}

// Sets a widget property that the sheet's selectors test, such as tone, filled, active, error or
// focused, and makes the widget's style match its rules again with the new value. A name that is
// not a declared Q_PROPERTY becomes a dynamic property, as QObject::setProperty does for
// undeclared names.
void set_state(QWidget* widget, const char* name, const QVariant& value) {
    // An unchanged value costs no restyle. The first call for a name always applies, because an
    // unset property reads as an invalid QVariant, which compares unequal to any valid value.
    if (widget->property(name) == value) {
        return;
    }
    widget->setProperty(name, value);
    // Qt does not match style sheet rules again when a property changes. unpolish drops the rules
    // the widget had and polish matches them anew, in that order. Only this widget is restyled: a
    // descendant whose rule names this widget's property on an ancestor selector is not polished
    // by this call.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // Schedules a repaint so the new colours and borders show without waiting for another cause to
    // paint.
    widget->update();
}

} // namespace tarnwick::style_sheet
