// Build-time generator: turns config/app.json and config/capabilities/main.json into C++
// constants (the application context and the resolved permission table).
//
//   tovali_gen_config <app.json> <capability.json> <output.cpp>
//
// Any mistake in the configuration stops the build with a message naming the file.
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "appconfig/permission_catalogue.h"
#include "cpp_literal.h"

using nlohmann::json;
using namespace tovali::appconfig;

namespace {

// The message leaves the path out because `main` puts it in front of whatever is thrown. Malformed
// JSON makes `parse` throw as well, so both failures are reported the same way.
json read_json(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the file");
    return json::parse(in);
}

// Builds a braced initializer, for example {"a", "b"}; no items give {}, which initializes an
// empty list. Each item is escaped, so a quote or a backslash in the configuration cannot break
// the generated source.
std::string list_literal(const std::vector<std::string>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += cpp_literal(items[i]);
    }
    return out + "}";
}

// Wants three numbers without leading zeros, then an optional part after "-" and another after
// "+". "1.2.3-rc.1+5" passes, while "1.2" and "1.02.0" do not.
bool is_semantic_version(const std::string& version) {
    static const std::regex pattern(
        R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"
        R"((-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
    return std::regex_match(version, pattern);
}

// Returns the source of a function that fills an AppContext. `at` throws on a missing key and
// `get` on a value of the wrong kind, so a gap in the file stops the build and no silent default
// gets in. The field names are written as text, so a renamed field of AppContext shows up only
// when the generated file is compiled.
std::string app_context_code(const json& app) {
    const json& product = app.at("product");
    const json& window = app.at("window");
    const std::string version = product.at("version").get<std::string>();
    if (!is_semantic_version(version)) {
        throw std::runtime_error("version \"" + version + "\" is not a semantic version");
    }
    const int width = window.at("width").get<int>();
    const int height = window.at("height").get<int>();
    const int min_width = window.at("min_width").get<int>();
    const int min_height = window.at("min_height").get<int>();
    // Since the minimum must be positive and the size at least the minimum, the size is positive
    // too. A size equal to the minimum is allowed.
    if (min_width <= 0 || min_height <= 0 || width < min_width || height < min_height) {
        throw std::runtime_error("window sizes must be positive and at least the minimum size");
    }
    const auto text = [](const json& section, const char* key) {
        return cpp_literal(section.at(key).get<std::string>());
    };
    // Accepts only a JSON boolean; a number or a string such as "true" makes `get<bool>` throw.
    const auto flag = [](const json& section, const char* key) {
        return section.at(key).get<bool>() ? "true" : "false";
    };

    std::ostringstream out;
    out << "AppContext configured_app_context() {\n"
        << "    AppContext c;\n"
        << "    c.product_name = " << text(product, "name") << ";\n"
        << "    c.version = " << cpp_literal(version) << ";\n"
        << "    c.identifier = " << text(product, "identifier") << ";\n"
        << "    c.description = " << text(product, "description") << ";\n"
        << "    c.authors = " << text(product, "authors") << ";\n"
        << "    c.package_name = " << text(product, "package_name") << ";\n"
        << "    c.window.label = " << text(window, "label") << ";\n"
        << "    c.window.title = " << text(window, "title") << ";\n"
        << "    c.window.url = " << text(window, "url") << ";\n"
        << "    c.window.width = " << width << ";\n"
        << "    c.window.height = " << height << ";\n"
        << "    c.window.min_width = " << min_width << ";\n"
        << "    c.window.min_height = " << min_height << ";\n"
        << "    c.window.resizable = " << flag(window, "resizable") << ";\n"
        << "    c.window.web_inspector = " << flag(window, "web_inspector") << ";\n"
        << "    c.window.zoom_shortcuts = " << flag(window, "zoom_shortcuts") << ";\n"
        << "    c.bundle_icons = "
        << list_literal(app.at("bundle").at("icons").get<std::vector<std::string>>()) << ";\n"
        << "    return c;\n"
        << "}\n";
    return out.str();
}

// A missing key counts as an empty list, but an entry without a "path" throws, so a misspelt entry
// is not dropped unnoticed.
std::vector<std::string> scope_paths(const json& permission, const char* key) {
    std::vector<std::string> paths;
    for (const json& entry : permission.value(key, json::array())) {
        paths.push_back(entry.at("path").get<std::string>());
    }
    return paths;
}

// Turns the JSON into the structure that `resolve_capability` expects. Missing window and web view
// lists count as empty and `local` as true, whereas "permissions" must be present.
Capability read_capability(const json& doc) {
    // The mere presence of the key is refused, even with an empty value, so the build does not
    // pass over a setting that would have no effect.
    if (doc.contains("remote")) throw std::runtime_error("remote origins are not supported");
    Capability capability;
    capability.windows = doc.value("windows", std::vector<std::string>{});
    capability.webviews = doc.value("webviews", std::vector<std::string>{});
    capability.local = doc.value("local", true);
    if (capability.windows.empty() && capability.webviews.empty()) {
        throw std::runtime_error("the capability names no window or web view");
    }
    for (const json& item : doc.at("permissions")) {
        GrantedPermission permission;
        // A permission is either a bare name or an object with a name and optional path lists. The
        // bare form leaves the scope fields at their initial values.
        if (item.is_string()) {
            permission.identifier = item.get<std::string>();
        } else {
            permission.identifier = item.at("identifier").get<std::string>();
            // Set by the presence of a key and not by its content: "allow": [] gives a scoped
            // permission with no paths, which stays distinct from one that has no scope at all.
            permission.scoped = item.contains("allow") || item.contains("deny");
            permission.allow = scope_paths(item, "allow");
            permission.deny = scope_paths(item, "deny");
        }
        capability.permissions.push_back(permission);
    }
    return capability;
}

// Writes one push_back per grant and so keeps their order. With one window "main", no web view,
// `local` true and scope 3, a command "save" gives
// t.allowed["save"].push_back(CommandGrant{{"main"}, {}, true, 3}); and the values must follow the
// field order of CommandGrant. `table` is pasted in unquoted, as a member name.
std::string grants_code(const std::vector<CommandGrant>& grants, const char* table,
                        const std::string& command) {
    std::string out;
    for (const CommandGrant& g : grants) {
        out += "        t." + std::string(table) + "[" + cpp_literal(command) +
               "].push_back(CommandGrant{" + list_literal(g.windows) + ", " +
               list_literal(g.webviews) + ", " + (g.local ? "true" : "false") + ", " +
               std::to_string(g.scope) + "});\n";
    }
    return out;
}

// The generated function builds its table inside the initializer of a local static, so it is
// filled once, on the first call, and is const from then on.
std::string permission_table_code(const PermissionTable& table) {
    std::string out =
        "const PermissionTable& configured_permission_table() {\n"
        "    static const PermissionTable table = [] {\n"
        "        PermissionTable t;\n";
    for (const auto& [command, grants] : table.allowed)
        out += grants_code(grants, "allowed", command);
    for (const auto& [command, grants] : table.denied)
        out += grants_code(grants, "denied", command);
    // Ids are written as they are, as `grants_code` does with a grant's `scope`, so numbers that
    // match in the resolved table still match in the generated one.
    for (const auto& [id, scope] : table.scopes) {
        out += "        t.scopes[" + std::to_string(id) + "] = CommandScope{" +
               list_literal(scope.allow) + ", " + list_literal(scope.deny) + "};\n";
    }
    // A fixed value: nothing in the two configuration files can change it.
    out +=
        "        t.own_commands_checked = false;\n"
        "        return t;\n"
        "    }();\n"
        "    return table;\n"
        "}\n";
    return out;
}

}  // namespace

// Exits with 2 for a wrong number of arguments and with 1 for a bad configuration or a failed
// write, either of which stops the build. Both inputs are read and checked before the output is
// opened, so a mistake in them leaves an earlier output file as it was.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: tovali_gen_config <app.json> <capability.json> <output.cpp>\n";
        return 2;
    }
    const std::string app_path = argv[1];
    const std::string capability_path = argv[2];

    std::string context_code;
    // Each input has its own try block, so the message can name the file at fault.
    try {
        context_code = app_context_code(read_json(app_path));
    } catch (const std::exception& e) {
        std::cerr << app_path << ": " << e.what() << "\n";
        return 1;
    }

    PermissionTable table;
    try {
        const Capability capability = read_capability(read_json(capability_path));
        // The resolver reports a problem by returning a text. Throwing it sends it through the
        // handler below, which adds the path.
        if (auto error = resolve_capability(capability, table)) throw std::runtime_error(*error);
    } catch (const std::exception& e) {
        std::cerr << capability_path << ": " << e.what() << "\n";
        return 1;
    }

    std::ofstream out(argv[3], std::ios::binary);
    out << "// Generated by tovali_gen_config from config/app.json and "
           "config/capabilities/main.json.\n"
        << "// Edit those files, not this one.\n"
        << "#include \"appconfig/config_data.h\"\n"
        << "#include \"appconfig/permission_table.h\"\n\n"
        << "namespace tovali::appconfig {\n\n"
        << context_code << "\n"
        << permission_table_code(table) << "\n"
        << "}  // namespace tovali::appconfig\n";
    // Closing flushes what is still buffered, so a full disk may show only now. The test after it
    // also covers a file that could not be opened, because the stream stays in its failed state.
    out.close();
    if (!out) {
        std::cerr << argv[3] << ": cannot write the file\n";
        return 1;
    }
    return 0;
}
