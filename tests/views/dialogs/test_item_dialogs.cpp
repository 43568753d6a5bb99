// The add and edit dialogs of a step: what they send, when they send nothing, their bounds
// and their live texts.

#include "strings/strings.h"
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/dialogs/item_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <memory>

using namespace tarnwick;

namespace {

// This is what the edit dialog opens with: a stored step with id 5 and the given estimate, so
// loading can be checked against the stepper range.
RoadmapItem stored_step(int minutes) {
    RoadmapItem item;
    item.id = 5;
    item.title = QStringLiteral("Binary search");
    item.body = QStringLiteral("Halve the range\nuntil it is empty.");
    item.estimated_minutes = minutes;
    return item;
}

// The stepper's buttons are found by the objectNames stepperPlus and stepperMinus.
QPushButton* stepper_button(AppleStepper* stepper, const char* name) {
    return stepper->findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

class TestItemDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A title of only whitespace counts as empty; surrounding spaces around real text do not.
    void primary_button_follows_the_title_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blanks") << QStringLiteral("   \t ") << false;
        QTest::newRow("one character") << QStringLiteral("x") << true;
        QTest::newRow("padded") << QStringLiteral("  Heaps ") << true;
    }
    void primary_button_follows_the_title() {
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        // The argument is the proposed order, as add_proposes_the_given_order shows.
        AddItemDialog dialog(3);
        QVERIFY(!dialog.primary_button()->isEnabled());
        QTest::keyClicks(dialog.title_field(), title);
        QCOMPARE(dialog.primary_button()->isEnabled(), enabled);
        dialog.title_field()->clear();
        // Clearing the field disables the button again, so it follows every edit, not just the
        // first.
        QVERIFY(!dialog.primary_button()->isEnabled());
    }

    void add_sends_trimmed_values() {
        AddItemDialog dialog(4);
        dialog.show();
        QSignalSpy created(&dialog, &AddItemDialog::item_created);
        QTest::keyClicks(dialog.title_field(), QStringLiteral("  Linked lists  "));
        dialog.notes_field()->setPlainText(QStringLiteral("\n  Nodes\npoint on.  \n\n"));
        // Minutes go from the default 30 up to 31, and the order goes from 4 down to 3.
        QTest::mouseClick(stepper_button(dialog.minutes_stepper(), "stepperPlus"), Qt::LeftButton);
        QTest::mouseClick(stepper_button(dialog.order_stepper(), "stepperMinus"), Qt::LeftButton);
        QTest::mouseClick(dialog.primary_button(), Qt::LeftButton);
        QCOMPARE(created.count(), 1);
        // item_created sends title, notes, minutes and order. Title and notes lose their outer
        // whitespace and blank lines, while the inner line break stays.
        QCOMPARE(created.at(0).at(0).toString(), QStringLiteral("Linked lists"));
        QCOMPARE(created.at(0).at(1).toString(), QStringLiteral("Nodes\npoint on."));
        QCOMPARE(created.at(0).at(2).toInt(), 31);
        QCOMPARE(created.at(0).at(3).toInt(), 3);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void return_in_the_title_field_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("sent");
        // With a blank title, Return moves focus to the notes instead of sending.
        QTest::newRow("blank title moves on") << QStringLiteral("  ") << 0;
        QTest::newRow("title confirms") << QStringLiteral("Queues") << 1;
    }
    void return_in_the_title_field() {
        QFETCH(QString, title);
        QFETCH(int, sent);
        AddItemDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The window is activated so key events and focusWidget refer to this dialog.
        dialog.activateWindow();
        dialog.title_field()->setFocus();
        QSignalSpy created(&dialog, &AddItemDialog::item_created);
        QTest::keyClicks(dialog.title_field(), title);
        QTest::keyClick(dialog.title_field(), Qt::Key_Return);
        QCOMPARE(created.count(), sent);
        if (sent == 0) {
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.notes_field()));
            QVERIFY(dialog.isVisible());
            // Return in the notes inserts a line break and sends nothing.
            QTest::keyClick(dialog.notes_field(), Qt::Key_Return);
            QCOMPARE(dialog.notes_field()->toPlainText(), QStringLiteral("\n"));
            QCOMPARE(created.count(), 0);
        } else {
            QCOMPARE(created.at(0).at(1).toString(), QString()); // no notes: empty string
            QCOMPARE(created.at(0).at(3).toInt(), 1);            // the default order
        }
    }

    void stepper_bounds_data() {
        QTest::addColumn<bool>("order");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        // Minutes run from 1 to 480 and the order from 1 to 9999.
        QTest::newRow("minutes") << false << 1 << 480;
        QTest::newRow("order") << true << 1 << 9999;
    }
    void stepper_bounds() {
        QFETCH(bool, order);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        AddItemDialog dialog(1);
        AppleStepper* stepper = order ? dialog.order_stepper() : dialog.minutes_stepper();
        // Values past either end are clamped, and the button pointing that way turns disabled; at
        // the minimum, plus stays enabled.
        stepper->setValue(maximum + 50);
        QCOMPARE(stepper->value(), maximum);
        QVERIFY(!stepper_button(stepper, "stepperPlus")->isEnabled());
        stepper->setValue(minimum - 50);
        QCOMPARE(stepper->value(), minimum);
        QVERIFY(!stepper_button(stepper, "stepperMinus")->isEnabled());
        QVERIFY(stepper_button(stepper, "stepperPlus")->isEnabled());
    }

    void add_proposes_the_given_order() {
        AddItemDialog dialog(8);
        QCOMPARE(dialog.order_stepper()->value(), 8);
        // The minutes default to 30 whatever order is proposed.
        QCOMPARE(dialog.minutes_stepper()->value(), 30);
        QCOMPARE(dialog.findChild<QWidget*>(QStringLiteral("AddItemCard")) != nullptr, true);
    }

    void edit_brings_the_estimate_into_range_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        // Stored estimates outside 1..480 are clamped on load: 600 shows as 480 and 0 as 1, while
        // 45 stays.
        QTest::newRow("600") << 600 << 480;
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("45") << 45 << 45;
    }
    void edit_brings_the_estimate_into_range() {
        QFETCH(int, stored);
        QFETCH(int, shown);
        EditItemDialog dialog(stored_step(stored));
        QCOMPARE(dialog.title_field()->text(), QStringLiteral("Binary search"));
        QCOMPARE(dialog.notes_field()->toPlainText(),
                 QStringLiteral("Halve the range\nuntil it is empty."));
        QCOMPARE(dialog.minutes_stepper()->value(), shown);
        // The edit dialog has no order stepper.
        QVERIFY(dialog.findChild<QWidget*>(QStringLiteral("ItemOrderStepper")) == nullptr);
        QSignalSpy updated(&dialog, &EditItemDialog::item_updated);
        dialog.show();
        QTest::mouseClick(dialog.primary_button(), Qt::LeftButton);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.at(0).at(0).toString(), QStringLiteral("Binary search"));
        // item_updated sends the clamped minutes, so saving a 600-minute step unchanged sends 480.
        QCOMPARE(updated.at(0).at(2).toInt(), shown);
    }

    void closing_otherwise_sends_nothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << QStringLiteral("cancel");
        QTest::newRow("close light") << QStringLiteral("light");
        QTest::newRow("escape") << QStringLiteral("escape");
    }
    void closing_otherwise_sends_nothing() {
        QFETCH(QString, how);
        for (const bool add : {true, false}) {
            // The pointer is the base type, so the spies below are made from signature strings,
            // and their sum covers both dialogs.
            std::unique_ptr<ItemDialogBase> dialog;
            if (add) {
                dialog = std::make_unique<AddItemDialog>(2);
            } else {
                dialog = std::make_unique<EditItemDialog>(stored_step(30));
            }
            QSignalSpy created(dialog.get(), SIGNAL(item_created(QString, QString, int, int)));
            QSignalSpy updated(dialog.get(), SIGNAL(item_updated(QString, QString, int)));
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
            // The typed text makes an unsaved change, which every way out must still discard.
            QTest::keyClicks(dialog->title_field(), QStringLiteral(" more"));
            if (how == QLatin1String("cancel")) {
                QTest::mouseClick(
                    dialog->findChild<QPushButton*>(QStringLiteral("ItemDialogCancel")),
                    Qt::LeftButton);
            } else if (how == QLatin1String("light")) {
                dialog->findChild<QToolButton*>(QStringLiteral("DialogCloseLight"))->click();
            } else {
                QTest::keyClick(dialog.get(), Qt::Key_Escape);
            }
            // Every way out rejects the dialog.
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
            QVERIFY(!dialog->isVisible());
            QCOMPARE(created.count() + updated.count(), 0);
        }
    }

    void texts_follow_the_language() {
        test::LocaleFixture locales({
            {QStringLiteral("en"), R"({"DIALOG_ADD_ITEM_TITLE": "Add step", "DIALOG_BTN_ADD": "Add",
                "DIALOG_ADD_ITEM_TIME_SUFFIX": " min", "DIALOG_ITEM_TITLE_FIELD_HINT": "Title",
                "DIALOG_BTN_CANCEL": "Cancel"})"},
            {QStringLiteral("fr"), R"({"DIALOG_ADD_ITEM_TITLE": "Ajouter une étape",
                "DIALOG_BTN_ADD": "Ajouter", "DIALOG_ADD_ITEM_TIME_SUFFIX": " min.",
                "DIALOG_ITEM_TITLE_FIELD_HINT": "Titre", "DIALOG_BTN_CANCEL": "Annuler"})"},
        });
        locale_service::set_locale(QStringLiteral("en"));
        // The dialog is built in English and then switched to French, so every check below tests
        // an update in place.
        AddItemDialog dialog(1);
        locale_service::set_locale(QStringLiteral("fr"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Ajouter une étape"));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("DialogTitle"))->text(),
                 QStringLiteral("Ajouter une étape"));
        QCOMPARE(dialog.primary_button()->text(), QStringLiteral("Ajouter"));
        QCOMPARE(dialog.title_field()->placeholderText(), QStringLiteral("Titre"));
        // Even the stepper's suffix is taken from the current language.
        QCOMPARE(dialog.minutes_stepper()->suffix(), QStringLiteral(" min."));
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("ItemDialogCancel"))->text(),
                 QStringLiteral("Annuler"));
    }
};

TARNWICK_TEST(TestItemDialogs)
#include "test_item_dialogs.moc"
