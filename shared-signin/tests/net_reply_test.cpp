#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared_signin/net/sso_client.h"

namespace {

using shared_signin::SsoError;

struct ReplyCase {
    long status;
    std::string body;
    bool complete;
    std::optional<SsoError> error;  // none: accepted
};

TEST(CheckSsoReply, StatusFirstThenTheWholeBodyAsOneJsonValue) {
    const ReplyCase cases[] = {
        {401, "{}", true, SsoError::Rejected},
        {403, "not json", false, SsoError::Rejected},
        {500, "{}", true, SsoError::Unavailable},
        {404, "{}", true, SsoError::Unavailable},
        {302, "", true, SsoError::Unavailable},
        {199, "{}", true, SsoError::Unavailable},
        {300, "{}", true, SsoError::Unavailable},
        {0, "", false, SsoError::Unavailable},
        {200, "{\"a\":1}", true, std::nullopt},
        {299, "7", true, std::nullopt},
        {204, "", true, SsoError::BadReply},
        {200, "", true, SsoError::BadReply},
        {200, "  \r\n\t[1, 2] \n", true, std::nullopt},
        {200, "{\"a\":1} x", true, SsoError::BadReply},
        {200, "{\"a\":1}{}", true, SsoError::BadReply},
        {200, "<!doctype html><p>hello</p>", true, SsoError::BadReply},
        {200, "{\"a\":1}", false, SsoError::BadReply},
        {200, "{\"a\":\"\xff\"}", true, SsoError::BadReply},
    };
    for (const auto& c : cases) {
        const auto value = shared_signin::check_sso_reply({c.status, c.body, c.complete});
        if (c.error) {
            ASSERT_FALSE(value.has_value()) << c.status << " " << c.body;
            EXPECT_EQ(value.error(), *c.error) << c.status << " " << c.body;
        } else {
            EXPECT_TRUE(value.has_value()) << c.status << " " << c.body;
        }
    }
}

TEST(CheckSsoReply, AnswersTheParsedValue) {
    const auto value =
        shared_signin::check_sso_reply({200, " {\"ticket\":\"abc\",\"n\":[1]} ", true});
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, nlohmann::json::parse(R"({"n":[1],"ticket":"abc"})"));
}

TEST(SsoError, CodesAndWords) {
    EXPECT_EQ(static_cast<int>(SsoError::Rejected), 0);
    EXPECT_EQ(static_cast<int>(SsoError::Unavailable), 1);
    EXPECT_EQ(static_cast<int>(SsoError::BadReply), 2);
    EXPECT_EQ(shared_signin::sso_error_word(SsoError::Rejected), "refused");
    EXPECT_EQ(shared_signin::sso_error_word(SsoError::Unavailable), "unavailable");
    EXPECT_EQ(shared_signin::sso_error_word(SsoError::BadReply), "bad-reply");
}

}  // namespace
