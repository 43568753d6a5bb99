// The sidebar: rows from topics, the progress tint, the active pill, notification marks, the
// row menu, the keyboard, the rows as a screen reader hears them, and language and theme.

#include "strings/strings.h"
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

using namespace tarnwick;

namespace {

// English strings the fixture serves under "en"; the assertions below compare against them, with
// the fab's text expected as "New topic" with "+ " in front and the progress template filled in,
// so 3 and 10 read "3 of 10 done".
const QByteArray EN_CATALOG =
    R"({"SIDEBAR_NEW_TOPIC_BUTTON": "New topic", "TOPICS_HEADING": "Topics",
    "SIDEBAR_EMPTY_STATE": "No topics yet", "SIDEBAR_EMPTY_STATE_CTA": "Create one",
    "ITEM_CARD_MENU_EDIT": "Edit", "DIALOG_BTN_DELETE": "Delete",
    "TOPIC_ROW_PROGRESS_A11Y": "{done} of {total} done"})";
// The German catalog has the same keys, so after the language switch each retranslated string can
// be told apart from its English one.
const QByteArray DE_CATALOG =
    R"({"SIDEBAR_NEW_TOPIC_BUTTON": "Neues Thema", "TOPICS_HEADING": "Themen",
    "SIDEBAR_EMPTY_STATE": "Noch keine Themen", "SIDEBAR_EMPTY_STATE_CTA": "Eins anlegen",
    "ITEM_CARD_MENU_EDIT": "Bearbeiten", "DIALOG_BTN_DELETE": "Löschen",
    "TOPIC_ROW_PROGRESS_A11Y": "{done} von {total} erledigt"})";

// Builds a plain Topic from an id, a name, an optional colour and an optional category. The colour
// check below passes its own colour rather than relying on the default.
Topic topic(RowId id, const QString& name, const QString& color = QStringLiteral("#34A853"),
            std::optional<QString> category = std::nullopt) {
    Topic made;
    made.id = id;
    made.name = name;
    made.color = color;
    // The category is taken by value, so it is moved into the topic rather than copied a second
    // time.
    made.category = std::move(category);
    return made;
}

} // namespace

// Each slot gets a fresh sidebar from init, sized 280 by 700, shown and exposed, so grab() and
// pixel reads see real painting. Cleanup deletes it and puts the light theme back before the next
// slot.
class TestTopicListWidget : public QObject {
    Q_OBJECT

private:
    // The catalogs the sidebar translates from; cleanup resets this only after the sidebar itself
    // is gone.
    std::unique_ptr<test::LocaleFixture> m_locale;
    std::unique_ptr<TopicListWidget> m_sidebar;

    // Looks a descendant up by object name and stops the whole run with qFatal when it is absent,
    // so a renamed child fails at once instead of being dereferenced as null.
    template <typename T> T* child(const char* name) const {
        auto* found = m_sidebar->findChild<T*>(QLatin1String(name));
        if (found == nullptr) {
            qFatal("no child %s", name);
        }
        return found;
    }

    QListView* list() const { return m_sidebar->list_view(); }

    // The sidebar's pixel at a fraction of a row's width, below the row's text.
    QColor pixel_in_row(RowId id, double fraction) const {
        // row_rect is in viewport coordinates. The x offset uses width - 1 so that 0.0 hits the
        // first column and 1.0 the last: a 280-pixel row at 0.25 gives left + int(69.75) = left +
        // 69. The point sits 10 pixels below the row's middle to stay clear of the text.
        const QRect row = m_sidebar->row_rect(id);
        const QImage image = m_sidebar->grab().toImage();
        const QPoint in_row(row.left() + int(fraction * (row.width() - 1)),
                            row.top() + row.height() / 2 + 10);
        // The image is a grab of the whole sidebar, so the viewport point is mapped into sidebar
        // coordinates before it is read.
        return image.pixelColor(list()->viewport()->mapTo(m_sidebar.get(), in_row));
    }

    void click_row(RowId id) {
        // Clicks the row's centre on the viewport, where the list receives mouse input.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, m_sidebar->row_rect(id).center());
    }

    // Ids 1, 2 and 3 land at model rows 0, 1 and 2; the tests tint topic 2 and read topic 1 as the
    // untouched reference.
    void set_three_topics() {
        m_sidebar->set_topics({topic(1, QStringLiteral("Algebra")),
                               topic(2, QStringLiteral("Biology")),
                               topic(3, QStringLiteral("Chess"))});
    }

private Q_SLOTS:
    void init() {
        // Both catalogs are loaded for every slot, so the language test can switch to German
        // without any further setup.
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("de"), DE_CATALOG}});
        // The light theme is applied before the widget is built, so its first paint already uses
        // the light colours the pixel checks expect.
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_sidebar = std::make_unique<TopicListWidget>();
        // The fixed size keeps the pixel fractions and the empty state's lower-half check stable
        // from run to run.
        m_sidebar->resize(280, 700);
        m_sidebar->show();
        // Waiting for exposure makes sure the first grab shows a painted widget rather than a
        // blank surface.
        QVERIFY(QTest::qWaitForWindowExposed(m_sidebar.get()));
    }

    void cleanup() {
        // The sidebar goes first, then the theme is reset, then the catalogs, so the widget is
        // never alive without its strings.
        m_sidebar.reset();
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_locale.reset();
    }

    void no_topics_shows_the_empty_state_whose_link_asks_for_a_topic() {
        m_sidebar->set_topics({});
        QVERIFY(child<QPushButton>("NewTopicFab")->isVisible());
        QCOMPARE(child<QPushButton>("NewTopicFab")->text(), QStringLiteral("+ New topic"));
        QVERIFY(child<QLabel>("TopicsHeading")->isVisible());
        // With no topics the list itself is hidden, while the fab and the heading stay visible.
        QVERIFY(!child<QWidget>("TopicList")->isVisible());
        auto* empty = child<QWidget>("EmptyStateWidget");
        QVERIFY(empty->isVisible());
        // The message stands at the bottom, under the (empty) list area.
        QVERIFY(empty->geometry().top() > m_sidebar->height() / 2);
        QCOMPARE(child<QLabel>("EmptyStateText")->text(), QStringLiteral("No topics yet"));

        // Both the empty state's link and the fab emit the same add request, so the two clicks
        // below must count 2.
        QSignalSpy add(m_sidebar.get(), &TopicListWidget::add_topic_requested);
        QTest::mouseClick(child<QPushButton>("EmptyStateLink"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("NewTopicFab"), Qt::LeftButton);
        QCOMPARE(add.count(), 2);

        // One topic is enough to swap the empty state back out for the list.
        m_sidebar->set_topics({topic(4, QStringLiteral("Drawing"))});
        QVERIFY(!empty->isVisible());
        QVERIFY(child<QWidget>("TopicList")->isVisible());
    }

    void rows_follow_the_given_topics_and_skip_those_without_id() {
        Topic unsaved = topic(9, QStringLiteral("Unsaved"));
        // Clearing the id makes this topic unsaved; it must be skipped without disturbing the
        // other two rows.
        unsaved.id.reset();
        m_sidebar->set_topics({topic(5, QStringLiteral("Zoology")), unsaved,
                               topic(2, QStringLiteral("Art"), QStringLiteral("#EA4335"),
                                     QStringLiteral("computer_science"))});
        // The rows keep the order they were given, 5 before 2, and are not sorted by id or name.
        QCOMPARE(m_sidebar->topic_ids(), (std::vector<RowId>{5, 2}));
        QCOMPARE(m_sidebar->name(5), QStringLiteral("Zoology"));
        // The category's label is the tool tip; an uncategorised topic has none.
        QAbstractItemModel* model = list()->model();
        // After the unsaved topic is skipped, "Art" sits at model row 1, and its tool tip must
        // match the translated label for its category.
        QCOMPARE(model->index(1, 0).data(Qt::ToolTipRole).toString(),
                 tarnwick::tr(CATEGORY_COMPUTER_SCIENCE));
        QVERIFY(!model->index(0, 0).data(Qt::ToolTipRole).isValid());
        // The colour dot is drawn in the topic's colour.
        const QRect row = m_sidebar->row_rect(2);
        const QImage image = list()->viewport()->grab().toImage();
        // The dot sits 16 + 10 pixels in from the leading edge, which is the right edge in
        // right-to-left layouts, so the probe is mirrored to match.
        const bool rtl = list()->layoutDirection() == Qt::RightToLeft;
        const QPoint dot(rtl ? row.right() - 16 - 10 : row.left() + 16 + 10, row.center().y());
        QCOMPARE(image.pixelColor(dot), QColor(QStringLiteral("#EA4335")));
    }

    void progress_fill_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("tinted_at"); // a fraction that must be tinted (-1: none)
        QTest::addColumn<double>("clear_at");  // a fraction that must be clear (-1: none)
        // 3 of 4 is a progress of 0.75, so 0.70 lies inside the tint and 0.80 outside it.
        QTest::newRow("3 of 4") << 3 << 4 << 0.70 << 0.80;
        // With total 0 the progress is 0, so there is no tint anywhere and the row's start must be
        // clear.
        QTest::newRow("0 of 0") << 0 << 0 << -1.0 << 0.05;
        QTest::newRow("0 of 5") << 0 << 5 << -1.0 << 0.05;
        // A full row is tinted right up to its end, so there is no clear fraction to check.
        QTest::newRow("5 of 5") << 5 << 5 << 0.98 << -1.0;
        // 1 of 3 is about 0.333, so 0.30 falls inside the tint and 0.37 just outside it.
        QTest::newRow("1 of 3") << 1 << 3 << 0.30 << 0.37;
    }

    void progress_fill() {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(double, tinted_at);
        QFETCH(double, clear_at);
        set_three_topics();
        // The spy is attached before the update, so it counts only the changes that
        // update_topic_counts itself announces.
        QSignalSpy repainted(list()->model(), &QAbstractItemModel::dataChanged);
        m_sidebar->update_topic_counts(2, done, total);
        // Progress is done / total, and 0 when total is 0 rather than a division by zero; for
        // example, 1 of 3 gives 0.333.
        QCOMPARE(m_sidebar->progress(2), total > 0 ? double(done) / total : 0.0);
        // One row changed, or none when the counts were already these.
        QCOMPARE(repainted.count(), done == 0 && total == 0 ? 0 : 1);
        if (!repainted.isEmpty()) {
            // Topic 2 is model row 1; both the top-left and bottom-right indexes of the change
            // must be that row, so exactly one row is repainted.
            QCOMPARE(repainted.at(0).at(0).toModelIndex().row(), 1);
            QCOMPARE(repainted.at(0).at(1).toModelIndex().row(), 1);
        }
        // On screen: the tint against an untouched row's background.
        const QColor plain = pixel_in_row(1, 0.5);
        if (tinted_at >= 0) {
            QVERIFY(pixel_in_row(2, tinted_at) != plain);
        }
        if (clear_at >= 0) {
            QCOMPARE(pixel_in_row(2, clear_at), plain);
        }
    }

    void fill_grows_from_the_right_in_right_to_left_layouts() {
        m_sidebar->setLayoutDirection(Qt::RightToLeft);
        set_three_topics();
        // 1 of 4 tints a quarter of the row; in right-to-left layouts that quarter is on the
        // right, so 0.90 is tinted and 0.10 is clear.
        m_sidebar->update_topic_counts(2, 1, 4);
        const QColor plain = pixel_in_row(1, 0.5);
        QVERIFY(pixel_in_row(2, 0.90) != plain);
        QCOMPARE(pixel_in_row(2, 0.10), plain);
    }

    void counts_for_unknown_ids_are_ignored() {
        set_three_topics();
        // No row has id 42, so this must change no row's progress.
        m_sidebar->update_topic_counts(42, 1, 2);
        for (const RowId id : m_sidebar->topic_ids()) {
            QCOMPARE(m_sidebar->progress(id), 0.0);
        }
    }

    void active_row_is_a_pill_without_tint_until_cleared() {
        set_three_topics();
        // Half done: 0.25 falls inside the tint and 0.75 outside it, which gives two
        // distinguishable colours before the click.
        m_sidebar->update_topic_counts(2, 1, 2);
        QSignalSpy selected(m_sidebar.get(), &TopicListWidget::topic_selected);
        const QColor tinted = pixel_in_row(2, 0.25);
        const QColor plain = pixel_in_row(2, 0.75);
        QVERIFY(tinted != plain);
        click_row(2);
        // A click on an inactive row emits once, with the row's id, and makes that row active.
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).value<RowId>(), RowId(2));
        QCOMPARE(m_sidebar->active_topic_id(), std::optional<RowId>(2));
        // The pill in primary_container, without the tint; its ends are round.
        QTest::mouseMove(m_sidebar.get(), QPoint(1, 1));
        const QColor pill = theme::to_color(theme::colors_for(false).at("primary_container"));
        QTRY_COMPARE(pixel_in_row(2, 0.25), pill);
        QCOMPARE(pixel_in_row(2, 0.75), pill);
        // Fraction 0.0 is the row's first column, which the pill's rounded end leaves uncovered.
        QVERIFY(pixel_in_row(2, 0.0) != pill);

        // Clearing the selection is silent and brings the progress tint back under the former
        // pill.
        m_sidebar->clear_selection();
        QCOMPARE(selected.count(), 1); // no signal
        QCOMPARE(m_sidebar->active_topic_id(), std::nullopt);
        QCOMPARE(pixel_in_row(2, 0.25), tinted);
    }

    void select_topic_and_clicks_on_the_active_row() {
        set_three_topics();
        QSignalSpy selected(m_sidebar.get(), &TopicListWidget::topic_selected);
        // Selecting by id emits just like a click does.
        m_sidebar->select_topic(3);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(m_sidebar->active_topic_id(), std::optional<RowId>(3));
        m_sidebar->select_topic(3);  // already active: nothing
        m_sidebar->select_topic(77); // no row: nothing
        QCOMPARE(selected.count(), 1);
        // A click differs from select_topic here: a click on the already active row still emits.
        click_row(3); // the active row again: emits
        QCOMPARE(selected.count(), 2);
        m_sidebar->select_topic(1);
        QCOMPARE(selected.count(), 3);
        QCOMPARE(m_sidebar->active_topic_id(), std::optional<RowId>(1));
        // The active flag moves in the model, so only one row carries it.
        QVERIFY(!m_sidebar->model()->row(3)->active);
        QVERIFY(m_sidebar->model()->row(1)->active);
    }

    void rebuild_keeps_the_active_topic_while_it_is_listed() {
        set_three_topics();
        m_sidebar->select_topic(2);
        // The spy is attached after the selection, so it sees only what the rebuilds emit.
        QSignalSpy selected(m_sidebar.get(), &TopicListWidget::topic_selected);
        set_three_topics();
        // Rebuilding with the same ids keeps topic 2 active.
        QVERIFY(m_sidebar->model()->row(2)->active);
        // The active topic is gone: no row is active and nothing is emitted.
        m_sidebar->set_topics(
            {topic(1, QStringLiteral("Algebra")), topic(3, QStringLiteral("Chess"))});
        QCOMPARE(m_sidebar->active_topic_id(), std::nullopt);
        for (const TopicListModel::Row& row : m_sidebar->model()->rows()) {
            QVERIFY(!row.active);
        }
        QCOMPARE(selected.count(), 0);
    }

    void notification_dots_mark_exactly_the_given_topics() {
        set_three_topics();
        // The mark is a red dot at the trailing end of the row.
        const QColor red = theme::to_color(theme::colors_for(false).at("error"));
        const auto dot = [this, red](RowId id) {
            const QRect row = m_sidebar->row_rect(id);
            const QImage image = list()->viewport()->grab().toImage();
            // The probe sits 12 + 4 pixels in from the row's right edge, at its vertical centre.
            return image.pixelColor(QPoint(row.right() - 12 - 4, row.center().y())) == red;
        };
        // Id 99 has no row and is ignored; only topics 1 and 3 are marked.
        m_sidebar->refresh_notification_dots_by_topic({1, 3, 99});
        QVERIFY(dot(1));
        QVERIFY(!dot(2));
        QVERIFY(dot(3));
        QVERIFY(m_sidebar->is_pending(1) && !m_sidebar->is_pending(2));
        // An empty set clears every mark, including marks set by the previous call.
        m_sidebar->refresh_notification_dots_by_topic({});
        QVERIFY(!dot(1) && !dot(2) && !dot(3));
    }

    void row_menu_asks_to_edit_or_delete_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("is_delete");
        QTest::newRow("edit") << "EditAction" << false;
        // Each data row triggers one entry by its object name, and the test checks that only the
        // matching signal fires.
        QTest::newRow("delete") << "DeleteAction" << true;
    }

    void row_menu_asks_to_edit_or_delete() {
        QFETCH(QString, action);
        QFETCH(bool, is_delete);
        set_three_topics();
        QSignalSpy edit(m_sidebar.get(), &TopicListWidget::edit_topic_requested);
        QSignalSpy remove(m_sidebar.get(), &TopicListWidget::delete_topic_requested);
        // The context menu runs its own event loop inside sendEvent, so the checks and the trigger
        // are queued to run from within that loop. Closing the menu lets sendEvent return.
        QTimer::singleShot(0, this, [action] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            // The menu has three entries: edit, a separator, and delete.
            QCOMPARE(menu->actions().size(), 3);
            QVERIFY(menu->actions().at(1)->isSeparator());
            menu->findChild<QAction*>(action)->trigger();
            menu->close();
        });
        const QPoint at = m_sidebar->row_rect(3).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &event);
        // Exactly one of the two signals fires, once, and it carries the id of the row that was
        // right-clicked.
        QCOMPARE((is_delete ? remove : edit).count(), 1);
        QCOMPARE((is_delete ? edit : remove).count(), 0);
        QCOMPARE((is_delete ? remove : edit).at(0).at(0).value<RowId>(), RowId(3));
    }

    // The new-topic button is a split button: its plain click creates a topic (above), its
    // arrow and a right click on it offer the menu, whose entries create, import or go to
    // the public roadmaps of others.
    void new_topic_menu_data() {
        QTest::addColumn<bool>("by_arrow");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("adds");
        QTest::addColumn<int>("imports");
        QTest::addColumn<int>("discovers");
        // Each data row names one entry and the signal counts it must leave: one add, one import
        // or one discover.
        QTest::newRow("arrow, new topic") << true << "NewTopicAction" << 1 << 0 << 0;
        QTest::newRow("arrow, import") << true << "ImportMarkdownAction" << 0 << 1 << 0;
        QTest::newRow("right click, import") << false << "ImportMarkdownAction" << 0 << 1 << 0;
        QTest::newRow("arrow, discover") << true << "DiscoverAction" << 0 << 0 << 1;
    }
    void new_topic_menu() {
        QFETCH(bool, by_arrow);
        QFETCH(QString, action);
        QFETCH(int, adds);
        QFETCH(int, imports);
        QFETCH(int, discovers);
        QSignalSpy add(m_sidebar.get(), &TopicListWidget::add_topic_requested);
        QSignalSpy import(m_sidebar.get(), &TopicListWidget::import_requested);
        QSignalSpy discover(m_sidebar.get(), &TopicListWidget::discover_requested);
        // The arrow half is a separate button whose accessible name is the menu's label.
        QPushButton* arrow = m_sidebar->new_topic_menu_button();
        QCOMPARE(arrow->accessibleName(), tarnwick::tr(SIDEBAR_NEW_TOPIC_MENU));
        QStringList texts;
        // texts is captured by reference, so the entries collected inside the menu's loop are
        // still there after it closes.
        QTimer::singleShot(0, this, [action, &texts] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            for (QAction* entry : menu->actions()) {
                texts << entry->text();
            }
            menu->findChild<QAction*>(action)->trigger();
            menu->close();
        });
        if (by_arrow) {
            // A left click on the arrow opens the menu, and the click returns only after the
            // queued lambda has closed it.
            QTest::mouseClick(arrow, Qt::LeftButton);
        } else {
            QPushButton* fab = child<QPushButton>("NewTopicFab");
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    fab->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(fab, &event);
            // QTRY_VERIFY keeps processing events until the queued lambda has filled texts, before
            // the lists are compared.
            QTRY_VERIFY(!texts.isEmpty());
        }
        // Both ways in show the same three entries in the same order: new topic, import, then
        // discover.
        QCOMPARE(texts, (QStringList{tarnwick::tr(SIDEBAR_NEW_TOPIC_BUTTON),
                                     tarnwick::tr(SIDEBAR_IMPORT_MARKDOWN),
                                     tarnwick::tr(DISCOVER_TITLE)}));
        QCOMPARE(add.count(), adds);
        QCOMPARE(import.count(), imports);
        QCOMPARE(discover.count(), discovers);
    }

    // The Discover button under the new-topic button: named without its glyph, it asks for
    // Discover, and shows as the page in view while Discover is.
    void discover_button() {
        QPushButton* button = m_sidebar->discover_button();
        QCOMPARE(button->accessibleName(), tarnwick::tr(DISCOVER_NAV));
        // The visible text ends with the label, with the glyph in front of it, while the
        // accessible name is the label alone.
        QVERIFY(button->text().endsWith(tarnwick::tr(DISCOVER_NAV)));
        QSignalSpy discover(m_sidebar.get(), &TopicListWidget::discover_requested);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(discover.count(), 1);
        // A pixel near the button's top middle is compared before and after, so an active look
        // that changes the painting shows up.
        const QColor before = button->grab().toImage().pixelColor(button->width() / 2, 4);
        m_sidebar->set_discover_active(true);
        // The active state is exposed as the dynamic property "active", and setting it changes how
        // the button is painted.
        QVERIFY(button->property("active").toBool());
        QVERIFY(button->grab().toImage().pixelColor(button->width() / 2, 4) != before);
        m_sidebar->set_discover_active(false);
        QVERIFY(!button->property("active").toBool());
    }

    // A topic opened under its local id stays the active row once the server's id arrives.
    void active_row_follows_the_server_id() {
        // A negative id is used for the topic here, as a local id that has not yet been saved.
        m_sidebar->set_topics({topic(-4, QStringLiteral("Copy"))});
        m_sidebar->select_topic(-4);
        QCOMPARE(m_sidebar->active_topic_id(), std::optional<RowId>(-4));
        // follow_id links -4 to 40, so the rebuild below that lists only 40 keeps that row active
        // instead of clearing the selection.
        m_sidebar->follow_id(-4, 40);
        m_sidebar->set_topics({topic(40, QStringLiteral("Copy"))});
        QCOMPARE(m_sidebar->active_topic_id(), std::optional<RowId>(40));
        QVERIFY(list()->model()->index(0, 0).data(TopicListModel::ActiveRole).toBool());
    }

    void language_and_theme_changes_follow() {
        set_three_topics();
        // Topic 1 gets 1 of 4, so its tint covers 0.1 and leaves 0.9 clear; the dark-theme checks
        // below rely on that.
        m_sidebar->update_topic_counts(1, 1, 4);
        set_locale(QStringLiteral("de"));
        QCOMPARE(child<QPushButton>("NewTopicFab")->text(), QStringLiteral("+ Neues Thema"));
        QCOMPARE(child<QLabel>("TopicsHeading")->text(), QStringLiteral("Themen"));
        QCOMPARE(child<QPushButton>("EmptyStateLink")->text(), QStringLiteral("Eins anlegen"));
        // The menu is built in the language in force.
        const std::unique_ptr<QMenu> menu(m_sidebar->build_menu(1, nullptr));
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Bearbeiten"));

        theme::apply_theme(*qApp, ThemeMode::DARK);
        const auto dark = theme::colors_for(true);
        // The bottom-left pixel lies below all the rows, so it shows the sidebar's own dark
        // background.
        QCOMPARE(m_sidebar->grab().toImage().pixelColor(1, m_sidebar->height() - 2),
                 theme::to_color(dark.at("surface_container_low")));
        // The rows follow: the untinted part on the dark surface, the progress kept, and the
        // progress words in German.
        QTest::mouseMove(m_sidebar.get(), QPoint(1, 1));
        QCOMPARE(pixel_in_row(1, 0.9), theme::to_color(dark.at("surface_container_low")));
        // The tinted start must still differ from the clear end, so the progress survives the
        // theme change.
        QVERIFY(pixel_in_row(1, 0.1) != pixel_in_row(1, 0.9));
        // The row's accessible description is rebuilt from the German template with the kept
        // counts.
        QCOMPARE(list()->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("1 von 4 erledigt"));
    }

    void keyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        // Enter and Space open the current row, and Delete asks to delete it; each acts on topic
        // 2, reached by the Down key.
        QTest::newRow("enter opens") << int(Qt::Key_Return) << QStringLiteral("open 2");
        QTest::newRow("space opens") << int(Qt::Key_Space) << QStringLiteral("open 2");
        QTest::newRow("delete asks") << int(Qt::Key_Delete) << QStringLiteral("delete 2");
    }
    void keyboard() {
        QFETCH(int, key);
        QFETCH(QString, expected);
        set_three_topics();
        QStringList heard;
        // Both signals are logged as text in one list, so the check covers which signal fired, for
        // which id, and how often.
        connect(m_sidebar.get(), &TopicListWidget::topic_selected, this,
                [&heard](RowId id) { heard << QStringLiteral("open %1").arg(id); });
        connect(m_sidebar.get(), &TopicListWidget::delete_topic_requested, this,
                [&heard](RowId id) { heard << QStringLiteral("delete %1").arg(id); });
        list()->setFocus(Qt::TabFocusReason);
        // The current row is set to topic 1 at model row 0, so Down moves to topic 2.
        list()->setCurrentIndex(list()->model()->index(0, 0));
        QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(heard, QStringList{}); // moving is not opening
        QTest::keyClick(list(), Qt::Key(key));
        QCOMPARE(heard, QStringList{expected});
    }

    void rows_as_a_screen_reader_hears_them() {
        set_three_topics();
        m_sidebar->update_topic_counts(2, 3, 10);
        // The list's accessible interface must expose each row as a child, in model order.
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(list());
        QVERIFY(tree != nullptr);
        QCOMPARE(tree->role(), QAccessible::List);
        // The list's accessible name is the heading's translated text.
        QCOMPARE(tree->text(QAccessible::Name), QStringLiteral("Topics"));
        QCOMPARE(tree->childCount(), 3);
        QAccessibleInterface* row = tree->child(1);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("Biology"));
        QCOMPARE(row->text(QAccessible::Description), QStringLiteral("3 of 10 done"));
        // A row with no counts reads as 0 of 0 rather than giving an empty description.
        QCOMPARE(tree->child(0)->text(QAccessible::Description), QStringLiteral("0 of 0 done"));
    }

    void two_thousand_rows_keep_to_one_height() {
        std::vector<Topic> many;
        for (int i = 1; i <= 2000; ++i) {
            many.push_back(topic(i, QStringLiteral("Topic %1").arg(i)));
        }
        // Two thousand topics are set in a single call.
        m_sidebar->set_topics(many);
        QCOMPARE(m_sidebar->topic_ids().size(), std::size_t(2000));
        const QRect last = m_sidebar->row_rect(2000);
        // Even the last row keeps the delegate's fixed row height.
        QCOMPARE(last.height(), TopicRowDelegate::ROW_HEIGHT);
        QVERIFY(list()->viewport()->rect().intersects(last)); // scrolled into view
        m_sidebar->update_topic_counts(2000, 1, 1);
        // A full 1 of 1 tint on the last row must differ from its untouched neighbour at the same
        // fraction.
        QVERIFY(pixel_in_row(2000, 0.5) != pixel_in_row(1999, 0.5));
    }
};

TARNWICK_TEST(TestTopicListWidget)
#include "test_topic_list_widget.moc"
