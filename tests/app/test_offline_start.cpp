// A start with a saved session and the user's copy on disk, the server out of reach (a relay
// refusing connections): the window shows the copy, not the sign-in dialog; a change made
// meanwhile waits under the offline line and lands once the server is back.

#include "app/main_controller.h"
#include "db/client.h"
#include "db/repository.h"
#include "db/repository_fixture.h"
#include "services/auth.h"
#include "store/store.h"
#include "support/backend_relay.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/dialogs/login_dialog.h"
#include "views/main_window.h"
#include "views/topic_list_widget.h"
#include "views/window_banners.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QEvent>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace tarnwick;

namespace {

// Calls `seen` at the first paint of any widget of `window()`.
class FirstPaintWatch final : public QObject {
public:
    // Both callbacks are stored and only called once an event arrives, so `window` may return null
    // until the controller has built its window.
    FirstPaintWatch(std::function<QWidget*()> window, std::function<void()> seen)
        : m_window(std::move(window)), m_seen(std::move(seen)) {
        // The filter is installed on the application, so it sees the events of every widget,
        // including children that paint before or instead of the top-level widget.
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Any widget whose top-level `window()` is the watched one counts. The null check skips
        // paints that arrive before the controller has a window.
        if (event->type() == QEvent::Paint && watched->isWidgetType() && m_window() != nullptr &&
            static_cast<QWidget*>(watched)->window() == m_window()) {
            // The filter is removed before `m_seen` runs, so the callback fires for the first
            // paint only, even if the callback itself causes more paints.
            qApp->removeEventFilter(this);
            m_seen();
        }
        // The base filter returns false, so the paint is still delivered and the widget draws as
        // usual.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<QWidget*()> m_window;
    std::function<void()> m_seen;
};

} // namespace

class TestOfflineStart : public QObject {
    Q_OBJECT

    std::unique_ptr<test::BackendRelay> m_relay;
    std::unique_ptr<test::ScopedHome> m_home;

private Q_SLOTS:
    void initTestCase() {
        m_relay = std::make_unique<test::BackendRelay>(test::backend_env().url);
        // The application reads these variables, so every request goes through the relay and the
        // test can cut the server off with `refuse()`.
        qputenv("SUPABASE_URL", m_relay->url().toUtf8());
        qputenv("SUPABASE_KEY", test::backend_env().anon_key.toUtf8());
    }
    void init() { m_home = std::make_unique<test::ScopedHome>(); }
    void cleanup() {
        // The relay lets traffic pass again so that the sign-out below and the next case can reach
        // the server.
        m_relay->pass();
        store::get_store().end_session(true);
        // A failing sign-out is swallowed so that the remaining steps, above all dropping the
        // scoped HOME, still run.
        try {
            auth::sign_out();
        } catch (...) {
        }
        // Qt's default is restored for the next case.
        QApplication::setQuitOnLastWindowClosed(true);
        m_home.reset();
    }

    void start_offline_shows_the_copy_and_sends_the_change_when_back() {
        const std::optional<User> user = auth::sign_up(
            test::unique_email(QStringLiteral("offstart")), QStringLiteral("secret12"), QString());
        QVERIFY(user.has_value());
        const RowId topic = *repository::create_topic(QStringLiteral("Chess")).id;
        const RowId step =
            *repository::create_roadmap_item(topic, QStringLiteral("Openings"), QString(), 1).id;
        // An earlier run left the copy.
        store::Store& data = store::get_store();
        // The spy is attached before `begin_session`, so a `loaded` emitted during the call is not
        // missed.
        QSignalSpy loaded(&data, &store::Store::loaded);
        data.begin_session(user->id);
        QVERIFY(loaded.wait(20000));
        // The session ends without the flag that `cleanup` passes, leaving the copy that the
        // restart reads.
        data.end_session();

        // The server is unreachable from here on, so the controller's start can only use the copy
        // on disk.
        m_relay->refuse();
        auth::testing::simulate_restart();
        MainController controller(qApp);
        // The update check returns an empty optional and the tray is reported as unsupported, so
        // neither adds behaviour the test does not expect.
        controller.set_update_check([] { return std::optional<UpdateResult>(); });
        controller.set_tray_support([] { return false; });
        bool dialog_shown = false;
        bool shown_with_copy = false;
        bool ticked = false;
        QString offline_text;
        QTimer probe;
        // The probe moves through stages, once every 20 ms. It rejects any sign-in dialog and
        // records it as a failure. Once the window is visible, it checks the list and makes one
        // offline change. When the offline banner appears, it captures the text and lets the
        // server back in. When nothing is waiting and the banner is gone, it closes the window.
        connect(&probe, &QTimer::timeout, this, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<LoginDialog*>(widget);
                    dialog && dialog->isVisible()) {
                    dialog_shown = true;
                    dialog->reject();
                }
            }
            MainWindow* window = controller.window();
            if (window == nullptr || !window->isVisible()) {
                return;
            }
            if (!ticked) {
                // The list must hold exactly the one topic made above, read from the copy because
                // the server refuses.
                shown_with_copy = window->topic_list()->topic_ids() == std::vector<RowId>{topic};
                QVERIFY(data.set_done(step, true));
                ticked = true;
                m_relay->refuse(); // the start could not reach the server either
            }
            if (OfflineBanner* banner = controller.banners()->offline_banner();
                banner != nullptr && offline_text.isEmpty()) {
                offline_text = banner->text();
                m_relay->pass(); // the server is back: the next attempt restores the session
            }
            // All four conditions are required: the banner was seen, the change was sent, the
            // store is online again, and the banner has been removed.
            if (!offline_text.isEmpty() && data.waiting_count() == 0 && !data.offline() &&
                controller.banners()->offline_banner() == nullptr) {
                probe.stop();
                // Closing the window lets `controller.run()` return, which the check below expects
                // to be 0.
                window->close();
            }
        });
        probe.start(20);
        // This is a 40 s guard. Exit code 3 makes the `QCOMPARE` on `run()` fail instead of
        // leaving the test hanging.
        QTimer::singleShot(40000, &probe, [&probe] {
            probe.stop();
            QCoreApplication::exit(3);
        });
        QCOMPARE(controller.run(), 0);
        QVERIFY(!dialog_shown);
        QVERIFY(shown_with_copy);
        // The banner text must mention the one waiting change as the digit 1. The text is printed
        // if it does not.
        QVERIFY2(offline_text.contains(QLatin1Char('1')), qPrintable(offline_text));
        // The row is read back from the backend to prove that the change made offline reached the
        // server.
        const nlohmann::json row = test::service_rows("roadmap_items", "id", step).at(0);
        QCOMPARE(row.at("is_done").get<bool>(), true);
    }

    // Online this time: the window's first frame shows the copy and comes before any request
    // (the session's restore, the refresh and the background checks wait for it); then the
    // session restores and the store refreshes by itself.
    void first_frame_comes_before_any_request() {
        const std::optional<User> user = auth::sign_up(
            test::unique_email(QStringLiteral("firstframe")), QStringLiteral("secret12"), QString());
        QVERIFY(user.has_value());
        const RowId topic = *repository::create_topic(QStringLiteral("Go")).id;
        store::Store& data = store::get_store();
        QSignalSpy loaded(&data, &store::Store::loaded);
        data.begin_session(user->id);
        QVERIFY(loaded.wait(20000));
        std::vector<RowId> copied; // with the starter roadmap when an earlier case set it
        for (const Topic& stored : data.topics()) {
            copied.push_back(*stored.id);
        }
        QVERIFY(std::find(copied.begin(), copied.end(), topic) != copied.end());
        data.end_session();
        // The spy is emptied so that it counts only the `loaded` signal from the restarted
        // controller.
        loaded.clear();

        auth::testing::simulate_restart();
        std::atomic<int> requests{0};
        // Every request made through the client is counted from here on.
        get_client().set_request_observer([&requests](const RequestInfo&) { ++requests; });
        MainController controller(qApp);
        controller.set_update_check([] { return std::optional<UpdateResult>(); });
        controller.set_tray_support([] { return false; });
        int requests_at_paint = -1;
        std::vector<RowId> painted_topics;
        FirstPaintWatch watch([&controller]() -> QWidget* { return controller.window(); },
                                    [&] {
                                        // This records the request count and the shown topics at
                                        // the moment of the first paint.
                                        requests_at_paint = requests;
                                        painted_topics = controller.window()->topic_list()->topic_ids();
                                    });
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            // The case stops only after both the first paint and the store's reload after the
            // restart.
            if (requests_at_paint >= 0 && !loaded.isEmpty()) {
                probe.stop();
                controller.window()->close();
            }
        });
        probe.start(20);
        QTimer::singleShot(40000, &probe, [&probe] {
            probe.stop();
            QCoreApplication::exit(3);
        });
        QCOMPARE(controller.run(), 0);
        // The observer is cleared because it refers to `requests`, a local variable that is
        // destroyed when the case returns.
        get_client().set_request_observer({});
        QCOMPARE(requests_at_paint, 0);
        QCOMPARE(painted_topics, copied);
        // A count above zero shows that the session restore and the refresh did happen, just after
        // the first paint.
        QVERIFY(requests > 0);
        QCOMPARE(loaded.first().at(0).toBool(), true);
    }
};

TARNWICK_TEST(TestOfflineStart)
#include "test_offline_start.moc"
