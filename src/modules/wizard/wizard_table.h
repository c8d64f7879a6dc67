// Short builders for the built-in wizard tables, so that each table reads like a list of
// steps, options and rules.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "modules/wizard/wizard.h"

namespace tovali::modules::wizard::table {

// A required step answered by choosing one option.
inline WizardStep radio(std::string id, std::string title, std::string description,
                        std::vector<WizardOption> options) {
    return {std::move(id),          std::move(title),   std::move(description),
            WizardInputType::radio, std::move(options), true};
}

inline WizardBlock block(std::string type) {
    return {std::move(type), std::nullopt, std::nullopt};
}

inline WizardBlock block(std::string type, std::string default_value) {
    return {std::move(type), std::move(default_value), std::nullopt};
}

inline WizardBlockRule rule(std::map<std::string, std::string> conditions,
                            std::vector<WizardBlock> blocks) {
    return {std::move(conditions), std::move(blocks)};
}

}  // namespace tovali::modules::wizard::table
