// A LAN transfer of a large project over loopback, against raw TCP carrying the same bytes
// in the same run: connection, greeting, offer, accept, data, checks and confirmation,
// against connect, write, read and a one-byte answer.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "modules/lan_transfer/receiver.h"
#include "modules/lan_transfer/sender.h"

namespace {

namespace lan = tovali::modules::lan_transfer;

// A workspace state of about `megabytes` MiB, as the editor writes it.
std::string large_workspace(std::size_t megabytes) {
    std::string blocks;
    // The size is checked before each block, so the text passes the target by at most one block.
    // It is counted in bytes, not characters: 8 megabytes end the loop at 8,388,608 bytes or just
    // above.
    for (int i = 0; blocks.size() < megabytes * 1024 * 1024; ++i) {
        if (i > 0) blocks += ',';
        // The index goes into both ids and the text, so no two blocks are alike: i = 7 gives b7,
        // p7 and a text ending in 7.
        blocks += R"({"type":"tovali_noun","id":"b)" + std::to_string(i) +
                  R"(","x":12,"y":34,"fields":{"TEXT":"報告書 report )" + std::to_string(i) +
                  R"("},"next":{"block":{"type":"tovali_particle_wo","id":"p)" + std::to_string(i) +
                  R"("}}})";
    }
    return R"({"blocks":{"languageVersion":0,"blocks":[)" + blocks + "]}}";
}

// A receiver whose user accepts every offer at once.
struct AcceptingReceiver {
    tovali::Shared<lan::OfferMap> offers = tovali::make_shared_guarded<lan::OfferMap>();
    tovali::Shared<lan::ConnectionMap> connections =
        tovali::make_shared_guarded<lan::ConnectionMap>();
    std::optional<lan::ListenerStop> listener;
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread user;

    AcceptingReceiver() {
        std::string error;
        auto socket = lan::bind_transfer_port({0, 0}, &error);
        // Read now, because the next statement moves the socket into the listener.
        port = socket->port();
        listener = lan::start_tcp_listener(std::move(*socket), {"r", "receiver", "2.1.0"}, {},
                                           offers, connections, &error);
        // Started last, once the maps and the listener are set. The thread keeps this object's
        // address, so the object must stay in place until the join.
        user = std::thread([this] {
            while (!stop) {
                auto pending = lan::get_pending_offers(offers);
                if (pending.empty()) {
                    // Offers are found by polling: one that arrives during this sleep waits for
                    // its end, and the measured transfer includes that wait.
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    continue;
                }
                const std::string id = pending[0].transfer_id;
                lan::accept_offer(offers, id);
                auto received = lan::complete_accepted_transfer(id, connections, offers, {});
                if (!received.text)
                    std::fprintf(stderr, "receive failed: %s\n", received.error.c_str());
                // The listener shares this map, so the erase takes its lock. The entry goes
                // whether the transfer succeeded or failed, so finished offers do not pile up over
                // the iterations.
                std::lock_guard lock(offers->mutex);
                offers->value.erase(id);
            }
        });
    }
    ~AcceptingReceiver() {
        // The flag must be set before the join, or the loop would never end. It is read once per
        // round, so a transfer under way is finished first.
        stop = true;
        user.join();
    }
};

void BM_LanTransfer(benchmark::State& state) {
    const std::string content = large_workspace(state.range(0));
    AcceptingReceiver receiver;
    for (auto _ : state) {
        auto result =
            lan::send_to_peer("127.0.0.1", receiver.port, "s", "sender", "2.1.0", "Large", content);
        if (!result.success) state.SkipWithError(result.message.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
// Wall-clock time, since part of the work runs on the receiver's threads, which this thread's CPU
// time would miss.
BENCHMARK(BM_LanTransfer)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes over a plain TCP connection: connect, send, the receiver reads them all
// and answers one byte.
void BM_RawTcp(benchmark::State& state) {
    const std::string content = large_workspace(state.range(0));
    std::string error;
    auto socket = lan::bind_transfer_port({0, 0}, &error);
    const std::uint16_t port = socket->port();
    const int listen_fd = socket->release();
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        std::string buffer(1 << 20, '\0');
        while (!stop) {
            int fd = ::accept(listen_fd, nullptr, nullptr);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            lan::TcpStream stream(fd);
            std::size_t left = content.size();
            while (left > 0) {
                // The last step is cut to what is left, as an exact read would otherwise wait for
                // bytes that never come. For 8 megabytes that is eight full steps of 1 MiB and a
                // short ninth.
                const std::size_t step = std::min(left, buffer.size());
                if (stream.read_exact(buffer.data(), step)) break;
                left -= step;
            }
            stream.write_all("k", 1);
        }
    });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (auto _ : state) {
        auto stream = lan::TcpStream::connect(reinterpret_cast<sockaddr*>(&address), sizeof address,
                                              std::chrono::seconds(5), &error);
        stream->write_all(content.data(), content.size());
        char answer;
        // The peer answers after its read loop, so this wait puts the receiving into the measured
        // time. Without it an iteration could end with data still in the kernel's buffers.
        stream->read_exact(&answer, 1);
    }
    stop = true;
    peer.join();
    ::close(listen_fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_RawTcp)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
