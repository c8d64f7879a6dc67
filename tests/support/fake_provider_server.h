// A fake AI provider for the client's tests: an HTTP/1.1 server on 127.0.0.1 that records
// every request exactly (method, path, query, headers in order, body) and answers each as
// its handler says: any status, headers and body, after a delay, a redirect, or raw bytes
// that break off. One connection per request; every connection has its own thread, so slow
// answers overlap.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovali::testing_support {

// Filled by read_request. Header names keep their letter case and repeated headers stay separate
// entries, so a test can check exactly what was sent.
struct RecordedRequest {
    std::string method;
    std::string path;                                          // without the query
    std::string query;                                         // after '?', empty when none
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    std::string body;

    // The value of the first header named `name` (any case), or nullopt.
    std::optional<std::string> header(std::string name) const {
        auto lower = [](std::string s) {
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        name = lower(name);
        for (const auto& [key, value] : headers) {
            if (lower(key) == name) return value;
        }
        return std::nullopt;
    }
};

// serve() writes either `raw` alone or a reply built from status, reason, headers and body;
// `delay` applies to both.
struct FakeReply {
    int status = 200;
    std::string reason = "X";
    // Given without the line break, which serve() adds. A built reply already carries
    // Content-Length and Connection, so an entry of either name here would be sent as a second
    // one.
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::chrono::milliseconds delay{0};  // before anything is written
    // Written instead of a built reply; the connection is then held open for `hold`, and
    // closed.
    std::optional<std::string> raw;
    // Used with `raw` only. Zero closes the connection right after the bytes, so the client sees a
    // reply cut short; a longer hold makes the same bytes look like a server that has stalled.
    std::chrono::milliseconds hold{0};
};

// One acceptor thread starts a thread per connection, and each of those calls the handler without
// holding the lock. Overlapping requests can run the handler at the same moment, so state it
// shares needs its own protection; it must not throw, since an exception leaving a std::thread
// ends the process.
class FakeProviderServer {
  public:
    using Handler = std::function<FakeReply(const RecordedRequest&)>;

    explicit FakeProviderServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) throw std::runtime_error("socket");
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so tests running side by side do not collide;
        // getsockname below reads back the chosen one.
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0) {
            ::close(listener_);
            throw std::runtime_error("bind/listen");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, once the port is known. A client may connect as soon as the constructor
        // returns, because the listening socket queues it until the acceptor gets there.
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~FakeProviderServer() {
        {
            // Set under the lock, so that a thread in pause() cannot test the flag, miss the
            // notification and then sleep for its full duration.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // The acceptor ends first, after which nothing adds to connections_ and the loop can walk
        // it. The listener stays open until then because the acceptor polls it.
        acceptor_.join();
        for (std::thread& connection : connections_) connection.join();
        ::close(listener_);
    }

    FakeProviderServer(const FakeProviderServer&) = delete;
    FakeProviderServer& operator=(const FakeProviderServer&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // A copy taken under the lock, so a test may call this while connections are being served. The
    // order is that in which requests were recorded, not that of connecting.
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void accept_loop() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            pollfd ready{listener_, POLLIN, 0};
            // accept4 alone would block until the next client came, leaving stopping_ unread. The
            // 20 ms timeout brings the loop back to the check above, which bounds how long the
            // destructor waits for an idle acceptor.
            if (::poll(&ready, 1, 20) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            connections_.emplace_back([this, client] { serve(client); });
        }
    }

    // Waits up to `duration`, or less when the server stops.
    void pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, duration, [this] { return stopping_; });
    }

    static void send_all(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
            // that has hung up into an error return; without it SIGPIPE would end the whole test
            // process.
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    static std::optional<RecordedRequest> read_request(int fd) {
        std::string data;
        char buffer[8192];
        std::size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        RecordedRequest request;
        const std::string head = data.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        const std::string line = head.substr(0, line_end);
        const std::size_t first_space = line.find(' ');
        const std::size_t second_space = line.find(' ', first_space + 1);
        request.method = line.substr(0, first_space);
        // For "GET /v1/a?b=1 HTTP/1.1" the spaces are at 3 and 13, so the target is the 9
        // characters from 4; the '?' at 5 splits it into "/v1/a" and "b=1".
        std::string target = line.substr(first_space + 1, second_space - first_space - 1);
        const std::size_t question = target.find('?');
        request.path = target.substr(0, question);
        if (question != std::string::npos) request.query = target.substr(question + 1);
        std::size_t content_length = 0;
        // line_end is the break that ended the previous line. `head` stops before the blank line,
        // so the last header has no break: find gives npos, substr clamps the length to the end,
        // and the loop stops.
        while (line_end != std::string::npos && line_end < head.size()) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string header = head.substr(start, line_end - start);
            const std::size_t colon = header.find(':');
            std::string name = header.substr(0, colon);
            std::string value = colon == std::string::npos ? "" : header.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "content-length") content_length = std::stoul(value);
            request.headers.emplace_back(std::move(name), std::move(value));
        }
        request.body = data.substr(head_end + 4);
        // Part of the body may have come with the head, so only the rest is read. A client that
        // closes early yields nullopt, and serve() then records nothing.
        while (request.body.size() < content_length) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return std::nullopt;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        return request;
    }

    void serve(int fd) {
        std::optional<RecordedRequest> request = read_request(fd);
        if (request) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(*request);
            }
            FakeReply reply = handler_(*request);
            pause(reply.delay);
            if (reply.raw) {
                send_all(fd, *reply.raw);
                pause(reply.hold);
            } else {
                std::string bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                                    reply.reason +
                                    "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                    "\r\nConnection: close\r\n";
                for (const std::string& header : reply.headers) bytes += header + "\r\n";
                bytes += "\r\n" + reply.body;
                send_all(fd, bytes);
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<RecordedRequest> requests_;
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // touched by the acceptor thread only, then joined
};

}  // namespace tovali::testing_support
