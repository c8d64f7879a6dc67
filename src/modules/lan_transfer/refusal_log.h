// What the listener logs about the connections it refuses, kept to about one line a
// minute per address: one host that keeps connecting cannot flood the log.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modules/lan_transfer/tcp_stream.h"

namespace tovali::modules::lan_transfer {

// The first refusal of an address is logged at once, with its reason; the ones that follow
// within its minute are only counted, and each minute that counted some ends with one line
// that says how many. An address stays known while its minutes count refusals; beyond
// kMaxAddresses, refusals from new addresses are counted together.
class RefusalLog {
  public:
    static constexpr std::size_t kMaxAddresses = 256;
    static constexpr Millis kMinute{60'000};

    // A connection from `address` was refused, for the reason `line`: the line to log now,
    // if any.
    std::optional<std::string> refused(const std::string& address, std::string line,
                                       Clock::time_point now);
    // One line for each minute over by `now` that counted refusals.
    std::vector<std::string> minutes_over(Clock::time_point now);

    std::size_t known_addresses() const { return minutes_.size(); }

  private:
    struct Minute {
        Clock::time_point start;
        std::size_t count = 0;  // refusals not logged yet
    };
    std::map<std::string, Minute> minutes_;
    std::optional<Minute> others_;
};

}  // namespace tovali::modules::lan_transfer
