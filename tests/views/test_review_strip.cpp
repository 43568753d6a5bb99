// The home view's "Due for review" strip: what it shows of the due steps, how a step is
// picked (mouse and keyboard), long titles, right to left, and the home view's hand-over.

#include "services/locale_service.h"
#include "strings/strings.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/home_view.h"
#include "views/review_strip.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace tarnwick;

namespace {

// Builds due steps with ids 100, 101, ... and titles numbered from 1, alternating between two
// topic colours, with due dates one day apart in rising order, so the list is oldest first.
// Example: steps(2) gives ids 100 and 101, titled "Step 1" and "Step 2".
std::vector<DueStep> steps(int count, const QString& title = QStringLiteral("Step")) {
    std::vector<DueStep> made;
    for (int i = 0; i < count; ++i) {
        made.push_back({RowId(100 + i), title + QStringLiteral(" %1").arg(i + 1),
                        QStringLiteral("Topic"),
                        i % 2 == 0 ? QStringLiteral("#C2185B") : QStringLiteral("#1A73E8"),
                        QDate(2026, 3, 1).addDays(i)});
    }
    return made;
}

// Collects the ids of the entries the strip currently shows, in display order.
std::vector<RowId> ids_of(const ReviewStrip& strip) {
    std::vector<RowId> ids;
    for (const ReviewStripEntry* entry : strip.entries()) {
        ids.push_back(entry->item_id());
    }
    return ids;
}

} // namespace

class TestReviewStrip : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Parented to m_window, so it is deleted with the window in cleanup.
    ReviewStrip* m_strip = nullptr;

private Q_SLOTS:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 200);
        m_strip = new ReviewStrip(m_window.get());
        m_strip->setGeometry(0, 0, 900, 100);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() {
        m_window.reset();
        // Resets the application direction in case a test changed it. A direction set on the
        // window itself goes away with the window.
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // Due counts around MAX_SHOWN: 0 hides the strip, and 12 shows only the first MAX_SHOWN
    // entries while the count label still reports all 12.
    void shows_the_count_and_the_first_few_data() {
        QTest::addColumn<int>("due");
        QTest::addColumn<int>("shown");
        QTest::newRow("nothing due: hidden") << 0 << 0;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("exactly the cap") << ReviewStrip::MAX_SHOWN << ReviewStrip::MAX_SHOWN;
        QTest::newRow("more than the cap") << 12 << ReviewStrip::MAX_SHOWN;
    }
    void shows_the_count_and_the_first_few() {
        QFETCH(int, due);
        QFETCH(int, shown);
        m_strip->set_steps(steps(7)); // an earlier state that must be replaced entirely
        m_strip->set_steps(steps(due));
        QCOMPARE(m_strip->isHidden(), due == 0);
        QCOMPARE(m_strip->due_count(), due);
        std::vector<RowId> expected;
        for (int i = 0; i < shown; ++i) {
            expected.push_back(100 + i); // in the given (oldest due first) order
        }
        QCOMPARE(ids_of(*m_strip), expected);
        // The label is checked only when something is due, because the strip is hidden at zero.
        if (due > 0) {
            QCOMPARE(m_strip->findChild<QLabel*>(QStringLiteral("ReviewStripCount"))->text(),
                     tarnwick::tr(REVIEW_STRIP_COUNT, {{"count", QString::number(due)}}));
        }
    }

    void picking_a_step_by_mouse_and_keyboard() {
        m_strip->set_steps(steps(3));
        QSignalSpy picked(m_strip, &ReviewStrip::step_requested);
        // entries()[1] is the second step, id 101.
        QTest::mouseClick(m_strip->entries()[1], Qt::LeftButton);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.takeFirst().at(0).value<RowId>(), RowId(101));

        // Tab moves along the entries; Space opens the focused one.
        m_window->activateWindow();
        // TabFocusReason starts the focus chain at the first entry, the way a Tab press would.
        m_strip->entries()[0]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_strip->entries()[1]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_strip->entries()[2]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The count is 1 again because takeFirst removed the click's emission, so Space added
        // exactly one.
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.takeFirst().at(0).value<RowId>(), RowId(102));
    }

    void entries_name_step_and_topic_for_assistive_technology() {
        m_strip->set_steps(steps(1));
        QCOMPARE(m_strip->entries()[0]->accessibleName(),
                 tarnwick::tr(REVIEW_STRIP_OPEN_ACCESSIBLE, {{"title", QStringLiteral("Step 1")},
                                                             {"topic", QStringLiteral("Topic")}}));
    }

    void long_titles_are_elided_within_the_cap() {
        // Eight repetitions make the title far wider than ENTRY_MAX_WIDTH, so elision has to
        // happen.
        const QString long_title = QStringLiteral("A very long step title ").repeated(8);
        m_strip->set_steps(steps(2, long_title));
        // Lets the layout run, so widths and elided text are settled before they are checked.
        QApplication::processEvents();
        for (ReviewStripEntry* entry : m_strip->entries()) {
            QVERIFY(entry->width() <= ReviewStrip::ENTRY_MAX_WIDTH);
            // The label keeps the full text while shown_text holds the elided form. item_id() - 99
            // recovers the number steps() appended, e.g. id 101 gives 2.
            QCOMPARE(entry->title_label()->text(),
                     long_title + QStringLiteral(" ") + QString::number(entry->item_id() - 99));
            QVERIFY(entry->title_label()->shown_text().endsWith(QChar(0x2026)));
            // The tooltip keeps the full title, which stays readable after elision.
            QVERIFY(entry->toolTip().startsWith(long_title));
        }
    }

    void right_to_left_puts_the_oldest_at_the_right() {
        m_strip->set_steps(steps(2));
        QApplication::processEvents();
        const auto ltr = m_strip->entries();
        QVERIFY(ltr[0]->x() < ltr[1]->x());
        // The direction is set on the parent window, and the strip inherits it.
        m_window->setLayoutDirection(Qt::RightToLeft);
        QApplication::processEvents();
        const auto rtl = m_strip->entries();
        // In right to left, the first (oldest) entry sits right of the second and in the right
        // half of the strip.
        QVERIFY(rtl[0]->x() > rtl[1]->x());
        QVERIFY(rtl[0]->geometry().right() > m_strip->width() / 2);
    }

    void home_view_hands_on_the_picked_step() {
        HomeView home;
        home.resize(900, 600);
        home.show();
        // Before any steps are given, the home view's strip is hidden.
        QVERIFY(home.review_strip()->isHidden());
        home.set_due_steps(steps(2));
        QVERIFY(!home.review_strip()->isHidden());
        QSignalSpy picked(&home, &HomeView::review_step_requested);
        QTest::mouseClick(home.review_strip()->entries()[0], Qt::LeftButton);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.takeFirst().at(0).value<RowId>(), RowId(100));
        // An empty list hides the strip again, which shows the home view passes the emptiness
        // through.
        home.set_due_steps({});
        QVERIFY(home.review_strip()->isHidden());
    }
};

TARNWICK_TEST(TestReviewStrip)
#include "test_review_strip.moc"
