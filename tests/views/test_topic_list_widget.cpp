#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

using namespace tarnwick;

namespace {

const QByteArray EN_CATALOG =
    R"({"SIDEBAR_NEW_TOPIC_BUTTON": "New topic", "TOPICS_HEADING": "Topics",
    "SIDEBAR_EMPTY_STATE": "No topics yet", "SIDEBAR_EMPTY_STATE_CTA": "Create one",
    "ITEM_CARD_MENU_EDIT": "Edit", "DIALOG_BTN_DELETE": "Delete"})";
const QByteArray DE_CATALOG =
    R"({"SIDEBAR_NEW_TOPIC_BUTTON": "Neues Thema", "TOPICS_HEADING": "Themen",
    "SIDEBAR_EMPTY_STATE": "Noch keine Themen", "SIDEBAR_EMPTY_STATE_CTA": "Eins anlegen",
    "ITEM_CARD_MENU_EDIT": "Bearbeiten", "DIALOG_BTN_DELETE": "Löschen"})";

Topic topic(RowId id, const QString& name, const QString& color = QStringLiteral("#34A853"),
            std::optional<QString> category = std::nullopt) {
    Topic made;
    made.id = id;
    made.name = name;
    made.color = color;
    made.category = std::move(category);
    return made;
}

} // namespace

class TestTopicListWidget : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::LocaleFixture> m_locale;
    std::unique_ptr<TopicListWidget> m_sidebar;

    template <typename T> T* child(const char* name) const {
        auto* found = m_sidebar->findChild<T*>(QLatin1String(name));
        if (found == nullptr) {
            qFatal("no child %s", name);
        }
        return found;
    }

    // The sidebar's pixel at a fraction of a row's width, in the row's vertical middle.
    QColor pixel_in_row(TopicRow* row, double fraction) const {
        const QImage image = m_sidebar->grab().toImage();
        const QPoint in_row(int(fraction * (row->width() - 1)), row->height() / 2 + 10);
        return image.pixelColor(row->mapTo(m_sidebar.get(), in_row));
    }

    void set_three_topics() {
        m_sidebar->set_topics({topic(1, QStringLiteral("Algebra")),
                               topic(2, QStringLiteral("Biology")),
                               topic(3, QStringLiteral("Chess"))});
    }

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("de"), DE_CATALOG}});
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_sidebar = std::make_unique<TopicListWidget>();
        m_sidebar->resize(280, 700);
        m_sidebar->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_sidebar.get()));
    }

    void cleanup() {
        m_sidebar.reset();
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_locale.reset();
    }

    void no_topics_shows_the_empty_state_whose_link_asks_for_a_topic() {
        m_sidebar->set_topics({});
        QVERIFY(child<QPushButton>("NewTopicFab")->isVisible());
        QCOMPARE(child<QPushButton>("NewTopicFab")->text(), QStringLiteral("+ New topic"));
        QVERIFY(child<QLabel>("TopicsHeading")->isVisible());
        QVERIFY(!child<QWidget>("TopicListContainer")->isVisible());
        auto* empty = child<QWidget>("EmptyStateWidget");
        QVERIFY(empty->isVisible());
        // The message stands at the bottom, under the (empty) list area.
        QVERIFY(empty->geometry().top() > m_sidebar->height() / 2);
        QCOMPARE(child<QLabel>("EmptyStateText")->text(), QStringLiteral("No topics yet"));

        QSignalSpy add(m_sidebar.get(), &TopicListWidget::add_topic_requested);
        QTest::mouseClick(child<QPushButton>("EmptyStateLink"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("NewTopicFab"), Qt::LeftButton);
        QCOMPARE(add.count(), 2);

        m_sidebar->set_topics({topic(4, QStringLiteral("Drawing"))});
        QVERIFY(!empty->isVisible());
        QVERIFY(child<QWidget>("TopicListContainer")->isVisible());
    }

    void rows_follow_the_given_topics_and_skip_those_without_id() {
        Topic unsaved = topic(9, QStringLiteral("Unsaved"));
        unsaved.id.reset();
        m_sidebar->set_topics({topic(5, QStringLiteral("Zoology")), unsaved,
                               topic(2, QStringLiteral("Art"), QStringLiteral("#EA4335"),
                                     QStringLiteral("computer_science"))});
        const auto rows = m_sidebar->rows();
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows.at(0)->topic_id(), std::optional<RowId>(5));
        QCOMPARE(rows.at(1)->topic_id(), std::optional<RowId>(2));
        QCOMPARE(rows.at(0)->findChild<ElidedLabel*>(QStringLiteral("TopicRowName"))->text(),
                 QStringLiteral("Zoology"));
        // The category's label is the tool tip; an uncategorised topic has none.
        QCOMPARE(rows.at(1)->toolTip(), QStringLiteral("Computer Science"));
        QCOMPARE(rows.at(0)->toolTip(), QString());
        QVERIFY(rows.at(1)->styleSheet().contains(
            QStringLiteral("QLabel#TopicRowIcon { color: #EA4335")));
    }

    void progress_fill_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("stop");     // "" for a transparent background
        QTest::addColumn<double>("tinted_at"); // a fraction that must be tinted (-1: none)
        QTest::addColumn<double>("clear_at");  // a fraction that must be clear (-1: none)
        QTest::newRow("3 of 4") << 3 << 4 << "0.7500" << 0.70 << 0.80;
        QTest::newRow("0 of 0") << 0 << 0 << "" << -1.0 << 0.05;
        QTest::newRow("0 of 5") << 0 << 5 << "" << -1.0 << 0.05;
        QTest::newRow("5 of 5") << 5 << 5 << "1.0000" << 0.98 << -1.0;
        QTest::newRow("1 of 3") << 1 << 3 << "0.3333" << 0.30 << 0.37;
    }

    void progress_fill() {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, stop);
        QFETCH(double, tinted_at);
        QFETCH(double, clear_at);
        set_three_topics();
        m_sidebar->update_topic_counts(2, done, total);
        TopicRow* row = m_sidebar->row(2);
        const QString sheet = row->styleSheet();
        if (stop.isEmpty()) {
            QVERIFY(sheet.contains(QStringLiteral("background: transparent")));
        } else {
            // The topic colour (#34A853) at alpha 40, with a hard edge at the stop.
            QVERIFY(sheet.contains(QStringLiteral("stop:") + stop +
                                   QStringLiteral(" rgba(52, 168, 83, 40)")));
        }
        // On screen: the tint against an untouched row's background.
        const QColor plain = pixel_in_row(m_sidebar->row(1), 0.5);
        if (tinted_at >= 0) {
            QVERIFY(pixel_in_row(row, tinted_at) != plain);
        }
        if (clear_at >= 0) {
            QCOMPARE(pixel_in_row(row, clear_at), plain);
        }
    }

    void fill_grows_from_the_right_in_right_to_left_layouts() {
        m_sidebar->setLayoutDirection(Qt::RightToLeft);
        set_three_topics();
        m_sidebar->update_topic_counts(2, 1, 4);
        TopicRow* row = m_sidebar->row(2);
        const QColor plain = pixel_in_row(m_sidebar->row(1), 0.5);
        QVERIFY(pixel_in_row(row, 0.90) != plain);
        QCOMPARE(pixel_in_row(row, 0.10), plain);
    }

    void counts_for_unknown_ids_are_ignored() {
        set_three_topics();
        m_sidebar->update_topic_counts(42, 1, 2);
        for (TopicRow* row : m_sidebar->rows()) {
            QCOMPARE(row->progress(), 0.0);
        }
    }

    void active_row_is_a_pill_without_tint_until_cleared() {
        set_three_topics();
        m_sidebar->update_topic_counts(2, 1, 2);
        QSignalSpy selected(m_sidebar.get(), &TopicListWidget::topic_selected);
        TopicRow* row = m_sidebar->row(2);
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).value<RowId>(), RowId(2));
        QVERIFY(row->is_active());
        QVERIFY(row->styleSheet().contains(theme::colors_for(false).at("primary_container")));
        QVERIFY(!row->styleSheet().contains(QStringLiteral("qlineargradient")));
        QVERIFY(row->styleSheet().contains(QStringLiteral("border-radius: 26px")));

        m_sidebar->clear_selection();
        QCOMPARE(selected.count(), 1); // no signal
        QVERIFY(!row->is_active());
        QCOMPARE(m_sidebar->active_topic_id(), std::nullopt);
        QVERIFY(row->styleSheet().contains(QStringLiteral("stop:0.5000")));
    }

    void select_topic_and_clicks_on_the_active_row() {
        set_three_topics();
        QSignalSpy selected(m_sidebar.get(), &TopicListWidget::topic_selected);
        m_sidebar->select_topic(3);
        QCOMPARE(selected.count(), 1);
        QVERIFY(m_sidebar->row(3)->is_active());
        m_sidebar->select_topic(3);  // already active: nothing
        m_sidebar->select_topic(77); // no row: nothing
        QCOMPARE(selected.count(), 1);
        QTest::mouseClick(m_sidebar->row(3), Qt::LeftButton); // the active row again: emits
        QCOMPARE(selected.count(), 2);
        m_sidebar->select_topic(1);
        QCOMPARE(selected.count(), 3);
        QVERIFY(!m_sidebar->row(3)->is_active());
        QVERIFY(m_sidebar->row(1)->is_active());
    }

    void rebuild_keeps_the_active_topic_while_it_is_listed() {
        set_three_topics();
        m_sidebar->select_topic(2);
        QSignalSpy selected(m_sidebar.get(), &TopicListWidget::topic_selected);
        set_three_topics();
        QVERIFY(m_sidebar->row(2)->is_active());
        // The active topic is gone: no row is active and nothing is emitted.
        m_sidebar->set_topics(
            {topic(1, QStringLiteral("Algebra")), topic(3, QStringLiteral("Chess"))});
        QCOMPARE(m_sidebar->active_topic_id(), std::nullopt);
        for (TopicRow* row : m_sidebar->rows()) {
            QVERIFY(!row->is_active());
        }
        QCOMPARE(selected.count(), 0);
    }

    void notification_dots_mark_exactly_the_given_topics() {
        set_three_topics();
        const auto dot = [this](RowId id) {
            return m_sidebar->row(id)->findChild<QLabel*>(QStringLiteral("NotifDot"));
        };
        m_sidebar->refresh_notification_dots_by_topic({1, 3, 99});
        QVERIFY(dot(1)->isVisible());
        QVERIFY(!dot(2)->isVisible());
        QVERIFY(dot(3)->isVisible());
        m_sidebar->refresh_notification_dots_by_topic({});
        QVERIFY(!dot(1)->isVisible() && !dot(2)->isVisible() && !dot(3)->isVisible());
    }

    void row_menu_asks_to_edit_or_delete_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("is_delete");
        QTest::newRow("edit") << "EditAction" << false;
        QTest::newRow("delete") << "DeleteAction" << true;
    }

    void row_menu_asks_to_edit_or_delete() {
        QFETCH(QString, action);
        QFETCH(bool, is_delete);
        set_three_topics();
        QSignalSpy edit(m_sidebar.get(), &TopicListWidget::edit_topic_requested);
        QSignalSpy remove(m_sidebar.get(), &TopicListWidget::delete_topic_requested);
        TopicRow* row = m_sidebar->row(3);
        QTimer::singleShot(0, this, [action] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            QCOMPARE(menu->actions().size(), 3);
            QVERIFY(menu->actions().at(1)->isSeparator());
            menu->findChild<QAction*>(action)->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                row->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(row, &event);
        QCOMPARE((is_delete ? remove : edit).count(), 1);
        QCOMPARE((is_delete ? edit : remove).count(), 0);
        QCOMPARE((is_delete ? remove : edit).at(0).at(0).value<RowId>(), RowId(3));
    }

    void language_and_theme_changes_follow() {
        set_three_topics();
        m_sidebar->update_topic_counts(1, 1, 4);
        set_locale(QStringLiteral("de"));
        QCOMPARE(child<QPushButton>("NewTopicFab")->text(), QStringLiteral("+ Neues Thema"));
        QCOMPARE(child<QLabel>("TopicsHeading")->text(), QStringLiteral("Themen"));
        QCOMPARE(child<QPushButton>("EmptyStateLink")->text(), QStringLiteral("Eins anlegen"));
        // The menu is built in the language in force.
        const std::unique_ptr<QMenu> menu(m_sidebar->row(1)->build_menu(nullptr));
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Bearbeiten"));

        theme::apply_theme(*qApp, ThemeMode::DARK);
        const auto dark = theme::colors_for(true);
        QVERIFY(m_sidebar->styleSheet().contains(dark.at("surface_container_low")));
        TopicRow* row = m_sidebar->row(1);
        QVERIFY(row->styleSheet().contains(dark.at("on_surface_variant")));
        QVERIFY(row->styleSheet().contains(QStringLiteral("stop:0.2500"))); // progress kept
        QVERIFY(row->styleSheet().contains(QStringLiteral("QLabel#NotifDot { background-color: ") +
                                           dark.at("error")));
    }
};

TARNWICK_TEST(TestTopicListWidget)
#include "test_topic_list_widget.moc"
