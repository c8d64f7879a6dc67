/*
 * Writes the analysis records as JSON objects; the response's version calls the token's version
 * for each element, which keeps the tokens in order.
 */
#include "modules/ai_client/analysis.h"

namespace tovali::modules::ai_client {

Json to_json(const MorphemeToken& token) {
    Json json = json_record(2);
    json["text"] = token.text;
    json["type"] = token.type;
    return json;
}

Json to_json(const AnalysisResponse& response) {
    Json json = json_record(4);
    json["success"] = response.success;
    if (response.tokens) {
        // Starts as an array, so a success without tokens is written as [] and stays distinct from
        // null.
        Json tokens = Json::array();
        for (const MorphemeToken& token : *response.tokens) tokens.push_back(to_json(token));
        json["tokens"] = std::move(tokens);
    } else {
        json["tokens"] = nullptr;
    }
    json["error"] = response.error ? Json(*response.error) : Json(nullptr);
    json["provider"] = response.provider;
    return json;
}

}  // namespace tovali::modules::ai_client
