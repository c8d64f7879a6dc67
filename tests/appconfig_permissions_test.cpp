/*
 * Tests the permission system from configuration to decision. A capability names windows, web
 * views and permissions; resolve_capability expands it into a table of allowed and denied
 * commands, and check_command looks up a command and its origin there. A decision is an optional
 * string: nullopt lets the call through, while a value is the refusal message. The first tests use
 * the configured table and the framework check, and the later ones build small tables of their own
 * to isolate one rule at a time.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "appconfig/app_context.h"
#include "appconfig/permission_catalogue.h"
#include "appconfig/permission_table.h"

namespace tovali::appconfig {
namespace {

// Window label, web view label, then whether the page is local. This is the origin that the
// configured grants admit; other origins in the tests vary one or more of the three.
const CallOrigin kMainPage{"main", "main", true};

// The prefix "plugin:" is 7 characters long, so for "plugin:window|title" the bar is at 13 and the
// 6 characters from index 7 give "window".
std::string area_of(const std::string& command) {
    return command.substr(7, command.find('|') - 7);  // "plugin:<area>|..."
}

TEST(PermissionTable, GrantsTheDefaultSetsAndThreeFileCommands) {
    const PermissionTable& table = configured_permission_table();
    std::map<std::string, int> per_area;
    for (const auto& [command, grants] : table.allowed) {
        ++per_area[area_of(command)];
        // ASSERT rather than EXPECT, because the checks below read grants[0] and an empty list
        // would be indexed out of range.
        ASSERT_EQ(grants.size(), 1u) << command;
        EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << command;
        EXPECT_TRUE(grants[0].webviews.empty()) << command;
        EXPECT_TRUE(grants[0].local) << command;
    }
    const std::map<std::string, int> expected = {
        {"app", 7},   {"event", 4},   {"image", 5},   {"menu", 22},  {"path", 8}, {"resources", 1},
        {"tray", 11}, {"webview", 4}, {"window", 26}, {"dialog", 5}, {"fs", 3},
    };
    // Comparing whole maps also catches an area that should not be there. The counts add up to the
    // 96 checked next, so adding a command to a default set means changing both.
    EXPECT_EQ(per_area, expected);
    EXPECT_EQ(table.allowed.size(), 96u);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_FALSE(table.own_commands_checked);

    // Only the file commands are scoped, each to a scope of its own admitting every path.
    std::set<int> scopes;
    for (const char* command :
         {"plugin:fs|read_text_file", "plugin:fs|write_text_file", "plugin:fs|exists"}) {
        const int scope = table.allowed.at(command)[0].scope;
        // Checked before the at() calls below, which would throw on a missing scope number.
        ASSERT_TRUE(table.scopes.contains(scope)) << command;
        EXPECT_EQ(table.scopes.at(scope).allow, std::vector<std::string>{"**"});
        EXPECT_TRUE(table.scopes.at(scope).deny.empty());
        scopes.insert(scope);
    }
    // Three distinct numbers here and three scopes in the table together show that no scope is
    // shared and none is left over.
    EXPECT_EQ(scopes.size(), 3u);
    EXPECT_EQ(table.scopes.size(), 3u);
    // -1 marks a grant without a scope.
    EXPECT_EQ(table.allowed.at("plugin:window|title")[0].scope, -1);
}

TEST(PermissionCheck, DecidesByCommandWindowAndOrigin) {
    struct Row {
        std::string command;
        CallOrigin origin;
        bool allowed;
    };
    const Row rows[] = {
        {"plugin:window|title", kMainPage, true},  // reading the window is granted
        {"plugin:window|inner_size", kMainPage, true},
        {"plugin:window|is_maximized", kMainPage, true},
        {"plugin:window|set_title", kMainPage, false},  // changing it is not
        {"plugin:window|set_size", kMainPage, false},
        {"plugin:window|close", kMainPage, false},
        {"plugin:window|create", kMainPage, false},
        {"plugin:webview|create_webview", kMainPage, false},
        {"plugin:dialog|message", kMainPage, true},  // the page's alert
        {"plugin:dialog|confirm", kMainPage, true},  // the page's confirm
        {"plugin:dialog|ask", kMainPage, true},
        {"plugin:dialog|open", kMainPage, true},
        {"plugin:dialog|save", kMainPage, true},
        {"plugin:fs|read_text_file", kMainPage, true},
        {"plugin:fs|write_text_file", kMainPage, true},
        {"plugin:fs|exists", kMainPage, true},
        {"plugin:fs|remove", kMainPage, false},  // only the three single grants
        {"plugin:fs|mkdir", kMainPage, false},
        {"plugin:fs|read_file", kMainPage, false},
        {"plugin:window|title", {"other", "other", true}, false},  // another window
        {"plugin:window|title", {"mainx", "mainx", true}, false},  // label is exact
        {"plugin:window|title", {"Main", "Main", true}, false},    // ... and case-sensitive
        {"plugin:window|title", {"other", "main", true}, false},   // no web-view grant
        {"plugin:window|title", {"main", "main", false}, false},   // remote page
        {"plugin:dialog|message", {"main", "main", false}, false},
        {"plugin:nothing|here", kMainPage, false},  // unknown framework command
        {"plugin:", kMainPage, false},
        {"plugin:window|title ", kMainPage, false},  // names are exact
    };
    for (const Row& row : rows) {
        const auto decision = check_framework_command(row.command, row.origin);
        if (row.allowed) {
            EXPECT_EQ(decision, std::nullopt) << row.command << " from " << row.origin.window_label;
        } else {
            // The message is compared in full, with the command repeated exactly as it was sent,
            // even for a malformed name such as "plugin:" or one with a trailing space.
            EXPECT_EQ(decision, "Command " + row.command + " not allowed by ACL")
                << row.command << " from " << row.origin.window_label;
        }
    }
}

// The check applies only to names with the lower-case "plugin:" prefix. Everything else passes,
// even from a remote page in another window, and that includes unknown names, the empty name and
// "Plugin:" with a capital. A nullopt here therefore does not mean that the command exists.
TEST(PermissionCheck, OwnCommandsAreNotChecked) {
    const CallOrigin remote_other{"other", "other", false};
    for (const char* command : {"save_project", "set_window_title", "generate_prompt_from_text",
                                "no_such_command", "", "Plugin:window|set_title"}) {
        EXPECT_EQ(check_framework_command(command, kMainPage), std::nullopt) << command;
        EXPECT_EQ(check_framework_command(command, remote_other), std::nullopt) << command;
    }
}

// Builds a permission with only its identifier set; the other fields keep their defaults, so no
// scope is given.
GrantedPermission named(const char* identifier) {
    GrantedPermission permission;
    permission.identifier = identifier;
    return permission;
}

// Resolves into a fresh table so that no grants carry over between cases. It uses EXPECT because
// ASSERT returns without a value and cannot be used in a function that returns one.
PermissionTable resolved(const Capability& capability) {
    PermissionTable table;
    const auto error = resolve_capability(capability, table);
    EXPECT_EQ(error, std::nullopt);
    return table;
}

TEST(PermissionResolve, UnknownPermissionsAreReported) {
    // Covers an unknown command, an allow or deny prefix with nothing after it, an unknown area, a
    // set not offered under that name, and text with no structure at all. Each must come back as
    // an error instead of being skipped, or a misspelt denial would silently leave a command open.
    for (const char* identifier :
         {"core:window:allow-fly", "core:window:allow-", "core:window:deny-", "fs:default",
          "core:nothing:default", "nonsense", "", "dialog:allow-message-box"}) {
        PermissionTable table;
        const Capability capability{{"main"}, {}, true, {named(identifier)}};
        EXPECT_EQ(resolve_capability(capability, table),
                  "unknown permission: " + std::string(identifier));
    }
}

TEST(PermissionResolve, DenialWinsOverTheDefaultSet) {
    const PermissionTable table =
        resolved({{"main"}, {}, true, {named("core:default"), named("core:window:deny-title")}});
    // "title" is granted by the default set and denied by name, and the denial decides.
    // "inner_size" comes from the same set and stays allowed, so a denial removes one command and
    // not its whole set.
    EXPECT_EQ(check_command(table, "plugin:window|title", kMainPage),
              "Command plugin:window|title not allowed by ACL");
    EXPECT_EQ(check_command(table, "plugin:window|inner_size", kMainPage), std::nullopt);
}

TEST(PermissionResolve, WindowPatternsAndWebViewLabels) {
    const PermissionTable any_window = resolved({{"*"}, {}, true, {named("dialog:default")}});
    EXPECT_EQ(check_command(any_window, "plugin:dialog|ask", {"settings", "x", true}),
              std::nullopt);

    // An empty window list does not block the grant: a matching web view label is enough by
    // itself. The same window "main" is admitted with web view "editor" and refused with web view
    // "main".
    const PermissionTable by_webview = resolved({{}, {"editor"}, true, {named("dialog:default")}});
    EXPECT_EQ(check_command(by_webview, "plugin:dialog|ask", {"main", "editor", true}),
              std::nullopt);
    EXPECT_NE(check_command(by_webview, "plugin:dialog|ask", kMainPage), std::nullopt);

    // Grants for remote pages are not supported, so they admit nothing, local or remote.
    const PermissionTable remote = resolved({{"main"}, {}, false, {named("dialog:default")}});
    EXPECT_NE(check_command(remote, "plugin:dialog|ask", kMainPage), std::nullopt);
    EXPECT_NE(check_command(remote, "plugin:dialog|ask", {"main", "main", false}), std::nullopt);
}

// "*" stands for any run of characters, including none, and "?" for exactly one. The pattern must
// use up the whole label: "ma?n" fails on "man" because "?" takes the "n" and leaves nothing for
// the last letter, and "m*n" fails on "mainx" because the label does not end in "n".
TEST(PermissionLabel, PatternsMatchWholeLabels) {
    struct Row {
        const char* pattern;
        const char* label;
        bool matches;
    };
    const Row rows[] = {
        {"main", "main", true},
        {"main", "mainx", false},  // no prefix match
        {"main", "xmain", false},  // no suffix match
        {"main", "", false},
        {"*", "anything", true},
        {"*", "", true},
        {"ma?n", "main", true},
        {"ma?n", "man", false},  // "?" needs a character
        {"m*n", "main", true},
        {"m*n", "mainx", false},
        {"a*b*c", "aXbYbZc", true},  // backtracking past an early "b"
        {"a*b*c", "aXbY", false},
        {"", "", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(label_matches(row.pattern, row.label), row.matches)
            << row.pattern << " vs " << row.label;
    }
}

}  // namespace
}  // namespace tovali::appconfig
