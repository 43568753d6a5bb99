// The tips dialog and the home view's tip banner, with dismissals stored in the test backend.

#include "models/records.h"
// (the fixture uses RowId without including the records)
#include "db/repository_fixture.h"
#include "services/auth.h"
#include "services/tips.h"
#include "services/worker.h"
#include "settings_test_support.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/dialogs/tips_dialog.h"
#include "views/home_view.h"
#include "views/tip_banner.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace tarnwick;
using test::child;

namespace {

// Lets every job end and delivers its report, so that a refresh has surely been answered.
void settle_jobs() {
    // The 20-second bound keeps a stuck job from hanging the run; a failed wait marks the test
    // failed. Reports from finished jobs reach the widgets through the event queue, so
    // processEvents is needed or a widget could still show what it had before the refresh.
    QVERIFY(worker::settle(20'000));
    QCoreApplication::processEvents();
}

// Collects the id of each tip in tips::TIPS. The "all dismissed" data row and the final checks
// after dismissing every tip use it as the complete set, so those tests follow the catalog as it
// grows or shrinks.
QSet<QString> all_tip_ids() {
    QSet<QString> ids;
    for (const Tip& tip : tips::TIPS) {
        ids.insert(tip.id);
    }
    return ids;
}

// Finds a card by the "tip_id" property the dialog sets on each TipCard frame. On a miss, qFatal
// ends the whole test process rather than failing one function, so pass only ids that are in the
// catalog.
QFrame* card_of(QWidget* dialog, const QString& tip_id) {
    for (QFrame* card : dialog->findChildren<QFrame*>(QStringLiteral("TipCard"))) {
        if (card->property("tip_id").toString() == tip_id) {
            return card;
        }
    }
    qFatal("no card for %s", qPrintable(tip_id));
}

// Visible "new" badges and acknowledge buttons, as the user sees them.
int visible(QWidget* dialog, const char* name) {
    // isVisibleTo(dialog) asks whether the widget would be shown while the dialog is shown. A
    // badge hidden after an acknowledgement still exists as a child but is not counted, and a card
    // built as dismissed has no badge to find at all.
    int count = 0;
    for (QWidget* widget : dialog->findChildren<QWidget*>(QLatin1String(name))) {
        count += widget->isVisibleTo(dialog) ? 1 : 0;
    }
    return count;
}

} // namespace

// init gives each test function a fresh SettingsScope and a newly signed-up account, so the stored
// dismissed set starts empty and no dismissal carries over from one function to the next.
class TestTips : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SettingsScope> m_scope;

private Q_SLOTS:
    // Runs once per case, before any init tries to sign up against the backend.
    void initTestCase() { test::use_test_backend(); }
    void init() {
        // Created before the sign-up and reset in cleanup, so each function's settings live and
        // die with it.
        m_scope = std::make_unique<test::SettingsScope>();
        // A fresh account each time: nothing dismissed yet.
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("tips")),
                              QStringLiteral("correct horse battery"))
                    .has_value());
    }
    void cleanup() { m_scope.reset(); }

    // ---- tips dialog

    void dialog_lists_every_tip_under_its_category() {
        // Empty dismissed set. findChildren returns widgets in creation order, so comparing lists
        // checks the order of the headings as well as their texts.
        TipsDialog dialog({});
        QStringList headings;
        for (QLabel* heading :
             dialog.findChildren<QLabel*>(QStringLiteral("TipsCategoryHeading"))) {
            headings << heading->text();
        }
        QCOMPARE(headings, (QStringList{QStringLiteral("Getting Started"),
                                        QStringLiteral("Notifications & Reminders"),
                                        QStringLiteral("Sync & Search")}));
        QStringList ids;
        for (QFrame* card : dialog.findChildren<QFrame*>(QStringLiteral("TipCard"))) {
            ids << card->property("tip_id").toString();
        }
        QStringList catalog;
        for (const Tip& tip : tips::TIPS) {
            catalog << tip.id;
        }
        // The cards must match the catalog exactly, in catalog order, with no tip missing or
        // repeated.
        QCOMPARE(ids, catalog);
        QCOMPARE(child<QLabel>(card_of(&dialog, QStringLiteral("search_everywhere")), "TipTitle")
                     ->text(),
                 QStringLiteral("Find anything fast"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tips"));
        QCOMPARE(dialog.width(), 480);
    }

    void badges_follow_the_dismissed_set_data() {
        QTest::addColumn<QSet<QString>>("dismissed");
        QTest::addColumn<int>("new_tips");
        // The catalog holds 7 tips. With none dismissed, all 7 show a badge and a button; two
        // dismissed leaves 5; the full set leaves 0.
        QTest::newRow("none dismissed") << QSet<QString>{} << 7;
        QTest::newRow("two dismissed")
            << QSet<QString>{QStringLiteral("build_roadmap"), QStringLiteral("export_progress")}
            << 5;
        QTest::newRow("all dismissed") << all_tip_ids() << 0;
    }
    void badges_follow_the_dismissed_set() {
        QFETCH(QSet<QString>, dismissed);
        QFETCH(int, new_tips);
        TipsDialog dialog(dismissed);
        dialog.show();
        QCOMPARE(visible(&dialog, "TipNewBadge"), new_tips);
        QCOMPARE(visible(&dialog, "TipGotIt"), new_tips);
        // The card count stays 7 in every row: being dismissed removes a tip's badge and button,
        // not the card.
        QCOMPARE(dialog.findChildren<QFrame*>(QStringLiteral("TipCard")).size(), 7);
        // A tip dismissed when the dialog is built gets no badge child at all, unlike one
        // acknowledged later, whose badge is only hidden.
        for (const QString& id : dismissed) {
            QVERIFY(card_of(&dialog, id)->findChild<QLabel*>(QStringLiteral("TipNewBadge")) ==
                    nullptr);
        }
    }

    void acknowledging_hides_that_badge_and_persists() {
        // The fresh account has stored nothing yet, so all 7 tips start as new.
        TipsDialog dialog(tips::dismissed_tip_ids());
        dialog.show();
        QCOMPARE(visible(&dialog, "TipNewBadge"), 7);
        QFrame* card = card_of(&dialog, QStringLiteral("track_progress"));
        QTest::mouseClick(child<QPushButton>(card, "TipGotIt"), Qt::LeftButton);
        QVERIFY(!child<QLabel>(card, "TipNewBadge")->isVisible());
        QVERIFY(!child<QPushButton>(card, "TipGotIt")->isVisible());
        QVERIFY(child<QLabel>(card, "TipBody")->isVisible()); // the tip itself stays
        QCOMPARE(visible(&dialog, "TipNewBadge"), 6);
        // The dialog's own set changes at once; storing it runs on a worker, which is why the next
        // check retries.
        QVERIFY(dialog.dismissed().contains(QStringLiteral("track_progress")));

        // Stored on a worker.
        QTRY_COMPARE(tips::dismissed_tip_ids(), QSet<QString>{QStringLiteral("track_progress")});
        // A dialog built from the stored set shows 6 badges, which proves the dismissal reached
        // the backend and not just this dialog.
        TipsDialog reopened(tips::dismissed_tip_ids());
        reopened.show();
        QCOMPARE(visible(&reopened, "TipNewBadge"), 6);
    }

    void a_dismissal_that_cannot_be_stored_still_hides_the_badge() {
        // With the client signed out, dismissals can be neither read nor stored.
        get_client().auth().sign_out();
        TipsDialog dialog(tips::dismissed_tip_ids()); // unreadable: every tip is new
        dialog.show();
        QCOMPARE(visible(&dialog, "TipNewBadge"), 7);
        QFrame* card = card_of(&dialog, QStringLiteral("build_roadmap"));
        QTest::mouseClick(child<QPushButton>(card, "TipGotIt"), Qt::LeftButton);
        // The badge still hides locally even though storing the dismissal cannot succeed.
        QVERIFY(!child<QLabel>(card, "TipNewBadge")->isVisible());
        // Nothing was stored, so a new dialog shows all 7 tips as new again.
        TipsDialog reopened(tips::dismissed_tip_ids());
        reopened.show();
        QCOMPARE(visible(&reopened, "TipNewBadge"), 7);
    }

    void long_list_scrolls_within_its_height() {
        TipsDialog dialog({});
        dialog.show();
        // Waits for the window to be exposed so the layout has settled and the heights below are
        // real.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QScrollArea* area = dialog.list_area();
        // The list area is capped at LIST_MAX_HEIGHT however many cards it holds.
        QVERIFY(area->height() <= TipsDialog::LIST_MAX_HEIGHT);
        QVERIFY(dialog.height() <= 52 + 1 + TipsDialog::LIST_MAX_HEIGHT + 16);
        // The content's size hint exceeds the cap, so the list must scroll; a scroll bar maximum
        // above 0 confirms it.
        QVERIFY(area->widget()->sizeHint().height() > TipsDialog::LIST_MAX_HEIGHT);
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
    }

    void dialog_texts_follow_the_language() {
        TipsDialog dialog({});
        // The locale is switched after the dialog exists, so its texts must retranslate in place.
        locale_service::set_locale(QStringLiteral("de"));
        // Expected texts come from tarnwick::tr, not literal German, so the test does not rest on
        // the catalog's wording.
        QCOMPARE(dialog.windowTitle(), tarnwick::tr(TIPS_DIALOG_TITLE));
        QCOMPARE(child<QLabel>(&dialog, "DialogTitle")->text(), tarnwick::tr(TIPS_DIALOG_TITLE));
        QCOMPARE(child<QLabel>(&dialog, "TipNewBadge")->text(), tarnwick::tr(TIPS_BADGE_NEW));
        QCOMPARE(child<QPushButton>(&dialog, "TipGotIt")->text(), tarnwick::tr(TIPS_BTN_GOT_IT));
        // Guards against tr handing back the English text unchanged, which would make the
        // comparisons above pass without any translation.
        QVERIFY(child<QPushButton>(&dialog, "TipGotIt")->text() != QStringLiteral("Got it"));
        // Catalog text is not translated.
        QCOMPARE(
            child<QLabel>(card_of(&dialog, QStringLiteral("build_roadmap")), "TipTitle")->text(),
            QStringLiteral("Build your roadmap"));
    }

    // ---- tip banner

    void short_text_data() {
        // Each row gives a tip body and what TipBanner::short_text should return for it.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        // 83 letters plus a full stop is 84 characters, exactly at the limit, so the text is kept
        // whole.
        const QString sentence84 = QString(83, QLatin1Char('a')) + QLatin1Char('.');
        // 24 copies of "word " make 120 characters; trimming drops the final space, leaving 119.
        const QString words120 = QStringLiteral("word ").repeated(24).trimmed(); // 119 chars
        // Only the first sentence is kept, up to and including its full stop.
        QTest::newRow("two sentences: the first")
            << QStringLiteral("Create a topic first. Then add items.")
            << QStringLiteral("Create a topic first.");
        // "?" does not end the first sentence; the cut happens at the first full stop followed by
        // a space.
        QTest::newRow("only a full stop and a space cut")
            << QStringLiteral("Ready? Then go on. And on.") << QStringLiteral("Ready? Then go on.");
        // Surrounding blanks are trimmed and a missing end mark becomes a full stop.
        QTest::newRow("no end mark gets a full stop")
            << QStringLiteral("  Export anytime  ") << QStringLiteral("Export anytime.");
        QTest::newRow("exactly 84 characters stay whole") << sentence84 << sentence84;
        // The 17th word ends exactly at character 84, yet the expected text keeps 16 words (79
        // characters) and an ellipsis: the cut falls at the last space inside the first 84
        // characters.
        QTest::newRow("long sentence cut at a space")
            << words120
            << QStringLiteral("word ").repeated(16).trimmed() + QStringLiteral("\u2026");
        // With no space to cut at, 84 characters are kept, followed by the ellipsis, 85 in all.
        QTest::newRow("long word cut at the limit")
            << QString(100, QLatin1Char('z'))
            << QString(84, QLatin1Char('z')) + QStringLiteral("\u2026");
    }
    void short_text() {
        QFETCH(QString, body);
        QFETCH(QString, shown);
        QCOMPARE(TipBanner::short_text(body), shown);
    }

    // Four of the 7 tips are dismissed, leaving 3 for the banner.
    void banner_rotates_through_undismissed_tips_only() {
        for (const char* id :
             {"build_roadmap", "daily_time_budget", "comprehension_tasks", "search_everywhere"}) {
            tips::dismiss_tip(QString::fromLatin1(id));
        }
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* banner = new TipBanner(&host);
        layout->addWidget(banner);
        host.resize(700, 120);
        host.show();
        // Hidden until a refresh has read the dismissals.
        QVERIFY(banner->isHidden()); // before the first refresh
        banner->refresh();
        QTRY_VERIFY(banner->isVisible()); // once the dismissals are read
        // The remaining ids keep catalog order.
        QCOMPARE(banner->tip_ids(),
                 (QStringList{QStringLiteral("track_progress"), QStringLiteral("repeat_until_ack"),
                              QStringLiteral("export_progress")}));
        auto* title = child<ElidedLabel>(banner, "TipBannerTitle");
        auto* body = child<ElidedLabel>(banner, "TipBannerBody");
        QCOMPARE(title->text(), QStringLiteral("Track your progress"));
        QCOMPARE(body->text(),
                 QStringLiteral("Mark items as read to fill in the topic's progress bar — it "
                                "updates automatically…")); // 95 characters, cut at 84
        // Rotation runs every 6000 ms when there is more than one tip.
        QVERIFY(banner->rotation_timer()->isActive());
        QCOMPARE(banner->rotation_timer()->interval(), 6000);
        QVERIFY(child<QPushButton>(banner, "TipBannerNext")->isVisible());

        // The timer's step, then the next button, which also restarts the countdown.
        Q_EMIT banner->rotation_timer()->timeout({});
        // The timer's step moves to index 1, and the glyph takes that tip's category.
        QCOMPARE(title->text(), QStringLiteral("Reminders repeat until you respond"));
        QCOMPARE(child<TipGlyph>(banner, "TipBannerGlyph")->category(),
                 QStringLiteral("notifications"));
        // The timer is stopped first, so isActive afterwards proves that clicking next restarted
        // it.
        banner->rotation_timer()->stop();
        QTest::mouseClick(child<QPushButton>(banner, "TipBannerNext"), Qt::LeftButton);
        QCOMPARE(title->text(), QStringLiteral("Export your progress"));
        QVERIFY(banner->rotation_timer()->isActive());
        // From index 2, the last of 3, advance wraps to 0.
        banner->advance();
        QCOMPARE(banner->current_index(), 0); // after the last comes the first
    }

    void home_view_refreshes_its_banner_with_every_data_set() {
        HomeView home;
        // The banner is created without a parent and handed to the home view.
        auto* banner = new TipBanner();
        // The view calls this callback on each set_data, which is how the banner gets refreshed.
        home.set_tip_banner(banner, [banner] { banner->refresh(); });
        home.resize(900, 600);
        home.show();
        // The banner stays hidden until the first data set triggers a refresh.
        QVERIFY(banner->isHidden());
        home.set_data({}, {});
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->tip_ids().size(), 7);
        // Moves to index 1, then dismisses through the service rather than the banner, so only the
        // next refresh can notice.
        banner->advance();
        tips::dismiss_tip(QStringLiteral("build_roadmap"));
        home.set_data({}, {});
        QTRY_COMPARE(banner->tip_ids().size(), 6);
        QCOMPARE(banner->current_index(), 0); // from the first again
    }

    // Dismisses all but two tips, leaving repeat_until_ack and export_progress, in that order.
    void dismissing_removes_tips_until_none_remain() {
        for (const Tip& tip : tips::TIPS) {
            if (tip.id != QLatin1String("repeat_until_ack") &&
                tip.id != QLatin1String("export_progress")) {
                tips::dismiss_tip(tip.id);
            }
        }
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* banner = new TipBanner(&host);
        layout->addWidget(banner);
        host.show();
        banner->refresh();
        QTRY_COMPARE(banner->tip_ids().size(), 2);
        banner->advance(); // on the last of two
        // Dismissing the current tip, the last of two, leaves one and sets the index back to 0.
        QTest::mouseClick(child<QPushButton>(banner, "TipBannerDismiss"), Qt::LeftButton);
        QCOMPARE(banner->tip_ids(), QStringList{QStringLiteral("repeat_until_ack")});
        QCOMPARE(banner->current_index(), 0);
        // One tip: no next button and no rotation.
        QVERIFY(child<QPushButton>(banner, "TipBannerNext")->isHidden());
        QVERIFY(!banner->rotation_timer()->isActive());
        // Storing runs on a worker, hence the retry.
        QTRY_VERIFY(tips::dismissed_tip_ids().contains(QStringLiteral("export_progress")));

        QTest::mouseClick(child<QPushButton>(banner, "TipBannerDismiss"), Qt::LeftButton);
        // Dismissing the last tip hides the banner and stops the glyph's animation.
        QVERIFY(banner->isHidden());
        QVERIFY(!child<TipGlyph>(banner, "TipBannerGlyph")->is_animating());
        QTRY_COMPARE(tips::dismissed_tip_ids(), all_tip_ids());
        // A refresh after the jobs settle rereads the stored set, so a banner that stays hidden
        // shows the dismissals were stored, not only removed locally.
        banner->refresh();
        settle_jobs();
        QVERIFY(banner->isHidden()); // stays gone: every tip is dismissed for good
    }

    void acknowledging_everything_in_the_dialog_hides_the_banner() {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* banner = new TipBanner(&host);
        layout->addWidget(banner);
        host.show();
        banner->refresh();
        // A fresh account, so all 7 tips are shown.
        QTRY_COMPARE(banner->tip_ids().size(), 7);

        bool seen = false;
        // The press below does not return until the modal dialog closes, so the clicks are queued
        // beforehand as a zero-delay timer that fires inside the dialog's loop.
        QTimer::singleShot(0, &host, [&seen] {
            auto* dialog = qobject_cast<TipsDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            seen = true;
            for (QPushButton* button :
                 dialog->findChildren<QPushButton*>(QStringLiteral("TipGotIt"))) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
            // The dialog is rejected, yet the acknowledgements made in it still count.
            dialog->reject();
        });
        // A press on the banner's text opens the dialog.
        QTest::mousePress(child<ElidedLabel>(banner, "TipBannerTitle"), Qt::LeftButton);
        // seen proves the timer really ran inside the dialog, not after it.
        QVERIFY(seen);
        QVERIFY(banner->isHidden());
    }

    void glyph_breathes_while_visible_and_turns_for_sync() {
        QWidget host;
        auto* glyph = new TipGlyph(&host);
        // Not shown yet, so no timer runs.
        QVERIFY(!glyph->is_animating()); // hidden: no timer
        host.show();
        host.activateWindow();
        // The glyph animates only while its window is visible and active, as the next test shows.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QTRY_VERIFY(glyph->is_animating());
        glyph->set_category(QStringLiteral("sync_search"));
        const QImage before = glyph->grab().toImage();
        for (int i = 0; i < 10; ++i) {
            glyph->tick();
        }
        // A tolerance is used because the phase is a double.
        QVERIFY(std::abs(glyph->phase() - 0.9) < 1e-9);
        QVERIFY(glyph->grab().toImage() != before);
        // 70 more ticks, 80 in all, carry the phase past a full turn; the bound, a little over 2π,
        // checks that it wrapped back into range.
        for (int i = 0; i < 70; ++i) {
            glyph->tick();
        }
        QVERIFY(glyph->phase() >= 0.0 && glyph->phase() < 2 * 3.14159266); // wrapped
        // Hiding the host stops the timer.
        host.hide();
        QVERIFY(!glyph->is_animating());
    }

    // Idle means idle: out of sight (minimised, behind another window, hidden) the glyph's
    // timer stops, so it no longer wakes the GUI thread; back in front it breathes again.
    void glyph_rests_while_nobody_can_see_it() {
        QWidget host;
        auto* glyph = new TipGlyph(&host);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QTRY_VERIFY(glyph->is_animating());

        QWidget other;
        other.show();
        other.activateWindow();
        // Another active window stops the glyph even though its host is still visible.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(!glyph->is_animating());
        // The phase stays unchanged over three ticks' time, which proves the timer really stopped
        // and is not just skipping paints.
        const double phase = glyph->phase();
        QTest::qWait(3 * TipGlyph::TICK_MS);
        QCOMPARE(glyph->phase(), phase);

        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QTRY_VERIFY(glyph->is_animating());

        // Minimising stops it too; restoring and reactivating the window starts it again.
        host.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!glyph->is_animating());
        host.setWindowState(Qt::WindowNoState);
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QTRY_VERIFY(glyph->is_animating());
    }
};

TARNWICK_TEST(TestTips)
#include "test_tips.moc"
