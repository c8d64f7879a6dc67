// The framework's permission catalogue (its areas, their commands and default sets) and the
// resolution of a capability grant into the permission table. The build runs the resolution
// on config/capabilities/main.json; the program only reads the resulting table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "appconfig/permission_table.h"

namespace tovali::appconfig {

// One permission as a capability names it: "core:default", "dialog:default",
// "fs:allow-read-text-file", "core:window:deny-close", ...
struct GrantedPermission {
    std::string identifier;
    bool scoped = false;             // the grant carries its own path scope
    std::vector<std::string> allow;  // path patterns of that scope
    std::vector<std::string> deny;
};

struct Capability {
    std::vector<std::string> windows;   // window label patterns
    std::vector<std::string> webviews;  // web-view label patterns
    bool local = true;                  // own pages; remote origins are not supported
    std::vector<GrantedPermission> permissions;
};

// Fills `table` from `capability`. Returns an error text naming the first permission that
// the catalogue does not know; `table` is then incomplete and must not be used.
std::optional<std::string> resolve_capability(const Capability& capability, PermissionTable& table);

}  // namespace tovali::appconfig
