// The shell's own command groups, answered on the main thread.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/detail/core.h"

namespace shell::detail {

// One admitted call of a group command.
struct GroupCall {
    AppCore& core;
    std::shared_ptr<WindowState> caller;
    std::string_view command;
    const nlohmann::json& args;
    bool bytes;
    Resolver& resolver;

    // The text answered for a command this shell does not carry out.
    std::string unsupported(std::string_view group) const;
    // A string argument, or none when missing or not a string.
    std::optional<std::string> string_arg(std::string_view key) const;
};

using GroupHandler = void (*)(GroupCall&);

struct CommandGroup {
    std::string_view name;
    GroupHandler handle;
};

// The registered groups, in registration order; there is no tray group.
std::span<const CommandGroup> command_groups();

void path_group(GroupCall& call);
void event_group(GroupCall& call);
void window_group(GroupCall& call);
void webview_group(GroupCall& call);
void app_group(GroupCall& call);
void resources_group(GroupCall& call);
void image_group(GroupCall& call);
void menu_group(GroupCall& call);
void channel_group(GroupCall& call);

}  // namespace shell::detail
