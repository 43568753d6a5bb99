// Tip dismissals of a signed-in user, stored in the test backend.

#include "models/records.h"
// (the fixture uses RowId without including the records)
#include "db/repository_fixture.h"
#include "services/tips.h"
#include "support/test_registry.h"

#include <QtTest>

using namespace tarnwick;

class TestTipDismissals : public QObject {
    Q_OBJECT

    QString m_user_id;

private Q_SLOTS:
    void initTestCase() {
        test::use_test_backend();
        // sign_up_fresh returns the new user's id, which the tests use to count that user's rows
        // directly in the service table.
        m_user_id = test::sign_up_fresh(get_client(), QStringLiteral("tips"));
    }

    // Dismissing the same tip twice leaves one id in the set and one stored row, so two distinct
    // tips make exactly two rows.
    void dismissals_are_stored_once_per_tip() {
        QVERIFY(tips::dismissed_tip_ids().isEmpty());
        tips::dismiss_tip(QStringLiteral("build_roadmap"));
        tips::dismiss_tip(QStringLiteral("build_roadmap"));
        tips::dismiss_tip(QStringLiteral("export_progress"));
        QCOMPARE(tips::dismissed_tip_ids(), (QSet<QString>{QStringLiteral("build_roadmap"),
                                                           QStringLiteral("export_progress")}));
        QCOMPARE(test::service_rows("dismissed_tips", "user_id", m_user_id).size(), size_t(2));
    }

    // QtTest runs slots in declaration order, so this test relies on the two rows left by the test
    // above. After sign-out the read is empty and the dismissal adds no row, without failing.
    void signed_out_reads_nothing_and_dismisses_quietly() {
        get_client().auth().sign_out();
        QVERIFY(tips::dismissed_tip_ids().isEmpty());
        tips::dismiss_tip(QStringLiteral("track_progress"));
        QCOMPARE(test::service_rows("dismissed_tips", "user_id", m_user_id).size(), size_t(2));
    }
};

TARNWICK_TEST(TestTipDismissals)
#include "test_tip_dismissals.moc"
