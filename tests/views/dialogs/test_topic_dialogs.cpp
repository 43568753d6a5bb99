/*
 * Tests the add and edit topic dialogs and the TopicFields panel they share: defaults,
 * category-driven suggestion chips, colour swatches, trimming of sent values, the name error,
 * Return handling, cancelling, the busy state and retranslation. init installs a LocaleFixture
 * with a small English and German catalog and applies the light theme, so expected texts come from
 * those catalogs; cleanup drops the locale. Dialogs are opened with show() rather than exec, so
 * the test can type and click and then read the emitted values through QSignalSpy. The
 * topic_created arguments are read by position: name, description, colour, category slug and the
 * AI flag.
 */
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/dialogs/topic_dialogs.h"
#include "views/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTextEdit>
#include <QToolButton>
#include <memory>

using namespace tarnwick;

namespace {

// Holds only the keys these tests read. The German catalog has no public-topic or copied-from
// keys, so the test reading those texts runs in English.
const QByteArray EN_CATALOG = R"({"DIALOG_ADD_TOPIC_TITLE": "New topic",
    "DIALOG_EDIT_TOPIC_TITLE": "Edit topic", "DIALOG_ADD_TOPIC_NO_CATEGORY": "No category",
    "DIALOG_BTN_CREATE": "Create", "DIALOG_BTN_SAVE": "Save", "DIALOG_BTN_CANCEL": "Cancel",
    "VALIDATION_NAME_REQUIRED": "Name required", "COLOR_NAME_BLUE": "Blue",
    "COLOR_NAME_RED": "Red", "DIALOG_ADD_TOPIC_NAME_HINT": "e.g. Piano",
    "TOPIC_PUBLIC_LABEL": "Share in Discover", "TOPIC_PUBLIC_HINT": "Others see the steps",
    "TOPIC_COPIED_FROM": "Copied from {name}"})";
const QByteArray DE_CATALOG = R"({"DIALOG_ADD_TOPIC_TITLE": "Neues Thema",
    "DIALOG_EDIT_TOPIC_TITLE": "Thema bearbeiten", "DIALOG_ADD_TOPIC_NO_CATEGORY": "Keine Kategorie",
    "DIALOG_BTN_CREATE": "Anlegen", "DIALOG_BTN_SAVE": "Speichern", "DIALOG_BTN_CANCEL": "Abbrechen",
    "VALIDATION_NAME_REQUIRED": "Name fehlt", "COLOR_NAME_BLUE": "Blau",
    "COLOR_NAME_RED": "Rot", "DIALOG_ADD_TOPIC_NAME_HINT": "z. B. Klavier"})";

// Chip texts in the order the strip holds them.
QStringList chip_texts(const TopicFields* fields) {
    QStringList texts;
    for (QPushButton* chip : fields->suggestion_chips()) {
        texts << chip->text();
    }
    return texts;
}

// Indices of the selected swatches. A list lets a test check that exactly one swatch, or none, is
// marked.
QList<int> marked_swatches(const TopicFields* fields) {
    QList<int> marked;
    for (int i = 0; i < int(fields->swatches().size()); ++i) {
        if (fields->swatches().at(i)->is_selected()) {
            marked << i;
        }
    }
    return marked;
}

} // namespace

class TestTopicDialogs : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::LocaleFixture> m_locale;

    // Shows the dialog without running its own loop, so the test drives it directly.
    static void open(QDialog& dialog) {
        dialog.show();
        // Waits for exposure so that grabs, focus and clicks act on a laid-out window.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }

private Q_SLOTS:
    void init() {
        // Both languages are registered per function, so a switch to German in one test cannot
        // leak into the next.
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("de"), DE_CATALOG}});
        // Light is the theme the border-colour checks start from.
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
    }

    void cleanup() { m_locale.reset(); }

    void add_dialog_opens_blank_with_blue_and_no_category() {
        AddTopicDialog dialog;
        open(dialog);
        TopicFields* fields = dialog.fields();
        // Only swatch 0 is marked, and #1A73E8 is its colour.
        QCOMPARE(marked_swatches(fields), QList<int>{0});
        QCOMPARE(fields->color(), QStringLiteral("#1A73E8"));
        QCOMPARE(fields->category_box()->currentIndex(), 0);
        QCOMPARE(fields->category_box()->currentText(), QStringLiteral("No category"));
        // Ten entries: "No category" at index 0 plus nine categories.
        QCOMPARE(fields->category_box()->count(), 10);
        QVERIFY(!fields->suggestion_strip()->isVisible());
        QVERIFY(!dialog.ai_switch()->isChecked());
        // Create stays disabled until the name has a non-blank character.
        QVERIFY(!dialog.create_button()->isEnabled());
        QCOMPARE(dialog.width(), 520);
        QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(fields->name_field()->placeholderText(), QStringLiteral("e.g. Piano"));
        QCOMPARE(fields->swatches().at(1)->toolTip(), QStringLiteral("Red"));
        // Swatches show a pointing-hand cursor here; in the edit dialog they show an arrow.
        QCOMPARE(fields->swatches().at(0)->cursor().shape(), Qt::PointingHandCursor);

        QTest::keyClicks(fields->name_field(), QStringLiteral("  "));
        QVERIFY(!dialog.create_button()->isEnabled()); // blanks only
        // The name is now "  x", which trims to non-empty, so Create is enabled.
        QTest::keyClicks(fields->name_field(), QStringLiteral("x"));
        QVERIFY(dialog.create_button()->isEnabled());
    }

    void suggestions_follow_the_category() {
        AddTopicDialog dialog;
        open(dialog);
        TopicFields* fields = dialog.fields();
        QTest::keyClicks(fields->name_field(), QStringLiteral("Typed"));
        // Categories are found by slug, stored as item data.
        fields->category_box()->setCurrentIndex(
            fields->category_box()->findData(QStringLiteral("languages")));
        QVERIFY(fields->suggestion_strip()->isVisible());
        QCOMPARE(
            chip_texts(fields),
            (QStringList{QStringLiteral("Spanish"), QStringLiteral("French"),
                         QStringLiteral("Japanese"), QStringLiteral("Mandarin Chinese"),
                         QStringLiteral("German"), QStringLiteral("English Grammar & Writing")}));
        QTest::mouseClick(fields->suggestion_chips().at(0), Qt::LeftButton);
        // Clicking a chip replaces the typed name rather than adding to it.
        QCOMPARE(fields->name_field()->text(), QStringLiteral("Spanish"));
        QVERIFY(dialog.create_button()->isEnabled());

        // Back to no category: the strip hides and an empty category is sent.
        fields->category_box()->setCurrentIndex(0);
        QVERIFY(!fields->suggestion_strip()->isVisible());
        // Leaving the category removes the chips, not just the strip.
        QVERIFY(fields->suggestion_chips().isEmpty());
        QSignalSpy created(&dialog, &AddTopicDialog::topic_created);
        QTest::mouseClick(dialog.create_button(), Qt::LeftButton);
        QCOMPARE(created.count(), 1);
        // Argument 3, the category, is an empty string for no category.
        QCOMPARE(created.at(0).at(3).toString(), QString());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void add_dialog_sends_trimmed_values_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("swatch");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("ai");
        QTest::addColumn<QString>("sent_name");
        QTest::addColumn<QString>("sent_description");
        QTest::addColumn<QString>("sent_color");
        // Swatch 2 sends #34A853. Only the ends of the description are trimmed; the inner line
        // break is kept.
        QTest::newRow("trimmed, line breaks inside kept") << "  Piano  "
                                                          << "\n  Scales\nand chords  \n"
                                                          << 2 << "arts_design" << true << "Piano"
                                                          << "Scales\nand chords"
                                                          << "#34A853";
        // A description of blanks and line breaks only is sent empty; swatch 5 sends #9C27B0.
        QTest::newRow("blank description is empty") << "Chess"
                                                    << "   \n  " << 5 << "" << false << "Chess"
                                                    << ""
                                                    << "#9C27B0";
    }

    void add_dialog_sends_trimmed_values() {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(int, swatch);
        QFETCH(QString, category);
        QFETCH(bool, ai);
        QFETCH(QString, sent_name);
        QFETCH(QString, sent_description);
        QFETCH(QString, sent_color);
        AddTopicDialog dialog;
        open(dialog);
        TopicFields* fields = dialog.fields();
        fields->name_field()->setText(name);
        fields->description_field()->setPlainText(description);
        QTest::mouseClick(fields->swatches().at(swatch), Qt::LeftButton);
        QCOMPARE(marked_swatches(fields), QList<int>{swatch});
        // An empty category in the data means std::nullopt, the no-category choice.
        fields->select_category(category.isEmpty() ? std::nullopt : std::optional(category));
        dialog.ai_switch()->setChecked(ai);
        QSignalSpy created(&dialog, &AddTopicDialog::topic_created);
        QTest::mouseClick(dialog.create_button(), Qt::LeftButton);
        QCOMPARE(created.count(), 1);
        const auto args = created.at(0);
        QCOMPARE(args.at(0).toString(), sent_name);
        QCOMPARE(args.at(1).toString(), sent_description);
        QCOMPARE(args.at(2).toString(), sent_color);
        // The slug comes back exactly as selected.
        QCOMPARE(args.at(3).toString(), category);
        QCOMPARE(args.at(4).toBool(), ai);
    }

    void return_in_a_blank_name_shows_the_error() {
        AddTopicDialog dialog;
        open(dialog);
        TopicFields* fields = dialog.fields();
        QSignalSpy created(&dialog, &AddTopicDialog::topic_created);
        fields->name_field()->setFocus();
        // Return with an empty name sends nothing, keeps the dialog open and shows the error.
        QTest::keyClick(fields->name_field(), Qt::Key_Return);
        QCOMPARE(created.count(), 0);
        QVERIFY(dialog.isVisible());
        QVERIFY(fields->name_error()->isVisible());
        QCOMPARE(fields->name_error()->text(), QStringLiteral("Name required"));
        // The error border is a state the application sheet draws, in the theme in force.
        const auto top_edge = [fields] {
            QLineEdit* field = fields->name_field();
            // The pixel in the middle of the field's top row is taken as the border colour.
            return field->grab().toImage().pixelColor(field->width() / 2, 0);
        };
        QCOMPARE(top_edge(), QColor(theme::ERROR));
        // Switching theme redraws the same error state in the dark error colour without validating
        // again.
        theme::apply_theme(*qApp, ThemeMode::DARK);
        QCOMPARE(top_edge(), QColor(theme::DARK_ERROR));
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        // Focus stays in the name field throughout.
        QVERIFY(fields->name_field()->hasFocus());

        QTest::keyClicks(fields->name_field(), QStringLiteral("G"));
        // Typing clears the error; the border turns PRIMARY because the field has focus.
        QVERIFY(!fields->name_error()->isVisible());
        QCOMPARE(top_edge(), QColor(theme::PRIMARY)); // focused
        QVERIFY(dialog.create_button()->isEnabled());

        // Return in the name now confirms at once.
        QTest::keyClick(fields->name_field(), Qt::Key_Return);
        // With a valid name, Return emits once and accepts the dialog.
        QCOMPARE(created.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void return_in_the_description_is_a_line_break() {
        AddTopicDialog dialog;
        open(dialog);
        TopicFields* fields = dialog.fields();
        fields->name_field()->setText(QStringLiteral("Go"));
        QSignalSpy created(&dialog, &AddTopicDialog::topic_created);
        fields->description_field()->setFocus();
        QTest::keyClicks(fields->description_field(), QStringLiteral("a"));
        // Even though the name "Go" is valid, Return in the description inserts a line break and
        // sends nothing.
        QTest::keyClick(fields->description_field(), Qt::Key_Return);
        QTest::keyClicks(fields->description_field(), QStringLiteral("b"));
        QCOMPARE(created.count(), 0);
        QCOMPARE(fields->description_field()->toPlainText(), QStringLiteral("a\nb"));
    }

    void cancelling_sends_nothing_data() {
        QTest::addColumn<int>("how"); // 0 cancel button, 1 close light, 2 Escape
        QTest::newRow("cancel button") << 0;
        QTest::newRow("title bar close") << 1;
        QTest::newRow("escape") << 2;
    }

    void cancelling_sends_nothing() {
        QFETCH(int, how);
        AddTopicDialog dialog;
        open(dialog);
        dialog.fields()->name_field()->setText(QStringLiteral("Kept?"));
        QSignalSpy created(&dialog, &AddTopicDialog::topic_created);
        // All three ways reject the dialog without sending the typed name.
        if (how == 0) {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("TopicCancelButton")),
                              Qt::LeftButton);
        } else if (how == 1) {
            QTest::mouseClick(dialog.title_bar()->close_light(), Qt::LeftButton);
        } else {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        QCOMPARE(created.count(), 0);
        QVERIFY(!dialog.isVisible());
        // Each of the three must set the result to Rejected, not just hide the dialog.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void busy_dialog_ends_by_finish_or_abandon_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("finished") << 0 << false;
        QTest::newRow("escape") << 1 << true;
        QTest::newRow("title bar close") << 2 << true;
        QTest::newRow("cancel button") << 3 << true;
    }
    // While busy the inputs are locked, but the user may always stop waiting.
    void busy_dialog_ends_by_finish_or_abandon() {
        QFETCH(int, how);
        QFETCH(bool, abandoned);
        AddTopicDialog dialog;
        open(dialog);
        dialog.fields()->name_field()->setText(QStringLiteral("Rust"));
        // A handler that keeps the dialog open while it works.
        connect(&dialog, &AddTopicDialog::topic_created, &dialog,
                [&dialog] { dialog.set_busy(true); });
        // wait_abandoned fires when the user leaves while the dialog is busy.
        QSignalSpy gave_up(&dialog, &AddTopicDialog::wait_abandoned);
        QTest::mouseClick(dialog.create_button(), Qt::LeftButton);
        // The handler's set_busy(true) keeps the dialog open after the signal.
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.is_busy());
        QVERIFY(dialog.create_button()->is_loading());
        // While busy, the name, description and AI switch are disabled.
        QVERIFY(!dialog.fields()->name_field()->isEnabled());
        QVERIFY(!dialog.fields()->description_field()->isEnabled());
        QVERIFY(!dialog.ai_switch()->isEnabled());

        if (how == 0) {
            // finish ends the wait as a success, so the dialog is accepted and nothing is
            // abandoned.
            dialog.finish();
        } else if (how == 1) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else if (how == 2) {
            QTest::mouseClick(dialog.title_bar()->close_light(), Qt::LeftButton);
        } else {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("TopicCancelButton")),
                              Qt::LeftButton);
        }
        QVERIFY(!dialog.isVisible());
        // Only finish accepts; each way out clears the busy state and the loading look.
        QCOMPARE(dialog.result(), int(abandoned ? QDialog::Rejected : QDialog::Accepted));
        QCOMPARE(gave_up.count(), abandoned ? 1 : 0);
        QVERIFY(!dialog.is_busy());
        QVERIFY(!dialog.create_button()->is_loading());
    }

    void edit_dialog_shows_the_topic() {
        Topic topic;
        topic.id = 5;
        topic.name = QStringLiteral("Chemistry");
        topic.description = QStringLiteral("Atoms");
        // This colour marks swatch 1, whose English tooltip is "Red".
        topic.color = QStringLiteral("#EA4335");
        topic.category = QStringLiteral("science");
        EditTopicDialog dialog(topic);
        open(dialog);
        TopicFields* fields = dialog.fields();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit topic"));
        QCOMPARE(fields->name_field()->text(), QStringLiteral("Chemistry"));
        QCOMPARE(fields->description_field()->toPlainText(), QStringLiteral("Atoms"));
        QCOMPARE(marked_swatches(fields), QList<int>{1});
        QCOMPARE(fields->category(), QStringLiteral("science"));
        // The science category has 6 suggestions, shown at once for an existing topic.
        QVERIFY(fields->suggestion_strip()->isVisible());
        QCOMPARE(fields->suggestion_chips().size(), 6);
        QVERIFY(dialog.save_button()->isEnabled());
        QCOMPARE(fields->swatches().at(0)->cursor().shape(), Qt::ArrowCursor);

        // Switching to German after opening retranslates the title, button, first category item
        // and swatch tooltip in place.
        set_locale(QStringLiteral("de"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Thema bearbeiten"));
        QCOMPARE(dialog.save_button()->text(), QStringLiteral("Speichern"));
        QCOMPARE(fields->category_box()->itemText(0), QStringLiteral("Keine Kategorie"));
        QCOMPARE(fields->swatches().at(0)->toolTip(), QStringLiteral("Blau"));
    }

    void edit_dialog_keeps_unknown_values_data() {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QList<int>>("marked");
        QTest::addColumn<QString>("sent_category");
        // A colour outside the palette marks no swatch but is sent back unchanged, and the known
        // slug is kept.
        QTest::newRow("colour outside the palette")
            << "#123456"
            << "mathematics" << QList<int>{} << "mathematics";
        // #FBBC04 is swatch 3. An unknown slug cannot be selected, so it is sent as empty.
        QTest::newRow("slug outside the list") << "#FBBC04"
                                               << "cooking" << QList<int>{3} << "";
        QTest::newRow("no category") << "#FBBC04"
                                     << "" << QList<int>{3} << "";
    }

    void edit_dialog_keeps_unknown_values() {
        QFETCH(QString, color);
        QFETCH(QString, category);
        QFETCH(QList<int>, marked);
        QFETCH(QString, sent_category);
        Topic topic;
        topic.id = 5;
        topic.name = QStringLiteral("Anything");
        topic.color = color;
        // An empty value leaves the topic's category unset.
        if (!category.isEmpty()) {
            topic.category = category;
        }
        EditTopicDialog dialog(topic);
        open(dialog);
        QCOMPARE(marked_swatches(dialog.fields()), marked);
        QSignalSpy updated(&dialog, &EditTopicDialog::topic_updated);
        QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.at(0).at(2).toString(), color);
        QCOMPARE(updated.at(0).at(3).toString(), sent_category);
    }

    void edit_dialog_return_in_the_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("saves");
        QTest::newRow("a name saves at once") << "Physics" << 1;
        // A blank name disables Save, so Return only moves focus to the description.
        QTest::newRow("a blank name only moves the focus") << "  " << 0;
    }

    void edit_dialog_return_in_the_name() {
        QFETCH(QString, name);
        QFETCH(int, saves);
        Topic topic;
        topic.id = 3;
        topic.name = QStringLiteral("Old");
        EditTopicDialog dialog(topic);
        open(dialog);
        dialog.fields()->name_field()->setText(name);
        QCOMPARE(dialog.save_button()->isEnabled(), saves == 1);
        QSignalSpy updated(&dialog, &EditTopicDialog::topic_updated);
        dialog.fields()->name_field()->setFocus();
        QTest::keyClick(dialog.fields()->name_field(), Qt::Key_Return);
        QCOMPARE(updated.count(), saves);
        // The dialog closes only when it saved.
        QCOMPARE(dialog.isVisible(), saves == 0);
        if (saves == 0) {
            QVERIFY(dialog.fields()->description_field()->hasFocus());
        }
    }

    // Publishing is the owner's check box, with what others will see beside it; a copy names
    // the roadmap it came from.
    void edit_dialog_publishes_and_names_the_origin_data() {
        QTest::addColumn<bool>("is_public");
        QTest::addColumn<QString>("origin");
        QTest::newRow("private, own") << false << QString();
        QTest::newRow("public copy") << true << QStringLiteral("Music theory");
    }
    void edit_dialog_publishes_and_names_the_origin() {
        QFETCH(bool, is_public);
        QFETCH(QString, origin);
        Topic topic;
        topic.id = 8;
        topic.name = QStringLiteral("Scales");
        topic.is_public = is_public;
        if (!origin.isEmpty()) {
            // copied_from is set only for the copy row; the other row has no origin.
            topic.copied_from = origin;
        }
        EditTopicDialog dialog(topic);
        open(dialog);
        auto* check = dialog.findChild<QCheckBox*>(QStringLiteral("TopicPublicCheck"));
        QVERIFY(check != nullptr);
        // The accessor returns the same check box that the object name finds.
        QCOMPARE(check, dialog.public_check());
        QCOMPARE(check->isChecked(), is_public);
        QCOMPARE(dialog.is_public(), is_public);
        QVERIFY(!check->text().isEmpty());
        // Beyond its text, the check box carries an accessible description.
        QVERIFY(!check->accessibleDescription().isEmpty());
        auto* hint = dialog.findChild<QLabel*>(QStringLiteral("TopicPublicHint"));
        QVERIFY(hint != nullptr && hint->isVisible());
        // The origin label shows only for a copy, and its text includes the source name through
        // the catalog's {name} placeholder.
        QCOMPARE(dialog.origin_label()->isVisible(), !origin.isEmpty());
        if (!origin.isEmpty()) {
            QVERIFY2(dialog.origin_label()->text().contains(origin),
                     qPrintable(dialog.origin_label()->text()));
        }

        // Clicks 8 px from the left edge, at mid-height, rather than QTest's default centre point.
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
        QCOMPARE(dialog.is_public(), !is_public);
        QSignalSpy updated(&dialog, &EditTopicDialog::topic_updated);
        QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(dialog.is_public(), !is_public); // what the controller reads after the signal
    }
};

TARNWICK_TEST(TestTopicDialogs)
#include "test_topic_dialogs.moc"
