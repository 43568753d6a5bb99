// The SM-2 arithmetic of spaced review: sequences of answers from the day a step is ticked,
// with the interval and ease after each answer, and the due rule.

#include "services/spaced_review.h"
#include "support/test_registry.h"

#include <QTest>
#include <vector>

using namespace tarnwick;
using spaced_review::Answer;

Q_DECLARE_METATYPE(std::vector<Answer>)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<double>)

class TestSpacedReview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_from_the_tick_data() {
        QTest::addColumn<std::vector<Answer>>("answers");
        QTest::addColumn<std::vector<int>>("intervals");
        QTest::addColumn<std::vector<double>>("eases");

        const Answer again = Answer::Again;
        const Answer hard = Answer::Hard;
        const Answer good = Answer::Good;
        const Answer easy = Answer::Easy;
        // Ticked: ease 2.5, interval 1. Good keeps the ease: 6 days, then 6 x 2.5 = 15,
        // then 15 x 2.5 = 37.5 -> 38.
        QTest::newRow("good, good, good") << std::vector{good, good, good} << std::vector{6, 15, 38}
                                          << std::vector{2.5, 2.5, 2.5};
        // Easy adds 0.1 after the interval is taken with the ease in force: 6, 6 x 2.6 = 15.6.
        QTest::newRow("easy, easy, easy") << std::vector{easy, easy, easy} << std::vector{6, 16, 43}
                                          << std::vector{2.6, 2.7, 2.8};
        // Hard takes 0.14 off: 6, round(6 x 2.36) = 14, round(14 x 2.22) = 31.
        QTest::newRow("hard, hard, hard") << std::vector{hard, hard, hard} << std::vector{6, 14, 31}
                                          << std::vector{2.36, 2.22, 2.08};
        // Again starts over at one day and costs 0.54; the next success is 6 days again.
        QTest::newRow("good, good, again, good, good")
            << std::vector{good, good, again, good, good} << std::vector{6, 15, 1, 6, 12}
            << std::vector{2.5, 2.5, 1.96, 1.96, 1.96};
        // The floor: 2.5 - 0.54 - 0.54 = 1.42, then 1.3 (not 0.88), and it stays there.
        QTest::newRow("again x4 stays on the floor")
            << std::vector{again, again, again, again} << std::vector{1, 1, 1, 1}
            << std::vector{1.96, 1.42, 1.3, 1.3};
        // At the floor intervals still grow: 6, round(6 x 1.3) = 8, round(8 x 1.3) = 10.
        QTest::newRow("floor then good, good, good")
            << std::vector{again, again, again, good, good, good} << std::vector{1, 1, 1, 6, 8, 10}
            << std::vector{1.96, 1.42, 1.3, 1.3, 1.3, 1.3};
        // Hard from the floor stays at the floor; easy climbs off it.
        QTest::newRow("floor, hard, easy")
            << std::vector{again, again, again, hard, easy} << std::vector{1, 1, 1, 6, 8}
            << std::vector{1.96, 1.42, 1.3, 1.3, 1.4};
        QTest::newRow("first answer again")
            << std::vector{again} << std::vector{1} << std::vector{1.96};
    }

    void answers_from_the_tick() {
        QFETCH(std::vector<Answer>, answers);
        QFETCH(std::vector<int>, intervals);
        QFETCH(std::vector<double>, eases);

        spaced_review::Schedule schedule = spaced_review::entering();
        QCOMPARE(schedule.ease_factor, 2.5);
        QCOMPARE(schedule.interval_days, 1);
        for (std::size_t i = 0; i < answers.size(); ++i) {
            schedule = spaced_review::answer(schedule, answers[i]);
            const QByteArray where = QByteArray("answer ") + QByteArray::number(qulonglong(i + 1));
            QVERIFY2(schedule.interval_days == intervals[i],
                     QByteArray(where + ": interval " + QByteArray::number(schedule.interval_days))
                         .constData());
            QVERIFY2(qFuzzyCompare(schedule.ease_factor, eases[i]),
                     QByteArray(where + ": ease " + QByteArray::number(schedule.ease_factor))
                         .constData());
        }
    }

    void qualities() {
        QCOMPARE(spaced_review::quality(Answer::Again), 1);
        QCOMPARE(spaced_review::quality(Answer::Hard), 3);
        QCOMPARE(spaced_review::quality(Answer::Good), 4);
        QCOMPARE(spaced_review::quality(Answer::Easy), 5);
    }

    // A stored single-precision ease (2.36 reads back as 2.3599999) rounds like the exact one.
    void stored_ease_reads_back_in_hundredths() {
        ReviewState state;
        state.is_done = true;
        state.ease_factor = double(2.36f);
        state.interval_days = 6;
        state.next_review_date = QDate(2026, 3, 1);
        const auto schedule = spaced_review::schedule_of(state);
        QVERIFY(schedule.has_value());
        QCOMPARE(schedule->ease_factor, 2.36);
        // 6 x 2.36 = 14.16 -> 14.
        QCOMPARE(spaced_review::answer(*schedule, Answer::Good).interval_days, 14);
        state.ease_factor = double(2.5f);
        state.interval_days = 25;
        QCOMPARE(
            spaced_review::answer(*spaced_review::schedule_of(state), Answer::Good).interval_days,
            63); // 62.5 rounds half away from zero
    }

    void due_data() {
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("in_review");
        QTest::addColumn<QDate>("next_review");
        QTest::addColumn<bool>("due");
        const QDate today(2026, 3, 10);
        QTest::newRow("due today") << true << true << today << true;
        QTest::newRow("overdue") << true << true << today.addDays(-20) << true;
        QTest::newRow("due tomorrow") << true << true << today.addDays(1) << false;
        QTest::newRow("not done") << false << true << today.addDays(-1) << false;
        QTest::newRow("not in review") << true << false << QDate() << false;
    }

    void due() {
        QFETCH(bool, done);
        QFETCH(bool, in_review);
        QFETCH(QDate, next_review);
        QFETCH(bool, due);
        ReviewState state;
        state.is_done = done;
        if (in_review) {
            state.ease_factor = 2.5;
            state.interval_days = 1;
            state.next_review_date = next_review;
        }
        QCOMPARE(spaced_review::is_due(state, QDate(2026, 3, 10)), due);
    }

    void next_review_adds_the_interval() {
        QCOMPARE(spaced_review::next_review(QDate(2026, 12, 28), {2.5, 6}), QDate(2027, 1, 3));
        QCOMPARE(spaced_review::next_review(QDate(2028, 2, 28), spaced_review::entering()),
                 QDate(2028, 2, 29));
    }
};

TARNWICK_TEST(TestSpacedReview)
#include "test_spaced_review.moc"
