// One HTTPS POST with libcurl as the AI client needs it: HTTP/1.1, the system's CA
// certificates, proxies from the environment, no user agent, compression or cookies, time
// and size limits, and redirects followed only within the same origin.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "modules/ai_client/ai_client.h"

namespace tovali::modules::ai_client {

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value", in order
    std::string body;
};

enum class HttpFailure {
    none,      // a final reply head arrived (the body may still have failed)
    send,      // connecting, TLS, sending or receiving the head failed, or a limit fired first
    redirect,  // a redirect that may not be followed: too many, or to another origin
};

struct HttpReply {
    HttpFailure failure = HttpFailure::none;
    // The URL the failure or the reply concerns, without user, query or fragment, so that
    // a key carried in the query never reaches a message.
    std::string url;
    long status = 0;
    // The whole body; nullopt when it could not be read to its end (lost connection, a
    // limit, more than the size bound).
    std::optional<std::string> body;
};

HttpReply http_post(const HttpRequest& request, const HttpLimits& limits);

// `url` as "scheme://host[:port]/path": no user, password, query or fragment.
std::string url_for_message(const std::string& url);

}  // namespace tovali::modules::ai_client
