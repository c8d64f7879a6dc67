#include "appconfig/permission_table.h"

namespace tovali::appconfig {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string refusal(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
    for (const std::string& pattern : patterns) {
        if (label_matches(pattern, label)) return true;
    }
    return false;
}

// A grant counts for the call when its origin kind fits the page and one of its window or
// web-view patterns names the caller. Remote grants are never configured, and a call
// carries no page address to test them against, so they never count.
bool grant_applies(const CommandGrant& grant, const CallOrigin& origin) {
    if (!grant.local || !origin.local_page) return false;
    return any_matches(grant.windows, origin.window_label) ||
           any_matches(grant.webviews, origin.webview_label);
}

}  // namespace

bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative wildcard match: on a mismatch, let the last "*" swallow one more character.
    std::size_t p = 0, l = 0;
    std::size_t star = std::string_view::npos, star_l = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_l = l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++star_l;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::optional<std::string> check_command(const PermissionTable& table, std::string_view command,
                                         const CallOrigin& origin) {
    // 1. The application's own commands go straight to the dispatcher.
    if (!command.starts_with(kPluginPrefix) && !table.own_commands_checked) return std::nullopt;

    const std::string key(command);
    // 2. Any denial wins.
    if (table.denied.contains(key)) return refusal(command);

    // 3.-4. Allowed only when some grant fits the calling window and page.
    const auto found = table.allowed.find(key);
    if (found != table.allowed.end()) {
        for (const CommandGrant& grant : found->second) {
            if (grant_applies(grant, origin)) return std::nullopt;
        }
    }
    return refusal(command);
}

std::optional<std::string> check_framework_command(std::string_view command,
                                                   const CallOrigin& origin) {
    return check_command(configured_permission_table(), command, origin);
}

}  // namespace tovali::appconfig
