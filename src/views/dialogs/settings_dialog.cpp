/*
 * Builds the modal settings card: a title bar, a rule, a row of five checkable segments in an
 * exclusive button group, and a stacked widget with one page per section. The segments' group ids,
 * the stack's page indexes, SEGMENT_KEYS and SEGMENT_NAMES all follow the order of the SECTION_
 * constants, so a clicked id can go straight to show_section. show_section keeps the checked
 * segment, the page on show and the dialog's height in step. The remaining methods pass the
 * owner's answers on to the Reminders and Data pages.
 */
#include "views/dialogs/settings_dialog.h"

#include "strings/strings.h"
#include "views/components.h"
#include "views/dialogs/settings/appearance_page.h"
#include "views/dialogs/settings/data_page.h"
#include "views/dialogs/settings/language_page.h"
#include "views/dialogs/settings/reminders_page.h"
#include "views/dialogs/settings/settings_style.h"
#include "views/dialogs/settings/updates_page.h"
#include "views/retranslate.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace tarnwick {
namespace {

// A segment whose label is cut with an ellipsis when a language's word is wider than its
// share of the bar; the tooltip carries the whole label.
class SegmentButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Paints the button the way the style would, but swaps the label for an elided copy that fits
    // the button's width less the padding. For example, a 90 px button gives the text 78 px.
    // std::max stops a very narrow button from asking for a negative width.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        constexpr int padding = 2 * 4 + 4; // the sheet's horizontal padding, and some air
        option.text =
            option.fontMetrics.elidedText(text(), Qt::ElideRight, std::max(0, width() - padding));
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

// Segment labels in section order. Entry i must match SECTION_ constant i, because the segment
// built from it gets group id i and shows stack page i.
constexpr std::array<StringKey, SettingsDialog::SECTION_COUNT> SEGMENT_KEYS{
    SETTINGS_SECTION_APPEARANCE, SETTINGS_SECTION_DATA, SETTINGS_SECTION_REMINDERS,
    SETTINGS_SECTION_UPDATES, SETTINGS_SECTION_LANGUAGE};

// Object names for the segments, in the same section order. The style sheet and lookups use them.
constexpr std::array<const char*, SettingsDialog::SECTION_COUNT> SEGMENT_NAMES{
    "SegmentAppearance", "SegmentData", "SegmentReminders", "SegmentUpdates", "SegmentLanguage"};

} // namespace

SettingsDialog::SettingsDialog(int initial_section, std::optional<QString> last_sync_at,
                               std::optional<QString> last_sync_device,
                               std::optional<ReminderSettings> reminder_settings, QWidget* parent)
    : QDialog(parent), m_group(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowFlag(Qt::FramelessWindowHint);
    // Frameless and translucent, so the window draws no frame or background of its own.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedWidth(520);
    // Only the card is painted: its rounded corners show what lies behind the window.
    initial_section = std::clamp(initial_section, 0, SECTION_COUNT - 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("SettingsCard"));
    outer->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);

    m_title_bar = new DialogTitleBar(QString(), card);
    // The title bar's close button goes through reject, the same as Escape.
    connect(m_title_bar, &DialogTitleBar::close_clicked, this, &QDialog::reject);
    translated(m_title_bar->title_label(), SETTINGS_DIALOG_TITLE);
    // The window title follows the same string key as the visible title label.
    translated(this, SETTINGS_DIALOG_TITLE, [this](const QString& text) { setWindowTitle(text); });
    column->addWidget(m_title_bar);

    auto* rule = new QFrame(card);
    rule->setObjectName(QStringLiteral("SettingsRule"));
    rule->setFixedHeight(1);
    column->addWidget(rule);

    auto* segment_margin = new QVBoxLayout();
    segment_margin->setContentsMargins(24, 16, 24, 16);
    auto* segments = new QFrame(card);
    segments->setObjectName(QStringLiteral("segmentedControl"));
    auto* segment_row = new QHBoxLayout(segments);
    segment_row->setContentsMargins(3, 3, 3, 3);
    segment_row->setSpacing(2);
    m_group->setExclusive(true);
    // Builds one segment per section. The loop index is the section number throughout.
    for (int i = 0; i < SECTION_COUNT; ++i) {
        auto* button = new SegmentButton(segments);
        button->setObjectName(QLatin1String(SEGMENT_NAMES.at(i)));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // Long section names in some languages: share the width equally, never push it.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setMinimumWidth(0);
        translated(button, SEGMENT_KEYS.at(i));
        translated(button, SEGMENT_KEYS.at(i), &QWidget::setToolTip);
        // The id given here is the value idClicked later passes to show_section.
        m_group->addButton(button, i);
        // With the Ignored horizontal policy and equal stretch, each segment gets an equal share
        // of the row, whatever its text width.
        segment_row->addWidget(button, 1);
        m_segments.at(i) = button;
    }
    segment_margin->addWidget(segments);
    column->addLayout(segment_margin);

    m_stack = new QStackedWidget(card);
    m_stack->setObjectName(QStringLiteral("SettingsPages"));
    m_stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_appearance = new AppearancePage(m_stack);
    m_data = new DataPage(std::move(last_sync_at), std::move(last_sync_device), m_stack);
    m_reminders = new RemindersPage(reminder_settings, m_stack);
    m_updates = new UpdatesPage(m_stack);
    m_language = new LanguagePage(m_stack);
    // Pages are added in section order, so a page's stack index equals its section number.
    for (QWidget* page : std::initializer_list<QWidget*>{m_appearance, m_data, m_reminders,
                                                         m_updates, m_language}) {
        // The pages paint no background, so the card's background shows through them.
        page->setAttribute(Qt::WA_StyledBackground, false);
        page->setAutoFillBackground(false);
        m_stack->addWidget(page);
    }
    column->addWidget(m_stack, 1);

    // A click hands its id, which is the section number, to show_section.
    connect(m_group, &QButtonGroup::idClicked, this, &SettingsDialog::show_section);
    // Signal-to-signal forwarding: the owner connects to the dialog, not to the page.
    connect(m_reminders, &RemindersPage::reminder_settings_saved, this,
            &SettingsDialog::reminder_settings_saved);
    // initial_section was clamped above, so 7 becomes 4 and -1 becomes 0. Neither this call nor
    // the m_segments.at call below can go out of range.
    show_section(initial_section);
    // The focus starts on the section the dialog was opened at (the update indicator opens
    // it at Updates), not on the first segment.
    m_segments.at(initial_section)->setFocus(Qt::OtherFocusReason);
}

int SettingsDialog::current_section() const {
    return m_stack->currentIndex();
}

// Out-of-range values are ignored. Setting the checked segment here moves the group's check for
// calls from code too, not only for clicks.
void SettingsDialog::show_section(int section) {
    if (section < 0 || section >= SECTION_COUNT) {
        return;
    }
    m_segments.at(section)->setChecked(true);
    m_stack->setCurrentIndex(section);
    // The dialog is as tall as the page on show, not as the tallest page: the hidden pages
    // leave the stack's height out of their count.
    for (int i = 0; i < m_stack->count(); ++i) {
        QWidget* page = m_stack->widget(i);
        // Only the vertical policy changes. Each page keeps its horizontal policy.
        page->setSizePolicy(page->sizePolicy().horizontalPolicy(),
                            i == section ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    m_stack->updateGeometry();
    // The layout is activated before adjustSize, so adjustSize reads a size hint already worked
    // out from the new policies. Without it the dialog could keep the previous page's height.
    if (QLayout* outer = layout()) {
        outer->activate();
    }
    adjustSize();
}

// Passes the owner's storage result straight to the Reminders page.
void SettingsDialog::set_reminders_save_result(bool ok) {
    m_reminders->set_save_result(ok);
}

// The Reminders page is told its load failed.
void SettingsDialog::set_reminders_unavailable() {
    m_reminders->set_load_failed();
}

// The Data page shows the last sync as unknown.
void SettingsDialog::set_last_sync_unavailable() {
    m_data->set_last_sync_unknown();
}

} // namespace tarnwick
