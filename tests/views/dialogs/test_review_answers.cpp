// The review answers of the item detail dialog: shown only for a due step, one signal per
// answer (mouse and keyboard), and the next review date in their place after answering.

#include "services/locale_service.h"
#include "strings/strings.h"
#include "support/test_registry.h"
#include "views/dialogs/item_detail_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace tarnwick;
using spaced_review::Answer;

// Registers Answer so it can be a data column and can be read from the spied signal with
// value<Answer>().
Q_DECLARE_METATYPE(tarnwick::spaced_review::Answer)

namespace {

// A step already marked done, with fixed ids and text, for each test's dialog.
RoadmapItem done_step() {
    RoadmapItem item;
    item.id = 7;
    item.topic_id = 1;
    item.title = QStringLiteral("Binary search");
    item.body = QStringLiteral("Halve the range each time.");
    item.is_done = true;
    return item;
}

} // namespace

class TestReviewAnswers : public QObject {
    Q_OBJECT

    std::unique_ptr<ItemDetailDialog> m_dialog;

    QPushButton* answer(const char* name) const {
        return m_dialog->findChild<QPushButton*>(QLatin1String(name));
    }

private Q_SLOTS:
    // A new dialog for each test, shown and waited on until exposed, so visibility and keyboard
    // focus checks see a real window; both optional arguments are empty.
    void init() {
        m_dialog = std::make_unique<ItemDetailDialog>(done_step(), std::nullopt, std::nullopt);
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    }
    void cleanup() { m_dialog.reset(); }

    // Before set_review_due(true) the review row and its answer buttons stay hidden.
    void a_step_not_due_shows_no_answers() {
        QVERIFY(!m_dialog->review_visible());
        QVERIFY(!answer("ReviewGoodButton")->isVisible());
    }

    void each_answer_is_reported_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<Answer>("expected");
        QTest::addColumn<QString>("label");
        QTest::newRow("again") << "ReviewAgainButton" << Answer::Again
                               << tarnwick::tr(REVIEW_ANSWER_AGAIN);
        QTest::newRow("hard") << "ReviewHardButton" << Answer::Hard
                              << tarnwick::tr(REVIEW_ANSWER_HARD);
        QTest::newRow("good") << "ReviewGoodButton" << Answer::Good
                              << tarnwick::tr(REVIEW_ANSWER_GOOD);
        QTest::newRow("easy") << "ReviewEasyButton" << Answer::Easy
                              << tarnwick::tr(REVIEW_ANSWER_EASY);
    }
    // Each button emits review_answered exactly once with its own Answer and never read_toggled.
    void each_answer_is_reported() {
        QFETCH(QString, button);
        QFETCH(Answer, expected);
        QFETCH(QString, label);
        m_dialog->set_review_due(true);
        QSignalSpy answered(m_dialog.get(), &ItemDetailDialog::review_answered);
        QSignalSpy toggled(m_dialog.get(), &ItemDetailDialog::read_toggled);
        auto* pressed = m_dialog->findChild<QPushButton*>(button);
        QVERIFY(pressed->isVisible());
        QCOMPARE(pressed->text(), label);
        QTest::mouseClick(pressed, Qt::LeftButton);
        QCOMPARE(answered.count(), 1);
        QCOMPARE(answered.at(0).at(0).value<Answer>(), expected);
        QCOMPARE(toggled.count(), 0);
        // The answers stay until the owner hands back the stored date.
        QVERIFY(pressed->isVisible());
    }

    // The window is activated so that key events reach the focus widget; Tab must walk Again,
    // Hard, Good, Easy in that order, and Space then presses Easy.
    void answers_are_reachable_by_keyboard() {
        m_dialog->set_review_due(true);
        QSignalSpy answered(m_dialog.get(), &ItemDetailDialog::review_answered);
        m_dialog->activateWindow();
        answer("ReviewAgainButton")->setFocus(Qt::TabFocusReason);
        const char* order[] = {"ReviewHardButton", "ReviewGoodButton", "ReviewEasyButton"};
        for (const char* name : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), answer(name));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(answered.count(), 1);
        QCOMPARE(answered.at(0).at(0).value<Answer>(), Answer::Easy);
        // Return still belongs to the dialog's default button, not to an answer.
        QVERIFY(!answer("ReviewEasyButton")->autoDefault());
    }

    // show_next_review hides the answers but keeps the row, whose ReviewNext label puts the date,
    // in long format for the current locale, into the REVIEW_NEXT_DATE text.
    void the_next_review_replaces_the_answers() {
        m_dialog->set_review_due(true);
        const QDate next(2026, 3, 17);
        m_dialog->show_next_review(next);
        QVERIFY(m_dialog->review_visible());
        QVERIFY(!answer("ReviewGoodButton")->isVisible());
        auto* label = m_dialog->findChild<QLabel*>(QStringLiteral("ReviewNext"));
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(),
                 tarnwick::tr(
                     REVIEW_NEXT_DATE,
                     {{"date", QLocale(current_locale()).toString(next, QLocale::LongFormat)}}));
        // Unticked in the dialog: the owner takes the row away.
        m_dialog->set_review_due(false);
        QVERIFY(!m_dialog->review_visible());
    }
};

TARNWICK_TEST(TestReviewAnswers)
#include "test_review_answers.moc"
