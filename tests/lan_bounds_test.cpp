// What one hostile host on the local network can make a receiver hold: greeting places and
// pending offers per sending address, the time and memory of a transfer after Accept, and
// the listener's port across a restart.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "base64.h"
#include "lan_fixtures.h"
#include "modules/lan_transfer/content_limit.h"
#include "modules/lan_transfer/receiver.h"
#include "modules/lan_transfer/refusal_log.h"

namespace tovali::commands {
namespace {

using namespace lan_test;
namespace lan = modules::lan_transfer;

const std::string kWorkspace = R"({"blocks":{}})";

struct Receiver : ::testing::Test {
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    AppState receiver = make_test_state(network, "receiver-pc");

    virtual void limit(lan::ReceiverLimits& limits) = 0;
    void SetUp() override {
        limit(receiver.transfer.limits);
        ASSERT_TRUE(start_lan_sharing(receiver).ok);
    }
    void TearDown() override { stop_lan_sharing(receiver); }

    std::uint16_t port() { return listening_port(receiver); }

    Json offers(std::size_t count) {
        Json list;
        eventually([&] {
            list = get_pending_transfers(receiver)["offers"];
            return list.size() == count;
        });
        return list;
    }

    // Accepts `id` on a thread; the raw sender reads the Accept.
    std::future<Json> accept(const std::string& id, RawSender& raw) {
        auto accepted =
            std::async(std::launch::async, [this, id] { return accept_transfer(receiver, id); });
        lan::ReadResult answer = lan::read_message(raw.stream);
        EXPECT_TRUE(answer.message && std::holds_alternative<lan::Accept>(*answer.message))
            << answer.error;
        return accepted;
    }
};

// ---- Per sending address ----------------------------------------------------------------

struct PerAddress : Receiver {
    void limit(lan::ReceiverLimits& limits) override {
        limits.handshake_timeout = 1500ms;
        limits.max_handshakes = 4;
        limits.max_handshakes_per_address = 2;
        limits.max_pending_offers = 4;
        limits.max_pending_offers_per_address = 2;
    }
};

TEST_F(PerAddress, OneHostCannotTakeEveryGreetingPlace) {
    // Two silent connections from one host take its two places: its third is closed unread,
    // while another host is greeted.
    TcpStream silent1 = connect_local_from(port(), "127.0.0.1");
    TcpStream silent2 = connect_local_from(port(), "127.0.0.1");
    TcpStream third = connect_local_from(port(), "127.0.0.1");
    char byte;
    EXPECT_EQ(third.read_exact(&byte, 1), "failed to fill whole buffer");
    RawSender other(port(), offer_for("other", "{}"), "127.0.0.2");
    EXPECT_EQ(other.hello_ack["peer_name"], "receiver-pc");
    EXPECT_EQ(offers(1)[0]["id"], "other");
}

TEST_F(PerAddress, AGreetingThatSaysNothingUsefulIsDroppedWithinItsTime) {
    // A real greeting and offer take a few hundred bytes at once: a few seconds is plenty.
    EXPECT_LE(lan::ReceiverLimits{}.handshake_timeout, 5s);

    // Silent; a greeting dripped a byte at a time; a greeting without an offer.
    const std::string hello = lan::message_to_json(lan::Hello{"id", "drip", "2.1.0"});
    for (const char* row : {"silent", "drip", "no offer"}) {
        SCOPED_TRACE(row);
        const auto start = std::chrono::steady_clock::now();
        TcpStream peer = connect_local_from(port(), "127.0.0.3");
        if (std::string(row) == "drip") {
            const unsigned char prefix[4] = {0, 0, 0, static_cast<unsigned char>(hello.size())};
            ASSERT_FALSE(peer.write_all(prefix, 4));
            std::size_t written = 0;
            for (char c : hello) {
                if (peer.write_all(&c, 1)) break;  // closed: the rest is not wanted
                ++written;
                std::this_thread::sleep_for(100ms);  // the sender's pace, not a wait for it
            }
            // Each byte came in time for its read: only the greeting's limit cut it short.
            EXPECT_LT(written, hello.size());
        } else if (std::string(row) == "no offer") {
            ASSERT_FALSE(lan::write_message(peer, lan::Hello{"id", "quiet", "2.1.0"}));
            ASSERT_TRUE(lan::read_message(peer).message);
        }
        lan::ReadResult end = lan::read_message(peer);
        EXPECT_EQ(end.error, "Failed to read message length: failed to fill whole buffer");
        // Not before the limit; and far within the minute that a read waits when no limit
        // is set (a busy machine only makes the test slower).
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 1400ms);
        EXPECT_LT(took, 30s);
    }
    EXPECT_TRUE(get_pending_transfers(receiver)["offers"].empty());
}

TEST_F(PerAddress, OneHostCannotFillThePendingOffers) {
    RawSender a1(port(), offer_for("a1", "{}"), "127.0.0.1");
    RawSender a2(port(), offer_for("a2", "{}"), "127.0.0.1");
    offers(2);
    RawSender a3(port(), offer_for("a3", "{}"), "127.0.0.1");
    lan::ReadResult refused = lan::read_message(a3.stream);
    ASSERT_TRUE(refused.message) << refused.error;
    EXPECT_EQ(
        lan::message_to_json(*refused.message),
        R"({"type":"reject","transfer_id":"a3","reason":"Too many pending offers from this address"})");
    // A repeat of a waiting offer's id replaces it and takes no new place.
    RawSender again(port(), offer_for("a2", "{}"), "127.0.0.1");
    // Another host still has room, and an answered offer frees its sender's place.
    RawSender b1(port(), offer_for("b1", "{}"), "127.0.0.2");
    Json list = offers(3);
    EXPECT_EQ(list[2]["id"], "b1");
    reject_transfer(receiver, "a1");
    RawSender a4(port(), offer_for("a4", "{}"), "127.0.0.1");
    list = offers(3);
    EXPECT_EQ(to_json_compact(Json::array({list[0]["id"], list[1]["id"], list[2]["id"]})),
              R"(["a2","a4","b1"])");
}

TEST_F(PerAddress, AHostThatKeepsConnectingIsLoggedOnceWithACount) {
    TcpStream silent1 = connect_local_from(port(), "127.0.0.1");
    TcpStream silent2 = connect_local_from(port(), "127.0.0.1");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) {
        TcpStream refused = connect_local_from(port(), "127.0.0.1");
        char byte;
        EXPECT_EQ(refused.read_exact(&byte, 1), "failed to fill whole buffer");
    }
    // Stopping tells what was counted; the two greetings it ends count as well.
    stop_lan_sharing(receiver);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "LAN transfer connection error: too many connections at once; 127.0.0.1 refused\n"
              "LAN transfer: refused 21 connections from 127.0.0.1 in the last minute\n");
}

TEST(RefusalLog, EachAddressIsToldAtMostOnceAMinuteWithACount) {
    lan::RefusalLog log;
    const auto start = lan::Clock::now();
    struct Row {
        int second;
        const char* address;  // refused from here, or null: the minutes over are told
        std::vector<std::string> told;
    };
    const std::string first_a = "refused 10.0.0.5";
    const std::string first_b = "refused 10.0.0.6";
    const std::vector<Row> rows = {
        {0, "10.0.0.5", {first_a}},  // the first refusal is told at once, with its reason
        {1, "10.0.0.5", {}},         // the next ones are counted
        {2, "10.0.0.5", {}},
        {3, "10.0.0.5", {}},
        {30, "10.0.0.6", {first_b}},  // another address has a minute of its own
        {59, nullptr, {}},
        {60, nullptr, {"refused 3 connections from 10.0.0.5 in the last minute"}},
        {61, "10.0.0.5", {}},         // still refusing: counted into its next minute
        {90, nullptr, {}},            // a minute without more refusals ends without a line...
        {91, "10.0.0.6", {first_b}},  // ... and the address is told at once again
        {120, nullptr, {"refused 1 connection from 10.0.0.5 in the last minute"}},
        {180, nullptr, {}},
        {181, "10.0.0.5", {first_a}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.second);
        const auto now = start + std::chrono::seconds(row.second);
        std::vector<std::string> told;
        if (row.address) {
            std::optional<std::string> line =
                log.refused(row.address, std::string("refused ") + row.address, now);
            if (line) told.push_back(*line);
        } else {
            told = log.minutes_over(now);
        }
        EXPECT_EQ(told, row.told);
    }
}

TEST(RefusalLog, RemembersABoundedNumberOfAddresses) {
    lan::RefusalLog log;
    const auto start = lan::Clock::now();
    std::size_t told = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string address =
            "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        if (log.refused(address, "refused " + address, start)) ++told;
    }
    EXPECT_EQ(told, lan::RefusalLog::kMaxAddresses);
    EXPECT_EQ(log.known_addresses(), lan::RefusalLog::kMaxAddresses);
    EXPECT_EQ(log.minutes_over(start + 60s),
              std::vector<std::string>{
                  "refused 744 connections from other addresses in the last minute"});
    EXPECT_EQ(log.known_addresses(), 0u);
}

// ---- After Accept -------------------------------------------------------------------------

struct AfterAccept : Receiver {
    void limit(lan::ReceiverLimits& limits) override {
        limits.transfer_floor = 1000ms;
        limits.transfer_min_rate = 10'000;  // 1 s more per 10 kB of data message
    }
};

TEST_F(AfterAccept, ASenderThatDripsIsEndedByTheDeadlineAndToldSo) {
    RawSender raw(port(), offer_for("drip", kWorkspace));
    offers(1);
    const auto start = std::chrono::steady_clock::now();
    std::future<Json> accepted = accept("drip", raw);
    // A frame begun, then a byte every 100 ms: each read is answered in time, the whole is
    // not. Then silence, so that nothing unread is left when the receiver closes.
    const unsigned char prefix[4] = {0, 0, 0, 100};
    ASSERT_FALSE(raw.stream.write_all(prefix, 4));
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(raw.stream.write_all(" ", 1));
        std::this_thread::sleep_for(100ms);  // the sender's pace
    }
    EXPECT_EQ(to_json_compact(accepted.get()),
              R"({"success":false,"error":"The transfer took too long and was stopped",)"
              R"("code":"transfer_too_slow"})");
    // Far below the time that each single read may wait (the text says the deadline ended it).
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, receiver.transfer.limits.data_timeout / 2);
    lan::ReadResult answer = lan::read_message(raw.stream);
    ASSERT_TRUE(answer.message) << answer.error;
    EXPECT_EQ(
        lan::message_to_json(*answer.message),
        R"({"type":"reject","transfer_id":"drip","reason":"The transfer took too long and was stopped"})");
    EXPECT_EQ(lan::read_message(raw.stream).error,
              "Failed to read message length: failed to fill whole buffer");
}

TEST_F(AfterAccept, ALargerOfferGetsMoreTime) {
    // 16 kB of content: a data message of about 22 kB, so about 3.2 s in all; the data
    // comes after 1.5 s, past the floor.
    std::string content = R"({"text":")" + std::string(16000, 'x') + "\"}";
    RawSender raw(port(), offer_for("slow", content));
    offers(1);
    std::future<Json> accepted = accept("slow", raw);
    std::this_thread::sleep_for(1500ms);  // the sender's pace
    ASSERT_FALSE(lan::write_message(raw.stream, lan::FileData{"slow", base64_encode(content)}));
    Json reply = accepted.get();
    EXPECT_EQ(reply["success"], true) << to_json_compact(reply);
}

// For the refusals by size: a deadline far off, so that a busy machine cannot end the
// transfer for its time before the size is read.
struct AfterAcceptUnhurried : Receiver {
    void limit(lan::ReceiverLimits& limits) override { limits.transfer_floor = 60s; }
};

// The data message may be as large as the offer's content in base64 with its keys and some
// room, and no larger; a larger one is refused by its length alone.
TEST_F(AfterAcceptUnhurried, ADataMessageLargerThanTheOfferIsRefusedUnread) {
    const std::string content = kWorkspace;  // 13 bytes
    struct Row {
        std::string id;
        std::uint64_t length;  // announced in the frame's header
        bool refused;
    };
    const std::uint64_t limit = lan::data_message_limit(content.size(), "r1");
    const std::vector<Row> rows = {
        {"r1", limit + 1, true},
        {"r2", 52'428'800, true},  // the largest any message may be
        {"r3", lan::data_message_limit(content.size(), "r3"), false},  // padded to the limit
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        RawSender raw(port(), offer_for(row.id, content));
        offers(1);
        std::future<Json> accepted = accept(row.id, raw);
        const auto n = static_cast<std::uint32_t>(row.length);
        const unsigned char prefix[4] = {
            static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
            static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
        ASSERT_FALSE(raw.stream.write_all(prefix, 4));
        if (!row.refused) {
            // Leading whitespace fills the frame up to its limit; the message is the same.
            std::string body = lan::message_to_json(lan::FileData{row.id, base64_encode(content)});
            body.insert(0, row.length - body.size(), ' ');
            ASSERT_FALSE(raw.stream.write_all(body.data(), body.size()));
            EXPECT_EQ(accepted.get()["success"], true);
            continue;
        }
        // Nothing of the body is sent: the answer comes anyway, and the connection closes.
        EXPECT_EQ(to_json_compact(accepted.get()),
                  R"({"success":false,"error":"The sender sent more data than it offered",)"
                  R"("code":"data_too_large"})");
        lan::ReadResult answer = lan::read_message(raw.stream);
        ASSERT_TRUE(answer.message) << answer.error;
        EXPECT_EQ(lan::message_to_json(*answer.message),
                  R"({"type":"reject","transfer_id":")" + row.id +
                      R"(","reason":"The sender sent more data than it offered"})");
        EXPECT_EQ(lan::read_message(raw.stream).error,
                  "Failed to read message length: failed to fill whole buffer");
    }
}

// A sender that is still writing when the receiver ends the transfer cannot read until its
// write fails: the receiver's reason must still be there to read then.
TEST_F(AfterAcceptUnhurried, ASenderStillWritingReadsTheReasonOnceItsWriteFails) {
    RawSender raw(port(), offer_for("flood", kWorkspace));
    offers(1);
    std::future<Json> accepted = accept("flood", raw);
    // A frame of 40 MB for an offer of 13 bytes, written on without looking back.
    const std::string body(40'000'000, ' ');
    const unsigned char prefix[4] = {0x02, 0x62, 0x5A, 0x00};  // 40'000'000
    ASSERT_FALSE(raw.stream.write_all(prefix, 4));
    std::optional<std::string> failed = raw.stream.write_all(body.data(), body.size());
    ASSERT_TRUE(failed) << "the receiver read 40 MB it had refused";
    EXPECT_TRUE(*failed == "Broken pipe (os error 32)" ||
                *failed == "Connection reset by peer (os error 104)")
        << *failed;
    lan::ReadResult answer = lan::read_message(raw.stream);
    ASSERT_TRUE(answer.message) << answer.error;
    EXPECT_EQ(
        lan::message_to_json(*answer.message),
        R"({"type":"reject","transfer_id":"flood","reason":"The sender sent more data than it offered"})");
    EXPECT_EQ(to_json_compact(accepted.get()),
              R"({"success":false,"error":"The sender sent more data than it offered",)"
              R"("code":"data_too_large"})");
}

// ---- The deadline after Accept ----------------------------------------------------------

// A link of 64 KiB/s (0.5 Mbit/s) finishes every offer a receiver accepts, the largest
// included, within the deadline; and a deadline remains.
TEST(TransferDeadline, ALinkOf64KiBPerSecondFinishesTheLargestOffer) {
    const lan::ReceiverLimits limits;
    const std::string id = "0b6e3c34-8a0f-4f7c-9d51-3a4e9f1c2d7e";  // as a sender makes them
    // The largest content that one data message can carry.
    std::uint64_t largest = lan::kMaxMessageLength / 4 * 3;
    while (!lan::fits_in_one_message(largest, id)) --largest;
    ASSERT_GT(largest, 39'000'000u);

    for (std::uint64_t size :
         {std::uint64_t{13}, std::uint64_t{1} << 20, std::uint64_t{8} << 20, largest}) {
        SCOPED_TRACE(size);
        // The data message on the link: Ethernet frames of 1514 bytes carry 1448 of it.
        const double message = static_cast<double>((size + 2) / 3 * 4 + 100);
        const double on_link = message * 1514 / 1448 / (64 * 1024);
        const auto limit = lan::transfer_time_limit(limits, size, id);
        const double seconds = std::chrono::duration<double>(limit).count();
        EXPECT_GE(seconds, on_link * 1.2) << "no room for a link slower than its rate at times";
        EXPECT_LE(seconds, 30 * 60.0) << "the deadline must still end a transfer that stalls";
    }
}

// ---- The port -----------------------------------------------------------------------------

TEST(LanListener, SharingRestartsOnItsPortWhileClosedConnectionsLinger) {
    auto network = std::make_shared<FakeNetwork>();
    AppState state = make_test_state(network);
    ASSERT_TRUE(start_lan_sharing(state).ok);
    const std::uint16_t port = listening_port(state);
    {
        // The receiver closes first (an offer before the greeting), so its end of the
        // connection waits in TIME_WAIT on the port.
        TcpStream rude = connect_local(port);
        ASSERT_FALSE(lan::write_message(rude, offer_for("r", "{}")));
        char byte;
        EXPECT_EQ(rude.read_exact(&byte, 1), "failed to fill whole buffer");
    }
    stop_lan_sharing(state);
    state.transfer.ports = {port, port};
    Outcome again = start_lan_sharing(state);
    EXPECT_TRUE(again.ok) << again.error;
    EXPECT_EQ(listening_port(state), port);
    stop_lan_sharing(state);
}

}  // namespace
}  // namespace tovali::commands
