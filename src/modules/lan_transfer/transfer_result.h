// The outcome of one LAN operation as the page sees it.
#pragma once

#include <optional>
#include <string>

#include "json/json.h"

namespace tovali::modules::lan_transfer {

struct TransferResult {
    bool success = false;
    std::string message;  // English, for success and failure alike
    std::optional<std::string> transfer_id;
    // A failure that the page words itself (a receiver's stop, StopReason::code).
    std::optional<std::string> code = {};
};

// {"success", "message", "transferId", "code"}; "transferId" and "code" are left out when
// absent.
inline Json to_json(const TransferResult& result) {
    Json json = Json::object();
    json["success"] = result.success;
    json["message"] = result.message;
    if (result.transfer_id) json["transferId"] = *result.transfer_id;
    if (result.code) json["code"] = *result.code;
    return json;
}

}  // namespace tovali::modules::lan_transfer
