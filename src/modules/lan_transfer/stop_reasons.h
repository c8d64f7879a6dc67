// Why a receiver ends a transfer of its own accord: the text its user is shown, which it
// also sends as the reason of a Reject, what a sender that reads that reason tells its own
// user, and the code under which both reach the page, which words them in its language.
#pragma once

#include <optional>
#include <string>

namespace tovali::modules::lan_transfer {

inline constexpr char kDataTooLargeText[] = "The sender sent more data than it offered";
inline constexpr char kTransferTooSlowText[] = "The transfer took too long and was stopped";
inline constexpr char kSharingStoppedText[] = "LAN sharing was stopped";

struct StopReason {
    const char* code;         // for the page, on either side
    const char* reason;       // as the receiver writes it (and tells its user)
    const char* sender_text;  // as the sender reports it
};

inline constexpr StopReason kStopReasons[] = {
    {"transfer_too_slow", kTransferTooSlowText,
     "The receiver stopped the transfer: it took too long"},
    {"data_too_large", kDataTooLargeText,
     "The receiver stopped the transfer: more data came than was offered"},
    {"sharing_stopped", kSharingStoppedText,
     "The receiver stopped the transfer: it switched LAN sharing off"},
};

// The stop whose wire reason is `reason`, or null: a user's "no", or a reason of another
// version.
inline const StopReason* find_stop(const std::optional<std::string>& reason) {
    for (const StopReason& stop : kStopReasons) {
        if (reason == stop.reason) return &stop;
    }
    return nullptr;
}

// The code of a stop the receiver makes with `reason`, one of the texts above.
inline std::optional<std::string> stop_code(const std::string& reason) {
    const StopReason* stop = find_stop(reason);
    if (!stop) return std::nullopt;
    return stop->code;
}

// What the sender reports for a Reject with `reason`: its own words for a receiver's stop,
// the receiver's text after "Transfer rejected: " for anything else (its user's "no").
inline std::string rejected_text(const std::optional<std::string>& reason) {
    if (const StopReason* stop = find_stop(reason)) return stop->sender_text;
    return "Transfer rejected: " + reason.value_or("No reason given");
}

}  // namespace tovali::modules::lan_transfer
