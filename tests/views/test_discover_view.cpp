// The Discover view offscreen: the list and the line over it in each state, search and
// category asking again, the preview following the selection, the copy button waiting for a
// previewed roadmap, the keyboard path and what a screen reader hears, and right-to-left rows.

#include "services/locale_service.h"
#include "strings/strings.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/discover_view.h"
#include "views/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>

using namespace tarnwick;

namespace {

// Builds a roadmap with the fields the view reads; the colour is fixed so right_to_left can search
// the row pixels for that exact colour.
PublicRoadmap roadmap(RowId id, const QString& name, int steps, int minutes,
                      std::optional<QString> category = std::nullopt,
                      const QString& description = {}) {
    PublicRoadmap made;
    made.id = id;
    made.name = name;
    made.step_count = steps;
    made.total_minutes = minutes;
    made.category = std::move(category);
    made.description = description;
    made.color = QStringLiteral("#EA4335");
    return made;
}

// A preview step; topic is the id of the roadmap the step belongs to.
PublicStep step(RowId topic, const QString& title, int minutes) {
    PublicStep made;
    made.topic_id = topic;
    made.title = title;
    made.estimated_minutes = minutes;
    return made;
}

// Ids 11 to 13 in name order; the middle one has no category and no description, so rows are shown
// both with and without them.
std::vector<PublicRoadmap> three() {
    return {roadmap(11, QStringLiteral("Algebra"), 3, 90, QStringLiteral("mathematics"),
                    QStringLiteral("Equations and more")),
            roadmap(12, QStringLiteral("Bread baking"), 2, 45),
            roadmap(13, QStringLiteral("Chess openings"), 5, 150, QStringLiteral("general"))};
}

} // namespace

class TestDiscoverView : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHome> m_home;
    // Rebuilt for each slot so no selection, search text or preview carries over.
    std::unique_ptr<DiscoverView> m_view;

    QListView* results() const { return m_view->results(); }
    // Clicks the centre of the row's visual rect in the viewport, so selection goes through the
    // same mouse path a user would take.
    void click_row(int row) {
        const QRect rect = results()->visualRect(results()->model()->index(row, 0));
        QTest::mouseClick(results()->viewport(), Qt::LeftButton, {}, rect.center());
    }

private Q_SLOTS:
    // The theme and a fixed 1000×700 size are set before showing so layout and pixel checks see
    // the same geometry every run; grabs and clicks need the window exposed first.
    void init() {
        m_home = std::make_unique<test::ScopedHome>();
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_view = std::make_unique<DiscoverView>();
        m_view->resize(1000, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    // Locale and layout direction are application-wide and would leak into the next slot, so both
    // are reset after the view is destroyed.
    void cleanup() {
        m_view.reset();
        QApplication::setLayoutDirection(Qt::LeftToRight);
        locale_service::set_locale(QStringLiteral("en"));
        m_home.reset();
    }

    // What the line over the list says, whether the list and the retry button show.
    void each_state_says_what_happens_data() {
        // State codes: 0 loading, 1 three results, 2 an empty result, 3 a failure with the server
        // reachable, 4 a failure with the server unreachable; the default branch passes true to
        // show_failure only for 4.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("list_shown");
        QTest::addColumn<bool>("retry_shown");
        QTest::newRow("loading") << 0 << tarnwick::tr(DISCOVER_LOADING) << false << false;
        // An empty expected text means the status line must be hidden while the list shows.
        QTest::newRow("found") << 1 << QString() << true << false;
        QTest::newRow("none found") << 2 << tarnwick::tr(DISCOVER_EMPTY) << false << false;
        QTest::newRow("refused") << 3 << tarnwick::tr(DISCOVER_ERROR) << false << true;
        QTest::newRow("unreachable") << 4 << tarnwick::tr(DISCOVER_OFFLINE) << false << true;
    }
    void each_state_says_what_happens() {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, list_shown);
        QFETCH(bool, retry_shown);
        switch (state) {
        case 0:
            m_view->show_loading();
            break;
        case 1:
            m_view->set_roadmaps(three());
            break;
        case 2:
            m_view->set_roadmaps({});
            break;
        default:
            m_view->show_failure(state == 4);
            break;
        }
        // The status label is visible exactly when a text is expected.
        QCOMPARE(m_view->status_label()->isVisible(), !text.isEmpty());
        if (!text.isEmpty()) {
            QCOMPARE(m_view->status_label()->text(), text);
        }
        QCOMPARE(results()->isVisible(), list_shown);
        QCOMPARE(m_view->retry_button()->isVisible(), retry_shown);
        // No state selects a roadmap, so copy stays disabled in all five.
        QVERIFY(!m_view->copy_button()->isEnabled());
        if (retry_shown) {
            QSignalSpy retry(m_view.get(), &DiscoverView::retry_requested);
            QTest::mouseClick(m_view->retry_button(), Qt::LeftButton);
            QCOMPARE(retry.count(), 1);
        }
    }

    void unreachable_server_says_discover_needs_it() {
        m_view->show_failure(true);
        // Guards against the shown text being the bare key name.
        QVERIFY(tarnwick::tr(DISCOVER_OFFLINE) != QLatin1String("DISCOVER_OFFLINE"));
        QCOMPARE(m_view->status_label()->text(), tarnwick::tr(DISCOVER_OFFLINE));
        // The "error" tone is a dynamic property a style sheet can select on; a later successful
        // list hides the label and clears the tone.
        QCOMPARE(m_view->status_label()->property("tone").toString(), QStringLiteral("error"));
        // A search that then succeeds takes the message away.
        m_view->set_roadmaps(three());
        QVERIFY(!m_view->status_label()->isVisible());
        QCOMPARE(m_view->status_label()->property("tone").toString(), QString());
    }

    // Typing asks once the keys rest; Enter and the category ask at once.
    void search_and_category_ask_again() {
        QSignalSpy asked(m_view.get(), &DiscoverView::query_changed);
        QTest::keyClicks(m_view->search_field(), QStringLiteral("alg"));
        // Keys alone emit nothing; the query comes once the debounce timer fires, waited for up to
        // four times SEARCH_DELAY_MS.
        QCOMPARE(asked.count(), 0);
        QVERIFY(asked.wait(DiscoverView::SEARCH_DELAY_MS * 4));
        QCOMPARE(asked.count(), 1);
        QCOMPARE(m_view->search_text(), QStringLiteral("alg"));
        QTest::keyClick(m_view->search_field(), Qt::Key_Return);
        // Return asks at once without waiting for the timer, making the second query.
        QCOMPARE(asked.count(), 2);

        QComboBox* box = m_view->category_box();
        QVERIFY(!m_view->category());
        QCOMPARE(box->itemText(0), tarnwick::tr(DISCOVER_CATEGORY_ALL));
        const int maths = box->findData(QStringLiteral("mathematics"));
        // Index 0 is the entry for all categories, with no category set, so a real category must
        // sit above it.
        QVERIFY(maths > 0);
        box->setFocus();
        box->setCurrentIndex(maths);
        // setCurrentIndex never emits activated, so the signal is emitted directly; the view
        // answers it with the third query and the chosen category.
        Q_EMIT box->activated(maths);
        QCOMPARE(asked.count(), 3);
        QCOMPARE(m_view->category(), std::optional<QString>(QStringLiteral("mathematics")));
    }

    // The preview follows the selection; an answer for a roadmap no longer selected is
    // dropped; the copy button waits for the steps of the selected roadmap.
    void preview_follows_selection_and_copy_waits_for_it() {
        m_view->set_roadmaps(three());
        QSignalSpy selected(m_view.get(), &DiscoverView::roadmap_selected);
        QSignalSpy copy(m_view.get(), &DiscoverView::copy_requested);
        QVERIFY(!m_view->copy_button()->isEnabled());
        QCOMPARE(m_view->preview_status()->text(), tarnwick::tr(DISCOVER_PREVIEW_HINT));

        // Selecting Algebra, id 11, starts loading its preview with the title set; copy stays
        // disabled until steps arrive.
        click_row(0);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).value<RowId>(), RowId{11});
        QCOMPARE(m_view->preview_state(), DiscoverView::PreviewState::Loading);
        QCOMPARE(m_view->preview_title()->text(), QStringLiteral("Algebra"));
        QVERIFY(!m_view->copy_button()->isEnabled());

        click_row(2);
        QCOMPARE(selected.count(), 2);
        // Once 13 is selected, an answer for 11 is dropped: no rows appear and copy stays
        // disabled.
        m_view->set_preview(11, {step(11, QStringLiteral("Late"), 5)}); // no longer selected
        QCOMPARE(m_view->preview_model()->rowCount(), 0);
        QVERIFY(!m_view->copy_button()->isEnabled());

        m_view->set_preview(13, {step(13, QStringLiteral("Italian game"), 30),
                                 step(13, QStringLiteral("Sicilian"), 45)});
        QCOMPARE(m_view->preview_state(), DiscoverView::PreviewState::Shown);
        QVERIFY(m_view->preview_list()->isVisible());
        QCOMPARE(m_view->preview_model()->rowCount(), 2);
        const QModelIndex second = m_view->preview_model()->index(1);
        QCOMPARE(second.data(Qt::DisplayRole).toString(), QStringLiteral("Sicilian"));
        // The step's minutes reach screen readers through the accessible description, built from
        // DISCOVER_STEP_MINUTES with minutes set to 45.
        QCOMPARE(second.data(Qt::AccessibleDescriptionRole).toString(),
                 tarnwick::tr(DISCOVER_STEP_MINUTES,
                              {{QStringLiteral("minutes"), QStringLiteral("45")}}));
        QVERIFY(m_view->copy_button()->isEnabled());
        QTest::mouseClick(m_view->copy_button(), Qt::LeftButton);
        QCOMPARE(copy.count(), 1);
        QCOMPARE(copy.at(0).at(0).value<RowId>(), RowId{13});

        // A new answer without the selected roadmap empties the preview.
        m_view->set_roadmaps({roadmap(11, QStringLiteral("Algebra"), 3, 90)});
        QCOMPARE(m_view->preview_state(), DiscoverView::PreviewState::None);
        QVERIFY(!m_view->copy_button()->isEnabled());
        QVERIFY(!m_view->selected());

        // One that keeps it keeps the preview.
        click_row(0);
        // With 11 selected and its steps loaded, the same three roadmaps come back; 11 is still
        // among them, so the selection and the enabled copy button remain.
        m_view->set_preview(11, {step(11, QStringLiteral("Linear"), 20)});
        m_view->set_roadmaps(three());
        QCOMPARE(m_view->selected()->id, RowId{11});
        QVERIFY(m_view->copy_button()->isEnabled());
    }

    // A preview that could not be read says so and offers no copy.
    void preview_failure_offers_no_copy() {
        m_view->set_roadmaps(three());
        click_row(1);
        // True marks the server as unreachable, so the preview shows the offline text.
        m_view->show_preview_failure(12, true);
        QCOMPARE(m_view->preview_status()->text(), tarnwick::tr(DISCOVER_OFFLINE));
        QVERIFY(!m_view->copy_button()->isEnabled());
    }

    // Tab from the search field reaches the category, the roadmaps, the steps and the copy
    // button; arrows select; Enter on a roadmap goes on to the copy button.
    void keyboard_reaches_everything() {
        m_view->set_roadmaps(three());
        m_view->activateWindow();
        m_view->search_field()->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QSignalSpy selected(m_view.get(), &DiscoverView::roadmap_selected);
        // Tab order from the search field: category box, then the results list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_view->category_box());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), results());
        // Two Down presses; the first may only select the first row, so the test reads the last
        // emitted id instead of assuming which row is selected.
        QTest::keyClick(results(), Qt::Key_Down);
        QTest::keyClick(results(), Qt::Key_Down);
        QVERIFY(selected.count() >= 1);
        const RowId chosen = selected.last().at(0).value<RowId>();
        QCOMPARE(m_view->selected()->id, chosen);
        // Steps arrive for the chosen roadmap so copy is enabled before Return moves focus to it.
        m_view->set_preview(chosen, {step(chosen, QStringLiteral("First"), 10)});
        QTest::keyClick(results(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), m_view->copy_button());
        QSignalSpy copy(m_view.get(), &DiscoverView::copy_requested);
        // Space activates the focused button.
        QTest::keyClick(m_view->copy_button(), Qt::Key_Space);
        QCOMPARE(copy.count(), 1);
        QCOMPARE(copy.at(0).at(0).value<RowId>(), chosen);
    }

    // Every control has a name; each roadmap is heard by name with its counts and category.
    void accessible_names() {
        m_view->set_roadmaps(three());
        // Every listed control needs a non-empty accessible name; on failure its object name is
        // printed.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 m_view->search_field(), m_view->category_box(), results(), m_view->preview_list(),
                 m_view->copy_button(), m_view->retry_button()}) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
            QVERIFY(face != nullptr);
            QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(control->objectName()));
        }
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(results());
        QCOMPARE(list->text(QAccessible::Name), tarnwick::tr(DISCOVER_RESULTS_A11Y));
        // One accessible child per roadmap row.
        QCOMPARE(list->childCount(), 3);
        QAccessibleInterface* first = list->child(0);
        QCOMPARE(first->text(QAccessible::Name), QStringLiteral("Algebra"));
        const QString description = first->text(QAccessible::Description);
        // The first row's description must hold the meta text for 3 steps and 90 minutes, plus the
        // roadmap's own description.
        QVERIFY2(description.contains(tarnwick::tr(
                     DISCOVER_ROADMAP_META, {{QStringLiteral("steps"), QStringLiteral("3")},
                                             {QStringLiteral("minutes"), QStringLiteral("90")}})),
                 qPrintable(description));
        QVERIFY2(description.contains(QStringLiteral("Equations and more")),
                 qPrintable(description));
    }

    // In Arabic the texts follow and the layout and rows mirror: the colour dot of a roadmap
    // stands at its right end.
    void right_to_left() {
        locale_service::set_locale(QStringLiteral("ar"));
        QApplication::setLayoutDirection(Qt::RightToLeft);
        // The view was built in English, yet its texts follow the new locale without a rebuild;
        // the English comparison shows the text really changed.
        QCOMPARE(m_view->copy_button()->text(), tarnwick::tr(DISCOVER_COPY));
        QVERIFY(m_view->copy_button()->text() != QStringLiteral("Copy to my topics"));
        m_view->set_roadmaps(three());
        // The mirrored layout puts the search field to the right of the category box.
        QVERIFY(m_view->search_field()->x() > m_view->category_box()->x());
        const QRect row = results()->visualRect(results()->model()->index(0, 0));
        // Grabs the viewport and scans the top 40 px of the first row for the roadmap's exact
        // colour within 60 px of each end.
        const QImage image = results()->viewport()->grab().toImage();
        const QColor dot(QStringLiteral("#EA4335"));
        const auto has_dot = [&](int from, int to) {
            for (int x = from; x < to; ++x) {
                for (int y = row.top(); y < row.top() + 40; ++y) {
                    if (image.pixelColor(x, y) == dot) {
                        return true;
                    }
                }
            }
            return false;
        };
        // The dot must appear at the right end and not at the left.
        QVERIFY(has_dot(row.right() - 60, row.right()));
        QVERIFY(!has_dot(row.left(), row.left() + 60));
    }
};

TARNWICK_TEST(TestDiscoverView)
#include "test_discover_view.moc"
