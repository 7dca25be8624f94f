// The sign-on client against a scripted HTTPS server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "net_server/test_server.h"

namespace {

using nettest::TestServer;
using nlohmann::json;
using shared_signin::SsoError;

constexpr char TICKET[] = "0123456789abcdef";
// A reply that satisfies every request.
const char* const EVERYTHING =
    R"({"ticket":"0123456789abcdef","user":{"id":"u-1"},"token":"at-2","refreshToken":"rt-3"})";

json reply(int status, std::string body, json headers = json::array()) {
    return {{"status", status}, {"body", std::move(body)}, {"headers", std::move(headers)}};
}

json ok(std::string body) {
    return reply(200, std::move(body));
}

class SsoClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A proxy of the machine must not stand between the client and the loopback server.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
};

// The request exactly as it must appear on the wire.
std::string expected_request(const TestServer& server, std::string_view path, std::string_view body,
                             std::string_view bearer = {}) {
    std::string out = "POST " + std::string(path) + " HTTP/1.1\r\n";
    out += "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    out += "User-Agent: MovriDesktop-Signin/0.1.0\r\n";
    out += "Accept: */*\r\n";
    out += "Content-Type: application/json\r\n";
    if (!bearer.empty()) out += "Authorization: Bearer " + std::string(bearer) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

TEST_F(SsoClientTest, RequestsOnTheWireByteForByte) {
    TestServer server(json::array({ok(EVERYTHING)}));
    const auto client = server.client();

    const auto ticket = shared_signin::mint_ticket(client, "acc.ess-Tok");
    ASSERT_TRUE(ticket.has_value());
    EXPECT_EQ(*ticket, TICKET);

    const auto session = shared_signin::fetch_client_session(client, "t\"k\\/\xC3\xBC");
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->user_id, "u-1");
    EXPECT_EQ(session->token, "at-2");
    EXPECT_EQ(session->refresh_token, "rt-3");

    // A control character is fine inside a body: only header values cannot carry one.
    const auto refreshed = shared_signin::refresh_shared_session(client, "r\x01\"");
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_EQ(refreshed->access_token, "at-2");
    EXPECT_EQ(refreshed->refresh_token, "rt-3");

    shared_signin::logout_everywhere(client, "rt-old");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], expected_request(server, "/api/sso/ticket",
                                            R"({"panel":"zefo-desktop"})", "acc.ess-Tok"));
    EXPECT_EQ(requests[1], expected_request(server, "/api/sso/client-session",
                                            "{\"ticket\":\"t\\\"k\\\\/\xC3\xBC\"}"));
    EXPECT_EQ(requests[2],
              expected_request(server, "/api/auth/refresh", R"({"refreshToken":"r\u0001\""})"));
    EXPECT_EQ(requests[3], expected_request(server, "/api/auth/logout",
                                            R"({"everywhere":true,"refreshToken":"rt-old"})"));
}

struct StatusCase {
    const char* label;
    json reply;
    std::optional<SsoError> error;  // none: the ticket is answered
};

TEST_F(SsoClientTest, StatusesAndBodiesOfTheTicketReply) {
    const std::string good = R"({"ticket":"0123456789abcdef"})";
    const StatusCase cases[] = {
        {"401", reply(401, good), SsoError::Rejected},
        {"403", reply(403, "<html>forbidden</html>"), SsoError::Rejected},
        {"500", reply(500, good), SsoError::Unavailable},
        {"404", reply(404, ""), SsoError::Unavailable},
        {"302 without a location", reply(302, good), SsoError::Unavailable},
        {"302 to http",
         reply(302, "", json::array({{"Location", "http://127.0.0.1:9/api/sso/ticket"}})),
         SsoError::Unavailable},
        {"300", reply(300, good), SsoError::Unavailable},
        {"200 with an empty body", ok(""), SsoError::BadReply},
        {"204", reply(204, ""), SsoError::BadReply},
        {"200 with an HTML page", ok("<!doctype html><title>Movri</title>"), SsoError::BadReply},
        {"200 with a JSON array", ok(R"(["ticket","0123456789abcdef"])"), SsoError::BadReply},
        {"200 with a JSON text", ok(R"("0123456789abcdef")"), SsoError::BadReply},
        {"200 with trailing text", ok(good + " and more"), SsoError::BadReply},
        {"200 with white space around", ok(" \r\n" + good + "\n\t"), std::nullopt},
        {"201", reply(201, good), std::nullopt},
        {"299", reply(299, good), std::nullopt},
    };
    json replies = json::array();
    for (const auto& c : cases)
        replies.push_back(c.reply);
    TestServer server(replies);
    const auto client = server.client();
    for (const auto& c : cases) {
        const auto ticket = shared_signin::mint_ticket(client, "tok");
        if (c.error) {
            ASSERT_FALSE(ticket.has_value()) << c.label;
            EXPECT_EQ(ticket.error(), *c.error) << c.label;
        } else {
            ASSERT_TRUE(ticket.has_value()) << c.label;
            EXPECT_EQ(*ticket, TICKET) << c.label;
        }
    }
    EXPECT_EQ(server.connections(), static_cast<int>(std::size(cases)));
}

struct FieldCase {
    const char* body;
    bool accepted;
};

// Answers, for each body in turn, whether `request` accepted it.
template <class Request>
void expect_fields(const std::vector<FieldCase>& cases, Request request) {
    json replies = json::array();
    for (const auto& c : cases)
        replies.push_back(ok(c.body));
    TestServer server(replies);
    const auto client = server.client();
    for (const auto& c : cases) {
        const auto answer = request(client);
        EXPECT_EQ(answer.has_value(), c.accepted) << c.body;
        if (!answer && !c.accepted) {
            EXPECT_EQ(answer.error(), SsoError::BadReply) << c.body;
        }
    }
}

TEST_F(SsoClientTest, TicketField) {
    expect_fields(
        {
            {R"({"ticket":"0123456789abcdef"})", true},
            {R"({"ticket":"0123456789abcde"})", false},
            {R"({"ticket":"üüüüüüüü"})", true},  // 16 bytes, 8 characters
            {R"({"ticket":"üüüüüüü!"})", false},
            {R"({"ticket":1234567890123456789})", false},
            {R"({"ticket":null})", false},
            {R"({"ticket":["0123456789abcdef"]})", false},
            {R"({"Ticket":"0123456789abcdef"})", false},
            {R"({"other":1,"ticket":"0123456789abcdef","more":{}})", true},
        },
        [](const shared_signin::SsoClient& client) {
            return shared_signin::mint_ticket(client, "tok");
        });
}

TEST_F(SsoClientTest, ClientSessionFields) {
    expect_fields(
        {
            {R"({"user":{"id":"u"},"token":"a","refreshToken":"r"})", true},
            {R"({"user":{"id":"u","name":"x"},"token":"","refreshToken":"r","x":1})", true},
            {R"({"user":{"id":7},"token":"a","refreshToken":"r"})", false},
            {R"({"user":{"id":""},"token":"a","refreshToken":"r"})", false},
            {R"({"user":{},"token":"a","refreshToken":"r"})", false},
            {R"({"user":"u","token":"a","refreshToken":"r"})", false},
            {R"({"id":"u","token":"a","refreshToken":"r"})", false},
            {R"({"user":{"id":"u"},"refreshToken":"r"})", false},
            {R"({"user":{"id":"u"},"token":1,"refreshToken":"r"})", false},
            {R"({"user":{"id":"u"},"token":"a"})", false},
            {R"({"user":{"id":"u"},"token":"a","refreshToken":null})", false},
        },
        [](const shared_signin::SsoClient& client) {
            return shared_signin::fetch_client_session(client, TICKET);
        });
}

TEST_F(SsoClientTest, RefreshFields) {
    expect_fields(
        {
            {R"({"token":"a","refreshToken":"r"})", true},
            {R"({"token":"","refreshToken":"","user":null})", true},
            {R"({"token":"a"})", false},
            {R"({"refreshToken":"r"})", false},
            {R"({"token":{},"refreshToken":"r"})", false},
            {R"({"token":"a","refresh_token":"r"})", false},
            {R"([{"token":"a","refreshToken":"r"}])", false},
        },
        [](const shared_signin::SsoClient& client) {
            return shared_signin::refresh_shared_session(client, "r");
        });
}

TEST_F(SsoClientTest, AnAccessTokenThatCannotBeAHeaderValueIsNeverSent) {
    TestServer server(json::array({ok(EVERYTHING)}));
    const auto client = server.client();
    const std::string bad_tokens[] = {
        "a\nb",
        "a\r\nX-Injected: 1",
        "\tab",
        std::string("a\0b", 3),
        "a\x1f",
        "a\x7f"
        "b",
    };
    for (const auto& token : bad_tokens) {
        const auto ticket = shared_signin::mint_ticket(client, token);
        ASSERT_FALSE(ticket.has_value());
        EXPECT_EQ(ticket.error(), SsoError::Unavailable);
    }
    // A body that cannot be written as JSON is not sent either.
    const auto refreshed = shared_signin::refresh_shared_session(client, "\xff\xfe");
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_EQ(refreshed.error(), SsoError::Unavailable);

    // The one request that went out is the good one after them.
    ASSERT_TRUE(shared_signin::mint_ticket(client, "good").has_value());
    EXPECT_EQ(server.connections(), 1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer good\r\n"), std::string::npos);
}

TEST_F(SsoClientTest, RedirectsToHttpsAreFollowedTenTimesAtMost) {
    const json to_moved = reply(302, "", json::array({{"Location", "{origin}/moved"}}));
    const json good = ok(R"({"ticket":"0123456789abcdef"})");
    {
        json replies = json::array();
        for (int i = 0; i < 10; ++i)
            replies.push_back(to_moved);
        replies.push_back(good);
        TestServer server(replies);
        EXPECT_TRUE(shared_signin::mint_ticket(server.client(), "tok").has_value());
        EXPECT_EQ(server.connections(), 11);
        EXPECT_TRUE(server.requests().back().starts_with("GET /moved HTTP/1.1\r\n"));
    }
    {
        TestServer server(json::array({to_moved}));  // for ever
        const auto ticket = shared_signin::mint_ticket(server.client(), "tok");
        ASSERT_FALSE(ticket.has_value());
        EXPECT_EQ(ticket.error(), SsoError::Unavailable);
        EXPECT_EQ(server.connections(), 11);
    }
}

TEST_F(SsoClientTest, A307RepeatsThePostWithItsBody) {
    TestServer server(json::array(
        {reply(307, "", json::array({{"Location", "{origin}/elsewhere"}})), ok(EVERYTHING)}));
    ASSERT_TRUE(shared_signin::fetch_client_session(server.client(), TICKET).has_value());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1],
              expected_request(server, "/elsewhere", R"({"ticket":"0123456789abcdef"})"));
}

// The refresh token must never travel beyond the platform origin: a redirect elsewhere ends the
// request before anything is sent there, however the address is written.
TEST_F(SsoClientTest, ARedirectOffThePlatformOriginIsNeverFollowed) {
    TestServer foreign(json::array({ok(EVERYTHING)}));
    const std::string other_port = foreign.origin() + "/steal";
    const struct {
        int status;
        std::string location;
    } cases[] = {
        {307, "https://localhost:{port}/steal"},
        {308, "https://localhost:{port}/steal"},
        {302, "https://localhost:{port}/steal"},
        {307, other_port},
        {308, other_port},
        {302, other_port},
        {303, other_port},
        {301, other_port},
        {307, "//localhost:{port}/steal"},
        {307, "/\\localhost:{port}/steal"},
        {307, "/\t/localhost:{port}/steal"},
        {307, "https://127.0.0.1:{port}@localhost:{port}/steal"},
        {307, "https://127.0.0.1/steal"},
    };
    json replies = json::array();
    for (const auto& c : cases)
        replies.push_back(reply(c.status, "", json::array({{"Location", c.location}})));
    TestServer server(replies);
    const auto client = server.client();
    for (const auto& c : cases) {
        const auto refreshed = shared_signin::refresh_shared_session(client, "refresh-secret");
        ASSERT_FALSE(refreshed.has_value()) << c.status << " " << c.location;
        EXPECT_EQ(refreshed.error(), SsoError::Unavailable) << c.status << " " << c.location;
    }
    EXPECT_EQ(server.connections(), static_cast<int>(std::size(cases)))
        << "a redirect was followed";
    EXPECT_EQ(foreign.connections(), 0);
}

// Within the platform origin a redirect is followed, as the parser resolves it: 307 and 308
// repeat the POST with its body.
TEST_F(SsoClientTest, ARedirectWithinThePlatformOriginIsFollowed) {
    const struct {
        int status;
        const char* location;
        const char* target;
    } cases[] = {
        {307, "/moved", "/moved"},
        {308, "moved?x=1", "/api/auth/moved?x=1"},
        {307, "https://127.0.0.1:{port}\\@localhost/x", "/@localhost/x"},
    };
    for (const auto& c : cases) {
        TestServer server(json::array(
            {reply(c.status, "", json::array({{"Location", c.location}})), ok(EVERYTHING)}));
        ASSERT_TRUE(shared_signin::refresh_shared_session(server.client(), "rt").has_value())
            << c.location;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u) << c.location;
        EXPECT_EQ(requests[1], expected_request(server, c.target, R"({"refreshToken":"rt"})"))
            << c.location;
    }
}

TEST_F(SsoClientTest, ABodyBeyondOneMebibyteIsABadReplyAtOnce) {
    constexpr std::size_t MIB = 1024 * 1024;
    const std::string head = R"({"ticket":"0123456789abcdef","pad":")";
    const auto body_of = [&](std::size_t size) {
        return head + std::string(size - head.size() - 2, 'x') + "\"}";
    };
    json two_mib = ok(body_of(2 * MIB));
    two_mib["pause"] = json::array({MIB + 4096, 20});  // the rest would come only much later
    TestServer server(json::array({ok(body_of(MIB)), ok(body_of(MIB + 1)), two_mib}));
    const auto client = server.client();

    EXPECT_TRUE(shared_signin::mint_ticket(client, "tok").has_value()) << "exactly 1 MiB";
    const auto over = shared_signin::mint_ticket(client, "tok");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), SsoError::BadReply);
    const auto started = std::chrono::steady_clock::now();
    const auto two = shared_signin::mint_ticket(client, "tok");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_FALSE(two.has_value());
    EXPECT_EQ(two.error(), SsoError::BadReply);
}

TEST_F(SsoClientTest, ARedirectToHttpIsNotFollowed) {
    TestServer server(json::array(
        {reply(302, "", json::array({{"Location", "http://127.0.0.1:{port}/moved"}}))}));
    const auto ticket = shared_signin::mint_ticket(server.client(), "tok");
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), SsoError::Unavailable);
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(SsoClientTest, AServerOutsideTheTrustedAuthoritiesIsUnavailable) {
    TestServer server(json::array({ok(EVERYTHING)}));
    // The system's authorities do not know the test CA.
    const auto client = shared_signin::sso_http_client({.origin = server.origin(), .ca_file = {}});
    const auto ticket = shared_signin::mint_ticket(client, "tok");
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), SsoError::Unavailable);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SsoClientTest, NoServerIsUnavailable) {
    const auto client = shared_signin::sso_http_client(
        {.origin = "https://127.0.0.1:" + std::to_string(nettest::closed_port()),
         .ca_file = TestServer::ca_file()});
    const auto session = shared_signin::fetch_client_session(client, TICKET);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), SsoError::Unavailable);
    shared_signin::logout_everywhere(client, "rt");  // fails without a word
}

TEST_F(SsoClientTest, LogoutDropsTheReplyUnread) {
    json slow = reply(500, std::string(30, 'x'));
    slow["trickle"] = 1.0;  // 30 s of body
    TestServer server(json::array({slow}));
    const auto started = std::chrono::steady_clock::now();
    shared_signin::logout_everywhere(server.client(), "rt");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
