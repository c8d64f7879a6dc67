// The records of the text analysis: word tokens and the command's result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace tovali::modules::ai_client {

struct MorphemeToken {
    std::string text;
    std::string type;  // "noun", "particle", "article", "verb", "other", or what the provider wrote
};

struct AnalysisResponse {
    bool success = false;
    std::optional<std::vector<MorphemeToken>> tokens;  // exactly when success
    std::optional<std::string> error;                  // exactly when not success
    std::string provider;

    static AnalysisResponse ok(std::vector<MorphemeToken> tokens, std::string provider) {
        return {true, std::move(tokens), std::nullopt, std::move(provider)};
    }
    static AnalysisResponse failure(std::string error, std::string provider) {
        return {false, std::nullopt, std::move(error), std::move(provider)};
    }
};

// {"text","type"}.
Json to_json(const MorphemeToken& token);
// {"success","tokens","error","provider"}; absent values as null.
Json to_json(const AnalysisResponse& response);

}  // namespace tovali::modules::ai_client
