#include "views/topic_list_widget.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/restyle.h"
#include "views/retranslate.h"

#include <QColor>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace tarnwick {
namespace {

QFont font_of(int pixel_size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

} // namespace

// ---- TopicRow ----

TopicRow::TopicRow(const Topic& topic, const theme::ColorMap& colors, QWidget* parent)
    : QWidget(parent), m_topic_id(topic.id), m_color(topic.color) {
    setObjectName(QStringLiteral("TopicRow"));
    setFixedHeight(56);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_StyledBackground);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(12);

    m_icon = new QLabel(QStringLiteral("\u25CF"), this);
    m_icon->setObjectName(QStringLiteral("TopicRowIcon"));
    m_icon->setFixedSize(20, 20);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);

    m_name = new ElidedLabel(topic.name, this);
    m_name->setObjectName(QStringLiteral("TopicRowName"));
    m_name->setFont(font_of(theme::TS_BODY_MEDIUM, QFont::Medium));
    row->addWidget(m_name, 1);

    m_dot = new QLabel(this);
    m_dot->setObjectName(QStringLiteral("NotifDot"));
    m_dot->setFixedSize(8, 8);
    m_dot->hide();
    row->addWidget(m_dot);

    const QString label = categories::category_label(topic.category);
    if (!label.isEmpty()) {
        setToolTip(label);
    }
    set_colors(colors);
    connect(&theme::theme_changed(), &ThemeNotifier::changed, this,
            [this](bool is_dark) { restyle(is_dark); });
}

void TopicRow::set_active(bool active) {
    m_active = active;
    apply_style();
}

void TopicRow::set_pending(bool pending) {
    m_pending = pending;
    m_dot->setVisible(pending);
}

void TopicRow::set_progress(double progress) {
    const double clamped = std::clamp(progress, 0.0, 1.0);
    if (clamped == m_progress) {
        return; // the fill on screen is already this one
    }
    m_progress = clamped;
    if (!m_active) {
        apply_style();
    }
}

void TopicRow::restyle(std::optional<bool> is_dark) {
    set_colors(restyle_colors(is_dark));
}

void TopicRow::set_colors(const theme::ColorMap& colors) {
    m_colors = colors;
    apply_style();
}

QString TopicRow::progress_fill(const QString& color, double progress) {
    const double p = std::clamp(progress, 0.0, 1.0);
    const QColor parsed = QColor::fromString(color);
    // Only #RRGGBB colours tint; anything else (never produced by the app) stays untinted.
    const bool hex = color.size() == 7 && color.startsWith(u'#') && parsed.isValid();
    if (p <= 0.0 || !hex) {
        return QStringLiteral("transparent");
    }
    const QString fill = QStringLiteral("rgba(%1, %2, %3, 40)")
                             .arg(parsed.red())
                             .arg(parsed.green())
                             .arg(parsed.blue());
    // Qt keeps only one of two stops at the same position, which would blur the edge into a
    // fade; the transparent stop therefore starts a ten-thousandth later.
    const QString stop = QString::number(p, 'f', 4);
    if (stop == QStringLiteral("1.0000")) {
        // Done (or as good as): the fill runs to the end.
        return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 ") + fill +
               QStringLiteral(", stop:1.0000 ") + fill + QStringLiteral(")");
    }
    const QString clear = QString::number(p + 0.0001, 'f', 4);
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 ") + fill +
           QStringLiteral(", stop:") + stop + QStringLiteral(" ") + fill +
           QStringLiteral(", stop:") + clear + QStringLiteral(" transparent, stop:1 transparent)");
}

void TopicRow::apply_style() {
    if (m_colors.empty()) {
        return;
    }
    const auto& c = m_colors;
    // The application style sheet sets every widget's font size, so the size goes here too.
    const QString name_font = QStringLiteral("font-size: ") + px(theme::TS_BODY_MEDIUM) +
                              QStringLiteral("; font-weight: 500; ");
    QString qss;
    if (m_active) {
        // A pill inset from the sidebar's edges; its radius is half the inset height, the
        // largest Qt draws (it drops a radius larger than that). The insets mirror with the
        // layout direction.
        const QString margin = layoutDirection() == Qt::RightToLeft
                                   ? QStringLiteral("2px 4px 2px 8px")
                                   : QStringLiteral("2px 8px 2px 4px");
        qss = QStringLiteral("QWidget#TopicRow { background-color: ") + c.at("primary_container") +
              QStringLiteral("; border-radius: 26px; margin: ") + margin +
              QStringLiteral("; }\n"
                             "QWidget#TopicRow:hover { background-color: ") +
              c.at("state_primary_hover_active") +
              QStringLiteral("; }\nQLabel#TopicRowName { color: ") + c.at("on_primary_container") +
              QStringLiteral("; background-color: transparent; ") + name_font + QStringLiteral("}");
    } else {
        // The fill runs from the leading edge: mirrored for right-to-left layouts.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QString fill = progress_fill(m_color, m_progress);
        if (rtl && fill.startsWith(QStringLiteral("qlineargradient"))) {
            fill.replace(QStringLiteral("x1:0, y1:0, x2:1, y2:0"),
                         QStringLiteral("x1:1, y1:0, x2:0, y2:0"));
        }
        qss = QStringLiteral("QWidget#TopicRow { background: ") + fill +
              QStringLiteral("; border-radius: 0px; margin: 0px; }\n"
                             "QWidget#TopicRow:hover { background: ") +
              c.at("state_surface_hover") + QStringLiteral("; }\nQLabel#TopicRowName { color: ") +
              c.at("on_surface_variant") + QStringLiteral("; background-color: transparent; ") +
              name_font + QStringLiteral("}");
    }
    // The dot and the notification mark ride in the row's one sheet: a sheet per label would
    // double the cost of every rebuild.
    qss += QStringLiteral("\nQLabel#TopicRowIcon { color: ") + m_color +
           QStringLiteral("; background-color: transparent; font-size: 12px; }\n"
                          "QLabel#NotifDot { background-color: ") +
           c.at("error") + QStringLiteral("; border-radius: 4px; }");
    setStyleSheet(qss);
}

QMenu* TopicRow::build_menu(QWidget* parent) {
    const theme::ColorMap c = m_colors.empty() ? paint_colors() : m_colors;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("TopicRowMenu"));
    menu->setStyleSheet(theme::menu_style_sheet(c));
    const RowId id = m_topic_id.value_or(0);
    QAction* edit = menu->addAction(tarnwick::tr(ITEM_CARD_MENU_EDIT));
    edit->setObjectName(QStringLiteral("EditAction"));
    connect(edit, &QAction::triggered, this, [this, id] { Q_EMIT edit_requested(id); });
    menu->addSeparator();
    QAction* remove = menu->addAction(tarnwick::tr(DIALOG_BTN_DELETE));
    remove->setObjectName(QStringLiteral("DeleteAction"));
    connect(remove, &QAction::triggered, this, [this, id] { Q_EMIT delete_requested(id); });
    return menu;
}

void TopicRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_topic_id.has_value()) {
        event->accept();
        Q_EMIT clicked(*m_topic_id);
        return;
    }
    QWidget::mousePressEvent(event);
}

void TopicRow::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_topic_id.has_value()) {
        QWidget::contextMenuEvent(event);
        return;
    }
    event->accept();
    const std::unique_ptr<QMenu> menu(build_menu(this));
    menu->exec(event->globalPos());
}

// ---- TopicListWidget ----

TopicListWidget::TopicListWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TopicListWidget"));
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);

    auto* fab_box = new QWidget(this);
    fab_box->setObjectName(QStringLiteral("FabContainer"));
    auto* fab_row = new QHBoxLayout(fab_box);
    fab_row->setContentsMargins(16, 0, 16, 0);
    fab_row->setSpacing(0);
    m_fab = new QPushButton(fab_box);
    m_fab->setObjectName(QStringLiteral("NewTopicFab"));
    m_fab->setFixedHeight(56);
    m_fab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_fab->setFont(font_of(theme::TS_TITLE_MEDIUM, QFont::Medium));
    m_fab->setCursor(Qt::PointingHandCursor);
    fab_row->addWidget(m_fab);
    column->addWidget(fab_box);
    column->addSpacing(16);

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("TopicsHeading"));
    m_heading->setFont(font_of(theme::TS_LABEL_MEDIUM, QFont::Medium));
    column->addWidget(m_heading);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("TopicListScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget(m_scroll);
    m_list->setObjectName(QStringLiteral("TopicListContainer"));
    m_list_layout = new QVBoxLayout(m_list);
    m_list_layout->setContentsMargins(0, 0, 0, 0);
    m_list_layout->setSpacing(2);
    m_list_layout->addStretch(1);
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("EmptyStateWidget"));
    auto* empty_column = new QVBoxLayout(m_empty);
    empty_column->setContentsMargins(16, 32, 16, 16);
    empty_column->setSpacing(8);
    empty_column->setAlignment(Qt::AlignHCenter);
    auto* folder = new QLabel(QStringLiteral("\U0001F4C2"), m_empty);
    folder->setObjectName(QStringLiteral("EmptyStateIcon"));
    folder->setAlignment(Qt::AlignCenter);
    folder->setStyleSheet(QStringLiteral("font-size: 32px; background-color: transparent;"));
    empty_column->addWidget(folder);
    m_empty_text = new QLabel(m_empty);
    m_empty_text->setObjectName(QStringLiteral("EmptyStateText"));
    m_empty_text->setAlignment(Qt::AlignCenter);
    m_empty_text->setWordWrap(true);
    empty_column->addWidget(m_empty_text);
    m_empty_link = new QPushButton(m_empty);
    m_empty_link->setObjectName(QStringLiteral("EmptyStateLink"));
    m_empty_link->setFlat(true);
    m_empty_link->setCursor(Qt::PointingHandCursor);
    empty_column->addWidget(m_empty_link, 0, Qt::AlignHCenter);
    column->addWidget(m_empty);
    m_empty->hide();
    m_list->hide();
    m_empty->show();

    connect(m_fab, &QPushButton::clicked, this, &TopicListWidget::add_topic_requested);
    connect(m_empty_link, &QPushButton::clicked, this, &TopicListWidget::add_topic_requested);

    translated(m_fab, SIDEBAR_NEW_TOPIC_BUTTON,
               [this](const QString& text) { m_fab->setText(QStringLiteral("+ ") + text); });
    translated(m_heading, TOPICS_HEADING);
    translated(m_empty_text, SIDEBAR_EMPTY_STATE);
    translated(m_empty_link, SIDEBAR_EMPTY_STATE_CTA);
    follow_theme(this, &TopicListWidget::restyle);
    // Progress fills grow from the leading edge, which moves with the layout direction.
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] {
        for (TopicRow* row : m_order) {
            row->set_colors(m_colors);
        }
    });
}

void TopicListWidget::restyle(std::optional<bool> is_dark) {
    m_colors = restyle_colors(is_dark);
    const theme::ColorMap& c = m_colors;
    QString qss;
    qss += QStringLiteral("QWidget#TopicListWidget { background-color: ") +
           c.at("surface_container_low") + QStringLiteral("; }\n");
    qss += QStringLiteral("QWidget#FabContainer, QWidget#TopicListContainer, "
                          "QWidget#EmptyStateWidget { background-color: transparent; }\n");
    qss += QStringLiteral("QScrollArea#TopicListScroll { background-color: transparent; "
                          "border: none; }\n"
                          "QScrollArea#TopicListScroll > QWidget > QWidget#TopicListContainer "
                          "{ background-color: transparent; }\n");
    qss += QStringLiteral("QPushButton#NewTopicFab { background-color: ") +
           c.at("primary_container") + QStringLiteral("; color: ") + c.at("on_primary_container") +
           QStringLiteral("; border: none; border-radius: ") + theme::SHAPE_LARGE +
           QStringLiteral("; font-size: ") + px(theme::TS_TITLE_MEDIUM) +
           QStringLiteral("; font-weight: 500; }\n");
    qss += QStringLiteral("QPushButton#NewTopicFab:hover { background-color: ") +
           c.at("primary_container_hover") + QStringLiteral("; }\n");
    qss += QStringLiteral("QPushButton#NewTopicFab:pressed { background-color: ") +
           c.at("primary_container_pressed") + QStringLiteral("; }\n");
    qss += QStringLiteral("QLabel#TopicsHeading { color: ") + c.at("on_surface_variant") +
           QStringLiteral("; padding: 0px 28px 4px 28px; letter-spacing: 0.5px; "
                          "background-color: transparent; font-size: ") +
           px(theme::TS_LABEL_MEDIUM) + QStringLiteral("; font-weight: 500; }\n");
    qss += QStringLiteral("QLabel#EmptyStateText { color: ") + c.at("on_surface_variant") +
           QStringLiteral("; font-size: 12px; background-color: transparent; }\n");
    qss += QStringLiteral("QPushButton#EmptyStateLink { color: ") + c.at("primary") +
           QStringLiteral("; font-size: 12px; text-decoration: underline; border: none; "
                          "background-color: transparent; }\n");
    setStyleSheet(qss);
    m_scroll->viewport()->setStyleSheet(QStringLiteral("background-color: transparent;"));
}

void TopicListWidget::set_topics(const std::vector<Topic>& topics) {
    // Take out every row and the trailing stretch.
    while (QLayoutItem* item = m_list_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_rows.clear();
    m_order.clear();

    for (const Topic& topic : topics) {
        if (!topic.id.has_value()) {
            continue;
        }
        auto* row = new TopicRow(topic, m_colors, m_list);
        connect(row, &TopicRow::clicked, this, &TopicListWidget::activate);
        connect(row, &TopicRow::edit_requested, this, &TopicListWidget::edit_topic_requested);
        connect(row, &TopicRow::delete_requested, this, &TopicListWidget::delete_topic_requested);
        m_list_layout->addWidget(row);
        m_rows[*topic.id] = row;
        m_order.push_back(row);
    }
    m_list_layout->addStretch(1);

    if (m_active_id.has_value()) {
        if (TopicRow* active = row(*m_active_id)) {
            active->set_active(true);
        } else {
            m_active_id.reset();
        }
    }
    const bool any = !m_rows.empty();
    m_list->setVisible(any);
    m_empty->setVisible(!any);
}

void TopicListWidget::update_topic_counts(RowId topic_id, int done, int total) {
    if (TopicRow* target = row(topic_id)) {
        target->set_progress(total > 0 ? double(done) / double(total) : 0.0);
    }
}

void TopicListWidget::select_topic(RowId topic_id) {
    if (row(topic_id) == nullptr || m_active_id == topic_id) {
        return;
    }
    activate(topic_id);
}

void TopicListWidget::activate(RowId topic_id) {
    TopicRow* target = row(topic_id);
    if (target == nullptr) {
        return;
    }
    if (m_active_id.has_value()) {
        if (TopicRow* previous = row(*m_active_id)) {
            previous->set_active(false);
        }
    }
    m_active_id = topic_id;
    target->set_active(true);
    Q_EMIT topic_selected(topic_id);
}

void TopicListWidget::clear_selection() {
    if (m_active_id.has_value()) {
        if (TopicRow* previous = row(*m_active_id)) {
            previous->set_active(false);
        }
    }
    m_active_id.reset();
}

void TopicListWidget::refresh_notification_dots_by_topic(const std::set<RowId>& topic_ids) {
    for (const auto& [id, target] : m_rows) {
        target->set_pending(topic_ids.count(id) > 0);
    }
}

TopicRow* TopicListWidget::row(RowId topic_id) const {
    const auto found = m_rows.find(topic_id);
    return found == m_rows.end() ? nullptr : found->second;
}

std::vector<TopicRow*> TopicListWidget::rows() const {
    return m_order;
}

} // namespace tarnwick
