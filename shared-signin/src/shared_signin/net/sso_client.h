// The blocking HTTPS client of the platform's sign-on endpoints.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shared_signin {

// Why a sign-on request failed; the codes are part of the page's vocabulary.
enum class SsoError : std::uint8_t { Rejected = 0, Unavailable = 1, BadReply = 2 };

// "refused", "unavailable", "bad-reply".
std::string_view sso_error_word(SsoError error);

// Where the client sends its requests.
struct SsoClientOptions {
    std::string origin;   // the platform's origin, as in Settings
    std::string ca_file;  // empty: the system's certificate authorities
};

class SsoClient {
  public:
    explicit SsoClient(SsoClientOptions options);
    SsoClient(SsoClient&&) noexcept;
    SsoClient& operator=(SsoClient&&) noexcept;
    ~SsoClient();

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// The sign-on client with its time-outs and user agent.
SsoClient sso_http_client(SsoClientOptions options);

// A user's session at the platform, answered for a ticket.
struct ClientSession {
    std::string user_id;
    std::string token;
    std::string refresh_token;
};

struct RefreshedTokens {
    std::string access_token;
    std::string refresh_token;
};

// One received reply, for check_sso_reply.
struct SsoReply {
    long status = 0;
    std::string body;
    bool body_complete = true;  // false when the body's deadline passed or reading failed
};

std::expected<nlohmann::json, SsoError> check_sso_reply(const SsoReply& reply);
std::expected<std::string, SsoError> mint_ticket(const SsoClient& client,
                                                 std::string_view access_token);
std::expected<ClientSession, SsoError> fetch_client_session(const SsoClient& client,
                                                            std::string_view ticket);
std::expected<RefreshedTokens, SsoError> refresh_shared_session(const SsoClient& client,
                                                                std::string_view refresh_token);
void logout_everywhere(const SsoClient& client, std::string_view refresh_token);

}  // namespace shared_signin
