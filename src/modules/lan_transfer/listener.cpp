// The listener thread and the greeting and offer of each connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <list>
#include <system_error>

#include "io/file_io.h"
#include "modules/lan_discovery/discovery_state.h"
#include "modules/lan_transfer/content_limit.h"
#include "modules/lan_transfer/receiver.h"
#include "modules/lan_transfer/refusal_log.h"
#include "modules/lan_transfer/transfer_message.h"

namespace tovali::modules::lan_transfer {

namespace {

// How often the listener looks at the age of the offers when nothing else happens.
constexpr int kHousekeepingMillis = 1000;
// A pause after a failed accept, so that a lasting failure (no descriptors left) does not
// spin.
constexpr int kAcceptRetryMillis = 100;

// One line on standard error. The text may quote what a peer sent: control characters are
// shown as "?" (no terminal escapes, no forged lines) and the line is kept short.
void log_line(const char* prefix, const std::string& text) {
    constexpr std::size_t kMaxLength = 300;
    std::string line = text.substr(0, kMaxLength);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    if (text.size() > kMaxLength) line += "...";
    std::fprintf(stderr, "%s%s\n", prefix, line.c_str());
}

// One connection's greeting and offer, on its own thread.
struct Handshake {
    std::string address;  // of the peer
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

struct ListenerJob {
    int listen_fd;
    int wake_fd;
    Identity identity;
    ReceiverLimits limits;
    Shared<OfferMap> offers;
    Shared<ConnectionMap> connections;
    Shared<RefusalLog> refusals = make_shared_guarded<RefusalLog>();
};

// A connection of `address` refused or ended without an offer: logged as the refusal log
// allows, so that one host cannot flood the log.
void log_refusal(const ListenerJob& job, const std::string& address, const std::string& text) {
    std::optional<std::string> line;
    {
        std::lock_guard lock(job.refusals->mutex);
        line = job.refusals->value.refused(address, text, Clock::now());
    }
    if (line) log_line("LAN transfer connection error: ", *line);
}

// The counts of the refusals not logged one by one, of every minute over by `now`.
void log_refusal_counts(const ListenerJob& job, Clock::time_point now) {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(job.refusals->mutex);
        lines = job.refusals->value.minutes_over(now);
    }
    for (const auto& line : lines) log_line("LAN transfer: ", line);
}

// Tells the sender why its offer is refused, if it still listens.
void refuse_offer(TcpStream& stream, const std::string& transfer_id, const std::string& reason) {
    stream.set_deadline(Clock::now() + kLastAnswerTime);
    write_message(stream, Reject{transfer_id, reason});
}

void run_listener(ListenerJob job) {
    std::list<Handshake> handshakes;
    auto reap = [&] {
        for (auto it = handshakes.begin(); it != handshakes.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = handshakes.erase(it);
            } else {
                ++it;
            }
        }
    };
    for (;;) {
        pollfd fds[2] = {{job.wake_fd, POLLIN, 0}, {job.listen_fd, POLLIN, 0}};
        int ready = ::poll(fds, 2, kHousekeepingMillis);
        if (ready < 0 && errno != EINTR) {
            log_line("TCP accept error: ", commands::os_error_text(errno));
            ::poll(fds, 1, kAcceptRetryMillis);
        }
        if (fds[0].revents & POLLIN) break;  // stop
        reap();
        expire_offers(job.offers, job.connections, job.limits.offer_lifetime);
        log_refusal_counts(job, Clock::now());
        if (ready <= 0 || !(fds[1].revents & POLLIN)) continue;

        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int fd =
            ::accept4(job.listen_fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                errno == ECONNABORTED) {
                continue;
            }
            log_line("TCP accept error: ", commands::os_error_text(errno));
            ::poll(fds, 1, kAcceptRetryMillis);
            continue;
        }
        TcpStream stream(fd);
        if (!lan_discovery::is_local_network_address(stream.peer_address())) {
            stream.shutdown_both();
            continue;  // closed without a word
        }
        const std::string peer = stream.peer_address();
        const auto from_peer = std::count_if(handshakes.begin(), handshakes.end(),
                                             [&](const Handshake& h) { return h.address == peer; });
        if (handshakes.size() >= job.limits.max_handshakes ||
            static_cast<std::size_t>(from_peer) >= job.limits.max_handshakes_per_address) {
            log_refusal(job, peer, "too many connections at once; " + peer + " refused");
            stream.shutdown_both();
            continue;
        }
        stream.set_cancel_fd(job.wake_fd);
        Handshake handshake;
        handshake.address = peer;
        try {
            handshake.thread = std::thread(
                [&job, peer, done = handshake.done](TcpStream connection) {
                    auto error = handle_incoming_connection(connection, job.identity, job.limits,
                                                            job.offers, job.connections);
                    // Told first; its place is free before the peer sees the connection
                    // close (when it was not stored), so that a peer that connects again at
                    // once is not refused for a place that is being given up.
                    if (error) log_refusal(job, peer, *error);
                    done->store(true);
                    connection.close();
                },
                std::move(stream));
        } catch (const std::system_error& e) {
            log_line("LAN transfer connection error: ", e.what());
            continue;
        }
        handshakes.push_back(std::move(handshake));
    }
    // The stop descriptor stays readable: every handshake still waiting ends now.
    for (auto& handshake : handshakes) handshake.thread.join();
    ::close(job.listen_fd);
    // Refusals counted but not yet told are told now.
    log_refusal_counts(job, Clock::now() + RefusalLog::kMinute);
}

}  // namespace

ListeningSocket::~ListeningSocket() {
    if (fd_ >= 0) ::close(fd_);
}

ListenerStop::ListenerStop(int wake_fd, std::thread thread)
    : wake_fd_(wake_fd), thread_(std::move(thread)) {}

ListenerStop::ListenerStop(ListenerStop&& other) noexcept
    : wake_fd_(std::exchange(other.wake_fd_, -1)), thread_(std::move(other.thread_)) {}

ListenerStop& ListenerStop::operator=(ListenerStop&& other) noexcept {
    if (this != &other) {
        stop();
        wake_fd_ = std::exchange(other.wake_fd_, -1);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

ListenerStop::~ListenerStop() {
    stop();
}

void ListenerStop::stop() {
    if (wake_fd_ < 0) return;
    std::uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (thread_.joinable()) thread_.join();
    ::close(wake_fd_);
    wake_fd_ = -1;
}

std::optional<ListeningSocket> bind_transfer_port(PortRange ports, std::string* error) {
    auto fail = [&](std::string text) -> std::optional<ListeningSocket> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    for (unsigned port = ports.first; port <= ports.last; ++port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return fail("Failed to bind TCP listener on port " + std::to_string(port) + ": " +
                        commands::os_error_text(errno));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        // A restart of sharing finds the port free again although connections of the
        // previous listener still linger in TIME_WAIT; a port another socket listens on
        // stays taken.
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            continue;  // taken: try the next one
        }
        if (::listen(fd, 16) != 0) {
            int code = errno;
            ::close(fd);
            return fail("Failed to bind TCP listener on port " + std::to_string(port) + ": " +
                        commands::os_error_text(code));
        }
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ListeningSocket(fd, ntohs(address.sin_port));
    }
    return fail("No available port found in range " + std::to_string(ports.first) + "-" +
                std::to_string(ports.last));
}

std::optional<ListenerStop> start_tcp_listener(ListeningSocket socket, Identity identity,
                                               ReceiverLimits limits, Shared<OfferMap> offers,
                                               Shared<ConnectionMap> connections,
                                               std::string* error) {
    int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        if (error) *error = "Failed to start the TCP listener: " + commands::os_error_text(errno);
        return std::nullopt;
    }
    ListenerJob job{socket.release(), wake_fd,           std::move(identity),
                    limits,           std::move(offers), std::move(connections)};
    const int listen_fd = job.listen_fd;
    try {
        std::thread thread(run_listener, std::move(job));
        return ListenerStop(wake_fd, std::move(thread));
    } catch (const std::system_error& e) {
        ::close(listen_fd);
        ::close(wake_fd);
        if (error) *error = std::string("Failed to start the TCP listener: ") + e.what();
        return std::nullopt;
    }
}

std::optional<std::string> handle_incoming_connection(TcpStream& connection,
                                                      const Identity& identity,
                                                      const ReceiverLimits& limits,
                                                      const Shared<OfferMap>& offers,
                                                      const Shared<ConnectionMap>& connections) {
    // The greeting and the offer together get one limited time; nothing is stored before.
    connection.set_deadline(Clock::now() + limits.handshake_timeout);
    connection.set_read_timeout(limits.handshake_timeout);
    connection.set_write_timeout(limits.handshake_timeout);

    ReadResult first = read_message(connection, kMaxSmallMessageLength);
    if (!first.message) return first.error;
    const auto* hello = std::get_if<Hello>(&*first.message);
    if (!hello) return "Expected Hello message";
    const std::string from_peer = hello->peer_name;

    if (auto error = write_message(
            connection, HelloAck{identity.instance_id, identity.machine_name, identity.version})) {
        return error;
    }

    ReadResult second = read_message(connection, kMaxSmallMessageLength);
    if (!second.message) return second.error;
    auto* offer = std::get_if<FileOffer>(&*second.message);
    if (!offer) return "Expected FileOffer message";

    if (!fits_in_one_message(offer->file_size, offer->transfer_id)) {
        refuse_offer(connection, offer->transfer_id, "File too large");
        return "Offer refused: " + std::to_string(offer->file_size) + " bytes is too large";
    }

    PendingOffer pending{offer->transfer_id, from_peer,
                         offer->file_name,   offer->sha256,
                         offer->file_size,   OfferStatus::Pending,
                         Clock::now(),       connection.peer_address()};
    const char* refused = nullptr;
    {
        std::lock_guard lock(offers->mutex);
        std::size_t waiting = 0;
        std::size_t from_address = 0;
        for (const auto& [id, stored] : offers->value) {
            if (stored.status != OfferStatus::Pending || id == pending.transfer_id) continue;
            ++waiting;
            if (stored.from_address == pending.from_address) ++from_address;
        }
        if (waiting >= limits.max_pending_offers)
            refused = "Too many pending offers";
        else if (from_address >= limits.max_pending_offers_per_address)
            refused = "Too many pending offers from this address";
        else
            offers->value[pending.transfer_id] = pending;
    }
    if (refused) {
        refuse_offer(connection, pending.transfer_id, refused);
        return std::string("Offer refused: ") + refused;
    }

    // From here the connection waits for the user: no overall limit, and it no longer
    // belongs to the listener's stop (sharing's stop closes it with the stored ones).
    connection.set_deadline(std::nullopt);
    connection.set_cancel_fd(-1);
    connection.set_read_timeout(limits.data_timeout);
    connection.set_write_timeout(limits.data_timeout);
    Connection replaced;
    {
        std::lock_guard lock(connections->mutex);
        auto& slot = connections->value[pending.transfer_id];
        replaced = std::move(slot);
        slot = std::move(connection);
    }
    return std::nullopt;  // `replaced`, if any, closes here
}

std::vector<PendingOffer> get_pending_offers(const Shared<OfferMap>& offers) {
    std::vector<PendingOffer> list;
    std::lock_guard lock(offers->mutex);
    for (const auto& [id, offer] : offers->value) {
        if (offer.status == OfferStatus::Pending) list.push_back(offer);
    }
    // The map is ordered by id already (byte order); sorting keeps that rule explicit.
    std::stable_sort(list.begin(), list.end(), [](const PendingOffer& a, const PendingOffer& b) {
        return a.transfer_id < b.transfer_id;
    });
    return list;
}

void expire_offers(const Shared<OfferMap>& offers, const Shared<ConnectionMap>& connections,
                   Millis lifetime) {
    const auto oldest = Clock::now() - lifetime;
    std::vector<std::string> expired;
    {
        std::lock_guard lock(offers->mutex);
        for (auto it = offers->value.begin(); it != offers->value.end();) {
            if (it->second.received_at < oldest) {
                expired.push_back(it->first);
                it = offers->value.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (expired.empty()) return;
    std::vector<Connection> closing;
    {
        std::lock_guard lock(connections->mutex);
        for (const auto& id : expired) {
            auto node = connections->value.extract(id);
            if (node) closing.push_back(std::move(node.mapped()));
        }
    }
    // Closed here, outside the lock.
}

}  // namespace tovali::modules::lan_transfer
