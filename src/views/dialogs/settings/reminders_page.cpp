/*
 * Builds the Reminders page form and turns its controls into a reminder policy. The constructor
 * creates the controls, fills them from the stored settings or from defaults, and connects each
 * edit that affects timing to update_spacing, which rewrites the spacing label through
 * reminder_scheduler. Saving packs the controls into time strings, ISO dates and a day bitmask and
 * emits reminder_settings_saved; the owner answers through set_save_result. Outcomes are kept as
 * string keys in m_outcome, so retranslate can redraw them in a new language.
 */
#include "views/dialogs/settings/reminders_page.h"

#include "services/locale_service.h"
#include "services/reminder_scheduler.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/dialogs/settings/settings_style.h"
#include "views/dialogs/settings/start_at_login_switch.h"
#include "views/retranslate.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <exception>

namespace tarnwick {
namespace {

// Reminders per day when no policy is stored; it lies inside the stepper's 1..24 range.
constexpr int DEFAULT_COUNT = 6;
// The seven low bits set, one per day toggle, so with no stored policy every day is checked.
constexpr int ALL_DAYS = 127;

// Any std::exception from parse_time yields the fallback, so a malformed stored time shows the
// default instead of aborting the constructor.
QTime time_or(const QString& text, QTime fallback) {
    try {
        return reminder_scheduler::parse_time(text);
    } catch (const std::exception&) {
        return fallback;
    }
}

// An absent text and a text that parse_date rejects both give nullopt, which the constructor reads
// as "no date range".
std::optional<QDate> date_of(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    try {
        return reminder_scheduler::parse_date(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Only the hours and minutes count.
QTime minutes_of(const QTime& time) {
    // For example 09:15:42.500 becomes 09:15:00.000, so stray seconds cannot shift the computed
    // spacing.
    return QTime(time.hour(), time.minute());
}

// Zero-padded 24-hour text for the emitted policy: 9:05 gives "09:05". Seconds are dropped.
QString two_digit_time(const QTime& time) {
    return QStringLiteral("%1:%2")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace

RemindersPage::RemindersPage(const std::optional<ReminderSettings>& settings, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("RemindersPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(settings_style::heading(this, SETTINGS_SECTION_REMINDERS));
    column->addSpacing(8);

    m_enabled = new QCheckBox(this);
    m_enabled->setObjectName(QStringLiteral("RemindersEnable"));
    m_enabled->setCursor(Qt::PointingHandCursor);
    translated(m_enabled, SETTINGS_REMINDERS_ENABLE);
    column->addWidget(m_enabled);

    auto make_time = [this](const char* name) {
        auto* edit = new QTimeEdit(this);
        edit->setObjectName(QLatin1String(name));
        // Times read left to right in every language; set before the format, which the
        // edit lays out in the direction it has then.
        edit->setLayoutDirection(Qt::LeftToRight);
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        edit->setFixedHeight(44);
        return edit;
    };
    column->addWidget(settings_style::field_label(this, SETTINGS_REMINDERS_START));
    m_start = make_time("RemindersStart");
    // The field label is a separate widget, so the same key is given to the edit as its accessible
    // name.
    translated(m_start, SETTINGS_REMINDERS_START, &QWidget::setAccessibleName);
    column->addWidget(m_start);
    column->addWidget(settings_style::field_label(this, SETTINGS_REMINDERS_END));
    m_end = make_time("RemindersEnd");
    translated(m_end, SETTINGS_REMINDERS_END, &QWidget::setAccessibleName);
    column->addWidget(m_end);

    column->addWidget(settings_style::field_label(this, SETTINGS_REMINDERS_DAYS));
    auto* days = new QHBoxLayout();
    days->setContentsMargins(0, 0, 0, 0);
    days->setSpacing(6);
    // One checkable button per bit of the day mask; index i matches bit i both when loading and in
    // save().
    for (std::size_t i = 0; i < m_days.size(); ++i) {
        auto* toggle = new QPushButton(this);
        // Object names run RemindersDay0 to RemindersDay6.
        toggle->setObjectName(QStringLiteral("RemindersDay%1").arg(i));
        toggle->setCheckable(true);
        toggle->setFixedSize(36, 36);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setProperty("day_toggle", true);
        days->addWidget(toggle);
        m_days[i] = toggle;
    }
    days->addStretch();
    column->addLayout(days);

    column->addWidget(settings_style::field_label(this, SETTINGS_REMINDERS_COUNT));
    m_count = new AppleStepper(this);
    m_count->setObjectName(QStringLiteral("RemindersCount"));
    m_count->setRange(1, 24);
    translated(m_count, SETTINGS_REMINDERS_COUNT_SUFFIX, &AppleStepper::setSuffix);
    column->addWidget(m_count);

    m_spacing = settings_style::text_label(this, "on_surface_variant", theme::TS_BODY_SMALL);
    m_spacing->setObjectName(QStringLiteral("RemindersSpacing"));
    column->addWidget(m_spacing);

    column->addSpacing(8);
    m_range = new QCheckBox(this);
    m_range->setObjectName(QStringLiteral("RemindersRange"));
    m_range->setCursor(Qt::PointingHandCursor);
    translated(m_range, SETTINGS_REMINDERS_LIMIT_RANGE);
    column->addWidget(m_range);

    // The date edits sit in one row widget so the range checkbox can show and hide them together.
    m_range_row = new QWidget(this);
    m_range_row->setObjectName(QStringLiteral("RemindersRangeRow"));
    // The card shows through (the application sheet makes this row transparent).
    auto* range_row = new QHBoxLayout(m_range_row);
    range_row->setContentsMargins(0, 0, 0, 0);
    range_row->setSpacing(8);
    // Each call adds one column, a label above a calendar-popup date edit, with stretch 1, so the
    // start and end columns share the row evenly.
    auto make_date_column = [this, range_row](StringKey key, const char* name) {
        auto* holder = new QVBoxLayout();
        holder->setContentsMargins(0, 0, 0, 0);
        holder->setSpacing(8);
        holder->addWidget(settings_style::field_label(m_range_row, key));
        auto* edit = new QDateEdit(m_range_row);
        edit->setObjectName(QLatin1String(name));
        edit->setLayoutDirection(Qt::LeftToRight); // before the format, as for the times
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
        edit->setFixedHeight(44);
        holder->addWidget(edit);
        range_row->addLayout(holder, 1);
        return edit;
    };
    m_range_start = make_date_column(SETTINGS_REMINDERS_RANGE_START, "RemindersRangeStart");
    m_range_end = make_date_column(SETTINGS_REMINDERS_RANGE_END, "RemindersRangeEnd");
    column->addWidget(m_range_row);

    column->addSpacing(8);
    m_save = new Md3FilledButton(QString(), this);
    m_save->setObjectName(QStringLiteral("RemindersSave"));
    translated(m_save, DIALOG_BTN_SAVE);
    column->addWidget(m_save);

    m_result = settings_style::text_label(this, "on_surface_variant", theme::TS_BODY_SMALL);
    m_result->setObjectName(QStringLiteral("RemindersResult"));
    m_result->setWordWrap(true);
    column->addWidget(m_result);
    column->addSpacing(8);
    column->addWidget(new StartAtLoginSwitch(this)); // applied at once, not by Save
    column->addStretch();

    // The stored policy, or the defaults.
    const QDate today = QDate::currentDate();
    // value_or fills in a default-constructed policy when none is stored, but every field read
    // below is still guarded by `settings`, so that struct's own values never reach the controls.
    const ReminderSettings policy = settings.value_or(ReminderSettings{});
    m_enabled->setChecked(settings ? policy.enabled : false);
    m_start->setTime(settings ? time_or(policy.start_time, QTime(9, 0)) : QTime(9, 0));
    m_end->setTime(settings ? time_or(policy.end_time, QTime(21, 0)) : QTime(21, 0));
    const int mask = settings ? policy.days_of_week : ALL_DAYS;
    for (std::size_t i = 0; i < m_days.size(); ++i) {
        // Bit i checks toggle i; mask 5 (binary 101) checks toggles 0 and 2.
        m_days[i]->setChecked((mask >> i) & 1);
    }
    m_count->setValue(settings ? policy.count : DEFAULT_COUNT); // kept within 1..24
    const std::optional<QDate> start_date = settings ? date_of(policy.start_date) : std::nullopt;
    const std::optional<QDate> end_date = settings ? date_of(policy.end_date) : std::nullopt;
    // With no usable stored dates the edits still get today and a week ahead, so turning the range
    // on later starts from a plausible period.
    m_range_start->setDate(start_date.value_or(today));
    m_range_end->setDate(end_date.value_or(today.addDays(7)));
    // The range counts as on only when both dates parsed; one missing or unreadable date turns it
    // off, and save() then sends no dates.
    m_range->setChecked(start_date.has_value() && end_date.has_value());
    // Set directly because the toggled handler is connected only later and would not run for this
    // initial state.
    m_range_row->setVisible(m_range->isChecked());

    // Each control that feeds update_spacing recomputes the label; the enabled box and the day
    // toggles do not, since update_spacing reads neither.
    connect(m_start, &QTimeEdit::timeChanged, this, &RemindersPage::update_spacing);
    connect(m_end, &QTimeEdit::timeChanged, this, &RemindersPage::update_spacing);
    connect(m_count, &AppleStepper::valueChanged, this, &RemindersPage::update_spacing);
    connect(m_range_start, &QDateEdit::dateChanged, this, &RemindersPage::update_spacing);
    connect(m_range_end, &QDateEdit::dateChanged, this, &RemindersPage::update_spacing);
    connect(m_range, &QCheckBox::toggled, this, [this](bool checked) {
        m_range_row->setVisible(checked);
        update_spacing();
    });
    connect(m_save, &QPushButton::clicked, this, &RemindersPage::save);
    connect(locale_changed(), &LocaleNotifier::changed, this, &RemindersPage::retranslate);
    // Besides the day labels this runs update_spacing, which fills the spacing label for the first
    // time.
    retranslate();
}

QString RemindersPage::spacing_text() const {
    return m_spacing->text();
}

// With the range on, the label covers the whole period from start date and time to end date and
// time; otherwise one daily window. Both use the current count.
void RemindersPage::update_spacing() {
    const QTime start = minutes_of(m_start->time());
    const QTime end = minutes_of(m_end->time());
    if (m_range->isChecked()) {
        m_spacing->setText(reminder_scheduler::period_interval_label(
            m_range_start->date(), start, m_range_end->date(), end, m_count->value()));
    } else {
        m_spacing->setText(reminder_scheduler::interval_label(start, end, m_count->value()));
    }
}

void RemindersPage::retranslate() {
    // labels.value and names.value return an empty string for a missing index, so a list shorter
    // than seven leaves a day blank instead of reading out of range.
    const QStringList labels = tr_list(REMINDERS_DAY_LABELS);
    const QStringList names = tr_list(REMINDERS_DAY_FULL_NAMES);
    for (std::size_t i = 0; i < m_days.size(); ++i) {
        const auto index = static_cast<qsizetype>(i);
        m_days[i]->setText(labels.value(index));
        m_days[i]->setToolTip(names.value(index));
    }
    // The outcome and the spacing text depend on the language, so both are redrawn.
    show_outcome();
    update_spacing();
}

void RemindersPage::show_outcome() {
    // Empty until a save or load outcome has been recorded.
    m_result->setText(m_outcome ? tarnwick::tr(*m_outcome) : QString());
}

// findChildren searches recursively, so the form, the Save button and the start-at-login checkbox
// are all disabled; only labels stay as they are. m_load_failed also turns save() into a no-op.
void RemindersPage::set_load_failed() {
    m_load_failed = true;
    for (QWidget* control : findChildren<QWidget*>()) {
        if (control != m_result && !qobject_cast<QLabel*>(control)) {
            control->setEnabled(false);
        }
    }
    m_outcome = ERR_LOAD_REMINDERS;
    show_outcome();
}

void RemindersPage::save() {
    if (m_load_failed) {
        return; // never defaults over a policy that was not read
    }
    // Save stays disabled until set_save_result re-enables it, so a second press cannot emit while
    // one is pending.
    m_save->setEnabled(false);
    m_outcome = SETTINGS_REMINDERS_SAVING;
    show_outcome();

    // The reverse of the load: toggles 0, 1 and 6 checked give 1 + 2 + 64 = 67.
    int mask = 0;
    for (std::size_t i = 0; i < m_days.size(); ++i) {
        if (m_days[i]->isChecked()) {
            mask |= 1 << i;
        }
    }
    std::optional<QString> start_date;
    std::optional<QString> end_date;
    // With the range off, both dates stay nullopt, which is how "no date range" is sent.
    if (m_range->isChecked()) {
        // ISO dates, in the same yyyy-MM-dd form the edits display.
        start_date = m_range_start->date().toString(Qt::ISODate);
        end_date = m_range_end->date().toString(Qt::ISODate);
    }
    Q_EMIT reminder_settings_saved(m_enabled->isChecked(), two_digit_time(m_start->time()),
                                   two_digit_time(m_end->time()), m_count->value(), mask,
                                   start_date, end_date);
}

void RemindersPage::set_save_result(bool ok) {
    // Re-enabled whatever the result, so a failed save can be retried.
    m_save->setEnabled(true);
    m_outcome = ok ? SETTINGS_REMINDERS_SAVED : ERR_REMINDER;
    show_outcome();
}

} // namespace tarnwick
