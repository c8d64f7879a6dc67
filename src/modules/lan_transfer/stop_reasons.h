// Why a receiver ends a transfer of its own accord: the text its user is shown, which it
// also sends as the reason of a Reject, and what a sender that reads that reason tells its
// own user.
#pragma once

#include <optional>
#include <string>

namespace tovali::modules::lan_transfer {

inline constexpr char kDataTooLargeText[] = "The sender sent more data than it offered";
inline constexpr char kTransferTooSlowText[] = "The transfer took too long and was stopped";
inline constexpr char kSharingStoppedText[] = "LAN sharing was stopped";

struct StopReason {
    const char* reason;       // as the receiver writes it
    const char* sender_text;  // as the sender reports it
};

inline constexpr StopReason kStopReasons[] = {
    {kTransferTooSlowText, "The receiver stopped the transfer: it took too long"},
    {kDataTooLargeText, "The receiver stopped the transfer: more data came than was offered"},
    {kSharingStoppedText, "The receiver stopped the transfer: it switched LAN sharing off"},
};

// What the sender reports for a Reject with `reason`: its own words for a receiver's stop,
// the receiver's text after "Transfer rejected: " for anything else (its user's "no").
inline std::string rejected_text(const std::optional<std::string>& reason) {
    for (const StopReason& stop : kStopReasons) {
        if (reason == stop.reason) return stop.sender_text;
    }
    return "Transfer rejected: " + reason.value_or("No reason given");
}

}  // namespace tovali::modules::lan_transfer
