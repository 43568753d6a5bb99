/*
 * Checks translated(), which applies a catalog string to a target at once and again on every
 * locale switch through tarnwick::set_locale. The target can be set through its default text
 * setter, through a member-function pointer of its class or of a base, or through any callable.
 * Placeholder values come from a callback that is evaluated on each switch. The registration is
 * tied to the target's lifetime, and each test gets a fresh two-language fixture set to English.
 */
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/retranslate.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

using namespace tarnwick;
using tarnwick::test::LocaleFixture;

namespace {

// Keys present in both catalogs below. BANNER carries a {version} placeholder filled from TrArgs.
constexpr StringKey TITLE{"TITLE"};
constexpr StringKey HINT{"HINT"};
constexpr StringKey BANNER{"BANNER"};

const QByteArray EN = R"({"TITLE": "Settings", "HINT": "Search", "BANNER": "Version {version}"})";
const QByteArray DE =
    R"({"TITLE": "Einstellungen", "HINT": "Suchen", "BANNER": "Fassung {version}"})";

// Splits the expected text on spaces, so each word lines up with one entry of texts().
QStringList words(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char(' '));
}

} // namespace

class TestRetranslate : public QObject {
    Q_OBJECT

    std::unique_ptr<LocaleFixture> m_fixture;

private Q_SLOTS:
    void init() {
        m_fixture = std::make_unique<LocaleFixture>(
            std::map<QString, QByteArray>{{QStringLiteral("en"), EN}, {QStringLiteral("de"), DE}});
        // Set explicitly, so every test starts in English whatever locale the previous test ended
        // in.
        tarnwick::set_locale(QStringLiteral("en"));
    }
    void cleanup() { m_fixture.reset(); }

    void setters_apply_now_and_on_every_switch() {
        // The stack parent owns the heap-allocated children and deletes them at the end of the
        // scope.
        QWidget parent;
        auto* label = new QLabel(&parent);
        auto* edit = new QLineEdit(&parent);
        auto* button = new QPushButton(&parent);
        auto* action = new QAction(&parent);
        translated(label, TITLE);                                   // default: setText
        translated(edit, HINT, &QLineEdit::setPlaceholderText);     // member of the class
        translated(button, HINT, &QWidget::setToolTip);             // member of a base
        translated(action, TITLE);                                  // not a widget
        // The callable receives the translated text and decides what to do with it.
        translated(&parent, TITLE, [&parent](const QString& text) { // any callable
            parent.setWindowTitle(text);
        });
        const auto texts = [&] {
            return QStringList{label->text(), edit->placeholderText(), button->toolTip(),
                               action->text(), parent.windowTitle()};
        };
        QCOMPARE(texts(), words("Settings Search Search Settings Settings"));
        tarnwick::set_locale(QStringLiteral("de"));
        QCOMPARE(texts(), words("Einstellungen Suchen Suchen Einstellungen Einstellungen"));
        tarnwick::set_locale(QStringLiteral("en"));
        QCOMPARE(texts(), words("Settings Search Search Settings Settings"));
    }

    // Placeholder values are asked for again at every switch, so they follow the view's state.
    void placeholder_values_follow_state() {
        QLabel label;
        QString version = QStringLiteral("1.1.0");
        // The argument callback takes no parameters and captures version by reference, so it reads
        // the variable's current value each time the text is applied.
        translated(&label, BANNER, [&version] { return TrArgs{{"version", version}}; });
        QCOMPARE(label.text(), QStringLiteral("Version 1.1.0"));
        version = QStringLiteral("1.2.0");
        tarnwick::set_locale(QStringLiteral("de"));
        QCOMPARE(label.text(), QStringLiteral("Fassung 1.2.0"));
    }

    void registration_ends_with_the_target() {
        int applied = 0;
        // A plain QObject shows that registration works on non-widgets. After the delete, the
        // switch back to English must not call the lambda, so applied stays at 2 instead of
        // reaching 3.
        auto* target = new QObject;
        translated(target, TITLE, [&applied](const QString&) { ++applied; });
        QCOMPARE(applied, 1);
        tarnwick::set_locale(QStringLiteral("de"));
        QCOMPARE(applied, 2);
        delete target;
        tarnwick::set_locale(QStringLiteral("en"));
        QCOMPARE(applied, 2);
    }
};

TARNWICK_TEST(TestRetranslate)
#include "test_retranslate.moc"
