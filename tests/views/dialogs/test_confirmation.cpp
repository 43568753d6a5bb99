// The question asked before anything is destroyed: the real box (what each key and button
// answers, names shown as typed) and the scripted answers tests give in its place.

#include "support/test_registry.h"
#include "support/top_levels.h"
#include "views/dialogs/confirmation.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace tarnwick;

namespace {

// The fields are object name, window title, body text and action label, matching the order of the
// checks in the_box_answers. The text holds tags and an ampersand, so a box that rendered markup
// would show something other than the typed text.
const confirmation::Question QUESTION{QStringLiteral("DeleteThingConfirm"),
                                      QStringLiteral("Delete thing"),
                                      QStringLiteral("Delete <b>Graphs</b> & all its steps?"),
                                      QStringLiteral("Delete")};

} // namespace

class TestConfirmation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only the action's button goes ahead. Return declines because Cancel is the default button,
    // and Escape and Cancel also decline.
    void the_box_answers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("goes_ahead");
        QTest::newRow("the action's button") << QStringLiteral("button") << true;
        QTest::newRow("Enter: the default is Cancel") << QStringLiteral("enter") << false;
        QTest::newRow("Escape") << QStringLiteral("escape") << false;
        QTest::newRow("Cancel") << QStringLiteral("cancel") << false;
    }
    void the_box_answers() {
        QFETCH(QString, answer);
        QFETCH(bool, goes_ahead);
        QString shown_text;
        // confirmation::ask blocks in the box's modal loop. The zero-delay timer fires inside that
        // loop, once the box is open, to inspect it and answer it.
        QTimer::singleShot(0, this, [&] {
            auto* box = test::open_top_level<QMessageBox>();
            QVERIFY(box != nullptr);
            QCOMPARE(box->objectName(), QUESTION.object_name);
            QCOMPARE(box->windowTitle(), QUESTION.title);
            // The user's own name is shown as typed, never as markup.
            QCOMPARE(box->textFormat(), Qt::PlainText);
            // Captured by reference and compared only after ask has returned and the box is gone.
            shown_text = box->text();
            auto* go = box->findChild<QPushButton*>(QStringLiteral("ConfirmButton"));
            QVERIFY(go != nullptr);
            QCOMPARE(go->text(), QUESTION.action);
            if (answer == QLatin1String("button")) {
                go->click();
            } else if (answer == QLatin1String("enter")) {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (answer == QLatin1String("escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->button(QMessageBox::Cancel)->click();
            }
        });
        QCOMPARE(confirmation::ask(nullptr, QUESTION), goes_ahead);
        QCOMPARE(shown_text, QUESTION.text);
    }

    void scripted_answers_go_in_order_and_decline_beyond() {
        // While answers lives, ask takes its replies from this list in order instead of opening a
        // box. The third call is past the end of the two-entry script and is declined.
        confirmation::ScriptedAnswers answers({true, false});
        int hooked = 0;
        // The hook runs for every question, including the one beyond the script, which is why the
        // count is 3.
        answers.on_ask([&hooked](const confirmation::Question&) { ++hooked; });
        QVERIFY(confirmation::ask(nullptr, QUESTION));
        QVERIFY(!confirmation::ask(nullptr, QUESTION));
        QVERIFY(!confirmation::ask(nullptr, QUESTION)); // beyond the script: declined
        QCOMPARE(answers.asked().size(), std::size_t(3));
        QCOMPARE(answers.asked().back().object_name, QUESTION.object_name);
        QCOMPARE(hooked, 3);
        // Confirms that no real message box was ever shown while the script was in place.
        QVERIFY(test::open_top_level<QMessageBox>() == nullptr);
    }
};

// Run by CTest as "confirmation", the stem of this file's name.
TARNWICK_TEST(TestConfirmation)
#include "test_confirmation.moc"
