#include "views/item_card.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/custom_controls.h"
#include "views/restyle.h"
#include "views/retranslate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace tarnwick {
namespace {

QPushButton* small_button(QWidget* parent, const QString& glyph, const char* object_name,
                          int size) {
    auto* button = new QPushButton(glyph, parent);
    button->setObjectName(QLatin1String(object_name));
    button->setFixedSize(size, size);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

ItemCard::ItemCard(const RoadmapItem& item, bool is_first, bool is_last,
                   const std::optional<ComprehensionTask>& task, QWidget* parent)
    : QFrame(parent), m_item_id(item.id.value_or(-1)), m_minutes(item.estimated_minutes),
      m_is_first(is_first), m_is_last(is_last), m_task(task) {
    setObjectName(QStringLiteral("ItemCard"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setAttribute(Qt::WA_StyledBackground);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(14);

    // 1. The check circle.
    m_check = new AppleCheckCircle(item.is_done, this);
    m_check->setObjectName(QStringLiteral("ItemCheckCircle"));
    row->addWidget(m_check, 0, Qt::AlignTop);

    // 2. The content column.
    auto* content = new QVBoxLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(4);
    m_title = new QLabel(item.title, this);
    m_title->setObjectName(QStringLiteral("ItemCardTitle"));
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText); // user text, never markup
    // A long word (a URL, a path) must wrap instead of widening the card.
    m_title->setMinimumWidth(1);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    content->addWidget(m_title);

    if (m_task.has_value()) {
        auto* task_row = new QHBoxLayout();
        task_row->setContentsMargins(0, 2, 0, 0);
        task_row->setSpacing(4);
        m_task_toggle = small_button(this, QStringLiteral("\u25B8"), "TaskToggle", 20);
        m_task_label = new QLabel(this);
        m_task_label->setObjectName(QStringLiteral("TaskSectionLabel"));
        translated(m_task_label, ITEM_CARD_TASK_LABEL);
        task_row->addWidget(m_task_toggle);
        task_row->addWidget(m_task_label);
        task_row->addStretch();
        content->addLayout(task_row);

        m_task_body = new QLabel(m_task->body, this);
        m_task_body->setObjectName(QStringLiteral("TaskBody"));
        m_task_body->setTextFormat(Qt::PlainText);
        m_task_body->setWordWrap(true);
        m_task_body->setMinimumWidth(1);
        m_task_body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_task_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_task_body->setCursor(Qt::IBeamCursor);
        m_task_body->hide();
        content->addWidget(m_task_body);
        connect(m_task_toggle, &QPushButton::clicked, this, &ItemCard::toggle_task);
    }
    row->addLayout(content, 1);

    // 3. The right column: chips over the actions.
    auto* right = new QVBoxLayout();
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(6);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(6);
    m_time_chip = new QLabel(this);
    m_time_chip->setObjectName(QStringLiteral("TimeChip"));
    m_status_chip = new QLabel(this);
    m_status_chip->setObjectName(QStringLiteral("StatusChipLabel"));
    m_status_chip->setAlignment(Qt::AlignCenter);
    chips->addWidget(m_time_chip);
    chips->addWidget(m_status_chip);
    right->addLayout(chips);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(2);
    actions->addStretch();
    m_up = small_button(this, QStringLiteral("\u2191"), "ReorderUp", 24);
    m_down = small_button(this, QStringLiteral("\u2193"), "ReorderDown", 24);
    m_kebab = small_button(this, QStringLiteral("\u22EE"), "KebabButton", 24);
    m_up->setEnabled(!is_first);
    m_down->setEnabled(!is_last);
    actions->addWidget(m_up);
    actions->addWidget(m_down);
    actions->addWidget(m_kebab);
    right->addLayout(actions);
    right->addStretch();
    row->addLayout(right);
    row->setAlignment(right, Qt::AlignTop | Qt::AlignRight);

    connect(m_check, &AppleCheckCircle::toggled, this, &ItemCard::circle_toggled);
    m_check->installEventFilter(this);
    connect(m_up, &QPushButton::clicked, this, [this] { Q_EMIT move_up_requested(m_item_id); });
    connect(m_down, &QPushButton::clicked, this, [this] { Q_EMIT move_down_requested(m_item_id); });
    connect(m_kebab, &QPushButton::clicked, this, &ItemCard::show_menu);
    connect(locale_changed(), &LocaleNotifier::changed, this, &ItemCard::retext);
    connect(&theme::theme_changed(), &ThemeNotifier::changed, this, [this](bool is_dark) {
        m_is_dark = is_dark;
        restyle(is_dark);
    });

    retext();
    restyle();
}

bool ItemCard::is_done() const {
    return m_check->isChecked();
}

void ItemCard::set_done(bool is_done) {
    if (is_done == m_check->isChecked()) {
        return;
    }
    {
        const QSignalBlocker blocker(m_check);
        m_check->setChecked(is_done, false);
    }
    update_state();
}

void ItemCard::circle_toggled(bool done) {
    update_state();
    Q_EMIT item_toggled(m_item_id, done);
}

void ItemCard::update_state() {
    retext();
    restyle();
}

void ItemCard::retext() {
    m_time_chip->setText(QStringLiteral("\u23F1 ") + QString::number(m_minutes) +
                         tarnwick::tr(DIALOG_ADD_ITEM_TIME_SUFFIX));
    m_status_chip->setText(tarnwick::tr(is_done() ? FILTER_DONE : FILTER_TODO));
}

void ItemCard::toggle_task() {
    if (m_task_body == nullptr) {
        return;
    }
    const bool show = m_task_body->isHidden();
    m_task_body->setVisible(show);
    m_task_toggle->setText(show ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
}

void ItemCard::mousePressEvent(QMouseEvent* event) {
    // A press on the check circle ticks the step and reaches the card too; it does not also
    // open the step.
    const bool from_check = std::exchange(m_press_on_check, false);
    if (event->button() == Qt::LeftButton && !from_check) {
        Q_EMIT open_requested(m_item_id);
    }
    QFrame::mousePressEvent(event);
}

bool ItemCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_check) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_press_on_check = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_press_on_check = false;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ItemCard::show_menu() {
    const theme::ColorMap c = restyle_colors(m_is_dark);
    // On the heap: the panel may delete this card (and so the menu) while the menu runs.
    QPointer<QMenu> menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ItemCardMenu"));
    menu->setStyleSheet(theme::menu_style_sheet(c));
    QAction* edit = menu->addAction(tarnwick::tr(ITEM_CARD_MENU_EDIT));
    edit->setObjectName(QStringLiteral("ItemCardMenuEdit"));
    menu->addSeparator();
    QAction* remove = menu->addAction(tarnwick::tr(DIALOG_BTN_DELETE));
    remove->setObjectName(QStringLiteral("ItemCardMenuDelete"));

    // Under the button, flush with its leading edge (the right one in a right-to-left layout).
    QPoint at = m_kebab->mapToGlobal(QPoint(0, m_kebab->height()));
    if (layoutDirection() == Qt::RightToLeft) {
        at = m_kebab->mapToGlobal(QPoint(m_kebab->width(), m_kebab->height())) -
             QPoint(menu->sizeHint().width(), 0);
    }
    m_menu = menu;
    const QPointer<ItemCard> alive(this);
    QAction* chosen = menu->exec(at);
    if (alive.isNull() || menu.isNull()) {
        return; // the panel rebuilt its cards while the menu was open
    }
    m_menu = nullptr;
    const bool edit_chosen = chosen == edit;
    const bool delete_chosen = chosen == remove;
    delete menu.data();
    if (edit_chosen) {
        Q_EMIT edit_requested(m_item_id);
    } else if (delete_chosen) {
        Q_EMIT delete_requested(m_item_id);
    }
}

void ItemCard::restyle(std::optional<bool> is_dark) {
    const theme::ColorMap c = restyle_colors(is_dark.has_value() ? is_dark : m_is_dark);
    const bool done = is_done();
    auto color = [&c](const char* token) {
        return c.at(token);
    };

    QString qss;
    qss += QStringLiteral("QFrame#ItemCard { background-color: ") +
           color(done ? "surface_container" : "surface") + QStringLiteral("; border-radius: ") +
           theme::SHAPE_MEDIUM + QStringLiteral("; border: 1px solid ") + color("outline_variant") +
           QStringLiteral("; }\n");
    qss += QStringLiteral("QFrame#ItemCard:hover { background-color: ") +
           color("surface_container_low") + QStringLiteral("; border-color: ") +
           color("on_surface_variant") + QStringLiteral("; }\n");
    qss += QStringLiteral("QLabel#ItemCardTitle { background-color: transparent; color: ") +
           color(done ? "on_surface_variant" : "on_surface") +
           QStringLiteral("; text-decoration: ") +
           (done ? QStringLiteral("line-through") : QStringLiteral("none")) +
           QStringLiteral("; font-size: ") + px(theme::TS_TITLE_MEDIUM) +
           QStringLiteral("; font-weight: 600; }\n");
    qss += QStringLiteral("QLabel#TimeChip { background-color: transparent; color: ") +
           color("on_surface_variant") + QStringLiteral("; border: 1px solid ") +
           color("outline_variant") +
           QStringLiteral("; border-radius: 8px; padding: 4px 10px; font-size: ") +
           px(theme::TS_LABEL_MEDIUM) + QStringLiteral("; font-weight: 500; }\n");
    if (done) {
        qss += QStringLiteral("QLabel#StatusChipLabel { background-color: ") +
               color("tertiary_container") + QStringLiteral("; color: ") +
               color("on_tertiary_container") +
               QStringLiteral("; border: none; border-radius: 8px; padding: 4px 10px; "
                              "font-size: ") +
               px(theme::TS_LABEL_MEDIUM) + QStringLiteral("; font-weight: 500; }\n");
    } else {
        qss += QStringLiteral("QLabel#StatusChipLabel { background-color: transparent; color: ") +
               color("on_surface_variant") + QStringLiteral("; border: 1px solid ") +
               color("outline_variant") +
               QStringLiteral("; border-radius: 8px; padding: 4px 10px; font-size: ") +
               px(theme::TS_LABEL_MEDIUM) + QStringLiteral("; font-weight: 500; }\n");
    }
    const QString round_button =
        QStringLiteral("background-color: transparent; border: none; padding: 0px; color: ") +
        color("on_surface_variant") + QStringLiteral("; ");
    qss += QStringLiteral("QPushButton#ReorderUp, QPushButton#ReorderDown { ") + round_button +
           QStringLiteral("border-radius: 12px; font-size: 12px; }\n");
    qss += QStringLiteral("QPushButton#ReorderUp:disabled, QPushButton#ReorderDown:disabled { "
                          "color: ") +
           color("outline_variant") + QStringLiteral("; }\n");
    qss += QStringLiteral("QPushButton#KebabButton { ") + round_button +
           QStringLiteral("border-radius: 12px; font-size: 16px; }\n");
    qss += QStringLiteral("QPushButton#TaskToggle { ") + round_button +
           QStringLiteral("border-radius: 10px; font-size: 11px; }\n");
    qss += QStringLiteral("QPushButton#ReorderUp:hover:enabled, QPushButton#ReorderDown:hover:"
                          "enabled, QPushButton#KebabButton:hover, QPushButton#TaskToggle:hover "
                          "{ background-color: ") +
           color("state_surface_hover") + QStringLiteral("; }\n");
    qss += QStringLiteral("QLabel#TaskSectionLabel { background-color: transparent; color: ") +
           color("on_surface_variant") + QStringLiteral("; font-size: ") +
           px(theme::TS_LABEL_MEDIUM) + QStringLiteral("; font-weight: 500; }\n");
    qss += QStringLiteral("QLabel#TaskBody { background-color: transparent; color: ") +
           color("on_surface_variant") + QStringLiteral("; }\n");
    setStyleSheet(qss);
}

} // namespace tarnwick
