// A new user's first day through the real application: MainController offscreen against the
// test backend (behind a relay that can play an outage), the AI stand-in and the fake
// notification daemon on the private session bus. Each case is one step of the journey and
// builds on the ones before it; each checks what the user sees and what the database holds.

#include "../services/ai_reply.h"
#include "../services/fake_notifications.h"
#include "../services/http_stub.h"
#include "app/main_controller.h"
#include "controllers/app_commands.h"
#include "controllers/home_controller.h"
#include "controllers/topic_controller.h"
#include "db/client.h"
#include "db/repository.h"
#include "db/seeds/dsa.h"
#include "services/ai_messages.h"
#include "services/ai_task_service.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/reminder_scheduler.h"
#include "services/scheduler.h"
#include "store/store.h"
#include "strings/strings.h"
#include "support/home_cards.h"
#include "support/item_rows.h"
#include "support/next_dialog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/app_bar.h"
#include "views/circular_progress.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/dialogs/item_dialogs.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/register_dialog.h"
#include "views/dialogs/settings/data_page.h"
#include "views/dialogs/settings_dialog.h"
#include "views/dialogs/topic_dialogs.h"
#include "views/home_view.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/spotlight_search.h"
#include "views/topic_list_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

using namespace tarnwick;
using nlohmann::json;
using test::FakeNotificationService;
using test::HttpStub;
using test::ScopedEnv;
using test::StubReply;

namespace {

const QString PASSWORD = QStringLiteral("day-one-secret");
const QStringList AI_STEPS{QStringLiteral("Basics"), QStringLiteral("Openings"),
                           QStringLiteral("Tactics"), QStringLiteral("Strategy"),
                           QStringLiteral("Endgames")};
const QString TASK_TEXT =
    QStringLiteral("Explain in your own words why a fork wins material, with one example.");

// Relays TCP connections from a loopback port to the backend, on a thread of its own (the
// application's requests block the GUI thread). While "down" it drops every connection, as
// a backend that has gone away would.
class Relay final : public QTcpServer {
public:
    // down points at the flag owned by BackendRelay; it is read on the relay's thread at each new
    // connection.
    Relay(quint16 upstream, std::atomic<bool>* down) : m_upstream(upstream), m_down(down) {}

    // Only sockets parented to this server are found, which is why both ends of each relayed
    // connection are created as its children.
    void drop_all() {
        for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
            socket->abort();
        }
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* client = new QTcpSocket(this);
        client->setSocketDescriptor(descriptor);
        // While down, a new caller is refused at once and no upstream connection is opened for it.
        if (m_down->load()) {
            client->abort();
            client->deleteLater();
            return;
        }
        auto* upstream = new QTcpSocket(this);
        // Bytes are copied as they arrive in each direction; each lambda's context object is the
        // socket it writes to, so it stops firing once that socket is gone.
        connect(client, &QTcpSocket::readyRead, upstream,
                [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        // Either side closing closes the other, and each socket deletes itself once disconnected,
        // so finished pairs leave no children for drop_all.
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(upstream, &QTcpSocket::disconnected, upstream, &QObject::deleteLater);
        // A backend that cannot be reached drops the caller at once; an ordinary close of the
        // backend's side is relayed by `disconnected` above, after what was read is written.
        connect(upstream, &QTcpSocket::errorOccurred, client,
                [client, upstream](QAbstractSocket::SocketError error) {
                    // An ordinary close by the backend is left to the disconnected wiring above;
                    // any other error hands over what was already read and ends the caller's
                    // connection.
                    if (error != QAbstractSocket::RemoteHostClosedError) {
                        client->write(upstream->readAll());
                        client->disconnectFromHost();
                    }
                });
        upstream->connectToHost(QHostAddress::LocalHost, m_upstream);
    }

private:
    quint16 m_upstream;
    std::atomic<bool>* m_down;
};

// Every hand-over to and from the relay's thread goes through std primitives (a promise and
// atomics), which ThreadSanitizer sees; Qt's own queue is invisible to it.
class BackendRelay {
public:
    explicit BackendRelay(const QString& backend_url) {
        // Only the URL's port is kept; the relay always connects to the local host.
        const quint16 upstream = static_cast<quint16>(QUrl(backend_url).port());
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        // The lambda holds the local promise by reference; that holds up because the constructor
        // waits on its future below until set_value has run.
        m_thread.reset(QThread::create([this, upstream, &listening] {
            // Created inside the thread, so the server, its sockets and the poll timer all belong
            // to that thread's event loop.
            Relay relay(upstream, &m_down);
            // Port 0 lets the system choose a free port, read back through serverPort and handed
            // over by the promise.
            relay.listen(QHostAddress::LocalHost, 0);
            QTimer poll;
            // Every 5 ms the relay thread compares the counters; when set_down has asked for a
            // drop it aborts all open connections and records the request as done.
            QObject::connect(&poll, &QTimer::timeout, &relay, [this, &relay] {
                const int asked = m_drops_asked.load();
                if (m_drops_done.load() != asked) {
                    relay.drop_all();
                    m_drops_done.store(asked);
                }
            });
            poll.start(5);
            // Set only once listening and the timer are up, so a caller holding the port can
            // connect and request drops at once.
            listening.set_value(relay.serverPort());
            QEventLoop loop; // ended by QThread::quit
            loop.exec();
        }));
        m_thread->start();
        // Blocks until the thread has published its port.
        m_port = port.get();
    }
    ~BackendRelay() {
        // quit ends the thread's event loop; the lambda then returns, destroying the relay and its
        // sockets on their own thread, and wait holds until that is over.
        m_thread->quit();
        m_thread->wait();
    }
    BackendRelay(const BackendRelay&) = delete;
    BackendRelay& operator=(const BackendRelay&) = delete;

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    void set_down(bool down) {
        // Read by the relay thread for each later connection; only going down needs the drop
        // handshake below, since coming back up simply stops refusing new connections.
        m_down = down;
        if (down) {
            // Open keep-alive connections are cut too, before this returns.
            const int asked = ++m_drops_asked;
            while (m_drops_done.load() != asked) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_down{false};
    // Counts drop requests; m_drops_done catches up with it on the relay thread.
    std::atomic<int> m_drops_asked{0};
    std::atomic<int> m_drops_done{0};
    quint16 m_port = 0;
};

// The service role reads past row security, to check what the journey left in the tables.
Client& service_client() {
    // Built once, on first use, with the service key and reused by every rows_of call.
    static Client client(to_std(test::backend_env().url), to_std(test::backend_env().service_key));
    return client;
}

json rows_of(const std::string& table, const std::string& column, const QString& value) {
    return service_client().from(table).select("*").eq(column, value).execute();
}

template <typename T> T* child(QObject* parent, const char* name) {
    // Looks up by object name; a missing child gives nullptr, which the callers dereference
    // without a check.
    return parent->findChild<T*>(QLatin1String(name));
}

// Fills in the registration form reached from the sign-in dialog, and sends it.
void register_through_the_dialogs(const QString& name, const QString& email) {
    // The register form's handler is set up inside the login handler, before the link is clicked,
    // so it is waiting when the form appears.
    test::when_shown<LoginDialog>([name, email](LoginDialog* login) {
        test::when_shown<RegisterDialog>([name, email](RegisterDialog* dialog) {
            child<QLineEdit>(dialog, "RegisterName")->setText(name);
            child<QLineEdit>(dialog, "RegisterEmail")->setText(email);
            child<QLineEdit>(dialog, "RegisterPassword")->setText(PASSWORD);
            child<QAbstractButton>(dialog, "AgreeCheck")->setChecked(true);
            child<QAbstractButton>(dialog, "CreateAccountButton")->click();
        });
        child<QAbstractButton>(login, "CreateAccountLink")->click();
    });
}

QStringList sidebar_names(MainWindow* window) {
    QStringList names;
    // Kept in the sidebar's own order, so list comparisons check the order too.
    for (const RowId id : window->topic_list()->topic_ids()) {
        names << window->topic_list()->name(id);
    }
    return names;
}

QStringList job_ids_with_prefix(const QString& prefix) {
    QStringList ids;
    for (const JobInfo& job : scheduler::get_scheduler().jobs()) {
        if (job.id.startsWith(prefix)) {
            ids << job.id;
        }
    }
    return ids;
}

QList<ErrorToast*> visible_toasts(MainWindow* window) {
    QList<ErrorToast*> shown;
    // Toasts that exist but are hidden do not count.
    for (ErrorToast* toast : window->findChildren<ErrorToast*>()) {
        if (toast->isVisible()) {
            shown << toast;
        }
    }
    return shown;
}

// Waits until the store has written everything queued.
bool settle() {
    // Gives up after 20 s; callers wrap it in QVERIFY, so a store that never drains fails the case
    // rather than hanging it.
    return QTest::qWaitFor([] { return store::get_store().pending_count() == 0; }, 20000);
}

} // namespace

class TestJourney : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<BackendRelay> m_relay;
    std::unique_ptr<HttpStub> m_ai;
    std::unique_ptr<ScopedEnv> m_ai_key;
    std::unique_ptr<ScopedEnv> m_ai_base;
    std::unique_ptr<FakeNotificationService> m_daemon;
    std::unique_ptr<MainController> m_controller;
    QTemporaryDir m_exports;

    QString m_first_email;
    QString m_first_user_id;
    // Stays -1 until the Chess topic is found; later cases check it is positive before using it.
    RowId m_topic_id = -1; // the topic created with AI steps
    // The five AI steps' ids in AI_STEPS order, filled when the Chess topic is created and read by
    // the later cases.
    std::vector<RowId> m_step_ids;

    MainWindow* window() const { return m_controller->window(); }
    ItemsPanel* panel() const { return m_controller->items_panel(); }

    // Opens the settings dialog from the app bar and runs `act` inside it, then closes it.
    void in_settings(const std::function<void(SettingsDialog*)>& act) {
        bool done = false;
        // Connected before the request is emitted so the opening is not missed, and disconnected
        // at the end so a later opening does not run this `act` with a dead `done`.
        const auto connection =
            connect(m_controller->commands(), &AppCommands::settings_dialog_opened, this,
                    [&done, act](SettingsDialog* dialog) {
                        // Deferred to the event loop so `act` runs after the signal's handler has
                        // returned, with the dialog already up; rejecting it afterwards closes it.
                        QTimer::singleShot(0, dialog, [&done, act, dialog] {
                            act(dialog);
                            done = true;
                            dialog->reject();
                        });
                    });
        Q_EMIT window()->app_bar()->settings_requested();
        // Waits up to 20 s for `act` to finish, then until the commands object no longer holds the
        // dialog.
        QTRY_VERIFY_WITH_TIMEOUT(done, 20'000);
        QTRY_VERIFY(m_controller->commands()->settings_dialog() == nullptr);
        disconnect(connection);
    }

    void open_topic(RowId topic_id) {
        TopicListWidget* sidebar = window()->topic_list();
        // An empty rectangle means the topic has no row in the sidebar, which fails here before
        // any click.
        const QRect row = sidebar->row_rect(topic_id);
        QVERIFY(!row.isEmpty());
        QTest::mouseClick(sidebar->list_view()->viewport(), Qt::LeftButton, {}, row.center());
        QTRY_VERIFY(panel()->isVisible());
        QCOMPARE(panel()->topic()->id, std::optional(topic_id));
    }

    void tick(RowId item_id) {
        QVERIFY(panel()->has_row(item_id));
        // The step must start unticked, so ticking a step that is already done cannot pass.
        QVERIFY(!test::item_checked(panel(), item_id));
        QVERIFY(test::click_item_part(panel(), item_id, ItemCardDelegate::Part::Check));
        QTRY_VERIFY(test::item_checked(panel(), item_id));
    }

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        // The relay starts first because SUPABASE_URL points the application at it, which is what
        // lets a later case stage an outage.
        m_relay = std::make_unique<BackendRelay>(env.url);
        qputenv("SUPABASE_URL", m_relay->url().toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
        m_home = std::make_unique<test::ScopedHome>();
        m_ai = std::make_unique<HttpStub>();
        m_ai_key = std::make_unique<ScopedEnv>("ANTHROPIC_API_KEY", QByteArray("sk-test-key"));
        m_ai_base = std::make_unique<ScopedEnv>("ANTHROPIC_BASE_URL", m_ai->url().toUtf8());
        // Replaced with a no-op so any wait between AI attempts costs no time.
        ai_messages::set_sleep_function([](std::chrono::milliseconds) {});
        m_daemon = std::make_unique<FakeNotificationService>();
        // The fake daemon must be running before the application starts, since reminders are sent
        // to it.
        QVERIFY(m_daemon->start());
        QVERIFY(m_exports.isValid());
    }

    void cleanupTestCase() {
        // Torn down roughly in reverse: the controller first, while the backend and the daemon are
        // still reachable, and the relay last.
        m_controller.reset();
        try {
            // Sign-out failures are ignored, since the account deletion case leaves no user signed
            // in.
            auth::sign_out();
        } catch (...) {
        }
        m_daemon.reset();
        ai_messages::set_sleep_function({});
        m_ai_base.reset();
        m_ai_key.reset();
        m_ai.reset();
        m_home.reset();
        m_relay.reset();
    }

    void signs_up_and_sees_the_starter_roadmap() {
        m_controller = std::make_unique<MainController>(qApp);
        // No update is ever reported and no tray is offered, so neither adds windows or requests
        // to the journey.
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return false; });
        m_first_email = test::unique_email(QStringLiteral("journey"));
        register_through_the_dialogs(QStringLiteral("Robin"), m_first_email);
        // The test goes on once the window is up; the application keeps running under it.
        auto* until_shown = new QTimer(this);
        // Polls every 20 ms; once the window is visible it exits the application's event loop, so
        // run() returns 0 and the case goes on with the window still open.
        connect(until_shown, &QTimer::timeout, this, [this, until_shown] {
            if (m_controller->window() != nullptr && m_controller->window()->isVisible()) {
                until_shown->deleteLater();
                QCoreApplication::exit(0);
            }
        });
        until_shown->start(20);
        QCOMPARE(m_controller->run(), 0);

        QVERIFY(window()->isVisible());
        const auto user = auth::current_user();
        QVERIFY(user.has_value());
        QCOMPARE(user->email, m_first_email);
        m_first_user_id = user->id;
        const QString starter = DSA_SEED.name;
        // The sidebar fills in the background, so the check is retried until the starter is its
        // only entry.
        QTRY_COMPARE(sidebar_names(window()), QStringList{starter}); // read in the background
        HomeView* home = m_controller->home_controller()->home_view();
        QVERIFY(home->isVisible());
        QTRY_COMPARE(test::home_card_count(home), 1);
        QCOMPARE(test::home_card_names(home), QStringList{starter});
        const json topics = rows_of("topics", "user_id", m_first_user_id);
        QCOMPARE(topics.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(topics[0]["name"].get<std::string>()), starter);
        // The stored starter must already have steps, read through the user's own session.
        QVERIFY(!repository::get_items_by_topic(topics[0]["id"].get<RowId>()).empty());
    }

    void creates_a_topic_with_ai_steps_after_an_empty_name() {
        // The step list, "- Basics\n- Openings\n- Tactics\n- Strategy\n- Endgames", answers this
        // topic's request; the task text registered next is what the search case's generation
        // later receives.
        m_ai->reply(
            test::AI_MESSAGES_PATH,
            StubReply(200, test::ai_text_reply(
                               QString(QStringLiteral("- ") + AI_STEPS.join(QStringLiteral("\n- ")))
                                   .toStdString())));
        m_ai->reply(test::AI_MESSAGES_PATH,
                    StubReply(200, test::ai_text_reply(TASK_TEXT.toStdString())));
        bool empty_name_refused = false;
        std::size_t topics_after_refusal = 0;
        // Registered before the button is clicked, so it runs when the dialog appears.
        test::when_shown<AddTopicDialog>([&](AddTopicDialog* dialog) {
            // An empty or blank name cannot be sent: the button stays off, Return does nothing.
            QLineEdit* name = dialog->fields()->name_field();
            QCOMPARE(name->text(), QString());
            const bool off_when_empty = !dialog->create_button()->isEnabled();
            QTest::keyClicks(name, QStringLiteral("   "));
            const bool off_when_blank = !dialog->create_button()->isEnabled();
            QTest::mouseClick(dialog->create_button(), Qt::LeftButton);
            QTest::keyClick(name, Qt::Key_Return);
            // Refused means the button was off for both the empty and the blank name, and the
            // dialog was still open after the click and Return.
            empty_name_refused = off_when_empty && off_when_blank && dialog->isVisible();
            // Read straight after the refused attempts: only the starter if nothing was stored.
            topics_after_refusal = repository::get_all_topics().size();
            name->clear();
            QTest::keyClicks(dialog->fields()->name_field(), QStringLiteral("Chess"));
            dialog->ai_switch()->setChecked(true);
            QTest::mouseClick(dialog->create_button(), Qt::LeftButton);
        });
        QTest::mouseClick(child<QWidget>(window(), "NewTopicFab"), Qt::LeftButton);
        QVERIFY(empty_name_refused);
        QCOMPARE(topics_after_refusal, std::size_t(1)); // nothing was stored for it

        QTRY_COMPARE(sidebar_names(window()),
                     (QStringList{QString(DSA_SEED.name), QStringLiteral("Chess")}));
        QTRY_COMPARE(test::home_card_count(m_controller->home_controller()->home_view()), 2);
        // The topic is stored first, then the AI is asked, then its steps are stored.
        QVERIFY(settle());
        const json rows = rows_of("topics", "user_id", m_first_user_id);
        QCOMPARE(rows.size(), std::size_t(2));
        for (const json& row : rows) {
            // Picks the Chess topic's id out of the two rows.
            if (row["name"] == "Chess") {
                m_topic_id = row["id"].get<RowId>();
            }
        }
        QVERIFY(m_topic_id > 0);
        QStringList titles;
        m_step_ids.clear();
        for (const RoadmapItem& item : repository::get_items_by_topic(m_topic_id)) {
            titles << item.title;
            m_step_ids.push_back(*item.id);
            QVERIFY(!item.is_done);
        }
        QCOMPARE(titles, AI_STEPS);
    }

    void opens_the_topic_and_ticks_two_steps() {
        // Holds only if the AI step case ran first and stored five steps.
        QVERIFY(m_step_ids.size() == 5);
        open_topic(m_topic_id);
        QCOMPARE(panel()->shown_ids().size(), std::size_t(5));
        tick(m_step_ids[0]);
        tick(m_step_ids[1]);
        // Two ticked of five steps gives 2 / 5 = 0.4, on the sidebar here and on the home card's
        // ring below.
        QTRY_COMPARE(window()->topic_list()->progress(m_topic_id), 0.4);
        QVERIFY(settle());
        int done = 0;
        for (const RoadmapItem& item : repository::get_items_by_topic(m_topic_id)) {
            done += item.is_done ? 1 : 0;
        }
        QCOMPARE(done, 2);

        Q_EMIT window()->app_bar()->home_requested();
        HomeView* home = m_controller->home_controller()->home_view();
        QTRY_VERIFY(home->isVisible());
        QVERIFY(test::home_card(home, m_topic_id).isValid());
        QTRY_COMPARE(test::home_card_ring(test::home_card(home, m_topic_id)), 0.4);
        const QString count = test::home_card_count_text(test::home_card(home, m_topic_id));
        // The count text must show both the 2 done and the 5 in all.
        QVERIFY(count.contains(QLatin1Char('2')));
        QVERIFY(count.contains(QLatin1Char('5')));
    }

    void bad_step_input_and_an_outage_lose_nothing() {
        QVERIFY(m_topic_id > 0);
        open_topic(m_topic_id);
        // Opens the add-step dialog from the panel's button and fills it; if the dialog is still
        // open after the primary button it is rejected so the case cannot hang. Returns the
        // minutes the field shows after setting, or -1 if the dialog never appeared.
        const auto add_step = [this](const QString& title, int minutes) {
            int shown_minutes = -1;
            test::when_shown<AddItemDialog>([&](AddItemDialog* dialog) {
                QTest::keyClicks(dialog->title_field(), title);
                dialog->minutes_stepper()->setValue(minutes);
                shown_minutes = dialog->minutes_stepper()->value();
                QTest::mouseClick(dialog->primary_button(), Qt::LeftButton);
                if (dialog->isVisible()) {
                    dialog->reject();
                }
            });
            QTest::mouseClick(child<QWidget>(panel(), "AddItemFAB"), Qt::LeftButton);
            return shown_minutes;
        };

        // No step of 0 minutes: the field stops at its least, and that is what is stored.
        QCOMPARE(add_step(QStringLiteral("Openings drill"), 0), AddItemDialog::MIN_MINUTES);
        QTRY_COMPARE(panel()->shown_ids().size(), std::size_t(6));
        QVERIFY(settle());
        // The newest step is last in the topic's list.
        const RoadmapItem drill = repository::get_items_by_topic(m_topic_id).back();
        QCOMPARE(drill.title, QStringLiteral("Openings drill"));
        QCOMPARE(drill.estimated_minutes, AddItemDialog::MIN_MINUTES);

        // The backend goes away in the middle of the next save: the step is shown at once and
        // stored once the backend is back; no message, nothing lost, nothing twice.
        m_relay->set_down(true);
        add_step(QStringLiteral("Kept while offline"), 20);
        // Checked without waiting: the step shows in the panel at once, before any save can
        // succeed.
        QCOMPARE(panel()->shown_ids().size(), std::size_t(7));
        QTest::qWait(300); // a few retries meet the outage
        // Something is still queued, so the step was not written during the outage.
        QVERIFY(store::get_store().pending_count() > 0);
        m_relay->set_down(false);
        // With the backend back, the queue must drain by itself, with no error toast and the
        // window still up.
        QVERIFY(settle());
        QVERIFY(visible_toasts(window()).isEmpty());
        QVERIFY(window()->isVisible());

        // Back again, without a restart: the same flow works and everything is still there.
        add_step(QStringLiteral("Back online"), 25);
        QTRY_COMPARE(panel()->shown_ids().size(), std::size_t(8));
        QVERIFY(settle());
        QStringList titles;
        for (const RoadmapItem& item : repository::get_items_by_topic(m_topic_id)) {
            titles << item.title;
        }
        QCOMPARE(titles, (AI_STEPS + QStringList{QStringLiteral("Openings drill"),
                                                 QStringLiteral("Kept while offline"),
                                                 QStringLiteral("Back online")}));
        // The two ticks now count out of eight steps: 2 / 8 = 0.25.
        QCOMPARE(window()->topic_list()->progress(m_topic_id), 2.0 / 8.0);
    }

    void search_opens_a_step_that_gets_a_comprehension_task() {
        QVERIFY(m_step_ids.size() == 5);
        // The third AI step, "Tactics".
        const RowId tactics = m_step_ids[2];
        window()->activateWindow();
        // The window must be active for the Ctrl+K shortcut below to reach it.
        QTRY_COMPARE(QApplication::activeWindow(), window());
        QTest::keyClick(window(), Qt::Key_K, Qt::ControlModifier);
        SpotlightOverlay* overlay = m_controller->spotlight();
        QTRY_VERIFY(overlay->isVisible());
        auto* input = child<QLineEdit>(overlay, "SpotlightInput");
        QTest::keyClicks(input, QStringLiteral("Tactics"));
        QVERIFY(!overlay->results().empty());
        QCOMPARE(overlay->results().front().kind, QStringLiteral("item"));
        QCOMPARE(overlay->results().front().id, tactics);

        QString shown_task;
        bool generated = false;
        test::when_shown<ItemDetailDialog>([&](ItemDetailDialog* dialog) {
            // Connected before the button is clicked so the outcome is seen: it records success
            // for a comprehension task, keeps the label holding "fork" and closes the dialog.
            connect(dialog, &ItemDetailDialog::generation_finished, dialog,
                    [&, dialog](const QString& type, bool ok) {
                        generated =
                            ok && type == QLatin1String(ai_task_service::TASK_TYPE_COMPREHENSION);
                        for (QLabel* text :
                             dialog->findChildren<QLabel*>(QStringLiteral("TaskCardText"))) {
                            if (text->text().contains(QStringLiteral("fork"))) {
                                shown_task = text->text();
                            }
                        }
                        dialog->close();
                    });
            child<QAbstractButton>(dialog, "GenerateTaskButton")->click();
        });
        QTest::keyClick(input, Qt::Key_Return); // runs the detail dialog to its end
        QTRY_VERIFY(overlay->isHidden());
        QVERIFY(generated);
        QCOMPARE(shown_task, TASK_TEXT);
        // Opening a step from search also selects its topic.
        QCOMPARE(m_controller->topic_controller()->selected_topic_id(), std::optional(m_topic_id));
        const std::vector<ComprehensionTask> tasks = repository::get_tasks_by_item(tactics);
        QCOMPARE(tasks.size(), std::size_t(1));
        QCOMPARE(tasks.front().task_type,
                 QString::fromLatin1(ai_task_service::TASK_TYPE_COMPREHENSION));
        QCOMPARE(tasks.front().body, TASK_TEXT);
        QTRY_VERIFY(panel()->has_task(tactics));
    }

    void a_reminder_notifies_repeats_and_stops_when_ticked() {
        QString outcome;
        // Saving runs on a worker, so the result label is polled until it leaves the saving text;
        // if it never does, the outcome stays the saving text and the comparison below fails.
        in_settings([&outcome](SettingsDialog* dialog) {
            dialog->show_section(SettingsDialog::SECTION_REMINDERS);
            child<QCheckBox>(dialog, "RemindersEnable")->setChecked(true);
            child<QAbstractButton>(dialog, "RemindersSave")->click();
            auto* result = child<QLabel>(dialog, "RemindersResult");
            // Saved on a worker; the dialog answers input meanwhile. A save that never ends
            // shows as the outcome below.
            [[maybe_unused]] const bool ended = QTest::qWaitFor(
                [result] { return result->text() != tarnwick::tr(SETTINGS_REMINDERS_SAVING); },
                20'000);
            outcome = result->text();
        });
        QCOMPARE(outcome, tarnwick::tr(SETTINGS_REMINDERS_SAVED));
        const auto stored = repository::get_reminder_settings();
        QVERIFY(stored.has_value() && stored->enabled);
        QStringList reminders;
        // Retried until at least one reminder job exists; the list is kept for the slot to bring
        // forward.
        QTRY_VERIFY((reminders = job_ids_with_prefix(QStringLiteral("reminder_"))).size() > 0);
        const auto first_slot = scheduler::get_scheduler().job(reminders.front());
        // The slot is first due in the future, which is why it has to be brought forward.
        QVERIFY(first_slot && first_slot->next_run &&
                *first_slot->next_run > QDateTime::currentDateTime());

        // The first slot of the policy comes due now rather than at its hour. Closing the
        // dialog registers the policy's jobs once more in the background, which may put the
        // slot back at its hour meanwhile: then it is brought forward again.
        const int received_before = m_daemon->count();
        // Up to five tries: each moves the job 100 ms ahead and waits 2 s for the daemon to reach
        // the expected count, returning as soon as it does. If every try misses, the count check
        // after the call fails.
        const auto bring_forward = [this](const QString& job_id, int expected) {
            for (int attempt = 0; attempt < 5 && m_daemon->count() < expected; ++attempt) {
                scheduler::get_scheduler().reschedule_job(
                    job_id, Trigger::one_time(QDateTime::currentDateTime().addMSecs(100)));
                const bool arrived = QTest::qWaitFor(
                    [this, expected] { return m_daemon->count() >= expected; }, 2'000);
                if (arrived) {
                    return;
                }
            }
        };
        bring_forward(reminders.front(), received_before + 1);
        QCOMPARE(m_daemon->count(), received_before + 1);
        const test::ReceivedNotification shown = m_daemon->received().back();
        // The first unfinished step across the topics: the starter roadmap's first step.
        const RowId starter = *repository::get_all_topics().front().id;
        const RoadmapItem step = repository::get_items_by_topic(starter).front();
        // The notification's summary is the topic's name and its body the step's title.
        QCOMPARE(shown.summary, QString(DSA_SEED.name));
        QCOMPARE(shown.body, step.title);
        QVERIFY(notification::is_pending(*step.id));
        // The sidebar marks the starter as waiting on a reminder.
        QTRY_VERIFY(window()->topic_list()->is_pending(starter));

        // Unanswered, it repeats (its repeat brought forward as well).
        const QString repeat_job = notification::repeat_job_id(*step.id);
        QVERIFY(scheduler::get_scheduler().job(repeat_job).has_value());
        // The repeat exists as its own job and, brought forward, gives a second notification with
        // the same body.
        bring_forward(repeat_job, received_before + 2);
        QCOMPARE(m_daemon->count(), received_before + 2);
        QCOMPARE(m_daemon->received().back().body, step.title);

        // Ticking the step off stops it.
        open_topic(starter);
        // Ticking must clear the pending state, remove the repeat job and the sidebar's mark, and
        // store the step as done.
        tick(*step.id);
        QTRY_VERIFY(!notification::is_pending(*step.id));
        QVERIFY(!scheduler::get_scheduler().job(repeat_job).has_value());
        QTRY_VERIFY(!window()->topic_list()->is_pending(starter));
        QVERIFY(settle());
        QVERIFY(repository::get_item_by_id(*step.id)->is_done);
        const int after_tick = m_daemon->count();
        // A 300 ms wait with no new notification shows the repeat has stopped.
        QTest::qWait(300);
        QCOMPARE(m_daemon->count(), after_tick);
    }

    void exports_markdown_and_pdf_from_the_data_page() {
        const QString markdown = m_exports.filePath(QStringLiteral("progress.md"));
        const QString pdf = m_exports.filePath(QStringLiteral("progress.pdf"));
        QStringList results;
        in_settings([&](SettingsDialog* dialog) {
            dialog->show_section(SettingsDialog::SECTION_DATA);
            auto* page = child<DataPage>(dialog, "DataPage");
            // Both files go through the same call with the Markdown filter, so the .pdf path is
            // expected to yield a PDF from its name alone, as the header check below requires.
            for (const QString& path : {markdown, pdf}) {
                // What the Export button's file dialog hands over: the name typed and the
                // filter left selected (the first one, Markdown). The dialog itself is the
                // toolkit's; the offscreen platform does not close it reliably when driven.
                const QString first_filter = DataPage::file_filters().section(u';', 0, 0);
                // section takes the text before the first ';': for "A;;B" that is "A".
                page->export_to(path, DataPage::is_markdown(path, first_filter));
                // Each export runs to its end, for up to 20 s, before its result label is read.
                QTRY_VERIFY_WITH_TIMEOUT(!page->is_exporting(), 20'000);
                auto* result = child<QLabel>(page, "ExportResult");
                QTRY_VERIFY(result->isVisibleTo(page));
                results << result->text();
            }
        });
        QCOMPARE(results.size(), 2);

        QFile md(markdown);
        QVERIFY(md.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(md.readAll());
        QVERIFY(text.contains(QStringLiteral("Chess")));
        QVERIFY(text.contains(QString(DSA_SEED.name)));
        for (const QString& title : AI_STEPS) {
            QVERIFY2(text.contains(title), qPrintable(title));
        }
        QVERIFY(text.contains(QStringLiteral("Back online")));
        QVERIFY(text.contains(QStringLiteral("Kept while offline")));

        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first five bytes must be the PDF header.
        QVERIFY(file.read(5) == "%PDF-");
        QProcess reader;
        // Given "-" as its output, pdftotext writes the extracted text to standard output.
        reader.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        // Without the tool the rest of this case is skipped rather than failed; the Markdown
        // checks above have already run.
        if (!reader.waitForStarted(5'000)) {
            QSKIP("pdftotext is not installed: the PDF's text cannot be read back");
        }
        QVERIFY(reader.waitForFinished(20'000));
        const QString pdf_text = QString::fromUtf8(reader.readAllStandardOutput());
        QVERIFY(pdf_text.contains(QStringLiteral("Chess")));
        QVERIFY(pdf_text.contains(QStringLiteral("Tactics")));
    }

    void a_second_user_sees_nothing_of_the_first() {
        const QString second = test::unique_email(QStringLiteral("journey-second"));
        // Only sets up the handlers; they act once the sign-out below shows the sign-in dialog.
        register_through_the_dialogs(QStringLiteral("Kim"), second);
        Q_EMIT window()->app_bar()->sign_out_requested(); // runs the sign-in dialog to its end

        QVERIFY(window()->isVisible());
        QCOMPARE(auth::current_user()->email, second);
        // Read in the background.
        QTRY_COMPARE(sidebar_names(window()), QStringList{QString(DSA_SEED.name)});
        QTRY_COMPARE(test::home_card_count(m_controller->home_controller()->home_view()), 1);
        // A fresh user has no reminder jobs and no pending notifications carried over from the
        // first.
        QCOMPARE(job_ids_with_prefix(QStringLiteral("reminder_")), QStringList());
        QVERIFY(notification::pending_ids().empty());
        // What the second user's session can read holds nothing of the first's.
        for (const Topic& topic : repository::get_all_topics()) {
            // This session must not see the first user's Chess topic or its steps.
            QVERIFY(topic.id != m_topic_id);
        }
        QVERIFY(repository::get_items_by_topic(m_topic_id).empty());
        QVERIFY(!repository::get_reminder_settings().has_value() ||
                !repository::get_reminder_settings()->enabled);

        Q_EMIT window()->spotlight_requested();
        SpotlightOverlay* overlay = m_controller->spotlight();
        QTRY_VERIFY(overlay->isVisible());
        QTest::keyClicks(child<QLineEdit>(overlay, "SpotlightInput"), QStringLiteral("Tactics"));
        // The first user's "Tactics" step must not be found.
        QVERIFY(overlay->results().empty());
        QTest::keyClick(child<QLineEdit>(overlay, "SpotlightInput"), Qt::Key_Escape);
        QTRY_VERIFY(overlay->isHidden());
    }

    void deleting_the_second_account_removes_its_rows() {
        const QString second_id = auth::current_user()->id;
        QVERIFY(!rows_of("topics", "user_id", second_id).empty());
        // Clicks the confirmation box's destructive button, going ahead with the deletion.
        test::when_shown<QMessageBox>([](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons()) {
                if (box->buttonRole(button) == QMessageBox::DestructiveRole) {
                    button->click();
                }
            }
        });
        // Afterwards the sign-in dialog comes back; the user closes it.
        test::when_shown<LoginDialog>([](LoginDialog* login) { login->reject(); });
        Q_EMIT window()->app_bar()->delete_account_requested();

        // The deletion runs on a worker; then the sign-in dialog comes back and is closed.
        QTRY_VERIFY_WITH_TIMEOUT(window()->isHidden(), 20'000);
        QVERIFY(!auth::current_user().has_value());
        // Checked through the service client: no user, topic or reminder settings row remains for
        // the second user.
        QVERIFY(rows_of("users", "id", second_id).empty());
        QVERIFY(rows_of("topics", "user_id", second_id).empty());
        QVERIFY(rows_of("reminder_settings", "user_id", second_id).empty());
        // The first user's data is untouched.
        QCOMPARE(rows_of("users", "id", m_first_user_id).size(), std::size_t(1));
        // Two topics: the starter and Chess.
        QCOMPARE(rows_of("topics", "user_id", m_first_user_id).size(), std::size_t(2));
        // The five proposed steps, the drill, the one kept while offline and "Back online".
        QCOMPARE(rows_of("roadmap_items", "topic_id", QString::number(m_topic_id)).size(),
                 std::size_t(8));
    }
};

TARNWICK_TEST(TestJourney)
#include "test_journey.moc"
