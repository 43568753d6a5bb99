/*
 * Builds a fixed-width modal card that lists every tip from tips::tips_by_category in a vertical
 * scroll area, with a heading for each category that has tips. Each tip becomes a card with a
 * title and a body. Only tips whose id is absent from the dialog's own dismissed set also get a
 * "new" badge and a button. Pressing that button records the id in m_dismissed at once, hides both
 * controls and stores the dismissal on a worker thread, so the caller can read dismissed() after
 * the dialog closes.
 */
#include "views/dialogs/tips_dialog.h"

#include "services/tips.h"
#include "services/worker.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/retranslate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace tarnwick {

// The set is taken by value and moved in. Later acknowledgements change only this copy.
TipsDialog::TipsDialog(QSet<QString> dismissed, QWidget* parent)
    : QDialog(parent), m_dismissed(std::move(dismissed)) {
    setObjectName(QStringLiteral("TipsDialog"));
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedWidth(480);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("TipsCard"));
    outer->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);

    m_title_bar = new DialogTitleBar(QString(), card);
    translated(m_title_bar->title_label(), TIPS_DIALOG_TITLE);
    translated(this, TIPS_DIALOG_TITLE, [this](const QString& text) { setWindowTitle(text); });
    connect(m_title_bar, &DialogTitleBar::close_clicked, this, &QDialog::reject);
    column->addWidget(m_title_bar);

    auto* divider = new QFrame(card);
    divider->setObjectName(QStringLiteral("TipsDivider"));
    divider->setMaximumHeight(1);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    m_scroll = new QScrollArea(card);
    m_scroll->setObjectName(QStringLiteral("TipsList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // With horizontal scrolling off and the widget resizable, the content takes the viewport's
    // width, so word-wrapped labels wrap instead of running sideways.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);

    // Created without a parent. setWidget below gives the scroll area ownership of it.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("TipsContent"));
    content->setAttribute(Qt::WA_StyledBackground, true);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(24, 16, 24, 0);
    list->setSpacing(12);
    list->setAlignment(Qt::AlignTop);

    // Headings and tips appear in the order tips_by_category returns them.
    const auto categories = tips::tips_by_category();
    for (const auto& [category, category_tips] : categories) {
        if (category_tips.empty()) {
            continue; // no heading without tips
        }
        auto* heading = new QLabel(tips::category_label(category), content);
        heading->setObjectName(QStringLiteral("TipsCategoryHeading"));
        list->addWidget(heading);

        for (const Tip& tip : category_tips) {
            auto* tip_card = new QFrame(content);
            tip_card->setObjectName(QStringLiteral("TipCard"));
            // Tags each card with its tip id, so a card can be matched to its tip.
            tip_card->setProperty("tip_id", tip.id);
            auto* tip_column = new QVBoxLayout(tip_card);
            tip_column->setContentsMargins(16, 12, 16, 12);
            tip_column->setSpacing(6);

            auto* header = new QHBoxLayout();
            header->setSpacing(8);
            auto* title = new QLabel(tips::title_of(tip), tip_card);
            title->setObjectName(QStringLiteral("TipTitle"));
            title->setWordWrap(true);
            header->addWidget(title, 1);
            tip_column->addLayout(header);

            auto* body = new QLabel(tips::body_of(tip), tip_card);
            body->setObjectName(QStringLiteral("TipBody"));
            body->setWordWrap(true);
            tip_column->addWidget(body);

            // Checked against the set as it stands when the dialog is built. A tip acknowledged
            // later keeps its card and only loses the badge and button.
            if (!m_dismissed.contains(tip.id)) {
                auto* badge = new QLabel(tip_card);
                badge->setObjectName(QStringLiteral("TipNewBadge"));
                badge->setContentsMargins(8, 2, 8, 2);
                translated(badge, TIPS_BADGE_NEW);
                header->addWidget(badge, 0, Qt::AlignTop);

                auto* buttons = new QHBoxLayout();
                buttons->addStretch();
                auto* got_it = new Md3TextButton(QString(), tip_card);
                got_it->setObjectName(QStringLiteral("TipGotIt"));
                got_it->setAutoDefault(false);
                translated(got_it, TIPS_BTN_GOT_IT);
                buttons->addWidget(got_it);
                tip_column->addLayout(buttons);
                // The id is captured by value. The badge and button are children of tip_card, so
                // they live as long as the dialog does.
                connect(got_it, &QPushButton::clicked, this,
                        [this, id = tip.id, badge, got_it] { acknowledge(id, badge, got_it); });
            }
            list->addWidget(tip_card);
        }
    }
    list->addStretch();
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    // The list is as tall as its content, up to LIST_MAX_HEIGHT; beyond that it scrolls.
    const int content_width = 480;
    // Measured at the dialog's fixed 480 px width before it is shown. Word-wrapped labels make the
    // layout report a height for that width; otherwise the content's size hint is used. Wanting
    // 700 px gives a 520 px list that scrolls, while wanting 300 px gives exactly 300.
    const int wanted = list->hasHeightForWidth() ? list->totalHeightForWidth(content_width)
                                                 : content->sizeHint().height();
    m_scroll->setFixedHeight(std::min(wanted, LIST_MAX_HEIGHT));
}

// The local set and the widgets change at once, without waiting for storage. The worker gets only
// its own copy of the id. Once hidden, the button cannot be pressed again for the same tip.
void TipsDialog::acknowledge(const QString& tip_id, QWidget* badge, QWidget* button) {
    // Stored on a worker, best-effort: a failure is forgotten.
    worker::run(nullptr, [tip_id] { tips::dismiss_tip(tip_id); });
    m_dismissed.insert(tip_id);
    badge->hide();
    button->hide();
}

} // namespace tarnwick
