/*
 * Checks the start-up state of the application and the two kinds of name it relies on: random
 * identifiers and a machine name derived from the host name. Two states built in one process must
 * differ in identifier but agree on the machine name. The host name conversion is tested directly
 * on byte strings, so its fallback and its UTF-8 repair do not depend on the host running the
 * tests.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "commands/app_state.h"
#include "uuid.h"

namespace tovali {
namespace {

TEST(Uuid, VersionFourLowerCaseHyphenated) {
    // 8-4-4-4-12 lower-case hex, version digit 4, variant one of 8, 9, a, b.
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = new_uuid_v4();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so a single repeated identifier would leave 199 or fewer.
    EXPECT_EQ(seen.size(), 200u);  // drawn at random, never repeated
}

TEST(AppState, TwoCopiesDifferInIdentifierNotInMachineName) {
    commands::AppState a = commands::make_app_state();
    commands::AppState b = commands::make_app_state();
    EXPECT_NE(a.instance_id, b.instance_id);
    EXPECT_EQ(a.machine_name, b.machine_name);
    EXPECT_FALSE(a.machine_name.empty());
}

TEST(AppState, LanMembersStartIdle) {
    commands::AppState s = commands::make_app_state();
    EXPECT_TRUE(s.discovery.peers->value.empty());
    EXPECT_FALSE(s.discovery.running->value);
    EXPECT_TRUE(s.transfer.pending_offers->value.empty());
    EXPECT_FALSE(s.transfer.is_listening->value);
    EXPECT_EQ(s.transfer.port->value, 0);
    // The pointers are tested with ASSERT because the lines below dereference them.
    ASSERT_TRUE(s.mdns_daemon && s.listener_stop && s.connections);
    EXPECT_FALSE(s.mdns_daemon->value.has_value());
    EXPECT_FALSE(s.listener_stop->value.has_value());
    EXPECT_TRUE(s.connections->value.empty());
}

TEST(MachineName, EmptyHostNameGivesAFreshUuid) {
    std::string a = modules::lan_discovery::machine_name_from("");
    std::string b = modules::lan_discovery::machine_name_from("");
    // 36 characters is the UUID text length: 32 hex digits and 4 hyphens.
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
}

TEST(MachineName, InvalidUtf8IsReplaced) {
    using modules::lan_discovery::machine_name_from;
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(machine_name_from("studio-mac"), "studio-mac");
    EXPECT_EQ(machine_name_from("caf\xC3\xA9"), "caf\xC3\xA9");
    // The literal is split because a hex escape takes every hex digit after it, so "\xFFb" would
    // be read as one oversized escape.
    EXPECT_EQ(machine_name_from("a\xFF"
                                "b"),
              "a" + fffd + "b");
    // A truncated three-byte sequence is one replacement, not two.
    EXPECT_EQ(machine_name_from("a\xE6\x97"), "a" + fffd);
    EXPECT_EQ(machine_name_from("\xC0\xAF"), fffd + fffd);  // overlong form
}

}  // namespace
}  // namespace tovali
