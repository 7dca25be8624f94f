// The built-in application context the shell is started from: configuration, the names the
// layer shows pages, identity, default window icon, access table, embedded front end and the
// global page-API scripts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access.h"
#include "shell/assets.h"

namespace shell {

struct AppConfig {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::string frontend_dist;  // a folder: the front end is served from the asset table
    bool global_api = true;
    bool gtk_app_id_from_identifier = false;
    bool freeze_prototype = false;
};

// The names by which pages and the engine know the layer, chosen by the application. Texts put
// into scripts and handler registrations once per web view, never per call.
struct Names {
    std::string scheme;             // of the front end's addresses, served from the asset table
    std::string frontend_address;   // the front end's base address, "<scheme>://localhost/"
    std::string page_global;        // the page API's object on the window
    std::string message_handler;    // the script message handler that carries page calls
    std::string event_dispatcher;   // the page API's function that events are handed to
    std::string document_receiver;  // the page API's function that takes its document's token
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release, build;
    // "1.0.0", with "-" pre-release and "+" build where present. Inline so that the shell layer
    // can answer its version query without linking the library that parses versions.
    std::string text() const {
        std::string out =
            std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
        if (!pre_release.empty()) out += '-' + pre_release;
        if (!build.empty()) out += '+' + build;
        return out;
    }
};

struct AppIdentity {
    std::string_view name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_identifier;
};

// Straight RGBA, rows top to bottom.
struct Icon {
    std::uint32_t width = 0, height = 0;
    std::span<const std::uint8_t> rgba;
};

struct AppContext {
    AppConfig config;
    Names names;
    AppIdentity identity;
    std::optional<Icon> default_window_icon;
    AccessTable access;
    std::unique_ptr<AssetTable> assets;
    std::optional<std::vector<std::string_view>> global_api_scripts;
};

}  // namespace shell
