/*
 * Turns the permissions a capability lists into entries of the permission table. Each identifier
 * is expanded, through the fixed catalogue of areas and commands, into full command names; every
 * one of those then receives a grant with the capability's windows, web views and locality, filed
 * as allowed or denied. An identifier that expands to nothing stops the work with an error, so a
 * misspelt permission is reported instead of being ignored. Areas and commands are linked only by
 * the text of their plugin names, which must agree between the two tables.
 */
#include "appconfig/permission_catalogue.h"

#include <string_view>

namespace tovali::appconfig {

namespace {

// A permission area: its identifier in capabilities and its prefix in command names
// ("plugin:<plugin>|<command>").
struct CatalogueArea {
    // Everything before the last colon of a permission identifier, so it may hold a colon itself,
    // as core:window does.
    const char* id;
    const char* plugin;
    // Areas without this flag, dialog and fs, have to be granted by their own permissions.
    bool core;  // part of the combined "core:default" set
};

const CatalogueArea kAreas[] = {
    {"core:app", "app", true},
    {"core:event", "event", true},
    {"core:image", "image", true},
    {"core:menu", "menu", true},
    {"core:path", "path", true},
    {"core:resources", "resources", true},
    {"core:tray", "tray", true},
    {"core:webview", "webview", true},
    {"core:window", "window", true},
    {"dialog", "dialog", false},
    {"fs", "fs", false},
};

struct CatalogueCommand {
    const char* plugin;
    const char* command;
    // A command without this flag can be granted only by its own allow- permission.
    bool in_default;  // part of the area's default set
};

// Every command has the single permissions "<area>:allow-<command>" and
// "<area>:deny-<command>", with "_" written as "-".
const CatalogueCommand kCommands[] = {
    // Application: 7 in the default set.
    {"app", "version", true},
    {"app", "name", true},
    {"app", "identifier", true},
    {"app", "framework_version", true},
    {"app", "bundle_type", true},
    {"app", "register_listener", true},
    {"app", "remove_listener", true},
    {"app", "show", false},
    {"app", "hide", false},
    {"app", "set_theme", false},
    // Events: 4.
    {"event", "listen", true},
    {"event", "unlisten", true},
    {"event", "emit", true},
    {"event", "emit_to", true},
    // Images: 5.
    {"image", "new", true},
    {"image", "from_bytes", true},
    {"image", "from_path", true},
    {"image", "rgba", true},
    {"image", "size", true},
    // Menus: 22.
    {"menu", "new", true},
    {"menu", "append", true},
    {"menu", "prepend", true},
    {"menu", "insert", true},
    {"menu", "remove", true},
    {"menu", "remove_at", true},
    {"menu", "items", true},
    {"menu", "get", true},
    {"menu", "popup", true},
    {"menu", "create_default", true},
    {"menu", "set_as_app_menu", true},
    {"menu", "set_as_window_menu", true},
    {"menu", "set_as_windows_menu", true},
    {"menu", "set_as_help_menu", true},
    {"menu", "text", true},
    {"menu", "set_text", true},
    {"menu", "is_enabled", true},
    {"menu", "set_enabled", true},
    {"menu", "is_checked", true},
    {"menu", "set_checked", true},
    {"menu", "set_accelerator", true},
    {"menu", "set_icon", true},
    // Paths: 8.
    {"path", "resolve_directory", true},
    {"path", "resolve", true},
    {"path", "normalize", true},
    {"path", "join", true},
    {"path", "dirname", true},
    {"path", "extname", true},
    {"path", "basename", true},
    {"path", "is_absolute", true},
    // Resources: 1.
    {"resources", "close", true},
    // Tray icons: 11.
    {"tray", "new", true},
    {"tray", "get_by_id", true},
    {"tray", "remove_by_id", true},
    {"tray", "set_icon", true},
    {"tray", "set_menu", true},
    {"tray", "set_tooltip", true},
    {"tray", "set_title", true},
    {"tray", "set_visible", true},
    {"tray", "set_temp_dir_path", true},
    {"tray", "set_icon_as_template", true},
    {"tray", "set_show_menu_on_left_click", true},
    // Web views: 4.
    {"webview", "get_all_webviews", true},
    {"webview", "webview_position", true},
    {"webview", "webview_size", true},
    {"webview", "toggle_devtools", true},
    {"webview", "create_webview", false},
    {"webview", "set_webview_size", false},
    {"webview", "set_webview_position", false},
    {"webview", "webview_close", false},
    {"webview", "print", false},
    // Windows: 26; everything that changes a window is outside the default set.
    {"window", "get_all_windows", true},
    {"window", "scale_factor", true},
    {"window", "inner_position", true},
    {"window", "outer_position", true},
    {"window", "inner_size", true},
    {"window", "outer_size", true},
    {"window", "is_fullscreen", true},
    {"window", "is_minimized", true},
    {"window", "is_maximized", true},
    {"window", "is_focused", true},
    {"window", "is_decorated", true},
    {"window", "is_resizable", true},
    {"window", "is_maximizable", true},
    {"window", "is_minimizable", true},
    {"window", "is_closable", true},
    {"window", "is_visible", true},
    {"window", "is_enabled", true},
    {"window", "is_always_on_top", true},
    {"window", "title", true},
    {"window", "theme", true},
    {"window", "current_monitor", true},
    {"window", "primary_monitor", true},
    {"window", "monitor_from_point", true},
    {"window", "available_monitors", true},
    {"window", "cursor_position", true},
    {"window", "toggle_maximize", true},
    {"window", "create", false},
    {"window", "close", false},
    {"window", "destroy", false},
    {"window", "set_title", false},
    {"window", "set_size", false},
    {"window", "set_min_size", false},
    {"window", "set_max_size", false},
    {"window", "set_position", false},
    {"window", "set_resizable", false},
    {"window", "set_fullscreen", false},
    {"window", "set_focus", false},
    {"window", "set_always_on_top", false},
    {"window", "maximize", false},
    {"window", "minimize", false},
    {"window", "show", false},
    {"window", "hide", false},
    {"window", "start_dragging", false},
    // Native dialogs: 5.
    {"dialog", "ask", true},
    {"dialog", "confirm", true},
    {"dialog", "message", true},
    {"dialog", "open", true},
    {"dialog", "save", true},
    // File system: no default set here (the framework's own scopes it to the application's
    // folders); only single permissions can be granted.
    {"fs", "read_text_file", false},
    {"fs", "write_text_file", false},
    {"fs", "exists", false},
    {"fs", "read_file", false},
    {"fs", "write_file", false},
    {"fs", "read_dir", false},
    {"fs", "mkdir", false},
    {"fs", "remove", false},
    {"fs", "rename", false},
    {"fs", "copy_file", false},
    {"fs", "stat", false},
    {"fs", "watch", false},
};

// Builds the key under which grants are stored: window and set_title give plugin:window|set_title.
std::string full_command(const char* plugin, const char* command) {
    return std::string("plugin:") + plugin + "|" + command;
}

// Permission names use hyphens where commands use underscores, so set_title is compared as
// set-title. A permission written with the underscore matches nothing.
std::string kebab(std::string_view snake) {
    std::string out(snake);
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

// The id must match exactly. The pointer leads into the static table and stays valid for the whole
// run.
const CatalogueArea* find_area(std::string_view id) {
    for (const CatalogueArea& area : kAreas) {
        if (id == area.id) return &area;
    }
    return nullptr;
}

// The commands a permission names, and whether it denies them. Empty: unknown permission.
struct PermissionCommands {
    std::vector<std::string> commands;
    bool deny = false;
};

// Splits an identifier into area and name, then collects the area's matching commands. For
// core:window:deny-close the area is core:window, the wanted command is close, and the result is
// plugin:window|close with deny set.
PermissionCommands commands_of(std::string_view identifier) {
    PermissionCommands result;
    // Handled before the split below, which would look for an area called core and find none. With
    // the present catalogue this yields 88 commands, from the 7 of app to the 26 of window.
    if (identifier == "core:default") {
        for (const CatalogueArea& area : kAreas) {
            if (!area.core) continue;
            for (const CatalogueCommand& c : kCommands) {
                if (c.in_default && std::string_view(c.plugin) == area.plugin) {
                    result.commands.push_back(full_command(c.plugin, c.command));
                }
            }
        }
        return result;
    }
    // The last colon is the one that counts: cutting core:window:default at the first would leave
    // core as the area.
    const std::size_t colon = identifier.rfind(':');
    if (colon == std::string_view::npos) return result;
    const CatalogueArea* area = find_area(identifier.substr(0, colon));
    if (area == nullptr) return result;
    const std::string_view name = identifier.substr(colon + 1);

    // An area with no default commands gives an empty list here, so fs:default ends up reported as
    // unknown.
    const bool whole_set = name == "default";
    // A view into the identifier, so it is valid only as long as the caller's string.
    std::string_view wanted;  // the command in kebab case, for allow-/deny-
    if (name.starts_with("allow-")) {
        wanted = name.substr(6);
    } else if (name.starts_with("deny-")) {
        wanted = name.substr(5);
        result.deny = true;
    } else if (!whole_set) {
        // Anything but default, allow- or deny- after the colon is unknown, which the empty list
        // conveys.
        return result;
    }
    for (const CatalogueCommand& c : kCommands) {
        if (std::string_view(c.plugin) != area->plugin) continue;
        // A single permission ignores the default flag, so core:window:allow-close works although
        // close is outside the default set. An empty name after allow- or deny- matches no
        // command.
        const bool named = whole_set ? c.in_default : kebab(c.command) == wanted;
        if (named) result.commands.push_back(full_command(c.plugin, c.command));
    }
    return result;
}

}  // namespace

// Adds to the table without clearing it, so several capabilities can be resolved into one. On an
// error, the entries of the permissions handled before the unknown one remain in the table.
std::optional<std::string> resolve_capability(const Capability& capability,
                                              PermissionTable& table) {
    for (const GrantedPermission& permission : capability.permissions) {
        const PermissionCommands named = commands_of(permission.identifier);
        if (named.commands.empty()) return "unknown permission: " + permission.identifier;

        // One grant is prepared per permission and copied to each of its commands.
        CommandGrant grant;
        grant.windows = capability.windows;
        grant.webviews = capability.webviews;
        grant.local = capability.local;
        if (permission.scoped) {
            // The next free number is the count of scopes so far: with two stored, 0 and 1, this
            // one gets 2. That holds only while no scope is ever removed. The number must be read
            // before the insertion below, which raises the count.
            grant.scope = static_cast<int>(table.scopes.size());
            // Stored once and shared by number, so all commands of this permission refer to the
            // same allow and deny lists.
            table.scopes[grant.scope] = CommandScope{permission.allow, permission.deny};
        }
        auto& target = named.deny ? table.denied : table.allowed;
        // Grants are appended, not merged: a command named by both core:default and its own allow-
        // permission ends up with two, each with its own scope setting.
        for (const std::string& command : named.commands) target[command].push_back(grant);
    }
    return std::nullopt;
}

}  // namespace tovali::appconfig
