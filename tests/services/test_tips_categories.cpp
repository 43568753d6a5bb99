// The tips and category catalogs, and the best-effort dismissal calls.

#include "db/client.h"
#include "http_stub.h"
#include "services/categories.h"
#include "services/tips.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QDateTime>
#include <QtTest>
#include <memory>

namespace categories = tarnwick::categories;
namespace tips = tarnwick::tips;

class TestTipsCategories : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // tips_by_category returns (category, tips) pairs in a fixed order, and every tip must sit
    // under its own category. The three groups hold 4, 1 and 2 tips, with build_roadmap first and
    // comprehension_tasks last in the first group.
    void tips_group_by_category_in_order() {
        const auto groups = tips::tips_by_category();
        QStringList ids;
        QList<int> sizes;
        for (const auto& [category, members] : groups) {
            ids << category;
            sizes << int(members.size());
            for (const tarnwick::Tip& tip : members) {
                QCOMPARE(tip.category, category);
            }
        }
        QCOMPARE(ids,
                 (QStringList{QStringLiteral("getting_started"), QStringLiteral("notifications"),
                              QStringLiteral("sync_search")}));
        QCOMPARE(sizes, (QList<int>{4, 1, 2}));
        QCOMPARE(groups[0].second[0].id, QStringLiteral("build_roadmap"));
        QCOMPARE(groups[0].second[3].id, QStringLiteral("comprehension_tasks"));
        QCOMPARE(groups[2].second[1].id, QStringLiteral("export_progress"));
    }

    void tip_texts_use_straight_apostrophes_and_em_dashes() {
        QSet<QString> ids;
        // Walks the whole TIPS catalog once, failing on the first repeated id and naming that id
        // in the message.
        for (const tarnwick::Tip& tip : tips::TIPS) {
            QVERIFY2(!ids.contains(tip.id), qPrintable(tip.id));
            ids.insert(tip.id);
            // Each body must avoid the character 0x2019 and a hyphen with spaces around it; the
            // expected text of TIPS[4] below shows the dash form that is allowed.
            QVERIFY(!tip.body.contains(QChar(0x2019)));
            QVERIFY(!tip.body.contains(QStringLiteral(" - ")));
        }
        QCOMPARE(tips::TIPS[4].body,
                 QStringLiteral("A notification keeps firing until you open the item and mark it "
                                "read \u2014 it won't just fade away."));
    }

    // Sets up a session that the client accepts, then removes the server behind it. Both tip calls
    // must then come back with an empty set and without throwing.
    void dismissals_with_the_backend_unreachable_are_empty_and_quiet() {
        // A signed-in session whose backend then goes away.
        tarnwick::test::ScopedHome home;
        auto backend = std::make_unique<tarnwick::test::HttpStub>();
        // The stub answers the user lookup with id u-1, the same value as the sub claim in the
        // token below.
        backend->reply("/auth/v1/user", tarnwick::test::StubReply(
                                            200, "{\"id\":\"u-1\",\"email\":\"a@example.org\"}"));
        tarnwick::test::ScopedEnv url("SUPABASE_URL", backend->url().toUtf8());
        tarnwick::test::ScopedEnv key("SUPABASE_KEY", QByteArray("anon"));
        // The claims hold sub and an exp 3600 seconds past now, so the session is unexpired when
        // it is set.
        const QByteArray claims = QByteArray("{\"sub\":\"u-1\",\"exp\":") +
                                  QByteArray::number(QDateTime::currentSecsSinceEpoch() + 3600) +
                                  '}';
        // The token has three dot-separated segments, as in a JWT. The middle one is the claims in
        // base64url without padding; the first and last are fixed text.
        const std::string token =
            "e30." +
            claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                .toStdString() +
            ".c2ln";
        tarnwick::get_client().auth().set_session(token, "refresh");
        // Destroying the stub only after the session is set is what leaves the calls below with no
        // backend to reach.
        backend.reset();

        QVERIFY(tips::dismissed_tip_ids().isEmpty());
        tips::dismiss_tip(QStringLiteral("build_roadmap")); // must not throw
        QVERIFY(tips::dismissed_tip_ids().isEmpty());
    }

    // present=false passes std::nullopt instead of a slug. Both an absent slug and an empty one
    // give an empty label, while a slug missing from the catalog is returned unchanged.
    void category_label_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("label");
        QTest::newRow("known") << true << "arts_design"
                               << "Arts & Design";
        QTest::newRow("first") << true << "general"
                               << "General";
        QTest::newRow("empty slug") << true << ""
                                    << "";
        QTest::newRow("absent") << false << ""
                                << "";
        QTest::newRow("unknown slug shown as itself") << true << "cooking"
                                                      << "cooking";
    }
    void category_label() {
        QFETCH(bool, present);
        QFETCH(QString, slug);
        QFETCH(QString, label);
        QCOMPARE(categories::category_label(present ? std::optional<QString>(slug) : std::nullopt),
                 label);
    }

    // The first suggestion is checked along with the count. Unknown, empty and absent slugs all
    // give an empty list.
    void suggested_topics_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::newRow("computer science has eight")
            << true << "computer_science" << 8 << "Data Structures and Algorithms";
        QTest::newRow("personal development has six")
            << true << "personal_development" << 6 << "Public Speaking";
        QTest::newRow("unknown slug") << true << "cooking" << 0 << "";
        QTest::newRow("empty slug") << true << "" << 0 << "";
        QTest::newRow("absent") << false << "" << 0 << "";
    }
    void suggested_topics() {
        QFETCH(bool, present);
        QFETCH(QString, slug);
        QFETCH(int, count);
        QFETCH(QString, first);
        const QStringList names =
            categories::suggested_topics_for(present ? std::optional<QString>(slug) : std::nullopt);
        QCOMPARE(names.size(), count);
        // front() on an empty QStringList is undefined, so the first name is compared only when
        // suggestions are expected.
        if (count > 0) {
            QCOMPARE(names.front(), first);
        }
    }

    void every_category_has_suggestions() {
        QStringList slugs;
        // CATEGORIES yields (slug, label) pairs in catalog order, from general to
        // personal_development, nine in all. Each slug has 8 suggestions for computer_science and
        // 6 otherwise, and SUGGESTED_TOPICS also holds 9 entries.
        for (const auto& [slug, label] : categories::CATEGORIES) {
            slugs << slug;
            QCOMPARE(categories::suggested_topics_for(slug).size(),
                     slug == QStringLiteral("computer_science") ? 8 : 6);
        }
        QCOMPARE(slugs.size(), 9);
        QCOMPARE(slugs.front(), QStringLiteral("general"));
        QCOMPARE(slugs.back(), QStringLiteral("personal_development"));
        QCOMPARE(categories::SUGGESTED_TOPICS.size(), size_t(9));
    }
};

TARNWICK_TEST(TestTipsCategories)
#include "test_tips_categories.moc"
