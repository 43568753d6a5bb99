// Discover in the whole application (MainController), by keyboard and accessible actions: the
// sidebar's Discover button shows the public roadmaps of others, arrows preview one, Enter and
// Space copy it, and the copy opens as the user's topic. With TARNWICK_DISCOVER_PICTURES=DIR the
// view is also saved as DIR/discover-<variant>.png (light, dark, Arabic) for the documentation.

#include "a11y_driver.h"
#include "app/main_controller.h"
#include "app_case.h"
#include "controllers/discover_controller.h"
#include "db/client.h"
#include "models/json_text.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "store/store.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/discover_view.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QDir>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <algorithm>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::test::a11y;
using tarnwick::test::FakeNotificationService;

namespace {

// One public roadmap: name, description, colour, category key, and steps given as a title with
// estimated minutes.
struct Sample {
    const char* name;
    const char* description;
    const char* color;
    const char* category;
    std::vector<std::pair<const char*, int>> steps;
};

// What another learner has published.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> all{
        {"Music theory basics",
         "From notes and scales to chords and cadences.",
         "#9C27B0",
         "arts_design",
         {{"Notes on the staff", 20},
          {"Major scales", 30},
          {"Intervals", 25},
          {"Triads", 30},
          {"Cadences", 40}}},
        {"Spanish for travellers",
         "Enough to order, ask the way and make friends.",
         "#FF6D00",
         "languages",
         {{"Greetings", 15},
          {"Numbers and prices", 20},
          {"Asking the way", 25},
          {"At the restaurant", 30}}},
        {"Linear algebra",
         "Vectors, matrices and what they do to space.",
         "#1A73E8",
         "mathematics",
         {{"Vectors", 45}, {"Matrices", 60}, {"Determinants", 45}, {"Eigenvalues", 60}}},
        {"Home workouts",
         "No equipment, twenty minutes a day.",
         "#34A853",
         "health_fitness",
         {{"Warm-up", 10}, {"Push-ups", 15}, {"Squats", 15}}},
    };
    return all;
}

} // namespace

// All cases discover the same four roadmaps, published once by a second account in initTestCase.
// Each case makes a new account in its own home and runs its own controller.
class TestDiscoverApp : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<FakeNotificationService> m_daemon;
    std::unique_ptr<MainController> m_controller;
    // A separate client with its own session, which owns the published roadmaps for the whole run.
    std::unique_ptr<Client> m_publisher;

    // Runs only when the variable names a directory. A failed save records a failure, but QVERIFY
    // returns only from this helper.
    void picture(const QString& variant) {
        const QString dir = qEnvironmentVariable("TARNWICK_DISCOVER_PICTURES");
        if (dir.isEmpty()) {
            return;
        }
        QDir().mkpath(dir);
        const QImage shot = m_controller->window()->grab().toImage();
        // Scaled to three quarters: the 1280 px wide window is saved 960 px wide.
        QVERIFY(shot.scaledToWidth(shot.width() * 3 / 4, Qt::SmoothTransformation)
                    .save(dir + QStringLiteral("/discover-") + variant + QStringLiteral(".png")));
    }

private Q_SLOTS:
    void initTestCase() {
        m_daemon = test::start_app_tests();
        QVERIFY(m_daemon != nullptr);
        // Another learner publishes their roadmaps with their own session.
        const test::BackendEnv& env = test::backend_env();
        m_publisher = std::make_unique<Client>(to_std(env.url), to_std(env.anon_key));
        const AuthResponse answer =
            m_publisher->auth().sign_up(test::unique_email(QStringLiteral("publisher")),
                                        QStringLiteral("correct horse battery"), {{"name", "Pia"}});
        QVERIFY(answer.session && answer.user);
        // Each sample becomes a public topic; its id is read from the first row the insert
        // returns.
        for (const Sample& sample : samples()) {
            const RowId topic = m_publisher->from("topics")
                                    .insert({{"user_id", to_std(answer.user->id)},
                                             {"name", sample.name},
                                             {"description", sample.description},
                                             {"color", sample.color},
                                             {"category", sample.category},
                                             {"is_public", true}})
                                    .execute()
                                    .at(0)["id"]
                                    .get<RowId>();
            nlohmann::json rows = nlohmann::json::array();
            // Orders start at 1. Steps with even orders are published done, so the first sample
            // comes with steps 2 and 4 done.
            int order = 0;
            for (const auto& [title, minutes] : sample.steps) {
                rows.push_back({{"topic_id", topic},
                                {"title", title},
                                {"item_order", ++order},
                                {"estimated_minutes", minutes},
                                {"is_done", order % 2 == 0}});
            }
            m_publisher->from("roadmap_items").insert(rows).execute();
        }
    }

    // The publisher's client goes before the daemon.
    void cleanupTestCase() {
        m_publisher.reset();
        m_daemon.reset();
    }

    void init() { m_home = std::make_unique<test::ScopedHome>(); }

    // Back to English, left-to-right and light before the next row, whatever this row set.
    void cleanup() {
        test::end_app_case(m_controller, m_home, [] {
            locale_service::set_locale(QStringLiteral("en"));
            QApplication::setLayoutDirection(Qt::LeftToRight);
            theme::apply_theme(*qApp, ThemeMode::LIGHT);
        });
    }

    // The variant names also go into the picture file names.
    void find_preview_and_copy_by_keyboard_data() {
        QTest::addColumn<QString>("variant");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
        QTest::newRow("arabic") << QStringLiteral("ar");
    }

    void find_preview_and_copy_by_keyboard() {
        QFETCH(QString, variant);
        const bool dark = variant == QLatin1String("dark");
        const bool arabic = variant == QLatin1String("ar");
        // Locale, theme and layout direction are set before the controller exists, so the whole
        // window is built in them.
        locale_service::set_locale(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
        theme::save_theme_preference(dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        theme::apply_theme(*qApp, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        QApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("discover")),
                              QStringLiteral("secret12"), QStringLiteral("Sam"))
                    .has_value());
        m_controller = std::make_unique<MainController>(qApp);
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return false; });
        m_controller->setup_after_authentication();
        MainWindow* window = m_controller->window();
        // A fixed size keeps the saved pictures of the three variants the same size.
        window->resize(1280, 760);
        window->show();
        window->activateWindow();
        // Keyboard input below needs the window to be active.
        QVERIFY(QTest::qWaitForWindowActive(window));

        // The sidebar's Discover button, pressed as a screen reader presses it.
        QAccessibleInterface* button = find(QAccessible::Button, tr_of(DISCOVER_NAV));
        QVERIFY(button != nullptr);
        QVERIFY(act(button, QAccessibleActionInterface::pressAction()));
        DiscoverController* discover = m_controller->discover_controller();
        QVERIFY(discover != nullptr);
        QTRY_VERIFY(discover->is_shown()); // a pressed button clicks a moment later
        // The sidebar marks the Discover button as active while the view is shown.
        QVERIFY(window->topic_list()->discover_button()->property("active").toBool());
        QAccessibleInterface* list = nullptr;
        // Up to 20 s for the results list and the first sample to arrive from the backend.
        QTRY_VERIFY_WITH_TIMEOUT(
            (list = find(QAccessible::List, tr_of(DISCOVER_RESULTS_A11Y))) != nullptr &&
                find(QAccessible::ListItem, QStringLiteral("Music theory basics"), list) != nullptr,
            20'000);

        // Focus reaches the list by Tab, then the arrows select the sample, which loads its
        // preview.
        QVERIFY(tab_to(list));
        QVERIFY(arrow_to(list, QStringLiteral("Music theory basics")));
        DiscoverView* view = discover->view();
        QTRY_VERIFY_WITH_TIMEOUT(view->preview_state() == DiscoverView::PreviewState::Shown,
                                 20'000);
        // Five rows, one for each step of the "Music theory basics" sample.
        QCOMPARE(view->preview_model()->rowCount(), 5);
        // The user's own starter roadmap is in the sidebar, never among the public ones.
        QTRY_VERIFY_WITH_TIMEOUT(!window->topic_list()->topic_ids().empty(), 20'000);
        // (By id: other tests' users on the same backend may well have shared a roadmap of
        // that name.)
        const std::vector<RowId> own = window->topic_list()->topic_ids();
        // None of the result ids may be one of the user's own topics.
        for (int row = 0; row < view->results_model()->rowCount(); ++row) {
            const RowId shown = view->results_model()
                                    ->index(row)
                                    .data(RoadmapListModel::IdRole)
                                    .toLongLong();
            QVERIFY(std::find(own.begin(), own.end(), shown) == own.end());
        }
        picture(variant);

        // Enter goes on to the copy button, Space copies; the copy opens as the user's topic.
        QVERIFY(key(Qt::Key_Return));
        // Enter moves focus to the copy button instead of copying.
        QCOMPARE(focus(), static_cast<QWidget*>(view->copy_button()));
        QVERIFY(key(Qt::Key_Space));
        // The copy opens in the items panel, and the Discover button is no longer active.
        QTRY_VERIFY(m_controller->window()->content_area()->currentWidget() ==
                    m_controller->items_panel());
        QVERIFY(!window->topic_list()->discover_button()->property("active").toBool());
        const std::optional<RowId> opened = window->topic_list()->active_topic_id();
        QVERIFY(opened.has_value());
        const std::optional<Topic> copy = store::get_store().topic(*opened);
        QVERIFY(copy.has_value());
        // The copy keeps the source's name and records it in copied_from.
        QCOMPARE(copy->name, QStringLiteral("Music theory basics"));
        QCOMPARE(copy->copied_from, std::optional<QString>(QStringLiteral("Music theory basics")));
        const std::vector<RoadmapItem> steps = store::get_store().steps(*opened);
        QCOMPARE(steps.size(), std::size_t{5});
        // The publisher had two of these steps done; the copy starts with none done.
        QCOMPARE(std::count_if(steps.begin(), steps.end(),
                               [](const RoadmapItem& s) { return s.is_done; }),
                 0);
        // The copy's queued changes must all reach the backend before cleanup.
        QTRY_VERIFY_WITH_TIMEOUT(store::get_store().pending_count() == 0, 20'000);
    }
};

TARNWICK_TEST(TestDiscoverApp)
#include "test_discover_app.moc"
