// The item card: its states, the one signal per tick, the arrows, the menu and the task section.

#include "services/locale_service.h"
#include "strings/strings.h"
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/custom_controls.h"
#include "views/item_card.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

using namespace tarnwick;

namespace {

RoadmapItem step(RowId id, const QString& title, bool done = false, int minutes = 30) {
    RoadmapItem item;
    item.id = id;
    item.topic_id = 1;
    item.title = title;
    item.is_done = done;
    item.estimated_minutes = minutes;
    return item;
}

ComprehensionTask task_for(RowId id, const QString& body) {
    ComprehensionTask task;
    task.item_id = id;
    task.body = body;
    return task;
}

template <typename T> T* child(QObject* parent, const char* name) {
    return parent->findChild<T*>(QLatin1String(name));
}

// Clicks the centre of a widget.
void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

class TestItemCard : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_host;

    // A card shown in a 480 px column, as in the panel.
    ItemCard* show_card(const RoadmapItem& item, bool first = false, bool last = false,
                        std::optional<ComprehensionTask> task = std::nullopt) {
        m_host = std::make_unique<QWidget>();
        m_host->resize(480, 400);
        auto* column = new QVBoxLayout(m_host.get());
        auto* card = new ItemCard(item, first, last, task, m_host.get());
        column->addWidget(card);
        column->addStretch();
        m_host->show();
        if (!QTest::qWaitForWindowExposed(m_host.get())) {
            qWarning("card host not exposed");
        }
        return card;
    }

private Q_SLOTS:
    void cleanup() { m_host.reset(); }

    void states_data() {
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("with_task");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("notes");
        const QString long_word = QString(300, QLatin1Char('x'));
        const QString long_title = QStringLiteral("Understand how a balanced tree keeps its height "
                                                  "logarithmic after every insertion and deletion, "
                                                  "with rotations drawn out by hand");
        QTest::newRow("to do, no task") << false << false << QStringLiteral("Arrays") << QString();
        QTest::newRow("done, no task") << true << false << QStringLiteral("Arrays") << QString();
        QTest::newRow("to do, with task")
            << false << true << QStringLiteral("Stacks") << QStringLiteral("Explain LIFO.");
        QTest::newRow("done, with task")
            << true << true << QStringLiteral("Queues") << QStringLiteral("Explain FIFO.");
        QTest::newRow("long title, long task")
            << false << true << long_title << long_title + QLatin1Char(' ') + long_title;
        QTest::newRow("one unbroken word") << true << true << long_word << long_word;
    }
    void states() {
        QFETCH(bool, done);
        QFETCH(bool, with_task);
        QFETCH(QString, title);
        QFETCH(QString, notes);
        std::optional<ComprehensionTask> task;
        if (with_task) {
            task = task_for(7, notes);
        }
        ItemCard* card = show_card(step(7, title, done), false, false, task);

        QCOMPARE(card->is_done(), done);
        QCOMPARE(child<AppleCheckCircle>(card, "ItemCheckCircle")->isChecked(), done);
        auto* title_label = child<QLabel>(card, "ItemCardTitle");
        QCOMPARE(title_label->text(), title);
        QCOMPARE(title_label->font().strikeOut(), done);
        QCOMPARE(child<QLabel>(card, "StatusChipLabel")->text(),
                 tarnwick::tr(done ? FILTER_DONE : FILTER_TODO));

        // No title or task, however long, pushes the card past its column.
        QVERIFY2(card->width() <= 480, qPrintable(QString::number(card->width())));
        QVERIFY(card->minimumSizeHint().width() < 480);

        auto* toggle = child<QPushButton>(card, "TaskToggle");
        auto* label = child<QLabel>(card, "TaskSectionLabel");
        auto* body = child<QLabel>(card, "TaskBody");
        QCOMPARE(toggle != nullptr, with_task);
        QCOMPARE(label != nullptr, with_task);
        QCOMPARE(body != nullptr, with_task);
        if (with_task) {
            QVERIFY(!body->isVisible()); // collapsed on every new card
            QCOMPARE(toggle->text(), QStringLiteral("\u25B8"));
            click(toggle);
            QVERIFY(body->isVisible());
            QCOMPARE(body->text(), notes);
            QCOMPARE(toggle->text(), QStringLiteral("\u25BE"));
            QVERIFY(body->geometry().right() <= card->width());
            click(toggle);
            QVERIFY(!body->isVisible());
            QCOMPARE(toggle->text(), QStringLiteral("\u25B8"));
        }
    }

    void ticking_emits_one_signal_per_change() {
        ItemCard* card = show_card(step(11, QStringLiteral("Heaps")));
        QSignalSpy toggled(card, &ItemCard::item_toggled);
        QSignalSpy opened(card, &ItemCard::open_requested);
        auto* circle = child<AppleCheckCircle>(card, "ItemCheckCircle");

        click(circle);
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).value<RowId>(), RowId{11});
        QCOMPARE(toggled.at(0).at(1).toBool(), true);
        QCOMPARE(child<QLabel>(card, "StatusChipLabel")->text(), tarnwick::tr(FILTER_DONE));
        QVERIFY(child<QLabel>(card, "ItemCardTitle")->font().strikeOut());

        click(circle);
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(1).at(1).toBool(), false);
        QCOMPARE(child<QLabel>(card, "StatusChipLabel")->text(), tarnwick::tr(FILTER_TODO));
        // Ticking is not opening.
        QCOMPARE(opened.count(), 0);
    }

    void set_done_is_silent() {
        ItemCard* card = show_card(step(12, QStringLiteral("Tries")));
        QSignalSpy toggled(card, &ItemCard::item_toggled);
        card->set_done(false); // already shown
        card->set_done(true);
        QVERIFY(card->is_done());
        QCOMPARE(child<QLabel>(card, "StatusChipLabel")->text(), tarnwick::tr(FILTER_DONE));
        QVERIFY(child<QLabel>(card, "ItemCardTitle")->font().strikeOut());
        card->set_done(true);
        QCOMPARE(toggled.count(), 0);
    }

    void arrows_data() {
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("last");
        QTest::newRow("single card") << true << true;
        QTest::newRow("first") << true << false;
        QTest::newRow("middle") << false << false;
        QTest::newRow("last") << false << true;
    }
    void arrows() {
        QFETCH(bool, first);
        QFETCH(bool, last);
        ItemCard* card = show_card(step(21, QStringLiteral("Graphs")), first, last);
        QSignalSpy up(card, &ItemCard::move_up_requested);
        QSignalSpy down(card, &ItemCard::move_down_requested);
        QSignalSpy opened(card, &ItemCard::open_requested);
        auto* up_button = child<QPushButton>(card, "ReorderUp");
        auto* down_button = child<QPushButton>(card, "ReorderDown");
        QCOMPARE(up_button->isEnabled(), !first);
        QCOMPARE(down_button->isEnabled(), !last);
        click(up_button);
        click(down_button);
        QCOMPARE(up.count(), first ? 0 : 1);
        QCOMPARE(down.count(), last ? 0 : 1);
        if (!first) {
            QCOMPARE(up.at(0).at(0).value<RowId>(), RowId{21});
        }
        QCOMPARE(opened.count(), 0); // the buttons keep their presses
    }

    void presses_that_open_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("opens");
        QTest::newRow("title") << QStringLiteral("ItemCardTitle") << true;
        QTest::newRow("time chip") << QStringLiteral("TimeChip") << true;
        QTest::newRow("task label") << QStringLiteral("TaskSectionLabel") << true;
        QTest::newRow("card itself") << QStringLiteral("ItemCard") << true;
        QTest::newRow("task toggle") << QStringLiteral("TaskToggle") << false;
        QTest::newRow("task body") << QStringLiteral("TaskBody") << false;
        QTest::newRow("menu button") << QStringLiteral("KebabButton") << false;
    }
    void presses_that_open() {
        QFETCH(QString, target);
        QFETCH(bool, opens);
        ItemCard* card = show_card(step(31, QStringLiteral("Hashing")), false, false,
                                   task_for(31, QStringLiteral("Why?")));
        auto* body = child<QLabel>(card, "TaskBody");
        body->show();
        QSignalSpy opened(card, &ItemCard::open_requested);
        if (target == QLatin1String("KebabButton")) {
            // The menu runs modally; dismiss it as soon as it is up.
            QTimer::singleShot(0, card, [card] {
                if (QMenu* menu = card->open_menu()) {
                    menu->close();
                }
            });
        }
        QWidget* widget =
            target == QLatin1String("ItemCard") ? card : card->findChild<QWidget*>(target);
        QVERIFY(widget != nullptr);
        const QPoint at = target == QLatin1String("ItemCard") ? QPoint(card->width() / 2, 6)
                                                              : widget->rect().center();
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
        QCOMPARE(opened.count(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(opened.at(0).at(0).value<RowId>(), RowId{31});
        }
    }

    void menu_entries_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("edit");
        QTest::newRow("edit") << QStringLiteral("ItemCardMenuEdit") << true;
        QTest::newRow("delete") << QStringLiteral("ItemCardMenuDelete") << false;
    }
    void menu_entries() {
        QFETCH(QString, entry);
        QFETCH(bool, edit);
        ItemCard* card = show_card(step(41, QStringLiteral("Sorting")));
        QSignalSpy edits(card, &ItemCard::edit_requested);
        QSignalSpy deletes(card, &ItemCard::delete_requested);
        QStringList texts;
        QTimer::singleShot(0, card, [card, entry, &texts] {
            QMenu* menu = card->open_menu();
            if (menu == nullptr) {
                return;
            }
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    texts << action->text();
                }
            }
            // As a user picks it: highlighted, then Return.
            menu->setActiveAction(menu->findChild<QAction*>(entry));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        click(child<QPushButton>(card, "KebabButton"));
        QCOMPARE(texts,
                 (QStringList{tarnwick::tr(ITEM_CARD_MENU_EDIT), tarnwick::tr(DIALOG_BTN_DELETE)}));
        QCOMPARE(edits.count(), edit ? 1 : 0);
        QCOMPARE(deletes.count(), edit ? 0 : 1);
        QCOMPARE((edit ? edits : deletes).at(0).at(0).value<RowId>(), RowId{41});
    }

    void time_chip_always_in_minutes() {
        ItemCard* card = show_card(step(51, QStringLiteral("Dynamic programming"), false, 90));
        QCOMPARE(child<QLabel>(card, "TimeChip")->text(),
                 QStringLiteral("\u23F1 90") + tarnwick::tr(DIALOG_ADD_ITEM_TIME_SUFFIX));
    }

    void follows_the_language() {
        test::LocaleFixture locales({
            {QStringLiteral("en"),
             R"({"FILTER_TODO": "To do", "FILTER_DONE": "Done", "ITEM_CARD_TASK_LABEL": "Task",
                 "DIALOG_ADD_ITEM_TIME_SUFFIX": " min"})"},
            {QStringLiteral("de"),
             R"({"FILTER_TODO": "Offen", "FILTER_DONE": "Erledigt", "ITEM_CARD_TASK_LABEL": "Aufgabe",
                 "DIALOG_ADD_ITEM_TIME_SUFFIX": " Min."})"},
        });
        locale_service::set_locale(QStringLiteral("en"));
        ItemCard* card = show_card(step(61, QStringLiteral("Graphs"), true, 45), false, false,
                                   task_for(61, QStringLiteral("?")));
        locale_service::set_locale(QStringLiteral("de"));
        QCOMPARE(child<QLabel>(card, "StatusChipLabel")->text(), QStringLiteral("Erledigt"));
        QCOMPARE(child<QLabel>(card, "TaskSectionLabel")->text(), QStringLiteral("Aufgabe"));
        QCOMPARE(child<QLabel>(card, "TimeChip")->text(), QStringLiteral("\u23F1 45 Min."));
        card->set_done(false);
        QCOMPARE(child<QLabel>(card, "StatusChipLabel")->text(), QStringLiteral("Offen"));
    }
};

TARNWICK_TEST(TestItemCard)
#include "test_item_card.moc"
