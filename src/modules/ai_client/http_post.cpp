#include "modules/ai_client/http_post.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

namespace tovali::modules::ai_client {

namespace {

using Clock = std::chrono::steady_clock;

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

std::unique_ptr<CURLU, CurlUrlDeleter> parse_url(const std::string& text) {
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
    return url;
}

// Scheme, host and port (the default port filled in); empty when the URL does not parse.
std::string origin_of(const std::string& text) {
    auto url = parse_url(text);
    if (!url) return {};
    std::string host = url_part(url.get(), CURLUPART_HOST);
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return url_part(url.get(), CURLUPART_SCHEME) + "://" + host + ":" +
           url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// What one exchange (one hop of a redirect chain) saw.
struct Hop {
    const HttpLimits* limits = nullptr;
    long block_status = 0;       // status of the header block being read
    bool head_received = false;  // the head of a final (not 1xx) reply has ended
    std::string body;
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_down = 0;
    curl_off_t last_up = 0;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::string_view line(data, size * count);
    hop->last_activity = Clock::now();
    if (line.starts_with("HTTP/")) {
        const std::size_t space = line.find(' ');
        hop->block_status = 0;
        for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size(); ++i) {
            if (line[i] < '0' || line[i] > '9') break;
            hop->block_status = hop->block_status * 10 + (line[i] - '0');
        }
    } else if (line == "\r\n" || line == "\n") {
        // Interim replies (100 Continue) have heads of their own; only a final one counts.
        if (hop->block_status >= 200) hop->head_received = true;
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::size_t length = size * count;
    // Returning less than given ends the transfer with a write error: the body is unread.
    if (hop->body.size() + length > hop->limits->max_body_bytes) return 0;
    hop->body.append(data, length);
    return length;
}

// Ends a reply whose bytes stop coming once its head has arrived. Waiting for the head
// itself is bounded by the overall limit only: providers write nothing until the whole
// answer is ready.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* hop = static_cast<Hop*>(user);
    const auto now = Clock::now();
    if (down != hop->last_down || up != hop->last_up) {
        hop->last_down = down;
        hop->last_up = up;
        hop->last_activity = now;
        return 0;
    }
    if (hop->head_received && now - hop->last_activity > hop->limits->stall) return 1;
    return 0;
}

struct HopResult {
    CURLcode code = CURLE_OK;
    Hop hop;
    long status = 0;
    std::string redirect_url;
};

HopResult perform_hop(const std::string& url, bool post, const std::vector<std::string>& headers,
                      const std::string& body, const HttpLimits& limits,
                      std::chrono::milliseconds remaining) {
    HopResult result;
    result.hop.limits = &limits;
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    if (!easy) {
        result.code = CURLE_FAILED_INIT;
        return result;
    }
    std::unique_ptr<curl_slist, CurlListDeleter> list;
    for (const std::string& header : headers) {
        curl_slist* grown = curl_slist_append(list.get(), header.c_str());
        if (!grown) {
            result.code = CURLE_OUT_OF_MEMORY;
            return result;
        }
        list.release();
        list.reset(grown);
    }
    // libcurl would announce a large body with "Expect: 100-continue"; the request carries
    // only the headers it needs.
    if (curl_slist* grown = curl_slist_append(list.get(), "Expect:")) {
        list.release();
        list.reset(grown);
    }

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    if (post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // A proxy's answer to CONNECT is no reply head of the provider's.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &result.hop);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.hop);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &result.hop);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    result.code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    char* location = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        result.redirect_url = location;
    }
    return result;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void drop_content_type(std::vector<std::string>& headers) {
    std::erase_if(headers, [](const std::string& header) {
        constexpr std::string_view name = "content-type:";
        if (header.size() < name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(header[i])) != name[i]) return false;
        }
        return true;
    });
}

}  // namespace

std::string url_for_message(const std::string& text) {
    auto url = parse_url(text);
    if (!url) return {};
    std::string port = url_part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    std::string result =
        url_part(url.get(), CURLUPART_SCHEME) + "://" + url_part(url.get(), CURLUPART_HOST);
    if (!port.empty()) result += ":" + port;
    return result + url_part(url.get(), CURLUPART_PATH);
}

HttpReply http_post(const HttpRequest& request, const HttpLimits& limits) {
    ensure_curl_initialised();
    const auto deadline = Clock::now() + limits.total;
    const std::string origin = origin_of(request.url);
    std::string url = request.url;
    std::vector<std::string> headers = request.headers;
    bool post = true;

    for (int redirects = 0;;) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) return {HttpFailure::send, url_for_message(url), 0, {}};
        HopResult hop = perform_hop(url, post, headers, request.body, limits, remaining);
        if (!hop.hop.head_received || hop.status == 0) {
            return {HttpFailure::send, url_for_message(url), 0, {}};
        }

        if (is_redirect(hop.status) && !hop.redirect_url.empty()) {
            // Only within the origin of the request, so that the key in a header or in the
            // query never travels to another host or over plain HTTP.
            const std::string& target = hop.redirect_url;
            if (++redirects > limits.max_redirects || origin_of(target) != origin) {
                return {HttpFailure::redirect, url_for_message(target), 0, {}};
            }
            // As browsers do: 301, 302 and 303 repeat a POST as a GET without its body.
            if (hop.status != 307 && hop.status != 308 && post) {
                post = false;
                drop_content_type(headers);
            }
            url = target;
            continue;
        }

        HttpReply reply{HttpFailure::none, url_for_message(url), hop.status, std::nullopt};
        if (hop.code == CURLE_OK) reply.body = std::move(hop.hop.body);
        return reply;
    }
}

}  // namespace tovali::modules::ai_client
