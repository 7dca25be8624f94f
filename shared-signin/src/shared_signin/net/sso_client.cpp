#include "shared_signin/net/sso_client.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include <curl/curl.h>

#include "base/text.h"
#include "url/url.h"

namespace shared_signin {

struct SsoClient::Impl {
    std::string origin;
    std::string ca_file;
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(4);
// From the start of the request until the reply's status and headers.
constexpr auto HEAD_TIMEOUT = std::chrono::seconds(8);
// From the arrival of the headers until the whole body.
constexpr auto BODY_TIMEOUT = std::chrono::seconds(8);
// The progress callback runs about once a second while the line is idle; this cap only
// catches a transfer that the callbacks somehow failed to stop.
constexpr auto HARD_CAP = HEAD_TIMEOUT + BODY_TIMEOUT + std::chrono::seconds(2);
constexpr char USER_AGENT[] = "MovriDesktop-Signin/0.1.0";
constexpr long MAX_REDIRECTS = 10;
constexpr std::size_t MIN_TICKET_BYTES = 16;

// A reply body beyond this is not a sign-on reply; reading stops as soon as it is passed.
constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;

// A request's progress as the callbacks see it, over all of its redirects.
struct Transfer {
    Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> head_at;  // when the final reply's headers ended
    long block_status = 0;                     // status line of the header block being read
    std::string block_location;                // its Location value, trimmed
    std::optional<std::string> redirect;       // the Location of a redirect to follow
    bool read_body = true;
    bool body_too_large = false;
    std::string body;
};

// The redirects the client follows; any other status is the reply.
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Only 307 and 308 repeat the request as it was; the others continue with a GET.
bool keeps_method(long status) {
    return status == 307 || status == 308;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (base::ascii_lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// "HTTP/1.1 200 OK" or "HTTP/2 200": the status code, 0 when the line has none.
long status_of(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    long status = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t.block_status = status_of(line);
        t.block_location.clear();
    } else if (line == "\r\n" || line == "\n") {
        // End of a header block. Interim replies are not the reply; a redirect ends this
        // transfer unread, for post_json to judge where it leads; the body's deadline starts
        // at the end of the one that is the reply.
        if (t.block_status >= 100 && t.block_status < 200) return size * count;
        if (is_followed_redirect(t.block_status) && !t.block_location.empty()) {
            t.redirect = t.block_location;
            return 0;  // stops the transfer here
        }
        t.head_at = Clock::now();
        if (!t.read_body) return 0;
    } else if (starts_with_nocase(line, "location:") && t.block_location.empty()) {
        std::string_view value = line.substr(9);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        if (first != std::string_view::npos && last != std::string_view::npos && last >= first)
            t.block_location = value.substr(first, last - first + 1);
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    if (!t.read_body) return 0;  // stops the transfer
    if (size * count > MAX_BODY_BYTES - t.body.size()) {
        t.body_too_large = true;
        return 0;
    }
    t.body.append(data, size * count);
    return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (!t.head_at) return now - t.started >= HEAD_TIMEOUT ? 1 : 0;
    if (!t.read_body) return 1;
    return now - *t.head_at >= BODY_TIMEOUT ? 1 : 0;
}

// A byte that cannot travel in a header value.
bool has_control_byte(std::string_view value) {
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One POST of a compact JSON body. Unavailable unless a reply's status and headers arrived;
// `read_body` false drops the reply unread as soon as its head is there.
std::expected<SsoReply, SsoError> post_json(const SsoClient::Impl& client, std::string_view path,
                                            const nlohmann::json& members,
                                            std::optional<std::string_view> bearer_token = {},
                                            bool read_body = true) {
    std::string body;
    try {
        body = members.dump();  // compact; std::map keeps the members in byte order of keys
    } catch (const nlohmann::json::exception&) {
        return std::unexpected(SsoError::Unavailable);  // not UTF-8: cannot be written as JSON
    }

    std::string authorization;
    if (bearer_token) {
        authorization = "Authorization: Bearer ";
        authorization += *bearer_token;
        if (has_control_byte(authorization)) return std::unexpected(SsoError::Unavailable);
    }

    global_init_once();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(SsoError::Unavailable);

    curl_slist* raw_list = nullptr;
    auto add_header = [&](const char* line) {
        curl_slist* grown = curl_slist_append(raw_list, line);
        if (grown) raw_list = grown;
        return grown != nullptr;
    };
    bool headers_ok = add_header("Content-Type: application/json") &&
                      add_header("Expect:");  // no 100-continue round trip for long bodies
    if (!authorization.empty()) headers_ok = headers_ok && add_header(authorization.c_str());
    std::unique_ptr<curl_slist, ListDeleter> headers(raw_list);
    if (!headers_ok) return std::unexpected(SsoError::Unavailable);

    const std::string address = client.origin + std::string(path);
    // Redirects are judged here, by the project's URL parser, not followed by libcurl: a
    // redirect anywhere but the platform origin itself would carry the token elsewhere.
    auto current = url::parse(address);
    const auto platform = url::parse(client.origin);
    Transfer transfer;
    transfer.read_body = read_body;

    CURL* h = curl.get();
    bool set_ok = true;
    auto set = [&](CURLoption option, auto value) {
        set_ok = set_ok && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_VERBOSE, 0L);  // the bearer token must never reach a log
    set(CURLOPT_USERAGENT, USER_AGENT);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.data());
    set(CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::chrono::milliseconds(CONNECT_TIMEOUT).count()));
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    // A proxy's answer to CONNECT is not the platform's reply.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    if (!client.ca_file.empty()) set(CURLOPT_CAINFO, client.ca_file.c_str());
    if (!set_ok) return std::unexpected(SsoError::Unavailable);

    transfer.started = Clock::now();
    CURLcode code = CURLE_OK;
    for (long redirects = 0;; ++redirects) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            HARD_CAP - (Clock::now() - transfer.started));
        if (left.count() <= 0) return std::unexpected(SsoError::Unavailable);
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        if (!set_ok) return std::unexpected(SsoError::Unavailable);
        code = curl_easy_perform(h);
        if (!transfer.redirect) break;

        auto next = current ? url::parse(*transfer.redirect, &*current) : current;
        if (redirects == MAX_REDIRECTS || !next || !platform ||
            next->origin() != platform->origin()) {
            return std::unexpected(SsoError::Unavailable);
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (!keeps_method(status)) set(CURLOPT_HTTPGET, 1L);
        current = std::move(next);
        const std::string next_address(current->href());
        set(CURLOPT_URL, next_address.c_str());  // libcurl copies the text
        transfer.redirect.reset();
        transfer.body.clear();
    }
    if (code != CURLE_OK && !transfer.head_at) return std::unexpected(SsoError::Unavailable);

    SsoReply reply;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(transfer.body);
    reply.body_complete = code == CURLE_OK && !transfer.body_too_large;
    return reply;
}

// The member `key` of an object when it is a string, else nothing.
const std::string* string_member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

}  // namespace

std::string_view sso_error_word(SsoError error) {
    switch (error) {
        case SsoError::Rejected:
            return "refused";
        case SsoError::Unavailable:
            return "unavailable";
        case SsoError::BadReply:
            return "bad-reply";
    }
    return "unavailable";
}

SsoClient::SsoClient(SsoClientOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->origin = std::move(options.origin);
    impl_->ca_file = std::move(options.ca_file);
}
SsoClient::SsoClient(SsoClient&&) noexcept = default;
SsoClient& SsoClient::operator=(SsoClient&&) noexcept = default;
SsoClient::~SsoClient() = default;

SsoClient sso_http_client(SsoClientOptions options) {
    // libcurl has no build step that can fail: the time-outs and the user agent are set on
    // each request, and a request that cannot get a handle is Unavailable.
    return SsoClient(std::move(options));
}

std::expected<nlohmann::json, SsoError> check_sso_reply(const SsoReply& reply) {
    if (reply.status == 401 || reply.status == 403) return std::unexpected(SsoError::Rejected);
    if (reply.status < 200 || reply.status > 299) return std::unexpected(SsoError::Unavailable);
    if (!reply.body_complete) return std::unexpected(SsoError::BadReply);
    nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::unexpected(SsoError::BadReply);
    return value;
}

std::expected<std::string, SsoError> mint_ticket(const SsoClient& client,
                                                 std::string_view access_token) {
    auto reply =
        post_json(client.impl(), "/api/sso/ticket", {{"panel", "zefo-desktop"}}, access_token);
    if (!reply) return std::unexpected(reply.error());
    auto value = check_sso_reply(*reply);
    if (!value) return std::unexpected(value.error());
    const std::string* ticket = string_member(*value, "ticket");
    if (!ticket || ticket->size() < MIN_TICKET_BYTES) return std::unexpected(SsoError::BadReply);
    return *ticket;
}

std::expected<ClientSession, SsoError> fetch_client_session(const SsoClient& client,
                                                            std::string_view ticket) {
    auto reply =
        post_json(client.impl(), "/api/sso/client-session", {{"ticket", std::string(ticket)}});
    if (!reply) return std::unexpected(reply.error());
    auto value = check_sso_reply(*reply);
    if (!value) return std::unexpected(value.error());
    const nlohmann::json* user = nullptr;
    if (value->is_object()) {
        const auto it = value->find("user");
        if (it != value->end()) user = &*it;
    }
    const std::string* user_id = user ? string_member(*user, "id") : nullptr;
    const std::string* token = string_member(*value, "token");
    const std::string* refresh = string_member(*value, "refreshToken");
    if (!user_id || user_id->empty() || !token || !refresh) {
        return std::unexpected(SsoError::BadReply);
    }
    return ClientSession{*user_id, *token, *refresh};
}

std::expected<RefreshedTokens, SsoError> refresh_shared_session(const SsoClient& client,
                                                                std::string_view refresh_token) {
    auto reply = post_json(client.impl(), "/api/auth/refresh",
                           {{"refreshToken", std::string(refresh_token)}});
    if (!reply) return std::unexpected(reply.error());
    auto value = check_sso_reply(*reply);
    if (!value) return std::unexpected(value.error());
    const std::string* token = string_member(*value, "token");
    const std::string* refresh = string_member(*value, "refreshToken");
    if (!token || !refresh) return std::unexpected(SsoError::BadReply);
    return RefreshedTokens{*token, *refresh};
}

void logout_everywhere(const SsoClient& client, std::string_view refresh_token) {
    // Neither the status nor the body matters; the reply is dropped as soon as it starts.
    (void)post_json(client.impl(), "/api/auth/logout",
                    {{"everywhere", true}, {"refreshToken", std::string(refresh_token)}},
                    std::nullopt, /*read_body=*/false);
}

}  // namespace shared_signin
