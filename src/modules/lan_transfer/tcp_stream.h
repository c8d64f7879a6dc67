// A TCP connection on which every read and write waits a bounded time, and a write to a
// connection that the peer has closed fails with an error instead of raising SIGPIPE.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace tovali::modules::lan_transfer {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

class TcpStream {
  public:
    TcpStream() = default;
    // Takes ownership of a connected socket and switches it to non-blocking mode: waiting
    // is done by poll, so every wait has its limit.
    explicit TcpStream(int fd);
    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // Connects within `timeout`. On failure nullopt, and `error` gets the system's text.
    static std::optional<TcpStream> connect(const sockaddr* address, socklen_t length,
                                            Millis timeout, std::string* error);

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // How long one read or write may wait for the peer (each wait, not the whole call).
    void set_read_timeout(Millis timeout) { read_timeout_ = timeout; }
    void set_write_timeout(Millis timeout) { write_timeout_ = timeout; }
    // A limit for every wait together, or none.
    void set_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
    // A descriptor that becomes readable when the owner wants every wait ended at once
    // (sharing is being switched off); -1 for none.
    void set_cancel_fd(int fd) { cancel_fd_ = fd; }

    // Reads exactly `size` bytes. Returns nullopt, or the failure text: "failed to fill
    // whole buffer" when the peer closed first, the system's text for a time-out (a read
    // that would block) or another error.
    std::optional<std::string> read_exact(void* buffer, std::size_t size);
    // Writes all `size` bytes; nullopt or the failure text.
    std::optional<std::string> write_all(const void* buffer, std::size_t size);

    // Ends the connection in both directions without closing the descriptor.
    void shutdown_both();
    void close();
    // Closes after a last answer, so that the peer gets to read it: sends the end of the
    // stream, drops whatever the peer still sends, and waits until the peer has
    // acknowledged every byte written or `until` passes. A plain close with unread data
    // would reset the connection, and the answer could be lost before it left.
    void close_after_answer(Clock::time_point until);

    // The peer's address in text form (IPv4 dotted, IPv6 compressed), or empty.
    std::string peer_address() const;

  private:
    // Waits until the socket is ready for `events`; nullopt or the failure text.
    std::optional<std::string> wait(short events, Millis timeout);

    int fd_ = -1;
    int cancel_fd_ = -1;
    Millis read_timeout_{60'000};
    Millis write_timeout_{60'000};
    std::optional<Clock::time_point> deadline_;
};

}  // namespace tovali::modules::lan_transfer
