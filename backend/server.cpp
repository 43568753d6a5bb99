/*
 * Runs the HTTP/1.1 front on Boost.Asio. An accept loop on the I/O threads gives each connection
 * admitted under the per-peer cap its own Session on its own strand. A Session reads a head, may
 * send 100 Continue, and reads the body. It then posts the request to the worker pool, where
 * route_request runs, and posts the response back to the socket's strand to be written. After a
 * keep-alive answer it reads the next head; after a refusal or a closing answer it shuts down
 * sending and drains input briefly before closing. Each session has one timer whose deadlines are
 * guarded by a generation counter. stop() ends the I/O loop, and serve() then joins the threads
 * and the pool.
 */
#include "server.h"

#include "http_framing.h"
#include "router.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarnwick::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// After refusing a request the connection reads on a little before closing, so a client
// still sending its body gets to read the answer instead of a reset.
constexpr std::size_t kLingerBytes = 4 * framing::kMaxBodyBytes;
// Draining stops at whichever comes first: this time passing, kLingerBytes having been read, or
// the peer closing.
constexpr auto kLinger = std::chrono::seconds(2);
// A buffer grown by one large request is given back before the connection waits again.
constexpr std::size_t kKeptBufferBytes = 16 * 1024;
// Checked only when an answer is built; the first answer after this age carries Connection: close.
constexpr auto kConnectionLifetime = std::chrono::minutes(5);
// Writing an answer larger than this calls malloc_trim once the write completes.
constexpr std::size_t kLargeAnswerBytes = 1024 * 1024;

} // namespace

struct Server::Impl {
    explicit Impl(Context& context) : ctx(context) {}

    void accept();
    bool admit(const std::string& peer);
    void release(const std::string& peer);

    Context& ctx;
    std::chrono::seconds request_timeout{10};
    // Overwritten from config in the Server constructor.
    int per_peer = 1024;
    // Written by stop() from any thread and read by I/O threads in answer(), hence atomic.
    std::atomic<bool> stopping{false};
    // Declared before the I/O context: sessions it destroys give their place back here.
    std::mutex peers_mutex;
    // Live sessions per address; an entry is removed when its count falls to zero.
    std::map<std::string, int> peers;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_pause{io};
    // Created in serve() with config.workers threads, so no worker threads exist before serving
    // starts.
    std::optional<asio::thread_pool> workers;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Server::Impl& front, tcp::socket socket, std::string peer)
        : front_(front), socket_(std::move(socket)), timer_(socket_.get_executor()),
          peer_(std::move(peer)), opened_(Clock::now()) {}
    // Runs once no pending handler holds a shared_ptr to the session. It balances the admit() that
    // preceded the session's creation.
    ~Session() { front_.release(peer_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void start() { read_head(); }

private:
    // One deadline at a time; when it passes, whatever the socket waits for is cancelled
    // and the waiting handler sees `timed_out_`.
    void arm(Clock::duration after) {
        timed_out_ = false;
        // A timer handler that fires after a re-arm or a disarm sees a different generation and
        // does nothing. The error code alone would not catch a handler that was already queued
        // when cancel() was called.
        const auto generation = ++generation_;
        timer_.expires_after(after);
        timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
            if (ec || generation != self->generation_) {
                return;
            }
            self->timed_out_ = true;
            beast::error_code ignored;
            // Pending reads and writes then complete with an error, and the handler that receives
            // it sees timed_out_.
            self->socket_.cancel(ignored);
        });
    }
    void disarm() {
        ++generation_;
        timer_.cancel();
    }

    void read_head() {
        // Each request gets a fresh parser, so its head and body limits apply per request.
        parser_.emplace();
        framing::limit(*parser_);
        // The deadline is not re-armed until on_body, so it covers the head, any 100 Continue and
        // the whole body.
        arm(front_.request_timeout);
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->on_head(ec);
                                });
    }

    void on_head(beast::error_code ec) {
        if (ec) {
            return failed_read(ec);
        }
        if (const int status = framing::head_refusal(*parser_); status != 0) {
            return refuse(status);
        }
        // True for a request that announces no body, such as a GET without Content-Length.
        if (parser_->is_done()) {
            return on_body({});
        }
        const auto expect = parser_->get()[http::field::expect];
        if (beast::iequals(expect, "100-continue")) {
            // Static, so the buffer outlives the asynchronous write.
            static const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(socket_, asio::buffer(go_on),
                              [self = shared_from_this()](beast::error_code error, std::size_t) {
                                  if (error) {
                                      return self->close();
                                  }
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->on_body(ec);
                         });
    }

    void failed_read(beast::error_code ec) {
        if (timed_out_) {
            // Silence on an idle connection just ends it; a begun request is answered.
            if (buffer_.size() > 0 || parser_->got_some()) {
                return refuse(408);
            }
            return close();
        }
        // A status of 0 means the error maps to no answer, and the connection just closes.
        if (const int status = framing::read_error_status(ec); status != 0) {
            return refuse(status);
        }
        close();
    }

    void on_body(beast::error_code ec) {
        if (ec) {
            return failed_read(ec);
        }
        // Worker time is not bounded by the socket timer; the queue wait is checked separately in
        // the worker.
        disarm();
        // Read before parser_ is reset, because the parser owns the message.
        keep_alive_ = parser_->get().keep_alive();
        head_only_ = parser_->get().method() == http::verb::head;
        Request req = framing::to_request(*parser_, peer_);
        parser_.reset();
        // Shrunk only when empty, so bytes of a pipelined next request already in the buffer are
        // kept.
        if (buffer_.size() == 0 && buffer_.capacity() > kKeptBufferBytes) {
            buffer_.shrink_to_fit();
        }

        const auto queued = Clock::now();
        // The captured self keeps the Session alive while the request waits for and runs on a
        // worker.
        asio::post(*front_.workers, [self = shared_from_this(), req = std::move(req),
                                     queued]() mutable {
            Response res;
            // With a 10 s timeout, a request that waited 11 s for a worker is answered 503 and no
            // handler runs.
            if (Clock::now() - queued > self->front_.request_timeout) {
                // Waited its whole time for a worker: the server is overloaded now.
                res.status = 503;
                res.set_header("Retry-After", "1");
                res.set_content(
                    R"({"code":503,"error":"unavailable","message":"Service Unavailable"})",
                    "application/json; charset=utf-8");
                res.set_header("Access-Control-Allow-Origin", "*");
            } else {
                res = route_request(self->front_.ctx, req);
            }
            auto executor = self->socket_.get_executor();
            // Posting back to the socket's strand keeps all session state touched only there,
            // never on a worker thread.
            asio::post(executor, [self = std::move(self), res = std::move(res)]() mutable {
                self->answer(std::move(res));
            });
        });
    }

    void answer(Response res) {
        // Held as a member because async_write needs the message alive until it completes.
        answer_.emplace();
        auto& out = *answer_;
        out.version(11);
        out.result(static_cast<unsigned>(res.status));
        for (const auto& [name, value] : res.headers) {
            out.insert(name, value);
        }
        const std::size_t size = res.body.size();
        // For HEAD the body is dropped, but size still holds its length for Content-Length.
        if (!head_only_) {
            out.body() = std::move(res.body);
        }
        // For example, a keep-alive request on a connection opened six minutes earlier is answered
        // with Connection: close and then lingers.
        const bool keep = keep_alive_ && !front_.stopping &&
                          Clock::now() - opened_ < kConnectionLifetime;
        out.keep_alive(keep);
        // Statuses 204, 304 and anything below 200 get no Content-Length.
        if (res.status != 204 && res.status != 304 && res.status >= 200) {
            out.content_length(size); // a HEAD answer names the length it leaves out
        }
        // The client must take the whole answer within the timeout; a stalled reader is cancelled
        // and the connection closed.
        arm(front_.request_timeout);
        const bool large = size > kLargeAnswerBytes;
        http::async_write(socket_, out,
                          [self = shared_from_this(), keep, large](beast::error_code ec,
                                                                   std::size_t) {
                              // Frees the body before the next request is read.
                              self->answer_.reset();
                              if (large) {
                                  // Hand the pages of a large answer back to the system:
                                  // a burst of them must not leave the server swollen.
                                  ::malloc_trim(0);
                              }
                              if (ec) {
                                  return self->close();
                              }
                              if (!keep) {
                                  return self->linger();
                              }
                              // Any pipelined bytes already in buffer_ are parsed first, so queued
                              // requests are answered in order.
                              self->read_head();
                          });
    }

    void refuse(int status) {
        // A member, so the refusal text outlives the asynchronous write.
        refusal_ = framing::refusal(status);
        arm(front_.request_timeout);
        asio::async_write(socket_, asio::buffer(refusal_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  return self->close();
                              }
                              self->linger();
                          });
    }

    void linger() {
        beast::error_code ignored;
        // Only sending is shut down, so the client sees the end of the answer while its remaining
        // bytes are still read.
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        buffer_.clear();
        // Drained bytes go into prepared but never committed space, so the buffer stays at one 16
        // KiB chunk.
        buffer_.shrink_to_fit();
        arm(kLinger);
        drain(0);
    }

    void drain(std::size_t drained) {
        if (drained >= kLingerBytes) {
            // A peer that keeps sending past kLingerBytes is cut off. The timer or end of stream
            // ends draining sooner.
            return close();
        }
        socket_.async_read_some(buffer_.prepare(16 * 1024),
                                [self = shared_from_this(), drained](beast::error_code ec,
                                                                     std::size_t n) {
                                    if (ec) {
                                        return self->close();
                                    }
                                    self->drain(drained + n);
                                });
    }

    void close() {
        // Handlers still pending complete with errors and drop their references; the last one
        // destroys the session.
        disarm();
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    Server::Impl& front_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::uint64_t generation_ = 0;
    bool timed_out_ = false;
    std::string peer_;
    Clock::time_point opened_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool keep_alive_ = true, head_only_ = false;
    std::optional<http::response<http::string_body>> answer_;
    std::string refusal_;
};

} // namespace

bool Server::Impl::admit(const std::string& peer) {
    const std::lock_guard lock(peers_mutex);
    // operator[] inserts a count of 0 for a new address.
    int& count = peers[peer];
    if (count >= per_peer) {
        if (count == 0) {
            // Reached only when per_peer is zero or less; the entry just inserted is removed so
            // refused addresses do not pile up.
            peers.erase(peer);
        }
        return false;
    }
    ++count;
    return true;
}

void Server::Impl::release(const std::string& peer) {
    const std::lock_guard lock(peers_mutex);
    const auto it = peers.find(peer);
    if (it != peers.end() && --it->second <= 0) {
        peers.erase(it);
    }
}

void Server::Impl::accept() {
    // Each accepted socket is bound to a new strand, so the handlers of one session never run
    // concurrently.
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        // After stop() closes the acceptor, the loop ends without re-arming.
        if (!acceptor.is_open()) {
            return;
        }
        if (ec) {
            // Out of descriptors, most likely: try again shortly instead of spinning.
            accept_pause.expires_after(std::chrono::milliseconds(100));
            // When stop() cancels this pause, accept() runs once more, and the closed-acceptor
            // check above ends the loop.
            accept_pause.async_wait([this](beast::error_code) { accept(); });
            return;
        }
        beast::error_code error;
        const auto remote = socket.remote_endpoint(error);
        // If the peer address cannot be read, the socket is dropped and closed when it goes out of
        // scope.
        if (!error) {
            auto address = remote.address();
            if (address.is_v6() && address.to_v6().is_v4_mapped()) {
                // An IPv4 client arriving on a dual-stack socket is counted under its plain IPv4
                // address, the same key it would have on an IPv4 socket.
                address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
            }
            std::string peer = address.to_string();
            // Small JSON answers must not wait for delayed ACKs.
            socket.set_option(tcp::no_delay(true), error);
            // A refused connection is closed without any answer, because the socket is destroyed
            // here.
            if (admit(peer)) {
                std::make_shared<Session>(*this, std::move(socket), std::move(peer))->start();
            }
        }
        // Re-armed after every accept, whether or not a session was started.
        accept();
    });
}

Server::Server(Context& ctx) : impl_(std::make_unique<Impl>(ctx)) {
    impl_->request_timeout = std::chrono::seconds(ctx.config.request_timeout_seconds);
    impl_->per_peer = ctx.config.max_connections_per_peer;
}

Server::~Server() = default;

int Server::bind(const std::string& host, int port) {
    try {
        tcp::resolver resolver(impl_->io);
        // passive lets an empty host bind the wildcard address. Each resolved endpoint is tried in
        // turn until one binds and listens.
        const auto found = resolver.resolve(host, std::to_string(port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service);
        for (const auto& entry : found) {
            beast::error_code ec;
            auto& acceptor = impl_->acceptor;
            acceptor.open(entry.endpoint().protocol(), ec);
            if (ec) {
                continue;
            }
            // Lets a restarted server bind the port while old connections are still in TIME_WAIT.
            acceptor.set_option(asio::socket_base::reuse_address(true), ec);
            acceptor.bind(entry.endpoint(), ec);
            if (!ec) {
                acceptor.listen(1024, ec);
            }
            if (!ec) {
                // Reports the real port, which matters when port 0 was asked for.
                return acceptor.local_endpoint().port();
            }
            acceptor.close(ec);
        }
    } catch (const std::exception&) {
    }
    // Reached when every endpoint failed or the resolver threw.
    return -1;
}

bool Server::serve() {
    if (!impl_->acceptor.is_open()) {
        // bind() must have succeeded first.
        return false;
    }
    const auto& config = impl_->ctx.config;
    impl_->workers.emplace(static_cast<std::size_t>(config.workers));
    impl_->accept();
    std::vector<std::thread> threads;
    // Starts io_threads - 1 extra threads, with the calling thread as the last; with io_threads of
    // 1 or less only the caller runs the loop.
    for (int i = 1; i < config.io_threads; ++i) {
        threads.emplace_back([this] { impl_->io.run(); });
    }
    impl_->io.run();
    for (auto& thread : threads) {
        thread.join();
    }
    // Stopping the pool may leave queued requests that never ran; their sessions are then
    // destroyed without an answer.
    impl_->workers->stop();
    impl_->workers->join();
    return true;
}

void Server::stop() {
    // Set first, so answers written before the loop stops already carry Connection: close.
    impl_->stopping = true;
    // Posted so the acceptor and timer are touched on an I/O thread. io.stop() then makes every
    // run() return, which ends serve().
    asio::post(impl_->io, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->accept_pause.cancel();
        impl->io.stop();
    });
}

} // namespace tarnwick::backend
