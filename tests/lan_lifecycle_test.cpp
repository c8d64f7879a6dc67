// Switching LAN sharing on and off, discovery's peer table, and the LAN commands through
// the dispatcher. The mDNS responder is the in-process stand-in: real discovery runs only
// inside network namespaces (tests/lan/).
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <random>

#include "lan_fixtures.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "main/worker_pool.h"
#include "modules/lan_transfer/receiver.h"

namespace tovali::commands {
namespace {

using namespace lan_test;
namespace discovery = modules::lan_discovery;
namespace lan = modules::lan_transfer;

// Gives the whole status reply as text, so a test pins the key order and the number format along
// with the values.
std::string status_of(AppState& state) {
    return to_json_compact(get_lan_sharing_status(state));
}

// Takes one state through stopped, running, refused second start and stopped again. The steps
// build on each other: the port read after the start reappears in the status once sharing has
// stopped.
TEST(LanLifecycle, StartAndStopAnswerAndRefuseAsTheyShould) {
    auto network = std::make_shared<FakeNetwork>();
    AppState state = make_test_state(network);
    EXPECT_EQ(status_of(state), R"({"isRunning":false,"peerCount":0,"port":0})");
    // Stopping what is not running is an ordinary answer with success false, so a caller has to
    // look at the value.
    EXPECT_EQ(to_json_compact(to_json(stop_lan_sharing(state))),
              R"({"success":false,"message":"LAN sharing is not running"})");

    Outcome started = start_lan_sharing(state);
    ASSERT_TRUE(started.ok) << started.error;
    // The test state asks for port 0 and the system picks one, so the expected texts can only be
    // built once the start has succeeded.
    const std::uint16_t port = listening_port(state);
    EXPECT_EQ(to_json_compact(started.value),
              R"({"success":true,"message":"LAN sharing started on port )" + std::to_string(port) +
                  "\"}");
    EXPECT_EQ(status_of(state),
              R"({"isRunning":true,"peerCount":0,"port":)" + std::to_string(port) + "}");
    // The refusal of a second start also arrives in the value. It must not announce again, which
    // the count of one announcement below confirms.
    EXPECT_EQ(to_json_compact(start_lan_sharing(state).value),
              R"({"success":false,"message":"LAN sharing is already running"})");

    // What is announced: the identifier as instance, the name, the port and the TXT values.
    auto announced = network->announced();
    // Fatal on a wrong count, because the checks after it index the first element.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].service_type, "_tovali._tcp.local.");
    EXPECT_EQ(announced[0].instance_name, state.instance_id);
    EXPECT_EQ(announced[0].host_name, "test-machine.local.");
    EXPECT_EQ(announced[0].port, port);
    using Txt = std::vector<std::pair<std::string, std::string>>;
    // The TXT values are a vector of pairs, so their order is compared too: id, name, version.
    EXPECT_EQ(announced[0].txt,
              (Txt{{"id", state.instance_id}, {"name", "test-machine"}, {"version", "2.1.0"}}));

    EXPECT_EQ(to_json_compact(to_json(stop_lan_sharing(state))),
              R"({"success":true,"message":"LAN sharing stopped"})");
    // The port is kept in the status, closed on the network, and the service withdrawn.
    EXPECT_EQ(status_of(state),
              R"({"isRunning":false,"peerCount":0,"port":)" + std::to_string(port) + "}");
    // connect_local throws when no connection comes about. The listening socket therefore has to
    // be closed by the time the stop returns, or the kernel could still complete this connection.
    EXPECT_THROW(connect_local(port), std::runtime_error);
    EXPECT_TRUE(network->announced().empty());
    // Both handles must be empty after a stop: the mDNS responder and the means of stopping the
    // listener.
    EXPECT_FALSE(state.mdns_daemon->value || state.listener_stop->value);
}

// FakeNetwork calls the browse events inside start, so no waiting is needed: b's start tells a
// about b and b about a. Each copy also hears its own announcement, and the peer count of 1 shows
// that it leaves itself out.
TEST(LanLifecycle, TwoCopiesListEachOtherAndForgetACopyThatStops) {
    auto network = std::make_shared<FakeNetwork>();
    AppState a = make_test_state(network, "alpha");
    AppState b = make_test_state(network, "beta");
    ASSERT_TRUE(start_lan_sharing(a).ok);
    ASSERT_TRUE(start_lan_sharing(b).ok);
    EXPECT_EQ(to_json_compact(get_lan_peers(a)),
              R"({"peers":[{"id":")" + b.instance_id +
                  R"(","name":"beta","address":"127.0.0.1","port":)" +
                  std::to_string(listening_port(b)) + R"(,"version":"2.1.0"}]})");
    EXPECT_EQ(get_lan_peers(b)["peers"][0]["name"], "alpha");
    EXPECT_EQ(get_lan_sharing_status(a)["peerCount"], 1);

    // Two different paths empty the two tables. Destroying b's responder sends a removal to a, but
    // FakeNetwork takes b out of its members before it tells the rest, so b hears nothing and its
    // own stop has to clear its table.
    stop_lan_sharing(b);
    EXPECT_EQ(to_json_compact(get_lan_peers(a)), R"({"peers":[]})");
    EXPECT_EQ(to_json_compact(get_lan_peers(b)), R"({"peers":[]})");
    stop_lan_sharing(a);
}

// A start that fails at the mDNS step must give back what it had already set up. The status has to
// show port 0 as before the attempt, and neither handle may remain.
TEST(LanLifecycle, AFailedStartLeavesNothingRunning) {
    auto network = std::make_shared<FakeNetwork>();
    AppState state = make_test_state(network);
    // The text is used up by one start, so the second start further down succeeds without any
    // reset.
    network->fail_next_start("Failed to create mDNS daemon: Daemon not running");
    Outcome failed = start_lan_sharing(state);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Failed to create mDNS daemon: Daemon not running");
    EXPECT_EQ(status_of(state), R"({"isRunning":false,"peerCount":0,"port":0})");
    EXPECT_FALSE(state.mdns_daemon->value || state.listener_stop->value);
    EXPECT_TRUE(start_lan_sharing(state).ok);  // from a clean state
    stop_lan_sharing(state);
}

// Covers a range of a single held port first, then the default range with every port held but one.
TEST(LanLifecycle, APortThatIsTakenIsNotUsed) {
    std::string error;
    auto held = lan::bind_transfer_port({0, 0}, &error);
    ASSERT_TRUE(held);
    auto network = std::make_shared<FakeNetwork>();
    AppState state = make_test_state(network);
    // A range whose two ends are equal has one candidate. `held` keeps it bound until the test
    // ends, so the start has nothing else to try.
    state.transfer.ports = {held->port(), held->port()};
    Outcome failed = start_lan_sharing(state);
    EXPECT_EQ(failed.error, "No available port found in range " + std::to_string(held->port()) +
                                "-" + std::to_string(held->port()));
    EXPECT_TRUE(network->announced().empty());

    // The real range: taken in order, the next one when the first is held.
    std::vector<lan::ListeningSocket> range;
    // Binds all ten default ports one at a time and keeps the sockets, so that the test decides
    // which are free. If another program has one of them, the expected results cannot be reached
    // and the test is skipped.
    for (std::uint16_t port = 19750; port <= 19759; ++port) {
        auto socket = lan::bind_transfer_port({port, port}, &error);
        if (!socket) GTEST_SKIP() << "port " << port << " is in use on this machine";
        range.push_back(std::move(*socket));
    }
    // An empty initializer brings back the default range, which the error text on the next line
    // shows to be 19750-19759.
    state.transfer.ports = {};
    EXPECT_EQ(start_lan_sharing(state).error, "No available port found in range 19750-19759");
    // Index 3 is 19750 + 3 = 19753, and dropping the socket closes it. Since 19750 to 19752 stay
    // held, the start has to get past three failures before it binds.
    range.erase(range.begin() + 3);  // 19753 is free again
    ASSERT_TRUE(start_lan_sharing(state).ok);
    EXPECT_EQ(listening_port(state), 19753);
    stop_lan_sharing(state);
}

// Six threads make 30 random calls each, 180 in all, on one shared state. The checks come after
// the joins, because during the run another thread may change the state between any two calls.
TEST(LanLifecycle, OverlappingStartsAndStopsKeepTheStateWhole) {
    auto network = std::make_shared<FakeNetwork>();
    AppState state = make_test_state(network);
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            // Seeding with the thread number makes each thread's sequence of starts and stops the
            // same in every run; only the interleaving differs.
            std::mt19937 random(t);
            for (int i = 0; i < 30; ++i) {
                if (random() % 2) {
                    Outcome o = start_lan_sharing(state);
                    // Being already running is an ok outcome with success false, so both
                    // conditions are needed to count only the starts that took effect.
                    if (o.ok && o.value["success"] == true) ++started;
                } else {
                    stop_lan_sharing(state);
                }
                // Whatever the others do, a running copy holds both parts, a stopped one none.
                get_lan_sharing_status(state);
            }
        });
    }
    for (auto& t : threads) t.join();
    // The last call to finish may have been a start, so one more stop brings the state to a known
    // end. Its answer is ignored, since sharing may be stopped already.
    stop_lan_sharing(state);
    // Without at least one real start, the checks for an empty state below would prove nothing.
    EXPECT_GT(started.load(), 0);
    EXPECT_EQ(get_lan_sharing_status(state)["isRunning"], false);
    EXPECT_FALSE(state.mdns_daemon->value || state.listener_stop->value);
    EXPECT_TRUE(network->announced().empty());  // every announcement withdrawn
}

// ---- The peer table -----------------------------------------------------------------------

using Peers = Shared<discovery::PeerTable>;

// Builds the same key as FakeNetwork does for interface 1. Tests vary the name or the interface to
// get services that differ in just that part.
discovery::ServiceKey key_of(const std::string& name, int interface = 1) {
    return {interface, name, "_tovali._tcp", "local"};
}

// The id serves as both the service name and the TXT id; an empty one leaves the TXT key out
// altogether. No version is set, which is why most expected entries end in a bare slash, as in
// "v6=n@fe80::1:19750/ ".
discovery::ResolvedService service(const std::string& id, std::vector<std::string> addresses,
                                   std::uint16_t port = 19750, const std::string& name = "n") {
    discovery::ResolvedService s;
    s.key = key_of(id);
    if (!id.empty()) s.txt["id"] = id;
    s.txt["name"] = name;
    s.addresses = std::move(addresses);
    s.port = port;
    return s;
}

// The listed peers, by id.
std::string table(const Peers& peers) {
    std::vector<discovery::LanPeer> list = discovery::list_peers(peers);
    // Most services here share the name "n", so sorting by id makes the text independent of the
    // order in which list_peers returns them.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    std::string out;
    for (const auto& p : list)
        out += p.id + "=" + p.name + "@" + p.address + ":" + std::to_string(p.port) + "/" +
               p.version + " ";
    return out;
}

// One table lives through all the rows, and each row gives its full contents after the event. A
// service that is turned away therefore has to leave the earlier entries exactly as they were.
TEST(LanPeers, ResolvedServicesEnterTheTableByTheRules) {
    struct Row {
        discovery::ResolvedService service;
        std::string table;  // after the event
    };
    discovery::ResolvedService no_id = service("", {"10.0.0.2"});
    discovery::ResolvedService empty_id = service("x", {"10.0.0.2"});
    // A TXT key can be present without a value, which differs from the missing key in `no_id`.
    // Both must keep the service out of the table.
    empty_id.txt["id"] = std::nullopt;  // a key without a value
    discovery::ResolvedService no_name = service("q", {"10.0.0.9"});
    no_name.txt.erase("name");
    no_name.txt["version"] = "2.1.0";
    const std::vector<Row> rows = {
        {no_id, ""},
        {empty_id, ""},
        {service("own", {"10.0.0.2"}), ""},                // this copy itself
        {service("pub", {"203.0.113.5", "fe80::1"}), ""},  // the IPv4 one decides
        {service("v6", {"fe80::1"}), "v6=n@fe80::1:19750/ "},
        {service("ok", {"fe80::1", "172.31.255.1"}),
         "ok=n@172.31.255.1:19750/ v6=n@fe80::1:19750/ "},
        {service("no", {"172.32.0.1"}), "ok=n@172.31.255.1:19750/ v6=n@fe80::1:19750/ "},
        {service("none", {}), "ok=n@172.31.255.1:19750/ v6=n@fe80::1:19750/ "},
        // Resolving again updates in place.
        {service("ok", {"172.31.255.1"}, 19751), "ok=n@172.31.255.1:19751/ v6=n@fe80::1:19750/ "},
        {no_name, "ok=n@172.31.255.1:19751/ q=@10.0.0.9:19750/2.1.0 v6=n@fe80::1:19750/ "},
    };
    Peers peers = make_shared_guarded<discovery::PeerTable>();
    for (const Row& row : rows) {
        discovery::on_service_resolved(peers, "own", row.service);
        EXPECT_EQ(table(peers), row.table) << row.service.key.name;
    }
    // A removal takes exactly the service it names.
    discovery::on_service_removed(peers, key_of("ok"));
    EXPECT_EQ(table(peers), "q=@10.0.0.9:19750/2.1.0 v6=n@fe80::1:19750/ ");
    // "abc" ends in "c", so a removal that matched on part of the name would wrongly take this
    // peer out.
    discovery::on_service_resolved(peers, "own", service("c", {"10.1.1.1"}));
    discovery::on_service_removed(peers, key_of("abc"));  // a name that contains "c"
    EXPECT_EQ(table(peers), "c=n@10.1.1.1:19750/ q=@10.0.0.9:19750/2.1.0 v6=n@fe80::1:19750/ ");
}

// Another host on the network can publish any service with any TXT record: a service that
// claims a listed peer's id, or a withdrawal of a service whose name contains it, leaves
// the peer as its own service announced it.
TEST(LanPeers, AServiceClaimingAnotherCopysIdDoesNotTouchIt) {
    // Every claim carries the TXT id "victim", while the service key differs by name or interface.
    // The table thus receives several services that assert the same id.
    auto claim = [](const std::string& name, int interface, const std::string& address,
                    std::uint16_t port) {
        discovery::ResolvedService s = service("victim", {address}, port);
        s.key = key_of(name, interface);
        return s;
    };
    // Each row sets either `resolved` or `removed`, so it stands for one network event.
    struct Row {
        const char* what;
        std::optional<discovery::ResolvedService> resolved;
        std::optional<discovery::ServiceKey> removed;
        std::string table;
    };
    const std::string real = "victim=n@10.0.0.2:19750/ ";
    const std::vector<Row> rows = {
        {"the real copy", claim("victim", 1, "10.0.0.2", 19750), {}, real},
        {"a spoof under another name", claim("zzvictim", 1, "10.0.0.66", 6666), {}, real},
        {"a spoof of the name on another interface",
         claim("victim", 2, "10.0.0.66", 7777),
         {},
         real},
        {"the spoof withdrawn", {}, key_of("zzvictim"), real},
        {"a name in another domain withdrawn",
         {},
         discovery::ServiceKey{1, "victim", "_tovali._tcp", "elsewhere"},
         real},
        {"a prefix of the name withdrawn", {}, key_of("victi"), real},
        {"the real copy moves",
         claim("victim", 1, "10.0.0.2", 19751),
         {},
         "victim=n@10.0.0.2:19751/ "},
        // Once the first claimant has gone, the next one in order is listed.
        {"the real copy leaves", {}, key_of("victim"), "victim=n@10.0.0.66:7777/ "},
        {"the last claimant leaves", {}, key_of("victim", 2), ""},
    };
    Peers peers = make_shared_guarded<discovery::PeerTable>();
    for (const Row& row : rows) {
        if (row.resolved) discovery::on_service_resolved(peers, "own", *row.resolved);
        if (row.removed) discovery::on_service_removed(peers, *row.removed);
        EXPECT_EQ(table(peers), row.table) << row.what;
    }
}

// Names compare by their bytes: "M" (0x4D) comes before "m" (0x6D), "ma" before the longer "mac",
// and "Ü", whose UTF-8 form starts with 0xC3, after all ASCII. The two peers called "same" come
// out as 3, then 4.
TEST(LanPeers, ListedByNameInByteOrder) {
    discovery::DiscoveryState state;
    for (auto [id, name] : std::vector<std::pair<std::string, std::string>>{{"1", "mac"},
                                                                            {"2", "Mac"},
                                                                            {"3", "same"},
                                                                            {"4", "same"},
                                                                            {"5", "ma"},
                                                                            {"6", "Ümit"}}) {
        discovery::on_service_resolved(state.peers, "own", service(id, {"10.0.0.1"}, 1, name));
    }
    std::string order;
    for (const auto& p : discovery::get_peers(state)) order += p.name + "(" + p.id + ") ";
    EXPECT_EQ(order, "Mac(2) ma(5) mac(1) same(3) same(4) Ümit(6) ");
}

// The rows sit on both sides of each boundary. 172.16 and 172.31 pass while 172.15 and 172.32 do
// not; febf::1 is still link-local and fec0::1 is just beyond it; fc00::1 and fdff::1 are both in
// the unique local range. Text that is not a bare address, such as a host name or an address with
// a port, is refused.
TEST(LanPeers, TheAddressRule) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"10.0.0.5", true},         {"127.0.0.1", true},
        {"169.254.3.4", true},      {"172.16.0.1", true},
        {"172.31.0.1", true},       {"192.168.1.20", true},
        {"172.32.0.1", false},      {"172.15.255.255", false},
        {"169.253.0.1", false},     {"203.0.113.5", false},
        {"8.8.8.8", false},         {"::1", true},
        {"fe80::1", true},          {"febf::1", true},
        {"fec0::1", false},         {"fc00::1", true},
        {"fdff::1", true},          {"2001:db8::1", false},
        {"::ffff:10.0.0.1", false},  // written as IPv6, judged as IPv6
        {"localhost", false},       {"", false},
        {"10.0.0.5:80", false},
    };
    for (const auto& [address, allowed] : rows) {
        EXPECT_EQ(discovery::is_local_network_address(address), allowed) << address;
    }
}

// ---- Through the dispatcher -------------------------------------------------------------

TEST(LanDispatch, CommandsStandInTheTableInTheirOrderWithTheirModes) {
    // Rows are collected by parts of their names instead of a fixed list, so a new command with
    // "lan" or "transfer" in its name changes the result and has to be added to the expected
    // table.
    std::vector<std::pair<std::string, Mode>> lan_rows;
    bool after_export_dialog = false;
    for (const CommandEntry& entry : command_table()) {
        // The flag is set while walking the table in order, so a LAN command placed before the
        // export dialog fails the check below.
        if (entry.name == "show_export_dialog") after_export_dialog = true;
        if (std::string(entry.name).find("lan") != std::string::npos ||
            std::string(entry.name).find("transfer") != std::string::npos ||
            entry.name == "send_project_to_peer") {
            EXPECT_TRUE(after_export_dialog) << entry.name;
            lan_rows.emplace_back(entry.name, entry.mode);
        }
    }
    const std::vector<std::pair<std::string, Mode>> expected = {
        {"get_lan_peers", Mode::sync},         {"get_lan_sharing_status", Mode::sync},
        {"get_pending_transfers", Mode::sync}, {"start_lan_sharing", Mode::async},
        {"stop_lan_sharing", Mode::async},     {"send_project_to_peer", Mode::blocking},
        {"accept_transfer", Mode::blocking},   {"reject_transfer", Mode::blocking},
    };
    // Comparing the vectors pins the order and the mode of each command together. The mode matters
    // to the last test here, which relies on sends being blocking and start and stop being async.
    EXPECT_EQ(lan_rows, expected);
}

// Members are destroyed in reverse order: first the context, then the pools, and the state they
// work on after them. Keep `state` declared above the pools and the context.
struct LanDispatchTest : ::testing::Test {
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    AppState state = make_test_state(network);
    WorkerPool workers{2};
    WorkerPool blocking{2};
    DispatchContext context{.state = &state, .workers = &workers, .blocking = &blocking};

    // Turns the dispatcher's callback into a plain return value: the callback fulfils the promise
    // and get() blocks until then. It works alike for commands answered at once and for those
    // answered from a pool.
    Reply call(const std::string& name, const std::string& args) {
        std::promise<Reply> answer;
        auto future = answer.get_future();
        EXPECT_TRUE(command_dispatcher(context, name, args,
                                       [&](Reply r) { answer.set_value(std::move(r)); }));
        return future.get();
    }
};

TEST_F(LanDispatchTest, ArgumentsAreReadBeforeAnythingRuns) {
    // Each call has one fault: a missing key, a port above the 16-bit limit of 65535, or a number
    // where a string belongs. The first row leaves out only peerAddress, so the error can name
    // just that key.
    const std::vector<std::tuple<std::string, std::string, std::string>> rows = {
        {"send_project_to_peer", R"({"peerPort":1,"projectName":"n","projectData":"d"})",
         "invalid args `peerAddress` for command `send_project_to_peer`: command "
         "send_project_to_peer missing required key peerAddress"},
        {"send_project_to_peer",
         R"({"peerAddress":"1.2.3.4","peerPort":70000,"projectName":"n","projectData":"d"})",
         "invalid args `peerPort` for command `send_project_to_peer`: invalid value: integer "
         "`70000`, expected u16"},
        {"accept_transfer", R"({"offerId":5})",
         "invalid args `offerId` for command `accept_transfer`: invalid type: integer `5`, "
         "expected a string"},
        {"reject_transfer", "{}",
         "invalid args `offerId` for command `reject_transfer`: command reject_transfer missing "
         "required key offerId"},
    };
    for (const auto& [name, args, text] : rows) {
        Reply reply = call(name, args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.body, text);
    }
}

// Sends occupy the blocking pool until the peer's user answers. Stop and status must still be
// answered meanwhile, and stopping this copy's own sharing must not break off sends already under
// way.
TEST_F(LanDispatchTest, ASendWaitingForItsAnswerLeavesTheWorkersFree) {
    auto network2 = network;
    AppState peer = make_test_state(network2, "peer");
    ASSERT_TRUE(start_lan_sharing(peer).ok);
    EXPECT_TRUE(
        call("start_lan_sharing", "{}")
            .body.starts_with(R"({"success":true,"message":"LAN sharing started on port )"));

    // Two sends wait for the peer's user; the workers still answer other commands.
    std::vector<std::future<Reply>> sends;
    // Two sends match the two threads of the blocking pool, so none is left over for another
    // command.
    for (int i = 0; i < 2; ++i) {
        // `call` blocks until its reply arrives, so each send needs a thread of its own while the
        // test goes on.
        sends.push_back(std::async(std::launch::async, [&] {
            return call("send_project_to_peer", R"({"peerAddress":"127.0.0.1","peerPort":)" +
                                                    std::to_string(listening_port(peer)) +
                                                    R"(,"projectName":"n","projectData":"{}"})");
        }));
    }
    // Both offers pending at the peer prove that both sends have reached their wait. Without this
    // the stop below could run before they had begun.
    ASSERT_TRUE(eventually([&] { return get_pending_transfers(peer)["offers"].size() == 2; }));
    EXPECT_EQ(call("stop_lan_sharing", "{}").body,
              R"({"success":true,"message":"LAN sharing stopped"})");
    EXPECT_TRUE(call("get_lan_sharing_status", "{}").body.starts_with(R"({"isRunning":false,)"));

    // The offers are copied before the first rejection, so the loop does not walk a list that its
    // own calls are changing.
    const Json waiting = get_pending_transfers(peer)["offers"];
    for (const auto& offer : waiting) {
        EXPECT_TRUE(reject_transfer(peer, offer["id"]).success);
    }
    for (auto& send : sends) {
        Reply reply = send.get();
        // A rejection by the peer is a normal reply: ok stays true and the text in the body tells
        // what happened.
        EXPECT_TRUE(reply.ok);
        EXPECT_NE(reply.body.find("Transfer rejected: User rejected"), std::string::npos)
            << reply.body;
    }
    stop_lan_sharing(peer);
}

}  // namespace
}  // namespace tovali::commands
