/*
 * Holds the topic form and the two dialogs that use it. TopicFields is a QObject owned by its host
 * widget: it creates the name, description, colour swatches, category box, suggestion strip and
 * daily goal box as children of that widget and leaves their placement to each dialog. It keeps
 * the chosen colour, the name error and the suggestion chips in step. AddTopicDialog adds an
 * assist toggle and a create button, and can stay open, busy, until its handler calls finish().
 * EditTopicDialog fills the fields from a Topic and adds a public checkbox. ColorSwatch draws one
 * palette colour as a disc.
 */
#include "views/dialogs/topic_dialogs.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/retranslate.h"
#include "views/style_sheet.h"
#include "views/theme.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

namespace tarnwick {
namespace {

// The goals offered, in minutes per day.
constexpr std::array<int, 9> GOAL_STEPS{10, 15, 20, 30, 45, 60, 90, 120, 180};

// Both the main Return key and the keypad Enter count.
bool is_return(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// A 1 px line that draws no frame, so its look comes only from the style sheet through its object
// name.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("TopicDialogDivider"));
    line->setMaximumHeight(1);
    line->setMinimumHeight(1);
    line->setFrameShape(QFrame::NoFrame);
    return line;
}

} // namespace

// ---- ColorSwatch ----

ColorSwatch::ColorSwatch(const QString& color, QWidget* parent)
    : QPushButton(parent), m_color(color) {
    setObjectName(QStringLiteral("ColorSwatch"));
    // The ring sizes in paintEvent are worked out for this 32 by 32 size.
    setFixedSize(32, 32);
    setFlat(true);
    setAutoDefault(false);
    // Reachable with Tab, but clicking does not move focus onto it.
    setFocusPolicy(Qt::TabFocus);
    // Checkable only so that assistive technology hears which colour is chosen.
    setCheckable(true);
}

// Keeps the painted state, the checked state and the "selected" property, which style sheet
// selectors use, together. TopicFields::select_color calls this for every swatch.
void ColorSwatch::set_selected(bool selected) {
    m_selected = selected;
    setChecked(selected);
    setProperty("selected", selected);
    update();
}

// Painting reads m_selected, not isChecked. A click toggles the checked state by itself before
// select_color sets it back, and this avoids drawing that in-between state.
void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A string QColor cannot parse gives an invalid colour.
    const QColor fill = QColor::fromString(m_color);
    const QRectF box = QRectF(rect());
    if (m_selected) {
        // 3 px ring of the colour, 2 px white ring, then the colour.
        painter.setBrush(fill);
        // The inner colour disc ends up 22 px wide on the 32 px button.
        painter.drawEllipse(box);
        painter.setBrush(QColor(Qt::white));
        painter.drawEllipse(box.adjusted(3, 3, -3, -3));
        painter.setBrush(fill);
        painter.drawEllipse(box.adjusted(5, 5, -5, -5));
    } else {
        // 3 px transparent border around the disc.
        painter.setBrush(fill);
        // A 26 px disc, the same outer edge the white ring has when selected.
        painter.drawEllipse(box.adjusted(3, 3, -3, -3));
    }
    // The focus ring is drawn last, on top: inset 1 px, with a 1.5 px pen in the palette's
    // highlight colour.
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight), 1.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
}

// ---- TopicFields ----

TopicFields::TopicFields(QWidget* owner, bool pointing_swatches)
    : QObject(owner), m_owner(owner), m_color(QLatin1String(TOPIC_PALETTE.front().hex)) {
    // m_color starts as the first palette entry, and select_color at the end of the constructor
    // marks that swatch.
    m_name = new QLineEdit(owner);
    m_name->setObjectName(QStringLiteral("TopicNameField"));
    m_name->setFixedHeight(44);
    // Named as the label above them reads (the dialogs place the labels).
    translated(m_name, DIALOG_ADD_TOPIC_NAME_LABEL, &QWidget::setAccessibleName);
    // An edit clears the error only once the trimmed name is non-empty. name_changed fires on
    // every edit, whitespace-only ones included, after any error has been cleared.
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        if (m_error_shown && !name().isEmpty()) {
            hide_name_error();
        }
        Q_EMIT name_changed();
    });

    m_name_error = new QLabel(owner);
    m_name_error->setObjectName(QStringLiteral("TopicNameError"));
    m_name_error->hide();
    // Stays hidden until show_name_error.
    translated(m_name_error, VALIDATION_NAME_REQUIRED);

    m_description = new QTextEdit(owner);
    m_description->setObjectName(QStringLiteral("TopicDescriptionField"));
    // Only plain text is taken, so pasted rich text loses its formatting.
    m_description->setAcceptRichText(false);
    translated(m_description, DIALOG_ADD_TOPIC_DESC_LABEL, &QWidget::setAccessibleName);
    m_description->setFixedHeight(88);
    translated(m_description, DIALOG_ADD_TOPIC_DESC_HINT, &QTextEdit::setPlaceholderText);

    m_swatch_row = new QWidget(owner);
    m_swatch_row->setObjectName(QStringLiteral("SwatchRow"));
    auto* swatches = new QHBoxLayout(m_swatch_row);
    swatches->setContentsMargins(0, 0, 0, 0);
    swatches->setSpacing(10);
    // Slot i of m_swatches holds the swatch for palette entry i.
    for (std::size_t i = 0; i < TOPIC_PALETTE.size(); ++i) {
        const PaletteColor& entry = TOPIC_PALETTE.at(i);
        auto* swatch = new ColorSwatch(QLatin1String(entry.hex), m_swatch_row);
        // AddTopicDialog passes true here; EditTopicDialog passes false.
        if (pointing_swatches) {
            swatch->setCursor(Qt::PointingHandCursor);
        }
        translated(swatch, entry.name, &QWidget::setToolTip);
        translated(swatch, entry.name, &QWidget::setAccessibleName);
        // A click selects the swatch's own colour, which also clears the others.
        connect(swatch, &QPushButton::clicked, this,
                [this, swatch] { select_color(swatch->color()); });
        swatches->addWidget(swatch);
        m_swatches.at(i) = swatch;
    }
    swatches->addStretch(1);

    m_category = new QComboBox(owner);
    m_category->setObjectName(QStringLiteral("TopicCategoryBox"));
    m_category->setFixedHeight(40);
    // Item 0 has an invalid QVariant and stands for no category. Its text comes from the
    // translated call below. Items from 1 on carry the slugs and are relabelled by
    // retranslate_goals.
    m_category->addItem(QString(), QVariant());
    for (const auto& entry : categories::CATEGORIES) {
        m_category->addItem(categories::category_label(entry.first), entry.first);
    }
    translated(m_category, DIALOG_ADD_TOPIC_NO_CATEGORY,
               [this](const QString& text) { m_category->setItemText(0, text); });
    // Connected after the items are added, so filling the box does not rebuild the strip. The
    // strip stays hidden until select_category runs or the user changes the box.
    connect(m_category, &QComboBox::currentIndexChanged, this, &TopicFields::rebuild_suggestions);

    m_goal = new QComboBox(owner);
    m_goal->setObjectName(QStringLiteral("TopicDailyGoalBox"));
    m_goal->setFixedHeight(40);
    // Item 0 has data 0 and means Off, which daily_goal turns into nullopt. The items after it
    // rise in order, and set_daily_goal relies on that order.
    m_goal->addItem(QString(), 0);
    for (const int minutes : GOAL_STEPS) {
        m_goal->addItem(QString(), minutes);
    }
    retranslate_goals();
    // A locale change relabels both the goals and the categories.
    connect(locale_changed(), &LocaleNotifier::changed, this, &TopicFields::retranslate_goals);

    m_strip = new QScrollArea(owner);
    m_strip->setObjectName(QStringLiteral("SuggestionStrip"));
    m_strip->setFixedHeight(40);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setWidgetResizable(true);
    // The chips go into m_strip_row on this content widget. The strip scrolls sideways when they
    // are wider than the field.
    m_strip_content = new QWidget(m_strip);
    m_strip_content->setObjectName(QStringLiteral("SuggestionStripContent"));
    m_strip_row = new QHBoxLayout(m_strip_content);
    m_strip_row->setContentsMargins(0, 0, 0, 0);
    m_strip_row->setSpacing(6);
    m_strip->setWidget(m_strip_content);
    m_strip->viewport()->setAutoFillBackground(false);
    // Hidden until rebuild_suggestions finds at least one suggestion.
    m_strip->hide();

    select_color(m_color);
}

// The label's parent is the owner and the dialog places it. The property lets the style sheet pick
// out field labels.
QLabel* TopicFields::make_label(StringKey key) const {
    auto* label = new QLabel(m_owner);
    label->setProperty("topicFieldLabel", true);
    translated(label, key);
    return label;
}

// Trimmed, so a name of only spaces counts as empty. Both validation and the emitted value use
// this.
QString TopicFields::name() const {
    return m_name->text().trimmed();
}

QString TopicFields::description() const {
    return m_description->toPlainText().trimmed();
}

// Item 0, no category, gives an empty string.
QString TopicFields::category() const {
    const QVariant slug = m_category->currentData();
    return slug.isValid() ? slug.toString() : QString();
}

// The Off item, with data 0, gives nullopt.
std::optional<int> TopicFields::daily_goal() const {
    const int minutes = m_goal->currentData().toInt();
    return minutes > 0 ? std::optional<int>(minutes) : std::nullopt;
}

// Missing or non-positive minutes select Off. A value not in the list is inserted in order after
// Off. For 25, the walk passes 10, 15 and 20, stops at 30 (index 4), inserts 25 at index 4 and
// selects it. The inserted item stays, so a later call with 25 finds it directly.
void TopicFields::set_daily_goal(std::optional<int> minutes) {
    if (!minutes || *minutes <= 0) {
        m_goal->setCurrentIndex(0);
        return;
    }
    int found = m_goal->findData(*minutes);
    if (found < 0) {
        found = 1;
        while (found < m_goal->count() && m_goal->itemData(found).toInt() < *minutes) {
            ++found;
        }
        m_goal->insertItem(found, QString(), *minutes);
        retranslate_goals();
    }
    m_goal->setCurrentIndex(found);
}

// Relabels category items from index 1 with their current labels. Then every goal item is
// relabelled: positive minutes through the minutes string with the number formatted for the
// current locale, 0 as Off.
void TopicFields::retranslate_goals() {
    for (int i = 1; i < m_category->count(); ++i) {
        m_category->setItemText(i, categories::category_label(m_category->itemData(i).toString()));
    }
    const QLocale locale(current_locale());
    for (int i = 0; i < m_goal->count(); ++i) {
        const int minutes = m_goal->itemData(i).toInt();
        m_goal->setItemText(
            i, minutes > 0 ? tarnwick::tr(DIALOG_TOPIC_DAILY_GOAL_MINUTES,
                                          {{QStringLiteral("minutes"), locale.toString(minutes)}})
                           : tarnwick::tr(DIALOG_TOPIC_DAILY_GOAL_OFF));
    }
}

// Sets name, description, colour and category. The daily goal has its own setter, set_daily_goal.
void TopicFields::set_values(const Topic& topic) {
    m_name->setText(topic.name);
    m_description->setPlainText(topic.description);
    select_color(topic.color);
    select_category(topic.category);
}

// Stores the colour as given and selects each swatch whose colour matches it, ignoring case, so
// "#ABCDEF" matches "#abcdef". A colour outside the palette leaves every swatch unselected, but
// m_color still holds it.
void TopicFields::select_color(const QString& color) {
    m_color = color;
    for (ColorSwatch* swatch : m_swatches) {
        swatch->set_selected(swatch->color().compare(color, Qt::CaseInsensitive) == 0);
    }
}

// An empty, missing or unknown slug selects item 0, and found > 0 also rules out -1. The strip is
// rebuilt here directly, because setCurrentIndex emits nothing when the index does not change.
void TopicFields::select_category(const std::optional<QString>& slug) {
    int index = 0;
    if (slug.has_value() && !slug->isEmpty()) {
        const int found = m_category->findData(*slug);
        index = found > 0 ? found : 0;
    }
    m_category->setCurrentIndex(index);
    rebuild_suggestions();
}

// qobject_cast skips the trailing stretch, so only the chips are returned, in row order.
QList<QPushButton*> TopicFields::suggestion_chips() const {
    QList<QPushButton*> chips;
    for (int i = 0; i < m_strip_row->count(); ++i) {
        if (auto* chip = qobject_cast<QPushButton*>(m_strip_row->itemAt(i)->widget())) {
            chips << chip;
        }
    }
    return chips;
}

// Empties the row, including the stretch left by the last build: a layout item with no widget,
// which is simply deleted. Chips are hidden at once, and their deletion is left to the event loop.
void TopicFields::rebuild_suggestions() {
    while (QLayoutItem* item = m_strip_row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QString slug = category();
    // An empty slug is passed as nullopt.
    const QStringList names =
        categories::suggested_topics_for(slug.isEmpty() ? std::nullopt : std::optional(slug));
    for (const QString& suggestion : names) {
        auto* chip = new QPushButton(suggestion, m_strip_content);
        chip->setObjectName(QStringLiteral("SuggestionChip"));
        chip->setFlat(true);
        chip->setAutoDefault(false);
        chip->setCursor(Qt::PointingHandCursor);
        // A chip replaces the name text, which in turn fires name_changed.
        connect(chip, &QPushButton::clicked, this,
                [this, suggestion] { m_name->setText(suggestion); });
        m_strip_row->addWidget(chip);
    }
    // The stretch keeps the chips packed at the start of the row.
    m_strip_row->addStretch(1);
    m_strip->setVisible(!names.isEmpty());
    if (!names.isEmpty()) {
        // Each rebuild scrolls the strip back to its first chip.
        m_strip->horizontalScrollBar()->setValue(0);
    }
}

// m_error_shown lets the next non-empty edit clear the error. Focus goes back to the name even if
// it was moved on.
void TopicFields::show_name_error() {
    m_error_shown = true;
    style_sheet::set_state(m_name, "error", true);
    m_name_error->show();
    m_name->setFocus();
}

void TopicFields::hide_name_error() {
    m_error_shown = false;
    style_sheet::set_state(m_name, "error", false);
    m_name_error->hide();
}

// Disabling the swatch row also disables every swatch on it.
void TopicFields::set_inputs_enabled(bool enabled) {
    m_name->setEnabled(enabled);
    m_description->setEnabled(enabled);
    m_swatch_row->setEnabled(enabled);
    m_category->setEnabled(enabled);
    m_goal->setEnabled(enabled);
    m_strip->setEnabled(enabled);
}

// ---- AddTopicDialog ----

AddTopicDialog::AddTopicDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AddTopicDialog"));
    // Adds frameless to the existing flags rather than replacing them.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedWidth(520);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("AddTopicCard"));
    outer->addWidget(m_card);

    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(0, 0, 0, 24);
    card->setSpacing(0);
    m_title_bar = new DialogTitleBar(QString(), m_card);
    card->addWidget(m_title_bar);
    card->addWidget(divider(m_card));

    m_fields = new TopicFields(m_card, true);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(24, 20, 24, 0);
    content->setSpacing(8);
    content->addWidget(m_fields->make_label(DIALOG_ADD_TOPIC_NAME_LABEL));
    content->addWidget(m_fields->name_field());
    content->addWidget(m_fields->name_error());
    content->addSpacing(4);
    content->addWidget(m_fields->make_label(DIALOG_ADD_TOPIC_DESC_LABEL));
    content->addWidget(m_fields->description_field());
    content->addSpacing(4);
    content->addWidget(m_fields->make_label(DIALOG_ADD_TOPIC_COLOR_LABEL));
    content->addWidget(m_fields->swatch_row());
    content->addSpacing(16);
    content->addWidget(m_fields->make_label(DIALOG_ADD_TOPIC_CATEGORY_LABEL));
    content->addWidget(m_fields->category_box());
    content->addSpacing(8);
    content->addWidget(m_fields->suggestion_strip());
    content->addSpacing(8);
    content->addWidget(m_fields->make_label(DIALOG_TOPIC_DAILY_GOAL_LABEL));
    content->addWidget(m_fields->goal_box());
    content->addSpacing(16);

    auto* ai_row = new QHBoxLayout;
    ai_row->setSpacing(12);
    auto* ai_text = new QVBoxLayout;
    ai_text->setSpacing(2);
    auto* ai_title = new QLabel(m_card);
    ai_title->setObjectName(QStringLiteral("AiTitle"));
    translated(ai_title, DIALOG_ADD_TOPIC_AI_LABEL);
    auto* ai_desc = new QLabel(m_card);
    ai_desc->setObjectName(QStringLiteral("AiDescription"));
    ai_desc->setWordWrap(true);
    translated(ai_desc, DIALOG_ADD_TOPIC_AI_DESC);
    ai_text->addWidget(ai_title);
    ai_text->addWidget(ai_desc);
    ai_row->addLayout(ai_text, 1);
    // Starts unchecked. Its state is the last value topic_created carries.
    m_ai = new AppleToggle(false, m_card);
    m_ai->setObjectName(QStringLiteral("AiToggle"));
    ai_row->addWidget(m_ai, 0, Qt::AlignTop);
    content->addLayout(ai_row);
    content->addSpacing(8);
    content->addWidget(divider(m_card));
    content->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new Md3TextButton(QString(), m_card);
    m_cancel->setObjectName(QStringLiteral("TopicCancelButton"));
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_create = new Md3FilledButton(QString(), m_card);
    m_create->setObjectName(QStringLiteral("TopicPrimaryButton"));
    // The create button is the default button. Cancel is kept from becoming one by turning off
    // autoDefault.
    m_create->setDefault(true);
    buttons->addWidget(m_create);
    content->addLayout(buttons);
    card->addLayout(content);

    connect(m_title_bar, &DialogTitleBar::close_clicked, this, &QDialog::reject);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &AddTopicDialog::confirm);
    connect(m_fields, &TopicFields::name_changed, this, &AddTopicDialog::update_create_enabled);
    m_fields->name_field()->installEventFilter(this);
    m_fields->description_field()->installEventFilter(this);

    translated(m_title_bar->title_label(), DIALOG_ADD_TOPIC_TITLE);
    translated(this, DIALOG_ADD_TOPIC_TITLE, [this](const QString& text) { setWindowTitle(text); });
    translated(m_fields->name_field(), DIALOG_ADD_TOPIC_NAME_HINT, &QLineEdit::setPlaceholderText);
    translated(m_cancel, DIALOG_BTN_CANCEL);
    translated(m_create, DIALOG_BTN_CREATE);
    // Starts disabled, because the name is empty.
    update_create_enabled();
    m_fields->name_field()->setFocus();
}

// Disabled while busy or while the trimmed name is empty.
void AddTopicDialog::update_create_enabled() {
    m_create->setEnabled(!m_busy && !m_fields->name().isEmpty());
}

// Ignored while busy. An empty name shows the error instead of emitting.
void AddTopicDialog::confirm() {
    if (m_busy) {
        return;
    }
    if (m_fields->name().isEmpty()) {
        m_fields->show_name_error();
        return;
    }
    // Emits trimmed texts. The category is empty when none was chosen.
    Q_EMIT topic_created(m_fields->name(), m_fields->description(), m_fields->color(),
                         m_fields->category(), m_ai->isChecked());
    // A handler that went busy closes the dialog itself through finish().
    if (!m_busy) {
        accept();
    }
}

// While busy, the inputs and toggle are locked and m_busy turns confirm into a no-op.
void AddTopicDialog::set_busy(bool busy) {
    m_busy = busy;
    m_fields->set_inputs_enabled(!busy);
    m_ai->setEnabled(!busy);
    if (busy) {
        m_create->setEnabled(true); // the loading state draws on the enabled button
        m_create->set_loading(true);
    } else {
        m_create->set_loading(false);
        // Recomputed from the name instead of just re-enabled.
        update_create_enabled();
    }
}

// set_busy(false) must come first. Otherwise done() would still see the dialog as busy, emit
// wait_abandoned and turn the accept into a reject.
void AddTopicDialog::finish() {
    set_busy(false);
    accept();
}

// accept, reject, the title bar's close and Escape all end here.
void AddTopicDialog::done(int result) {
    if (m_busy) {
        // Only finish() ends a wait as accepted; any other way out abandons it.
        set_busy(false);
        Q_EMIT wait_abandoned();
        result = Rejected;
    }
    QDialog::done(result);
}

bool AddTopicDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The key is only taken when it comes from the name field.
        if (watched == m_fields->name_field() && is_return(key)) {
            // Return in the name moves on to the description and confirms from there.
            m_fields->description_field()->setFocus();
            // With an empty name, show_name_error moves focus back to the name.
            confirm();
            // The key is consumed, so neither the line edit nor the dialog's default button acts
            // on it, and confirm runs once.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Handles a Return that reaches the dialog while the description holds focus.
void AddTopicDialog::keyPressEvent(QKeyEvent* event) {
    if (is_return(event) && m_fields->description_field()->hasFocus()) {
        confirm(); // as the create button, without waiting for it to be enabled
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- EditTopicDialog ----

EditTopicDialog::EditTopicDialog(const Topic& topic, QWidget* parent) : QDialog(parent) {
    // Unlike AddTopicDialog, this keeps the normal window frame and lays out directly on the
    // dialog.
    setObjectName(QStringLiteral("EditTopicDialog"));
    setModal(true);
    setFixedWidth(520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);

    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("EditTopicHeading"));
    translated(heading, DIALOG_EDIT_TOPIC_TITLE);
    column->addWidget(heading);
    m_origin = new QLabel(this);
    m_origin->setObjectName(QStringLiteral("TopicCopiedFrom"));
    m_origin->setWordWrap(true);
    // Shown only for topics that record an origin.
    m_origin->setVisible(topic.copied_from.has_value());
    if (topic.copied_from) {
        // The origin name is captured by value and passed as the string's "name" argument.
        translated(m_origin, TOPIC_COPIED_FROM, [origin = *topic.copied_from] {
            return TrArgs{{QStringLiteral("name"), origin}};
        });
    }
    column->addWidget(m_origin);

    m_fields = new TopicFields(this, false);
    column->addWidget(m_fields->make_label(DIALOG_ADD_TOPIC_NAME_LABEL));
    column->addWidget(m_fields->name_field());
    column->addWidget(m_fields->make_label(DIALOG_ADD_TOPIC_DESC_LABEL));
    column->addWidget(m_fields->description_field());
    column->addWidget(m_fields->make_label(DIALOG_ADD_TOPIC_COLOR_LABEL));
    column->addWidget(m_fields->swatch_row());
    column->addSpacing(8);
    column->addWidget(m_fields->make_label(DIALOG_ADD_TOPIC_CATEGORY_LABEL));
    column->addWidget(m_fields->category_box());
    column->addWidget(m_fields->suggestion_strip());
    column->addWidget(m_fields->make_label(DIALOG_TOPIC_DAILY_GOAL_LABEL));
    column->addWidget(m_fields->goal_box());
    column->addSpacing(8);
    // Sharing: what others will see, and what they never will.
    m_public = new QCheckBox(this);
    m_public->setObjectName(QStringLiteral("TopicPublicCheck"));
    m_public->setChecked(topic.is_public);
    translated(m_public, TOPIC_PUBLIC_LABEL);
    column->addWidget(m_public);
    auto* public_hint = new QLabel(this);
    public_hint->setObjectName(QStringLiteral("TopicPublicHint"));
    public_hint->setWordWrap(true);
    translated(public_hint, TOPIC_PUBLIC_HINT);
    // The checkbox's accessible description reads the same hint text as the label below it.
    translated(m_public, TOPIC_PUBLIC_HINT, &QWidget::setAccessibleDescription);
    column->addWidget(public_hint);
    column->addSpacing(8);
    column->addWidget(divider(this));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new Md3TextButton(QString(), this);
    m_cancel->setObjectName(QStringLiteral("TopicCancelButton"));
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_save = new Md3FilledButton(QString(), this);
    m_save->setObjectName(QStringLiteral("TopicPrimaryButton"));
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Filled before name_changed is connected, so the text set here reaches no handler. That is
    // why the save button's state is set by hand afterwards.
    m_fields->set_values(topic);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &EditTopicDialog::confirm);
    connect(m_fields, &TopicFields::name_changed, this,
            [this] { m_save->setEnabled(!m_fields->name().isEmpty()); });
    m_save->setEnabled(!m_fields->name().isEmpty());
    m_fields->name_field()->installEventFilter(this);

    translated(this, DIALOG_EDIT_TOPIC_TITLE,
               [this](const QString& text) { setWindowTitle(text); });
    translated(m_cancel, DIALOG_BTN_CANCEL);
    translated(m_save, DIALOG_BTN_SAVE);
}

// Read by the caller. topic_updated does not carry it.
bool EditTopicDialog::is_public() const {
    return m_public->isChecked();
}

// An empty name returns silently: no error is shown and the dialog stays open.
void EditTopicDialog::confirm() {
    if (m_fields->name().isEmpty()) {
        return;
    }
    Q_EMIT topic_updated(m_fields->name(), m_fields->description(), m_fields->color(),
                         m_fields->category());
    accept();
}

// Return in the name field is always consumed, and saving happens only when the save button is
// enabled.
bool EditTopicDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == m_fields->name_field()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (is_return(key)) {
            // Focus moves on; the key then works the default (save) button when it is enabled.
            m_fields->description_field()->setFocus();
            if (m_save->isEnabled()) {
                confirm();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tarnwick
