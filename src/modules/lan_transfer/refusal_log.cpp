/*
 * Keeps one counter per refused address plus a shared one for the overflow. refused() opens or
 * raises a counter, and minutes_over() has to be called regularly, since only it reports the
 * counts and frees table entries.
 */
#include "modules/lan_transfer/refusal_log.h"

namespace tovali::modules::lan_transfer {

namespace {

std::string count_line(std::size_t count, const std::string& from) {
    return "refused " + std::to_string(count) + (count == 1 ? " connection" : " connections") +
           " from " + from + " in the last minute";
}

}  // namespace

std::optional<std::string> RefusalLog::refused(const std::string& address, std::string line,
                                               Clock::time_point now) {
    auto known = minutes_.find(address);
    if (known != minutes_.end()) {
        ++known->second.count;
        return std::nullopt;
    }
    if (minutes_.size() >= kMaxAddresses) {
        if (!others_) others_ = Minute{now, 0};
        ++others_->count;
        return std::nullopt;
    }
    // Starts at 0 because the returned line already reports this refusal: three refusals within
    // the minute give that line, then "refused 2 connections".
    minutes_.emplace(address, Minute{now, 0});
    return line;
}

std::vector<std::string> RefusalLog::minutes_over(Clock::time_point now) {
    std::vector<std::string> lines;
    for (auto it = minutes_.begin(); it != minutes_.end();) {
        Minute& minute = it->second;
        if (now - minute.start < kMinute) {
            ++it;
        } else if (minute.count == 0) {
            it = minutes_.erase(it);  // quiet for a minute: its next refusal is logged at once
        } else {
            lines.push_back(count_line(minute.count, it->first));
            // Restarts at `now`, not at the old end, so a late call yields one line per address
            // rather than a backlog.
            minute = Minute{now, 0};
            ++it;
        }
    }
    if (others_ && now - others_->start >= kMinute) {
        if (others_->count > 0) lines.push_back(count_line(others_->count, "other addresses"));
        // Dropped even after a busy minute; the next overflow refusal starts a new one.
        others_.reset();
    }
    return lines;
}

}  // namespace tovali::modules::lan_transfer
