// The sign-on client's deadlines: 4 s to connect, 8 s to the reply's head, 8 s more for the body.
// Slow by nature, so few.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "net_server/test_server.h"

namespace {

using nettest::TestServer;
using nlohmann::json;
using shared_signin::SsoError;
using Seconds = std::chrono::duration<double>;

class SsoDeadlineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }

    // Runs `request` and answers its outcome and how long it took.
    template <class Request>
    static auto timed(Request request) {
        const auto started = std::chrono::steady_clock::now();
        auto outcome = request();
        return std::pair(std::move(outcome),
                         Seconds(std::chrono::steady_clock::now() - started).count());
    }
};

TEST_F(SsoDeadlineTest, NoHandshakeWithinFourSecondsIsUnavailable) {
    TestServer server(json::array({{{"silent", true}}}));
    const auto [ticket, took] =
        timed([&] { return shared_signin::mint_ticket(server.client(), "t"); });
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), SsoError::Unavailable);
    EXPECT_GE(took, 3.9);
    EXPECT_LT(took, 6.0);
}

TEST_F(SsoDeadlineTest, NoHeadWithinEightSecondsIsUnavailable) {
    TestServer server(
        json::array({{{"head_delay", 11}, {"body", R"({"ticket":"0123456789abcdef"})"}}}));
    const auto [ticket, took] =
        timed([&] { return shared_signin::mint_ticket(server.client(), "t"); });
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), SsoError::Unavailable);
    EXPECT_GE(took, 7.9);
    EXPECT_LT(took, 10.0);
}

// The head comes after 3 s, then a good body trickles for 14.5 s: the body's 8 s start at the
// head, not at the request, and end the read before the body is whole.
TEST_F(SsoDeadlineTest, ABodyNotWholeEightSecondsAfterTheHeadIsBadReply) {
    TestServer server(json::array(
        {{{"head_delay", 3}, {"trickle", 0.5}, {"body", R"({"ticket":"0123456789abcdef"})"}}}));
    const auto [ticket, took] =
        timed([&] { return shared_signin::mint_ticket(server.client(), "t"); });
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), SsoError::BadReply);
    EXPECT_GE(took, 10.9);
    EXPECT_LT(took, 13.0);
}

}  // namespace
