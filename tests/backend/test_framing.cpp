// Where one request ends and the next begins: one reading of the bytes decides, and a
// request that could be read two ways is refused at once instead of run.

#include "backend_api.h"
#include "support/test_registry.h"

#include <QList>

using namespace tarnwick::test;

namespace {

// The status of every answer on the connection, in order. Bodies are JSON and never hold
// a status line, so a plain scan finds them, HEAD answers without a body included.
QList<int> statuses_of(const std::string& answers) {
    QList<int> statuses;
    for (auto at = answers.find("HTTP/1.1 "); at != std::string::npos;
         at = answers.find("HTTP/1.1 ", at + 9)) {
        if (at + 12 <= answers.size()) {
            statuses.append(std::stoi(answers.substr(at + 9, 3)));
        }
    }
    return statuses;
}

std::string get(const char* path, const char* extra = "") {
    return std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

// A request carried inside another's body: had it run, its own answer (404) would show.
const std::string hidden = get("/auth/v1/hidden-inside-a-body");

std::string with_body(const char* method, const std::string& body) {
    return std::string(method) + " /auth/v1/health HTTP/1.1\r\nHost: x\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string last = get("/auth/v1/health", "Connection: close\r\n");

} // namespace

class FramingTest : public QObject {
    Q_OBJECT

    // Its request time-out is far longer than any wait below: an answer that comes only
    // when a time-out passes does not come at all within the test's window.
    std::unique_ptr<ExtraBackend> patient;

private Q_SLOTS:
    void initTestCase() {
        patient = std::make_unique<ExtraBackend>(
            QStringList{QStringLiteral("--request-timeout"), QStringLiteral("60")});
    }
    void cleanupTestCase() { patient.reset(); }

    void framing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("statuses");
        auto row = [](const char* name, const std::string& bytes, QList<int> statuses) {
            QTest::newRow(name) << QByteArray::fromStdString(bytes) << statuses;
        };
        row("HEAD body is its own, not a request", with_body("HEAD", hidden) + last, {200, 200});
        row("OPTIONS body is its own, not a request", with_body("OPTIONS", hidden) + last,
            {204, 200});
        row("GET body is its own, not a request", with_body("GET", hidden) + last, {200, 200});
        row("blank before the colon of Content-Length",
            "POST /auth/v1/logout HTTP/1.1\r\nHost: x\r\nContent-Length : 1\r\n\r\n", {400});
        row("blank inside a field name", "GET /auth/v1/health HTTP/1.1\r\nHost : x\r\n\r\n", {400});
        row("two equal lengths",
            "POST /auth/v1/logout HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
            "Content-Length: 2\r\n\r\n{}",
            {400});
        row("two different lengths",
            "POST /auth/v1/logout HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
            "Content-Length: 40\r\n\r\n{}",
            {400});
        row("a list of lengths",
            "POST /auth/v1/logout HTTP/1.1\r\nHost: x\r\nContent-Length: 2, 2\r\n\r\n{}", {400});
        row("a length that is no number",
            "POST /auth/v1/logout HTTP/1.1\r\nHost: x\r\nContent-Length: 0x2\r\n\r\n{}", {400});
        row("chunked and a length",
            "POST /auth/v1/logout HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
            "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
            {400});
        row("a length and chunked",
            "POST /auth/v1/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
            "Content-Length: 5\r\n\r\n0\r\n\r\n",
            {400});
        row("chunked alone", "POST /auth/v1/logout HTTP/1.1\r\nHost: x\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
            {411});
        row("bare LF line ends", "GET /auth/v1/health HTTP/1.1\nHost: x\n\n", {400});
        row("bare LF ending one field", "GET /auth/v1/health HTTP/1.1\r\nHost: x\n\r\n", {400});
        row("three pipelined requests answered in order",
            get("/auth/v1/health") + get("/auth/v1/no-such-route") + last, {200, 404, 200});
        row("pipelined requests with bodies",
            "POST /auth/v1/health HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Content-Length: 2\r\n\r\n{}" +
                get("/auth/v1/no-such-route") + last,
            {405, 404, 200});
        row("a refused request ends the pipeline",
            get("/auth/v1/health") + "GET /auth/v1/health HTTP/1.1\nHost: x\n\n" + last,
            {200, 400});
    }
    void framing() {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, statuses);
        RawSocket socket(patient->api());
        socket.send(bytes.toStdString());
        const std::string answers = socket.receive(10);
        QCOMPARE(statuses_of(answers), statuses);
    }

    // A HEAD answer names the length of the body it leaves out, and leaves it out.
    void head_answer_has_no_body() {
        RawSocket socket(patient->api());
        socket.send("HEAD /auth/v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string answer = socket.receive(10);
        QCOMPARE(status_of(answer), 200);
        const auto end = answer.find("\r\n\r\n");
        QVERIFY(end != std::string::npos);
        QCOMPARE(answer.size(), end + 4);
        QVERIFY(answer.find("Content-Length: 0\r\n") == std::string::npos);
    }
};

TARNWICK_TEST(FramingTest)
#include "test_framing.moc"
