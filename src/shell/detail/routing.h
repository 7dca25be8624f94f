// How a page's command key is taken apart for routing to the shell's command groups.
#pragma once

#include <optional>
#include <string_view>

namespace shell {

// The key of the channel-fetch command, exempt from the access table.
inline constexpr char CHANNEL_FETCH_KEY[] = "plugin:__channel|fetch";

// Group and command of a "plugin:" key: the group runs up to the first "|", the command from
// there up to a further "|" (empty when there is no "|").
struct PluginKey {
    std::string_view group;
    std::string_view command;
};

// None when the key does not begin with "plugin:".
std::optional<PluginKey> split_plugin_key(std::string_view key);

}  // namespace shell
