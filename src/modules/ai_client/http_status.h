// How a reply status is written in failure texts.
#pragma once

#include <string>

namespace tovali::modules::ai_client {

// "429 Too Many Requests"; a code without a standard reason phrase gets
// "<unknown status code>" ("529 <unknown status code>").
std::string status_text(long code);

}  // namespace tovali::modules::ai_client
