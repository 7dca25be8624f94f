// The resources, image, menu and channel groups.
#include "shell/detail/groups.h"

namespace shell::detail {

void resources_group(GroupCall& call) {
    if (call.command != "close") return call.resolver.reject(call.unsupported("resources"));
    // No command of this shell hands out resources, so every id is unknown.
    if (!call.args.is_object() || !call.args.contains("rid") || !call.args["rid"].is_number())
        return call.resolver.reject(missing_key_text("close", "rid"));
    call.resolver.reject("resource id " + call.args["rid"].dump() + " is invalid");
}

// Native menus and images are not carried out on this shell.
void image_group(GroupCall& call) {
    call.resolver.reject(call.unsupported("image"));
}
void menu_group(GroupCall& call) {
    call.resolver.reject(call.unsupported("menu"));
}

void channel_group(GroupCall& call) {
    if (call.command != "fetch") return call.resolver.reject(call.unsupported("__channel"));
    if (!call.args.is_object() || !call.args.contains("id") ||
        !call.args["id"].is_number_unsigned())
        return call.resolver.reject(missing_key_text("fetch", "id"));
    auto id = call.args["id"].get<std::uint64_t>();
    std::vector<nlohmann::json> data;
    {
        std::lock_guard lock(call.core.channel_mutex);
        auto it = call.core.channels.find(static_cast<std::uint32_t>(id));
        if (id > UINT32_MAX || it == call.core.channels.end())
            return call.resolver.reject("channel " + std::to_string(id) + " not found");
        data.swap(it->second);
    }
    call.resolver.resolve(nlohmann::json(std::move(data)));
}

}  // namespace shell::detail
