#include "modules/lan_transfer/tcp_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "io/file_io.h"

namespace tovali::modules::lan_transfer {

namespace {

void set_non_blocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// False once a TCP connection is reset or fully closed: nothing written will be
// acknowledged any more. A socket of another kind counts as connected.
bool is_connected(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return true;
    return info.tcpi_state != TCP_CLOSE;
}

// Reads and drops what has arrived on `fd` by now, and nothing that comes after.
void drop_arrived(int fd) {
    int left = 0;
    if (::ioctl(fd, FIONREAD, &left) != 0) return;
    char dropped[16 * 1024];
    while (left > 0) {
        const ssize_t n =
            ::recv(fd, dropped, std::min(sizeof dropped, static_cast<std::size_t>(left)), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        left -= static_cast<int>(n);
    }
}

// What a read or write that ran out of time reports: the system's text for an operation
// that would block.
std::string timed_out_text() {
    return commands::os_error_text(EAGAIN);
}

}  // namespace

TcpStream::TcpStream(int fd) : fd_(fd) {
    if (fd_ < 0) return;
    set_non_blocking(fd_);
    // One message is written as a length and a body; without this the body of a small
    // message would wait for the acknowledgement of its length.
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpStream::TcpStream(TcpStream&& other) noexcept {
    *this = std::move(other);
}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        cancel_fd_ = std::exchange(other.cancel_fd_, -1);
        read_timeout_ = other.read_timeout_;
        write_timeout_ = other.write_timeout_;
        deadline_ = std::exchange(other.deadline_, std::nullopt);
    }
    return *this;
}

TcpStream::~TcpStream() {
    close();
}

void TcpStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TcpStream::shutdown_both() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TcpStream::close_after_answer(Clock::time_point until) {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_WR);
    // The acknowledgement raises no event: the queue is looked at again every few ms, and
    // after every piece dropped. A peer that keeps writing may never leave the socket empty,
    // so draining it before looking would read all it sends, up to `until`.
    constexpr Millis kLook{10};
    char dropped[16 * 1024];
    bool peer_ended = false;
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged <= 0) break;
        if (!is_connected(fd_)) break;
        const auto now = Clock::now();
        if (now >= until) break;
        if (!peer_ended) {
            const ssize_t n = ::recv(fd_, dropped, sizeof dropped, 0);
            if (n > 0) continue;
            if (n == 0) {
                peer_ended = true;  // nothing more to read: only the wait is left
                continue;
            }
            if (errno == EINTR) continue;
            // Reset: nothing more will be acknowledged.
            if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        }
        const int wait =
            static_cast<int>(std::min(std::chrono::ceil<Millis>(until - now), kLook).count());
        pollfd p{fd_, POLLIN, 0};
        ::poll(peer_ended ? nullptr : &p, peer_ended ? 0 : 1, wait);
    }
    // What had come by then goes too: a close with nothing unread resets nothing, so the
    // peer meets the reset only once more of its data arrives, and has had that long to read
    // the answer (a peer may give up its unread data when a write of its own fails).
    if (!peer_ended) drop_arrived(fd_);
    close();
}

std::optional<TcpStream> TcpStream::connect(const sockaddr* address, socklen_t length,
                                            Millis timeout, std::string* error) {
    int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = commands::os_error_text(errno);
        return std::nullopt;
    }
    TcpStream stream(fd);
    if (::connect(fd, address, length) == 0) return stream;
    if (errno != EINPROGRESS) {
        if (error) *error = commands::os_error_text(errno);
        return std::nullopt;
    }
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        if (error) *error = commands::os_error_text(ETIMEDOUT);
        return std::nullopt;
    }
    int so_error = 0;
    socklen_t so_length = sizeof so_error;
    if (ready < 0)
        so_error = errno;
    else
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &so_length);
    if (so_error != 0) {
        if (error) *error = commands::os_error_text(so_error);
        return std::nullopt;
    }
    return stream;
}

std::optional<std::string> TcpStream::wait(short events, Millis timeout) {
    auto limit = Clock::now() + timeout;
    if (deadline_ && *deadline_ < limit) limit = *deadline_;
    for (;;) {
        const auto now = Clock::now();
        if (now >= limit) return timed_out_text();
        // Rounded up, so that a wait never ends before its limit: a caller that then finds
        // its deadline passed can tell a transfer that ran out of time from other failures.
        auto left = std::chrono::ceil<Millis>(limit - now).count();
        pollfd fds[2] = {{fd_, events, 0}, {cancel_fd_, POLLIN, 0}};
        int ready = ::poll(fds, cancel_fd_ >= 0 ? 2 : 1,
                           static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return commands::os_error_text(errno);
        }
        if (cancel_fd_ >= 0 && (fds[1].revents & POLLIN)) return "LAN sharing was stopped";
        if (ready > 0 && fds[0].revents) return std::nullopt;
    }
}

std::optional<std::string> TcpStream::read_exact(void* buffer, std::size_t size) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::recv(fd_, out, size, 0);
        if (n > 0) {
            out += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return "failed to fill whole buffer";
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return commands::os_error_text(errno);
        if (auto error = wait(POLLIN, read_timeout_)) return error;
    }
    return std::nullopt;
}

std::optional<std::string> TcpStream::write_all(const void* buffer, std::size_t size) {
    const auto* in = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = ::send(fd_, in, size, MSG_NOSIGNAL);
        if (n > 0) {
            in += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return commands::os_error_text(errno);
        }
        if (auto error = wait(POLLOUT, write_timeout_)) return error;
    }
    return std::nullopt;
}

std::string TcpStream::peer_address() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

}  // namespace tovali::modules::lan_transfer
