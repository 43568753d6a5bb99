// Discover against the test backend through the application's store: user A publishes a
// roadmap with steps, some done; user B finds it (never their own), previews it and copies it
// into their topics. B's copy has A's titles, order and minutes, none done, and opens in the
// sidebar; A's original is untouched, also after B edits the copy. While the server cannot be
// reached Discover says it needs it.

#include "controllers/discover_controller.h"
#include "db/client.h"
#include "db/repository_fixture.h"
#include "models/json_text.h"
#include "models/records.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "store/store.h"
#include "strings/strings.h"
#include "support/backend_relay.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/discover_view.h"
#include "views/topic_list_widget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QStackedWidget>
#include <memory>

using namespace tarnwick;

namespace {

// Upper bound for every wait on a server answer or a queued write in this file: 30000 ms, so a
// slow backend fails a case instead of hanging it.
constexpr int LANDS_WITHIN_MS = 30000;

// What publish() made for user A, kept so the test can read A's original back from the server
// after B has copied and edited it.
struct Published {
    RowId topic = 0;
    std::vector<RowId> steps;
};

// A roadmap of `owner`'s with three steps (the first two done, the first in review), made
// public by the owner.
Published publish(Client& owner, const QString& owner_id, const QString& name) {
    // The insert answers with the inserted rows; `.at(0)["id"]` takes the id of the single topic
    // row, which every step below points at.
    Published made;
    made.topic = owner.from("topics")
                     .insert({{"user_id", to_std(owner_id)},
                              {"name", to_std(name)},
                              {"description", "Shared notes"},
                              {"color", "#FF6D00"},
                              {"category", "languages"}})
                     .execute()
                     .at(0)["id"]
                     .get<RowId>();
    // All three steps go in one array insert. Minutes are 20 + 35 + 50 = 105, the total Discover
    // must report. Only Alphabet carries review state (ease factor, interval, next review date),
    // which the copy must not take and the original must keep.
    const nlohmann::json rows =
        owner.from("roadmap_items")
            .insert(nlohmann::json::array({{{"topic_id", made.topic},
                                            {"title", "Alphabet"},
                                            {"body", "Letters and sounds"},
                                            {"item_order", 1},
                                            {"estimated_minutes", 20},
                                            {"is_done", true},
                                            {"ease_factor", 2.5},
                                            {"interval_days", 3},
                                            {"next_review_date", "2030-01-01"}},
                                           {{"topic_id", made.topic},
                                            {"title", "Greetings"},
                                            {"body", ""},
                                            {"item_order", 2},
                                            {"estimated_minutes", 35},
                                            {"is_done", true}},
                                           {{"topic_id", made.topic},
                                            {"title", "Numbers"},
                                            {"body", ""},
                                            {"item_order", 3},
                                            {"estimated_minutes", 50},
                                            {"is_done", false}}}))
            .execute();
    // Step ids are kept in the order the insert's answer lists the rows; the first is later read
    // back as the step that holds the review date.
    for (const nlohmann::json& row : rows) {
        made.steps.push_back(row.at("id").get<RowId>());
    }
    // The topic is made public by a separate update from the owner's own client, the same kind of
    // write the search case later uses to withdraw a roadmap.
    owner.from("topics").update({{"is_public", true}}).eq("id", made.topic).execute();
    return made;
}

// "title/minutes/done" of a topic's steps on the server, in their order.
QStringList server_steps(RowId topic) {
    // The rows are not taken to arrive in any order, so they are sorted by item_order before
    // formatting.
    nlohmann::json rows = test::service_rows("roadmap_items", "topic_id", topic);
    std::vector<nlohmann::json> sorted(rows.begin(), rows.end());
    // Ascending item_order: orders 1, 2, 3 give Alphabet, Greetings, Numbers.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.at("item_order").template get<int>() < b.at("item_order").template get<int>();
    });
    QStringList out;
    for (const nlohmann::json& row : sorted) {
        // One entry per step, for example "Alphabet/20/done" for A's first step or
        // "Alphabet/20/open" for its copy.
        out << QStringLiteral("%1/%2/%3")
                   .arg(to_qstring(row.at("title").get<std::string>()))
                   .arg(row.at("estimated_minutes").get<int>())
                   .arg(row.at("is_done").get<bool>() ? QStringLiteral("done")
                                                      : QStringLiteral("open"));
    }
    return out;
}

} // namespace

// Builds a window like the application's: a sidebar beside a stacked content area, with the
// Discover controller placing its view in that area. All backend traffic goes through a relay so a
// case can make the server unreachable.
class TestDiscoverController : public QObject {
    Q_OBJECT

    std::unique_ptr<test::BackendRelay> m_relay;
    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<QWidget> m_window;
    // Index 0 holds a placeholder for the home view; showing Discover must make the controller's
    // view the current widget.
    QStackedWidget* m_content = nullptr;
    // Filled from the store's topics on every topics_changed; a copy must appear and be selected
    // here.
    TopicListWidget* m_sidebar = nullptr;
    std::unique_ptr<DiscoverController> m_controller;

    // The view belongs to the controller, so the pointer is only good while m_controller lives.
    DiscoverView* view() const { return m_controller->view(); }

    // Shows Discover and waits for the list.
    bool show_and_wait() {
        // The spy exists before show() so the answer cannot slip past it; wait() only counts
        // emissions after it starts, so this relies on the list arriving through the event loop.
        QSignalSpy loaded(m_controller.get(), &DiscoverController::roadmaps_loaded);
        m_controller->show();
        return loaded.wait(LANDS_WITHIN_MS);
    }

    // Searches for `text` and waits for the answer.
    bool search(const QString& text) {
        QSignalSpy loaded(m_controller.get(), &DiscoverController::roadmaps_loaded);
        // Enter in the search field starts the query, the way a user would.
        view()->search_field()->setText(text);
        QTest::keyClick(view()->search_field(), Qt::Key_Return);
        // The first argument of roadmaps_loaded is the success flag (false when the server cannot
        // be reached), so a failed answer makes search() return false.
        return loaded.wait(LANDS_WITHIN_MS) && loaded.last().at(0).toBool();
    }

    // Names of the listed roadmaps in the order the results model holds them.
    QStringList listed() const {
        QStringList names;
        for (const PublicRoadmap& roadmap : view()->results_model()->roadmaps()) {
            names << roadmap.name;
        }
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        // The relay forwards to the real backend; the application is pointed at the relay's URL,
        // so refuse() and pass() decide whether it can reach the server.
        m_relay = std::make_unique<test::BackendRelay>(test::backend_env().url);
        qputenv("SUPABASE_URL", m_relay->url().toUtf8());
        qputenv("SUPABASE_KEY", test::backend_env().anon_key.toUtf8());
    }

    // The relay is left passing at the end of the run.
    void cleanupTestCase() { m_relay->pass(); }

    void init() {
        // Each case starts with the server reachable, whatever the previous case left.
        m_relay->pass();
        m_home = std::make_unique<test::ScopedHome>();
        // A fresh account per case (user B), so topics and copies from other cases never show up
        // in this one.
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("discover")),
                              QStringLiteral("secret12"), QStringLiteral("Bea"))
                    .has_value());
        // The spy is made before following the user, so the store's first load is caught.
        QSignalSpy loaded(&store::get_store(), &store::Store::loaded);
        QVERIFY(store::get_store().follow_signed_in_user());
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        m_window = std::make_unique<QWidget>();
        // Sidebar and content area are children of m_window and are freed with it.
        m_sidebar = new TopicListWidget(m_window.get());
        m_content = new QStackedWidget(m_window.get());
        m_content->addWidget(new QWidget(m_content)); // stands for the home view
        // The sidebar lists the store's topics, as the topic controller has it do.
        connect(&store::get_store(), &store::Store::topics_changed, m_sidebar,
                [this] { m_sidebar->set_topics(store::get_store().topics()); });
        // The controller works on the content area, the sidebar and the application's store.
        m_controller =
            std::make_unique<DiscoverController>(m_content, m_sidebar, &store::get_store());
        auto* row = new QHBoxLayout(m_window.get());
        row->addWidget(m_sidebar);
        row->addWidget(m_content, 1);
        m_window->resize(1200, 700);
        m_window->show();
    }

    // The relay must pass again first, or queued writes could never drain.
    void cleanup() {
        m_relay->pass();
        // The wait's result is dropped: teardown goes on even if writes are still pending after 30
        // s.
        static_cast<void>(QTest::qWaitFor([] { return store::get_store().pending_count() == 0; },
                                          LANDS_WITHIN_MS));
        // The controller goes before the window, since it was built on widgets the window owns.
        m_controller.reset();
        m_window.reset();
        // Ends the store's session before signing out, then drops the scoped home.
        store::get_store().end_session(true);
        auth::sign_out();
        m_home.reset();
    }

    void copy_of_a_public_roadmap_is_independent_and_undone() {
        // User A, acting through its own client rather than the application's store.
        test::OtherUser a = test::other_user();
        // A unique name keeps the search from matching roadmaps left by other runs.
        const QString name =
            QStringLiteral("Welsh %1").arg(test::unique_email(QStringLiteral("w")));
        const Published original = publish(*a.client, a.id, name);
        // Snapshot of A's steps, compared again after the copy and after B's edits.
        const QStringList before = server_steps(original.topic);
        // The copying user's own public roadmap is not offered to them.
        const RowId own =
            store::get_store().add_topic(name + QStringLiteral(" (mine)"), {},
                                         QStringLiteral("#1A73E8"), std::nullopt, std::nullopt);
        // The topic must reach the server before the edit, which is queued only once the create
        // has landed.
        QTRY_VERIFY_WITH_TIMEOUT(store::get_store().pending_count() == 0, LANDS_WITHIN_MS);
        // The trailing true is what makes B's topic public here.
        QVERIFY(store::get_store().edit_topic(own, name + QStringLiteral(" (mine)"), {},
                                              QStringLiteral("#1A73E8"), std::nullopt, std::nullopt,
                                              true));
        QTRY_VERIFY_WITH_TIMEOUT(store::get_store().pending_count() == 0, LANDS_WITHIN_MS);

        QVERIFY(show_and_wait());
        QCOMPARE(m_content->currentWidget(), view());
        QVERIFY(search(name));
        // Only A's roadmap is listed, although B's public topic also contains the searched text.
        QCOMPARE(listed(), QStringList{name});
        const PublicRoadmap found = view()->results_model()->roadmaps().at(0);
        // Step count 3 and minutes 20 + 35 + 50 = 105, as inserted by publish().
        QCOMPARE(found.step_count, 3);
        QCOMPARE(found.total_minutes, 105);
        QCOMPARE(found.category, std::optional<QString>(QStringLiteral("languages")));

        // The category filter asks the server too.
        QSignalSpy loaded(m_controller.get(), &DiscoverController::roadmaps_loaded);
        // A's roadmap is in "languages", so filtering on "science" must come back empty with the
        // empty-list text.
        view()->category_box()->setCurrentIndex(
            view()->category_box()->findData(QStringLiteral("science")));
        // setCurrentIndex does not emit QComboBox::activated, which fires only on user
        // interaction, so the test emits it itself.
        Q_EMIT view()->category_box()->activated(view()->category_box()->currentIndex());
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        QCOMPARE(listed(), QStringList());
        QCOMPARE(view()->status_label()->text(), tarnwick::tr(DISCOVER_EMPTY));
        view()->category_box()->setCurrentIndex(
            view()->category_box()->findData(QStringLiteral("languages")));
        Q_EMIT view()->category_box()->activated(view()->category_box()->currentIndex());
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        // Back on "languages", the roadmap is listed again, so the filter really went to the
        // server both times.
        QCOMPARE(listed(), QStringList{name});

        // The preview: titles and minutes in order; the copy waits for it.
        QVERIFY(!view()->copy_button()->isEnabled());
        QSignalSpy previewed(m_controller.get(), &DiscoverController::preview_loaded);
        // Selecting the first result starts the preview request.
        view()->results()->setCurrentIndex(view()->results_model()->index(0));
        QVERIFY(previewed.wait(LANDS_WITHIN_MS));
        // The second argument of preview_loaded is its success flag.
        QCOMPARE(previewed.at(0).at(1).toBool(), true);
        QCOMPARE(view()->preview_model()->rowCount(), 3);
        // The third preview row is "Numbers", so the preview keeps item_order.
        QCOMPARE(view()->preview_model()->index(2).data().toString(), QStringLiteral("Numbers"));
        QVERIFY(view()->copy_button()->isEnabled());

        QSignalSpy copied(m_controller.get(), &DiscoverController::copied);
        QSignalSpy selected(m_sidebar, &TopicListWidget::topic_selected);
        QTest::mouseClick(view()->copy_button(), Qt::LeftButton);
        // copied and topic_selected are checked right after the click without waiting, so both are
        // emitted during the click, before any server answer.
        QCOMPARE(copied.count(), 1);
        // The id in copied is the store's local one, mapped to the server id through resolve()
        // once the writes have landed.
        const RowId local = copied.at(0).at(0).value<RowId>();
        // Opened in the sidebar at once.
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).value<RowId>(), local);
        QCOMPARE(m_sidebar->active_topic_id(), std::optional<RowId>(local));
        QTRY_VERIFY_WITH_TIMEOUT(store::get_store().pending_count() == 0, LANDS_WITHIN_MS);

        const RowId copy = store::get_store().resolve(local);
        // The copy is a new topic on the server, not A's.
        QVERIFY(copy > 0 && copy != original.topic);
        // Titles, order and minutes are A's, but every step is open, including the two A had done.
        QCOMPARE(server_steps(copy), (QStringList{QStringLiteral("Alphabet/20/open"),
                                                  QStringLiteral("Greetings/35/open"),
                                                  QStringLiteral("Numbers/50/open")}));
        const nlohmann::json copied_topic = test::service_rows("topics", "id", copy).at(0);
        // copied_from holds the original roadmap's name; the copy is private and owned by B.
        QCOMPARE(to_qstring(copied_topic.at("copied_from").get<std::string>()), name);
        QCOMPARE(copied_topic.at("is_public").get<bool>(), false);
        QCOMPARE(to_qstring(copied_topic.at("user_id").get<std::string>()),
                 store::get_store().user_id());
        // No step of the copy carries review state.
        for (const nlohmann::json& row : test::service_rows("roadmap_items", "topic_id", copy)) {
            QVERIFY(row.at("next_review_date").is_null());
            QVERIFY(row.at("ease_factor").is_null());
        }
        // Nothing in A's steps changed through the copy.
        QCOMPARE(server_steps(original.topic), before);

        // B works on the copy: A's roadmap does not move.
        const std::vector<RoadmapItem> steps = store::get_store().steps(copy);
        QCOMPARE(steps.size(), std::size_t{3});
        // B ticks the third step, renames the first to "Letters" with 5 minutes, and renames the
        // topic.
        QVERIFY(store::get_store().set_done(*steps[2].id, true));
        QVERIFY(store::get_store().edit_step(*steps[0].id, QStringLiteral("Letters"), {}, 5));
        QVERIFY(store::get_store().edit_topic(copy, QStringLiteral("My Welsh"), {},
                                              QStringLiteral("#1A73E8"), std::nullopt,
                                              std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(store::get_store().pending_count() == 0, LANDS_WITHIN_MS);
        // B's edits reached the copy on the server, while A's steps and A's topic name stay as
        // before.
        QCOMPARE(server_steps(copy).first(), QStringLiteral("Letters/5/open"));
        QCOMPARE(server_steps(original.topic), before);
        QCOMPARE(to_qstring(test::service_rows("topics", "id", original.topic)
                                .at(0)
                                .at("name")
                                .get<std::string>()),
                 name);
        // A's review state is still A's.
        QCOMPARE(to_qstring(test::service_rows("roadmap_items", "id", original.steps[0])
                                .at(0)
                                .at("next_review_date")
                                .get<std::string>()),
                 QStringLiteral("2030-01-01"));
    }

    // The search runs on the server over every user's public roadmaps, by part of the name and
    // in any case; a withdrawn roadmap is gone at the next search.
    void search_finds_by_part_of_the_name_and_withdrawn_ones_go() {
        // A publishes two roadmaps that share a fresh tag, so both match a search for it.
        test::OtherUser a = test::other_user();
        // The part of a unique email before '@' serves as a token no other roadmap contains.
        const QString tag =
            test::unique_email(QStringLiteral("tag")).section(QLatin1Char('@'), 0, 0);
        const Published first = publish(*a.client, a.id, QStringLiteral("Pottery %1").arg(tag));
        publish(*a.client, a.id, QStringLiteral("Poetry %1").arg(tag));
        QVERIFY(show_and_wait());
        // An upper-cased search finds both. Poetry is listed before Pottery although published
        // second, so the results are not in publication order.
        QVERIFY(search(tag.toUpper()));
        QCOMPARE(listed(), (QStringList{QStringLiteral("Poetry %1").arg(tag),
                                        QStringLiteral("Pottery %1").arg(tag)}));
        // A lower-case fragment from inside "Pottery" finds it and not Poetry.
        QVERIFY(search(QStringLiteral("pott")));
        QVERIFY(listed().contains(QStringLiteral("Pottery %1").arg(tag)));
        QVERIFY(!listed().contains(QStringLiteral("Poetry %1").arg(tag)));
        // LIKE's wildcards in the text match only themselves.
        QVERIFY(search(QStringLiteral("Po_try %1").arg(tag)));
        QCOMPARE(listed(), QStringList());
        // As a wildcard, '%' after the tag would still match both names; taken literally it
        // matches nothing.
        QVERIFY(search(QStringLiteral("%1%").arg(tag)));
        QCOMPARE(listed(), QStringList());

        // A withdraws the first roadmap through its own client; the next search must not list it.
        a.client->from("topics").update({{"is_public", false}}).eq("id", first.topic).execute();
        QVERIFY(search(tag));
        QCOMPARE(listed(), QStringList{QStringLiteral("Poetry %1").arg(tag)});
    }

    // Without a server Discover says it needs one; once it answers again, Try again shows the
    // roadmaps.
    void unreachable_server_says_discover_needs_it() {
        // The relay refuses connections, so Discover's first request fails.
        m_relay->refuse();
        QSignalSpy loaded(m_controller.get(), &DiscoverController::roadmaps_loaded);
        m_controller->show();
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        // The first emission carries false, the view switches to its offline state, and Try again
        // is shown.
        QCOMPARE(loaded.at(0).at(0).toBool(), false);
        QCOMPARE(view()->list_state(), DiscoverView::ListState::Offline);
        QCOMPARE(view()->status_label()->text(), tarnwick::tr(DISCOVER_OFFLINE));
        QVERIFY(view()->retry_button()->isVisible());

        // The server is reachable again before Try again is clicked.
        m_relay->pass();
        QTest::mouseClick(view()->retry_button(), Qt::LeftButton);
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        QCOMPARE(loaded.last().at(0).toBool(), true);
        // Either state is accepted: this case publishes nothing, so whether any public roadmap
        // exists depends on what the backend already holds.
        QVERIFY(view()->list_state() == DiscoverView::ListState::Shown ||
                view()->list_state() == DiscoverView::ListState::Empty);
    }
};

TARNWICK_TEST(TestDiscoverController)
#include "test_discover_controller.moc"
