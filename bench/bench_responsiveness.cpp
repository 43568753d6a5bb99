// How long the window stops answering per user action, through the whole application
// (MainController), while the backend is 150 ms away each way and while it is silent, beside
// the same monitor while nothing happens.
//
// The backend runs behind a loopback relay (tests/support/backend_relay); an event-loop
// lateness monitor, a 10 ms precise timer on the GUI thread, records how late it fires while
// an action runs and for SETTLE_MS after it (a modal dialog's nested loop keeps it firing).
// Each action runs REPEATS times; the table gives the longest stall and the median of the
// runs' longest stalls, in milliseconds. One frame is 16 ms.
//
//   scripts/backend start --dir /tmp/tw-bench --port 0
//   TARNWICK_TEST_BACKEND_ENV=/tmp/tw-bench/env build/bench/bench_responsiveness

#include "app/main_controller.h"
#include "controllers/app_commands.h"
#include "controllers/topic_controller.h"
#include "db/repository.h"
#include "event_loop.h"
#include "services/auth.h"
#include "services/study_day.h"
#include "store/store.h"
#include "support/backend_relay.h"
#include "support/test_env.h"
#include "support/top_levels.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/spotlight_search.h"
#include "views/tip_banner.h"
#include "views/topic_list_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tarnwick;

namespace {

using bench::spin;
using bench::spin_until;

constexpr int REPEATS = 5;
constexpr int SETTLE_MS = 300;
const QString PASSWORD = QStringLiteral("bench-secret-1");

// Records how late a 10 ms timer fires on the GUI thread.
class LatenessMonitor {
public:
    LatenessMonitor() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_max = std::max(m_max, now - m_last - 10);
            m_last = now;
        });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_max = 0;
        m_timer.start();
    }
    // The longest lateness since start(), counting a stall still under way.
    qint64 stop() {
        m_timer.stop();
        return std::max(m_max, m_clock.elapsed() - m_last - 10);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_max = 0;
};

// Runs `answer` on the first visible top level of type T, polling from the event loop (the
// dialog may run in a nested one); gives up after `limit_ms`.
template <typename T> void answer_when_shown(std::function<void(T*)> answer, int limit_ms) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answer, limit_ms] {
        T* shown = test::open_top_level<T>();
        if (shown == nullptr && clock->elapsed() < limit_ms) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (shown != nullptr) {
            answer(shown);
        }
    });
    timer->start(5);
}

void click_role(QMessageBox* box, QMessageBox::ButtonRole role) {
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == role) {
            button->click();
            return;
        }
    }
}

struct Figure {
    qint64 worst = 0;
    qint64 median = 0;
};

Figure measure(LatenessMonitor& monitor, const std::function<void(int)>& action) {
    std::vector<qint64> runs;
    for (int i = 0; i < REPEATS; ++i) {
        monitor.start();
        action(i);
        spin(SETTLE_MS);
        runs.push_back(monitor.stop());
    }
    std::sort(runs.begin(), runs.end());
    return Figure{runs.back(), runs[runs.size() / 2]};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    test::ScopedHome home; // the session file and preferences stay out of the user's
    test::BackendRelay relay(test::backend_env().url);
    qputenv("SUPABASE_URL", relay.url().toUtf8());
    qputenv("SUPABASE_KEY", test::backend_env().anon_key.toUtf8());

    const QString email = test::unique_email(QStringLiteral("bench"));
    if (!auth::sign_up(email, PASSWORD, QStringLiteral("Bench")).has_value()) {
        std::fprintf(stderr, "bench: sign-up failed\n");
        return 1;
    }
    const RowId topic = *repository::create_topic(QStringLiteral("Bench topic")).id;
    std::vector<RowId> steps;
    for (int i = 0; i < 20; ++i) {
        steps.push_back(
            *repository::create_roadmap_item(topic, QStringLiteral("Step %1").arg(i), {}, i).id);
    }

    MainController app(&application);
    app.set_update_check([] { return std::optional<UpdateResult>(); });
    app.set_tray_support([] { return false; });
    store::Store& data = store::get_store();
    const auto drained = [&data] {
        return data.pending_count() == 0;
    };
    const auto loaded = [&data] {
        return data.load_state() == store::LoadState::Loaded && data.pending_count() == 0;
    };
    app.setup_after_authentication();
    app.show_window();
    spin_until(loaded);
    app.window()->topic_list()->select_topic(topic);
    data.set_done(steps[0], true); // done and due: the review answers have a step to rate
    spin_until(drained);

    // Whenever the settings dialog opens (its data read on a worker first), it closes again
    // a moment later, so that its nested event loop never holds up the run.
    bool settings_shown = false;
    QObject::connect(app.commands(), &AppCommands::settings_dialog_opened, &app,
                     [&settings_shown](SettingsDialog* dialog) {
                         QTimer::singleShot(100, dialog, [dialog, &settings_shown] {
                             dialog->reject();
                             settings_shown = true;
                         });
                     });
    bool silent = false;

    LatenessMonitor monitor;
    struct Action {
        const char* name;
        std::function<void(int)> run;
        bool silent_too = true;
    };
    std::vector<RowId> added;
    std::vector<RowId> added_topics;
    const auto sign_in_when_asked = [&email](int limit_ms) {
        answer_when_shown<LoginDialog>(
            [&email](LoginDialog* dialog) {
                dialog->findChild<QLineEdit*>(QStringLiteral("LoginEmail"))->setText(email);
                dialog->findChild<QLineEdit*>(QStringLiteral("LoginPassword"))->setText(PASSWORD);
                dialog->findChild<QPushButton*>(QStringLiteral("SignInButton"))->click();
            },
            limit_ms);
    };
    const auto panel = [&app] {
        return app.items_panel();
    };
    const auto sidebar = [&app] {
        return app.window()->topic_list();
    };
    const std::vector<Action> actions{
        {"nothing (baseline)",
         [](int) {
         }},
        {"start: set-up, window",
         [&](int) {
             app.setup_after_authentication();
             app.show_window();
         }},
        {"back to home",
         [&](int) {
             app.topic_controller()->show_home();
         }},
        {"open a topic",
         [&](int) {
             sidebar()->select_topic(topic);
         }},
        {"tick / untick a step",
         [&](int i) {
             sidebar()->select_topic(topic);
             Q_EMIT panel()->item_toggled(steps[1], i % 2 == 0);
         }},
        {"add a step",
         [&](int i) {
             added.push_back(data.add_step(topic, QStringLiteral("Added %1").arg(i), {}, 15));
         }},
        {"edit a step",
         [&](int i) {
             data.edit_step(steps[2], QStringLiteral("Edited %1").arg(i), QStringLiteral("notes"),
                            20 + i);
         }},
        {"move a step",
         [&](int i) {
             sidebar()->select_topic(topic);
             Q_EMIT panel()->reorder_item_requested(steps[3], i % 2 != 0 ? -1 : 1);
         }},
        {"delete a step",
         [&](int) {
             if (!added.empty()) {
                 data.delete_step(added.back());
                 added.pop_back();
             }
         }},
        {"answer a review",
         [&](int) {
             data.answer_review(steps[0], spaced_review::Answer::Good);
         }},
        {"add a topic",
         [&](int i) {
             added_topics.push_back(data.add_topic(QStringLiteral("Topic %1").arg(i), {},
                                                   QStringLiteral("#1A73E8"), std::nullopt, 30));
         }},
        {"edit a topic",
         [&](int i) {
             data.edit_topic(topic, QStringLiteral("Bench topic %1").arg(i), {},
                             QStringLiteral("#34A853"), std::nullopt, 20 + i);
         }},
        {"delete a topic",
         [&](int) {
             if (!added_topics.empty()) {
                 data.delete_topic(added_topics.back());
                 added_topics.pop_back();
             }
         }},
        {"search overlay",
         [&](int) {
             app.commands()->open_spotlight();
             spin(50);
             app.spotlight()->close_spotlight();
         }},
        {"tip banner refresh",
         [&](int) {
             if (auto* banner = app.window()->findChild<TipBanner*>()) {
                 banner->refresh();
             }
         }},
        {"settings: open, close",
         [&](int) {
             settings_shown = false;
             app.commands()->open_settings(0);
             if (!silent) {
                 spin_until([&settings_shown] { return settings_shown; }, 20000);
             }
         }},
        {"sign out, sign in",
         [&](int) {
             sign_in_when_asked(10000);
             app.sign_out();
             spin_until(loaded, 30000);
         },
         false},
        {"sign out, unsent tick",
         [&](int i) {
             sidebar()->select_topic(topic);
             Q_EMIT panel()->item_toggled(steps[4], i % 2 == 0);
             // Either the tick lands and the sign-in dialog follows, or the wait for it ends
             // in a question: stay signed in.
             const int wait = MainController::SIGN_OUT_WAIT_MS + 2000;
             answer_when_shown<QMessageBox>(
                 [](QMessageBox* box) { click_role(box, QMessageBox::RejectRole); }, wait);
             sign_in_when_asked(wait);
             app.sign_out();
             spin_until(loaded, wait);
         }},
    };

    std::vector<std::pair<Figure, std::optional<Figure>>> rows(actions.size());
    for (int mode = 0; mode < 2; ++mode) {
        silent = mode == 1;
        if (!silent) {
            relay.set_delay(150);
        } else {
            relay.set_delay(0);
            relay.hold();
        }
        for (std::size_t a = 0; a < actions.size(); ++a) {
            if (mode == 1 && !actions[a].silent_too) {
                continue;
            }
            const Figure figure = measure(monitor, actions[a].run);
            std::fprintf(stderr, "bench: %-8s %-26s worst %lld ms, median %lld ms\n",
                         mode == 0 ? "+150 ms" : "silent", actions[a].name,
                         static_cast<long long>(figure.worst),
                         static_cast<long long>(figure.median));
            if (mode == 0) {
                rows[a].first = figure;
                spin_until(drained);
            } else {
                rows[a].second = figure;
            }
        }
        relay.pass();
        relay.set_delay(0);
        spin_until(drained);
    }

    std::printf("longest GUI-thread stall per action, ms (worst of %d runs / median)\n", REPEATS);
    std::printf("%-26s %8s %8s  %8s %8s\n", "action", "+150ms", "", "silent", "");
    for (std::size_t a = 0; a < actions.size(); ++a) {
        std::printf("%-26s %8lld %8lld", actions[a].name,
                    static_cast<long long>(rows[a].first.worst),
                    static_cast<long long>(rows[a].first.median));
        if (rows[a].second) {
            std::printf("  %8lld %8lld\n", static_cast<long long>(rows[a].second->worst),
                        static_cast<long long>(rows[a].second->median));
        } else {
            std::printf("  %8s %8s\n", "-", "-");
        }
    }
    app.drop_session();
    return 0;
}
