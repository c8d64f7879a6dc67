// The resolved permission table of the window: which framework commands a page may call, from
// which windows and origins, and with which path scopes. Fixed when the program is built.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appconfig/app_context.h"

namespace tovali::appconfig {

// One grant of one command.
struct CommandGrant {
    std::vector<std::string> windows;   // window label patterns ("main"; "*" matches any text)
    std::vector<std::string> webviews;  // web-view label patterns
    bool local = true;                  // granted to the application's own pages only
    int scope = -1;                     // key into PermissionTable::scopes, or -1 for none
};

// Path patterns that a scoped command admits and refuses.
struct CommandScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

struct PermissionTable {
    std::map<std::string, std::vector<CommandGrant>> allowed;  // by "plugin:<area>|<command>"
    std::map<std::string, std::vector<CommandGrant>> denied;
    std::map<int, CommandScope> scopes;
    bool own_commands_checked = false;  // the application's own commands bypass the table
};

// The table built from config/capabilities/main.json (generated at build time).
const PermissionTable& configured_permission_table();

// The decision for one call against `table`: nullopt when allowed, otherwise
// "Command {} not allowed by ACL". Commands without the "plugin:" prefix are the
// application's own and are not checked.
std::optional<std::string> check_command(const PermissionTable& table, std::string_view command,
                                         const CallOrigin& origin);

// Label pattern match: "*" matches any run of characters, "?" any one character.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace tovali::appconfig
