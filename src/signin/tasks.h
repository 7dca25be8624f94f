// The blocking work of the page's two storing commands, run on a blocking worker thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace signin {

// Under the device lock of `folder`: trades the page's access token for a ticket, the ticket
// for a client session, and stores the session's record for every shell of the user. True,
// or the error word ("bad-token", "busy", "refused", "unavailable", "bad-reply", "no-vault").
// Logs "mint: shared record written" or "mint: " + the word.
std::expected<bool, std::string> signin_mint_task(const std::filesystem::path& folder,
                                                  std::string_view access_token);

// The same for a ticket handed to the page ("bad-ticket" when blank); logs "adopt: ...".
std::expected<bool, std::string> signin_adopt_task(const std::filesystem::path& folder,
                                                   std::string_view ticket);

}  // namespace signin
