// Jobs that may outlive their starter: results arrive on the starter's thread, abandoned or
// orphaned jobs run to their end without reporting, and quitting waits only so long.

#include "services/worker.h"
#include "support/test_registry.h"

#include <QPointer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <stdexcept>

using namespace tarnwick;

namespace {

// Holds a job's work until released, so a test decides when it ends.
struct Gate {
    // open is set by the test thread and polled by the job's thread, so all three flags are
    // atomics; entered and finished let the test wait on the job's progress without a lock.
    std::atomic<bool> open{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};

    // Runs on the job's thread: it marks entry, polls open every 2 ms until the test sets it, then
    // marks finished, so a test that never opens the gate leaves the job running.
    void pass() {
        entered = true;
        while (!open) {
            QThread::msleep(2);
        }
        finished = true;
    }
};

} // namespace

class TestWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test function, so a job that one test leaves held or running must end
    // within 5 seconds or that test fails here.
    void cleanup() { QVERIFY(worker::settle(5'000)); }

    void result_reaches_the_starter_thread() {
        QObject context;
        Qt::HANDLE work_thread = nullptr;
        Qt::HANDLE done_thread = nullptr;
        std::optional<int> value;
        const worker::Job job = worker::run<int>(
            &context,
            [&work_thread] {
                work_thread = QThread::currentThreadId();
                return 42;
            },
            [&](const worker::Outcome<int>& outcome) {
                done_thread = QThread::currentThreadId();
                value = outcome.value();
            });
        // Checked straight after run returns and before QTRY_VERIFY spins the event loop, so the
        // job must still count as pending here.
        QVERIFY(job.pending());
        QTRY_VERIFY(value.has_value());
        QCOMPARE(*value, 42);
        QVERIFY(!job.pending());
        // The done callback must run on the thread that called run, while the work itself ran on
        // another.
        QCOMPARE(done_thread, QThread::currentThreadId());
        QVERIFY(work_thread != done_thread);
    }

    void failure_reaches_the_starter_as_the_exception() {
        QObject context;
        std::optional<QString> message;
        worker::run<int>(
            &context, []() -> int { throw std::runtime_error("refused"); },
            [&message](const worker::Outcome<int>& outcome) {
                QVERIFY(!outcome.ok());
                try {
                    std::rethrow_exception(outcome.error());
                } catch (const std::runtime_error& error) {
                    message = QString::fromUtf8(error.what());
                }
            });
        QTRY_VERIFY(message.has_value());
        QCOMPARE(*message, QStringLiteral("refused"));

        bool reported = false;
        // Without a type argument, run takes a void job whose callback gets only an exception_ptr;
        // reported becomes true only if a non-null one arrives.
        worker::run(
            &context, [] { throw std::runtime_error("void"); },
            [&reported](std::exception_ptr error) { reported = error != nullptr; });
        QTRY_VERIFY(reported);
    }

    // A result becomes unwanted in one of two ways: the job handle abandons it, or the starter
    // context is destroyed while the work still runs.
    void unwanted_results_are_dropped_data() {
        QTest::addColumn<bool>("abandon");
        QTest::newRow("abandoned") << true;
        QTest::newRow("starter destroyed") << false;
    }

    void unwanted_results_are_dropped() {
        QFETCH(bool, abandon);
        // Shared with the lambda so the gate outlives this frame if the work keeps running past
        // it.
        auto gate = std::make_shared<Gate>();
        auto context = std::make_unique<QObject>();
        bool reported = false;
        worker::Job job = worker::run(
            context.get(), [gate] { gate->pass(); },
            [&reported](std::exception_ptr) { reported = true; });
        // Waiting for entry makes the abandonment or destruction happen while the work is in
        // progress, not before it starts.
        QTRY_VERIFY(gate->entered);
        if (abandon) {
            job.abandon();
        } else {
            context.reset();
        }
        // Either way, the handle stops reporting pending even though the work is still held at the
        // gate.
        QVERIFY(!job.pending());
        gate->open = true;
        QTRY_VERIFY(gate->finished);
        QVERIFY(worker::settle(5'000));
        QTest::qWait(50); // a report would have been delivered by now
        QVERIFY(!reported);
    }

    void adopted_threads_outlive_their_parent() {
        auto gate = std::make_shared<Gate>();
        auto parent = std::make_unique<QObject>();
        // QPointer turns null once the thread object is deleted, which is what the later
        // QTRY_VERIFY waits for.
        QPointer<QThread> thread = QThread::create([gate] { gate->pass(); });
        thread->setParent(parent.get());
        thread->start();
        // After adopt, destroying the former parent must leave the running thread alive and
        // counted by running.
        worker::adopt(thread);
        parent.reset(); // would destroy a running thread were it still a child
        QVERIFY(!thread.isNull());
        QCOMPARE(worker::running(), 1);
        gate->open = true;
        QTRY_VERIFY(thread.isNull()); // deleted once finished
        QCOMPARE(worker::running(), 0);
    }

    void settling_waits_only_so_long() {
        auto gate = std::make_shared<Gate>();
        QObject context;
        worker::run(&context, [gate] { gate->pass(); });
        QTRY_VERIFY(gate->entered);
        // The 100 ms bound runs out while the gate is shut, so settle returns false and the job is
        // still counted.
        QVERIFY(!worker::settle(100)); // still held: given up on after the bound
        QCOMPARE(worker::running(), 1);
        gate->open = true;
        QVERIFY(worker::settle(5'000));
        QCOMPARE(worker::running(), 0);
    }
};

TARNWICK_TEST(TestWorker)
#include "test_worker.moc"
