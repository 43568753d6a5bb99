// Drives the real application for the README's pictures: signs up a demo user (who gets the
// starter roadmap) with a few topics of their own, then shows the main window at 1280x800 and
// grabs the home view, a topic's steps (and a topic of one step), the new step and new topic
// dialogs, the search overlay and the settings dialog.
//
//   tarnwick-screenshots --prepare EMAIL           signs up the demo user and adds topics
//   tarnwick-screenshots --out DIR --suffix S [--theme light|dark] [--language CODE]
//                                                  the pictures, as DIR/<view>-S.png
//
// The password comes from TARNWICK_DEMO_PASSWORD; the backend from SUPABASE_URL/SUPABASE_KEY.
// The shooting run restores the session that --prepare saved under the same HOME.

#include "app/create_app.h"
#include "app/main_controller.h"
#include "controllers/app_commands.h"
#include "controllers/topic_controller.h"
#include "db/client.h"
#include "db/repository.h"
#include "db/seed.h"
#include "db/seeds/dsa.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "views/app_bar.h"
#include "views/dialogs/item_dialogs.h"
#include "views/dialogs/settings_dialog.h"
#include "views/dialogs/topic_dialogs.h"
#include "views/main_window.h"
#include "views/spotlight_search.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

using namespace tarnwick;

namespace {

void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct DemoTopic {
    QString name;
    QString description;
    QString color;
    QString category;
    QStringList steps;
    int done;
};

// Four months of study on the done steps: a progress row on most days (more on some), a run
// of days up to today, and the oldest finished steps due for review today.
void add_study_history() {
    std::vector<RowId> done;
    for (const RoadmapItem& item : repository::get_all_items()) {
        if (item.is_done && item.id.has_value()) {
            done.push_back(*item.id);
        }
    }
    if (done.empty()) {
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (int day = 120; day >= 0; --day) {
        const int count = day < 6 ? 1 + day % 3 : (day * 7 + day / 5) % 5 - 1; // < 1: a day off
        for (int i = 0; i < count; ++i) {
            const RowId item = done.at(static_cast<std::size_t>(day + i) % done.size());
            const QDateTime moment = now.addDays(-day).addSecs(-3600 * (i + 1));
            repository::record_progress(item, moment.toString(Qt::ISODateWithMs));
        }
    }
    const QDate today = now.date();
    for (std::size_t i = 0; i < done.size(); ++i) {
        const bool due = i < 4;
        repository::update_item_sr(
            done.at(i), 2.5, due ? 6 : 15,
            today.addDays(due ? -static_cast<int>(i) : 3 + static_cast<int>(i))
                .toString(Qt::ISODate));
    }
}

int prepare(const QString& email, const QString& password) {
    if (!auth::sign_up(email, password, QStringLiteral("Alex Morgan")).has_value()) {
        std::fprintf(stderr, "screenshots: the demo sign-up was refused\n");
        return 1;
    }
    // The starter roadmap first, as the first window after a sign-up has it.
    const RowId starter = seed::seed_topic(get_client(), auth::current_user()->id, DSA_SEED);
    const std::vector<RoadmapItem> starter_steps = repository::get_items_by_topic(starter);
    for (std::size_t i = 0; i < starter_steps.size() && i < 4; ++i) {
        repository::update_item_done(*starter_steps.at(i).id, true);
    }
    const QList<DemoTopic> topics{
        {QStringLiteral("Chess"),
         QStringLiteral("From the rules to a first tournament."),
         QStringLiteral("#E8710A"),
         QStringLiteral("general"),
         {QStringLiteral("Rules and piece movement"), QStringLiteral("Opening principles"),
          QStringLiteral("Basic tactics: forks and pins"), QStringLiteral("Pawn structure"),
          QStringLiteral("King and pawn endgames"), QStringLiteral("Play a rated game")},
         3},
        {QStringLiteral("Spanish"),
         QStringLiteral("Conversational Spanish in three months."),
         QStringLiteral("#188038"),
         QStringLiteral("languages"),
         {QStringLiteral("Greetings and introductions"), QStringLiteral("Present tense verbs"),
          QStringLiteral("Ordering food"), QStringLiteral("Past tense"),
          QStringLiteral("A ten-minute conversation")},
         1},
        {QStringLiteral("Piano"),
         QStringLiteral("Reading music and playing both hands."),
         QStringLiteral("#A142F4"),
         QStringLiteral("arts_design"),
         {QStringLiteral("Posture and hand position"), QStringLiteral("Reading the treble clef"),
          QStringLiteral("C major scale"), QStringLiteral("Hands together")},
         2},
        // Just begun: a topic of one step.
        {QStringLiteral("Guitar"),
         QStringLiteral("Open chords and a first song."),
         QStringLiteral("#1A73E8"),
         QStringLiteral("arts_design"),
         {QStringLiteral("Tuning, and the G, C and D chords")},
         0},
    };
    for (const DemoTopic& demo : topics) {
        const Topic topic =
            repository::create_topic(demo.name, demo.description, demo.color, demo.category);
        for (int i = 0; i < demo.steps.size(); ++i) {
            const RoadmapItem step = repository::create_roadmap_item(
                *topic.id, demo.steps.at(i), QString(), i + 1, 20 + 10 * (i % 3));
            if (i < demo.done) {
                repository::update_item_done(*step.id, true);
            }
        }
        if (demo.name != QStringLiteral("Spanish")) {
            repository::upsert_schedule(*topic.id, 30);
        }
    }
    add_study_history();
    return 0;
}

bool save(const QPixmap& picture, const QString& path) {
    if (!picture.save(path)) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

int shoot(const QString& out, const QString& suffix) {
    if (!auth::current_user().has_value()) {
        std::fprintf(stderr, "screenshots: no saved session; run --prepare first\n");
        return 1;
    }
    MainController controller(qApp);
    controller.set_update_check([] { return std::optional<UpdateResult>(); });
    controller.set_tray_support([] { return false; });
    controller.setup_after_authentication();
    MainWindow* window = controller.window();
    window->resize(1280, 800);
    window->show();
    wait_ms(1500); // the first read, then the entrance animations
    bool ok = save(window->grab(), QDir(out).filePath(QStringLiteral("home-%1.png").arg(suffix)));

    // A topic's steps (one with some done), and a topic of a single step.
    const auto find_topic = [&controller](const QString& name) -> std::optional<RowId> {
        for (const Topic& topic : controller.topic_controller()->topics()) {
            if (topic.name == name) {
                return topic.id;
            }
        }
        return std::nullopt;
    };
    for (const auto& [name, view] :
         {std::pair{QStringLiteral("Chess"), QStringLiteral("steps")},
          std::pair{QStringLiteral("Guitar"), QStringLiteral("steps-one")}}) {
        if (const std::optional<RowId> shown = find_topic(name)) {
            window->topic_list()->select_topic(*shown);
            wait_ms(1200);
            ok = save(window->grab(),
                      QDir(out).filePath(QStringLiteral("%1-%2.png").arg(view, suffix))) &&
                 ok;
        }
    }

    // The new step and new topic dialogs, with letters that reach below the line and accents
    // above it in the title.
    {
        AddItemDialog step(1, window);
        step.title_field()->setText(QStringLiteral("Égypte: grammar, typography, jQuery"));
        step.show();
        wait_ms(500);
        ok = save(step.grab(),
                  QDir(out).filePath(QStringLiteral("step-dialog-%1.png").arg(suffix))) &&
             ok;
        step.reject();
        AddTopicDialog topic(window);
        topic.fields()->name_field()->setText(QStringLiteral("Typography"));
        topic.show();
        wait_ms(500);
        ok = save(topic.grab(),
                  QDir(out).filePath(QStringLiteral("topic-dialog-%1.png").arg(suffix))) &&
             ok;
        topic.reject();
    }

    Q_EMIT window->spotlight_requested();
    wait_ms(400);
    if (auto* input =
            controller.spotlight()->findChild<QLineEdit*>(QStringLiteral("SpotlightInput"))) {
        input->setText(QStringLiteral("p"));
    }
    wait_ms(800);
    ok =
        save(window->grab(), QDir(out).filePath(QStringLiteral("search-%1.png").arg(suffix))) && ok;
    controller.spotlight()->hide();

    // The dialog as the settings icon opens it, then its Reminders page.
    QString shot = QStringLiteral("settings");
    QObject::connect(
        controller.commands(), &AppCommands::settings_dialog_opened, &controller,
        [&ok, &shot, out, suffix](SettingsDialog* dialog) {
            QTimer::singleShot(900, dialog, [&ok, &shot, dialog, out, suffix] {
                ok = save(dialog->grab(),
                          QDir(out).filePath(QStringLiteral("%1-%2.png").arg(shot, suffix))) &&
                     ok;
                dialog->reject();
            });
        });
    bool closed = false;
    QObject::connect(controller.commands(), &AppCommands::settings_dialog_opened, &controller,
                     [&closed](SettingsDialog* dialog) {
                         QObject::connect(dialog, &QDialog::finished, dialog,
                                          [&closed] { closed = true; });
                     });
    const auto wait_closed = [&closed, &ok] {
        for (int waited = 0; !closed && waited < 20'000; waited += 50) {
            wait_ms(50);
        }
        if (!closed) {
            std::fprintf(stderr, "screenshots: the settings dialog did not open\n");
            ok = false;
        }
        return closed;
    };
    Q_EMIT window->app_bar()->settings_requested();
    if (wait_closed()) {
        closed = false;
        shot = QStringLiteral("settings-reminders");
        controller.commands()->open_settings(SettingsDialog::SECTION_REMINDERS);
        wait_closed();
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const auto app = create_app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption prepare_option(QStringLiteral("prepare"),
                                            QStringLiteral("Sign up the demo user EMAIL."),
                                            QStringLiteral("EMAIL"));
    const QCommandLineOption out_option(QStringLiteral("out"), QStringLiteral("Output directory."),
                                        QStringLiteral("DIR"), QStringLiteral("."));
    const QCommandLineOption suffix_option(QStringLiteral("suffix"),
                                           QStringLiteral("File name suffix."), QStringLiteral("S"),
                                           QStringLiteral("light"));
    const QCommandLineOption theme_option(QStringLiteral("theme"), QStringLiteral("light or dark"),
                                          QStringLiteral("MODE"), QStringLiteral("light"));
    const QCommandLineOption language_option(QStringLiteral("language"),
                                             QStringLiteral("Interface language code."),
                                             QStringLiteral("CODE"), QStringLiteral("en"));
    parser.addOptions({prepare_option, out_option, suffix_option, theme_option, language_option});
    parser.process(*app);

    if (parser.isSet(prepare_option)) {
        const QString password = qEnvironmentVariable("TARNWICK_DEMO_PASSWORD");
        if (password.isEmpty()) {
            std::fprintf(stderr, "screenshots: TARNWICK_DEMO_PASSWORD is not set\n");
            return 2;
        }
        return prepare(parser.value(prepare_option), password);
    }
    locale_service::set_locale(parser.value(language_option));
    // Saved as well, as Settings does: the settings dialog shows the saved mode.
    const ThemeMode mode =
        parser.value(theme_option) == QLatin1String("dark") ? ThemeMode::DARK : ThemeMode::LIGHT;
    theme::save_theme_preference(mode);
    theme::apply_theme(*app, mode);
    QDir().mkpath(parser.value(out_option));
    return shoot(parser.value(out_option), parser.value(suffix_option));
}
