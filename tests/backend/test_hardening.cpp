// The server under slow, oversized and malformed requests, with its database stalled or
// its connections cut: every request gets a bounded answer in the usual shapes, and the
// rest of the clients are served meanwhile.

#include "backend_api.h"
#include "support/test_registry.h"

#include <QUuid>
#include <thread>

using namespace tarnwick::test;

namespace {

std::string random_hex(std::size_t length) {
    std::string text;
    while (text.size() < length) {
        text += QUuid::createUuid().toString(QUuid::Id128).toStdString();
    }
    text.resize(length);
    return text;
}

} // namespace

class HardeningTest : public QObject {
    Q_OBJECT

    Api& api = Api::shared();
    Account user;

private Q_SLOTS:
    void initTestCase() { user = sign_up(api, "hardening"); }

    // Clients trickling a request line or a body are cut off after the request time-out;
    // until then everyone else, health checks included, is answered.
    void slow_clients_do_not_stop_the_server() {
        ExtraBackend extra({QStringLiteral("--request-timeout"), QStringLiteral("2")});
        std::vector<std::unique_ptr<RawSocket>> slow;
        for (int i = 0; i < 8; ++i) {
            slow.push_back(std::make_unique<RawSocket>(extra.api()));
            if (i % 2 == 0) {
                slow.back()->send("GET /auth/v1/hea");
            } else {
                slow.back()->send("POST /rest/v1/topics HTTP/1.1\r\nHost: x\r\n"
                                  "Content-Length: 20\r\n\r\n{\"na");
            }
        }
        QCOMPARE(extra.api().get("/auth/v1/health", {}).status, 200);
        const auto read = extra.api().get("/rest/v1/categories", {});
        QCOMPARE(read.status, 200);
        for (const auto& socket : slow) {
            const std::string answer = socket->receive();
            QCOMPARE(status_of(answer), 408);
            QCOMPARE(body_of(answer)["code"].get<int>(), 408);
        }
    }

    // Hundreds of connections that say nothing, or stop halfway, cost the others nothing:
    // with a minute's request time-out, a server giving each one a thread would keep
    // everyone else waiting past the client's own time-out.
    void many_slow_clients_do_not_queue_the_rest() {
        ExtraBackend extra({QStringLiteral("--request-timeout"), QStringLiteral("60")});
        std::vector<std::unique_ptr<RawSocket>> slow;
        for (int i = 0; i < 300; ++i) {
            slow.push_back(std::make_unique<RawSocket>(extra.api()));
            if (i % 3 == 1) {
                slow.back()->send("GET /auth/v1/hea");
            } else if (i % 3 == 2) {
                slow.back()->send("POST /rest/v1/topics HTTP/1.1\r\nHost: x\r\n"
                                  "Content-Length: 20\r\n\r\n{\"na");
            }
        }
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(extra.api().get("/auth/v1/health", {}).status, 200);
            QCOMPARE(extra.api().get("/rest/v1/topics", user.access_token).status, 200);
        }
    }

    // No answer holds more than the row cap nor the byte cap: it ends at a row boundary,
    // Content-Range says which rows came, and the client pages on with offset; a smaller
    // limit of the client's own still holds. Each step as {"title":"Step i"} takes 18 bytes,
    // and an array of n of them 22n - 2 (json_agg's ", \n " between rows, the brackets).
    void answer_caps_page_long_reads_data() {
        QTest::addColumn<QStringList>("caps");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<bool>("object"); // asks for a single object
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("range");
        const QStringList rows3{QStringLiteral("--max-rows"), QStringLiteral("3")};
        const auto bytes = [](int cap) {
            return QStringList{QStringLiteral("--max-answer-bytes"), QString::number(cap)};
        };
        QTest::newRow("rows: first page")
            << rows3 << QByteArray("") << false << 200 << 3 << QByteArray("0-2/*");
        QTest::newRow("rows: second page")
            << rows3 << QByteArray("&offset=3") << false << 200 << 2 << QByteArray("3-4/*");
        QTest::newRow("rows: past the end")
            << rows3 << QByteArray("&offset=5") << false << 200 << 0 << QByteArray("*/*");
        QTest::newRow("rows: smaller limit")
            << rows3 << QByteArray("&limit=2") << false << 200 << 2 << QByteArray("0-1/*");
        QTest::newRow("rows: larger limit")
            << rows3 << QByteArray("&limit=100") << false << 200 << 3 << QByteArray("0-2/*");
        QTest::newRow("bytes: three rows exactly")
            << bytes(64) << QByteArray("") << false << 200 << 3 << QByteArray("0-2/*");
        QTest::newRow("bytes: a byte short of three rows")
            << bytes(63) << QByteArray("") << false << 200 << 2 << QByteArray("0-1/*");
        QTest::newRow("bytes: second page")
            << bytes(63) << QByteArray("&offset=2") << false << 200 << 2 << QByteArray("2-3/*");
        QTest::newRow("bytes: last page")
            << bytes(63) << QByteArray("&offset=4") << false << 200 << 1 << QByteArray("4-4/*");
        QTest::newRow("bytes: everything fits")
            << bytes(108) << QByteArray("") << false << 200 << 5 << QByteArray("0-4/*");
        QTest::newRow("bytes: one row")
            << bytes(20) << QByteArray("") << false << 200 << 1 << QByteArray("0-0/*");
        QTest::newRow("bytes: not even one row")
            << bytes(19) << QByteArray("") << false << 400 << 0 << QByteArray();
        QTest::newRow("bytes: nothing to send is no refusal")
            << bytes(19) << QByteArray("&offset=5") << false << 200 << 0 << QByteArray("*/*");
        QTest::newRow("rows and bytes: the rows bind")
            << (rows3 + bytes(108)) << QByteArray("") << false << 200 << 3 << QByteArray("0-2/*");
        QTest::newRow("rows and bytes: the bytes bind")
            << (rows3 + bytes(63)) << QByteArray("") << false << 200 << 2 << QByteArray("0-1/*");
        QTest::newRow("object: one row that fits") << bytes(20) << QByteArray("&title=eq.Step%200")
                                                   << true << 200 << 1 << QByteArray("0-0/*");
        QTest::newRow("object: the cut leaves one of several")
            << bytes(20) << QByteArray("") << true << 406 << 0 << QByteArray();
        QTest::newRow("object: its one row too large")
            << bytes(19) << QByteArray("&title=eq.Step%200") << true << 400 << 0 << QByteArray();
    }
    void answer_caps_page_long_reads() {
        QFETCH(QStringList, caps);
        QFETCH(QByteArray, query);
        QFETCH(bool, object);
        QFETCH(int, status);
        QFETCH(int, rows);
        QFETCH(QByteArray, range);
        ExtraBackend capped(caps);
        const auto& token = user.access_token;
        const auto topic = api.post("/rest/v1/topics", token, {{"name", "Capped"}},
                                    {{"Prefer", "return=representation"}})
                               .data()[0]["id"]
                               .get<std::int64_t>();
        json steps = json::array();
        for (int i = 0; i < 5; ++i) {
            steps.push_back({{"topic_id", topic}, {"title", "Step " + std::to_string(i)}});
        }
        QCOMPARE(api.post("/rest/v1/roadmap_items", token, steps).status, 201);
        Headers headers;
        if (object) {
            headers.emplace_back("Accept", "application/vnd.pgrst.object+json");
        }
        const auto reply =
            capped.api().get("/rest/v1/roadmap_items?select=title&topic_id=eq." +
                                 std::to_string(topic) + "&order=id" + query.toStdString(),
                             token, headers);
        QCOMPARE(reply.status, status);
        if (status == 400) {
            QCOMPARE(q(reply.data()["code"]), QStringLiteral("54000"));
            QVERIFY2(reply.data()["message"].get<std::string>().find("limit") != std::string::npos,
                     reply.body.c_str());
            return;
        }
        if (status != 200) {
            QCOMPARE(q(reply.data()["code"]), QStringLiteral("PGRST116"));
            return;
        }
        const json data = reply.data();
        QCOMPARE(q(reply.header("Content-Range")), QString::fromLatin1(range));
        if (object) {
            QCOMPARE(q(data["title"]), QStringLiteral("Step 0"));
            return;
        }
        QCOMPARE(data.size(), std::size_t(rows));
        if (rows == 0) {
            return;
        }
        QCOMPARE(reply.body.size(), std::size_t(22 * rows - 2)); // the sizes the caps assume
        const auto from = std::stoi(range.toStdString());
        for (int i = 0; i < rows; ++i) {
            QCOMPARE(q(data[std::size_t(i)]["title"]),
                     QString::fromStdString("Step " + std::to_string(from + i)));
        }
    }

    // The declared length decides, before a byte of the body is read.
    void declared_body_over_the_limit_is_refused_at_once() {
        ExtraBackend extra({QStringLiteral("--request-timeout"), QStringLiteral("60")});
        RawSocket socket(extra.api());
        socket.send("POST /rest/v1/topics HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                    "Content-Length: 2000000\r\n\r\n");
        const std::string answer = socket.receive(20);
        QCOMPARE(status_of(answer), 413);
        QCOMPARE(q(body_of(answer)["code"]), QStringLiteral("PGRST413"));
    }

    void header_limits_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("bytes_each");
        QTest::addColumn<int>("status");
        QTest::newRow("many small headers are fine") << 90 << 20 << 200;
        QTest::newRow("too many headers") << 101 << 20 << 431;
        QTest::newRow("too many header bytes") << 20 << 4000 << 431;
        QTest::newRow("a header block of megabytes") << 5000 << 8000 << 431;
    }
    void header_limits() {
        QFETCH(int, count);
        QFETCH(int, bytes_each);
        QFETCH(int, status);
        RawSocket socket(api);
        std::string head = "GET /auth/v1/health HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < count; ++i) {
            head += "X-Filler-" + std::to_string(i) + ": " +
                    std::string(static_cast<std::size_t>(bytes_each), 'f') + "\r\n";
        }
        socket.send(head + "Connection: close\r\n\r\n");
        QCOMPARE(status_of(socket.receive()), status);
    }

    // A POST with neither body nor Content-Length has an empty body.
    void post_without_length_has_an_empty_body() {
        const Account account = sign_up(api, "nolength");
        RawSocket socket(api);
        socket.send("POST /auth/v1/logout HTTP/1.1\r\nHost: x\r\napikey: " + api.anon_key +
                    "\r\nAuthorization: Bearer " + account.access_token +
                    "\r\nConnection: close\r\n\r\n");
        QCOMPARE(status_of(socket.receive()), 204);
        QCOMPARE(refresh(api, account.refresh_token).status, 400); // the session has ended
    }

    void bad_input_answers_4xx_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("service"); // with the service key, else as `user`
        QTest::addColumn<int>("status");
        std::string columns = "*"; // every column of the table, each time
        for (int i = 0; i < 300; ++i) {
            columns += ",*";
        }
        QTest::newRow("select list over the column limit")
            << QByteArray("GET") << QByteArray::fromStdString("/rest/v1/topics?select=" + columns)
            << QByteArray() << false << 400;
        QTest::newRow("value too large for its unique index")
            << QByteArray("POST") << QByteArray("/rest/v1/dismissed_tips")
            << QByteArray::fromStdString(json{{"tip_id", random_hex(8000)}}.dump()) << false << 400;
        QTest::newRow("NUL in a filter value")
            << QByteArray("GET") << QByteArray("/rest/v1/topics?name=eq.abc%00zzz") << QByteArray()
            << false << 400;
        QTest::newRow("NUL in a row value")
            << QByteArray("POST") << QByteArray("/rest/v1/topics")
            << QByteArray(R"({"name":"abc\u0000zzz"})") << false << 400;
        QTest::newRow("NUL in an e-mail address")
            << QByteArray("POST") << QByteArray("/auth/v1/signup")
            << QByteArray(R"({"email":"abc\u0000@x.yz","password":"correct horse"})") << false
            << 400;
        QTest::newRow("NUL in sign-up metadata")
            << QByteArray("POST") << QByteArray("/auth/v1/signup")
            << QByteArray::fromStdString(
                   R"({"email":")" + fresh_email("nul") +
                   R"(","password":"correct horse","data":{"name":"a\u0000b"}})")
            << false << 400;
        QTest::newRow("sign-up metadata too large for a token")
            << QByteArray("POST") << QByteArray("/auth/v1/signup")
            << QByteArray::fromStdString(json{{"email", fresh_email("big")},
                                              {"password", "correct horse"},
                                              {"data", {{"name", std::string(7000, 'n')}}}}
                                             .dump())
            << false << 422;
        QTest::newRow("admin confirm that is no boolean")
            << QByteArray("PUT") << QByteArray("/auth/v1/admin/users/<user>")
            << QByteArray(R"({"email_confirm":"yes"})") << true << 400;
    }
    void bad_input_answers_4xx() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, service);
        QFETCH(int, status);
        std::string target = path.toStdString();
        if (const auto at = target.find("<user>"); at != std::string::npos) {
            target.replace(at, 6, user.id);
        }
        const auto reply =
            service ? api.call(s(method), target, api.service_key, s(body), {}, api.service_key)
                    : api.call(s(method), target, user.access_token, s(body));
        QCOMPARE(reply.status, status);
        const auto data = reply.data();
        QVERIFY2(data.is_object() && (data.contains("message") || data.contains("msg")),
                 reply.body.c_str());
        QVERIFY(reply.body.find('\0') == std::string::npos);
    }

    // A statement that cannot finish (here: waiting on a lock) is cancelled after the
    // database time-out; health does not depend on the database at all.
    void stalled_database_answers_in_time() {
        ExtraBackend extra({QStringLiteral("--db-timeout"), QStringLiteral("1")});
        const auto& token = user.access_token;
        // A row of this test's own user: other tests running meanwhile never wait on it.
        const auto id = api.post("/rest/v1/topics", token, {{"name", "Stalled"}},
                                 {{"Prefer", "return=representation"}})
                            .data()[0]["id"]
                            .get<std::int64_t>();
        const std::string path = "/rest/v1/topics?id=eq." + std::to_string(id);
        auto admin = admin_connection();
        QVERIFY(admin_exec(admin.get(), "BEGIN"));
        const std::string hold =
            "SELECT 1 FROM public.topics WHERE id = " + std::to_string(id) + " FOR UPDATE";
        QVERIFY(admin_exec(admin.get(), hold.c_str()));
        Reply stalled;
        std::thread waiting([&] {
            stalled = extra.api().patch(path, token, {{"name", "Still stalled"}});
        });
        QCOMPARE(extra.api().get("/auth/v1/health", {}).status, 200);
        waiting.join();
        QCOMPARE(stalled.status, 504);
        QCOMPARE(q(stalled.data()["code"]), QStringLiteral("57014"));
        QVERIFY(admin_exec(admin.get(), "ROLLBACK"));
        QVERIFY(extra.api().patch(path, token, {{"name", "Moving again"}}).status < 300);
    }

    // Connections the server closed (as after a database restart) are noticed and
    // replaced: no request fails for them.
    void cut_connections_are_replaced() {
        ExtraBackend extra({});
        auto burst = [&] {
            std::vector<std::thread> threads;
            std::vector<int> statuses(8);
            for (int i = 0; i < 8; ++i) {
                threads.emplace_back([&, i] {
                    statuses[static_cast<std::size_t>(i)] =
                        extra.api().get("/rest/v1/topics", user.access_token).status;
                });
            }
            for (auto& thread : threads) {
                thread.join();
            }
            return statuses;
        };
        burst(); // fills the pool
        auto admin = admin_connection();
        // Only this backend's sessions: the shared one serves other tests meanwhile.
        const std::string terminate =
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
            extra.application_name().toStdString() + "'";
        QVERIFY(admin_exec(admin.get(), terminate.c_str()));
        QTest::qWait(200);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(extra.api().get("/rest/v1/topics", user.access_token).status, 200);
        }
        QCOMPARE(burst(), std::vector<int>(8, 200));
    }

    // A request that loses a deadlock answers with a status that invites a retry, and
    // nothing of the server's internals (process ids, lock details) in its body.
    void lost_deadlock_is_retryable() {
        const auto& token = user.access_token;
        const auto make = [&](const char* name) {
            return api
                .post("/rest/v1/topics", token, {{"name", name}},
                      {{"Prefer", "return=representation"}})
                .data()[0]["id"]
                .get<std::int64_t>();
        };
        const auto first = make("Deadlock one"), second = make("Deadlock two");
        auto admin = admin_connection();
        QVERIFY(admin_exec(admin.get(), "BEGIN"));
        const std::string hold =
            "UPDATE public.topics SET name = name WHERE id = " + std::to_string(second);
        QVERIFY(admin_exec(admin.get(), hold.c_str()));
        // The request locks `first`, then waits for `second`; the administrator then
        // waits for `first`, and the request (waiting longer) is chosen to fail.
        Reply reply;
        std::thread request([&] {
            reply = api.patch("/rest/v1/topics?id=in.(" + std::to_string(first) + "," +
                                  std::to_string(second) + ")&order=id",
                              token, {{"description", "changed"}});
        });
        QTest::qWait(300);
        const std::string cross =
            "UPDATE public.topics SET name = name WHERE id = " + std::to_string(first);
        const bool admin_done = admin_exec(admin.get(), cross.c_str());
        request.join();
        admin_exec(admin.get(), "ROLLBACK");
        QVERIFY(admin_done);
        QCOMPARE(reply.status, 503);
        QCOMPARE(q(reply.data()["code"]), QStringLiteral("40P01"));
        QVERIFY(!reply.header("Retry-After").empty());
        QVERIFY2(reply.body.find("rocess") == std::string::npos, reply.body.c_str());
        QVERIFY(reply.data()["details"].is_null());
    }

    // A database connection that carried a large answer is closed after it instead of going
    // back to the pool: libpq's input buffer grew to the answer's size and never shrinks, so
    // a pool of such connections would keep a burst's memory for good.
    void connection_that_carried_a_large_answer_is_replaced() {
        ExtraBackend extra({QStringLiteral("--pool-size"), QStringLiteral("1")});
        const auto& token = user.access_token;
        const auto topic = api.post("/rest/v1/topics", token, {{"name", "Large"}},
                                    {{"Prefer", "return=representation"}})
                               .data()[0]["id"]
                               .get<std::int64_t>();
        for (int batch = 0; batch < 2; ++batch) { // a request body stays under 1 MiB
            json steps = json::array();
            for (int i = 0; i < 100; ++i) {
                steps.push_back(
                    {{"topic_id", topic}, {"title", "Large"}, {"body", std::string(6000, 'b')}});
            }
            QCOMPARE(api.post("/rest/v1/roadmap_items", token, steps).status, 201);
        }
        auto admin = admin_connection();
        const std::string sessions =
            "SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE application_name = '" +
            extra.application_name().toStdString() + "'";
        const auto pids = [&] {
            std::unique_ptr<PGresult, decltype(&PQclear)> result(
                PQexec(admin.get(), sessions.c_str()), &PQclear);
            return QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
        };
        const std::string small = "/rest/v1/topics?id=eq." + std::to_string(topic);
        QCOMPARE(extra.api().get(small, token).status, 200);
        const QString first = pids();
        QVERIFY(!first.isEmpty() && !first.contains(QLatin1Char(',')));
        QCOMPARE(extra.api().get(small, token).status, 200);
        QCOMPARE(pids(), first); // a small answer leaves the connection in the pool

        const auto large =
            extra.api().get("/rest/v1/roadmap_items?topic_id=eq." + std::to_string(topic), token);
        QCOMPARE(large.status, 200);
        QVERIFY(large.body.size() > 1024 * 1024);
        QCOMPARE(extra.api().get(small, token).status, 200);
        QTRY_VERIFY(!pids().isEmpty() && !pids().contains(QLatin1Char(',')) && pids() != first);
    }

    // A statement failing inside the pipelined transaction leaves nothing written, and the
    // same connection serves the next requests with their own role and settings.
    void failed_transaction_leaves_nothing() {
        ExtraBackend extra({QStringLiteral("--pool-size"), QStringLiteral("1")});
        const auto& token = user.access_token;
        const auto topic = extra.api()
                               .post("/rest/v1/topics", token, {{"name", "Pipeline"}},
                                     {{"Prefer", "return=representation"}})
                               .data()[0]["id"]
                               .get<std::int64_t>();
        // The second row has no title: the whole insert fails.
        const json steps = json::array(
            {{{"topic_id", topic}, {"title", "kept?"}}, {{"topic_id", topic}, {"title", nullptr}}});
        const auto failed = extra.api().post("/rest/v1/roadmap_items", token, steps);
        QCOMPARE(failed.status, 400);
        QCOMPARE(q(failed.data()["code"]), QStringLiteral("23502"));
        const std::string items = "/rest/v1/roadmap_items?topic_id=eq." + std::to_string(topic);
        QCOMPARE(api.service_rows(items).size(), std::size_t(0));
        // Same connection, next request: another user sees none of this user's topics.
        const Account other = sign_up(api, "pipeline");
        QCOMPARE(extra.api()
                     .get("/rest/v1/topics?id=eq." + std::to_string(topic), other.access_token)
                     .body,
                 std::string("[]"));
        QCOMPARE(extra.api()
                     .post("/rest/v1/roadmap_items", token, {{"topic_id", topic}, {"title", "ok"}})
                     .status,
                 201);
        QCOMPARE(api.service_rows(items).size(), std::size_t(1));
    }

private:
    static std::string s(const QByteArray& bytes) { return bytes.toStdString(); }
};

TARNWICK_TEST(HardeningTest)
#include "test_hardening.moc"
