// The one installer download in progress and the update commands that fill and start it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace shell {
class App;
}

namespace desktop {

// The download in progress: installer file, announced size (0: unknown), bytes appended.
struct PendingDownload {
    std::filesystem::path path;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
};

// Application state shared by the update commands; the mutex guards `download` only.
struct UpdateSlot {
    std::mutex mutex;
    std::optional<PendingDownload> download;
};

// movri_update_begin: names the installer and creates its empty file; answers its path.
// Arguments already read by the dispatcher ("filename", "total" with 0 for none).
base::Result<nlohmann::json> movri_update_begin(UpdateSlot& slot, const std::string& filename,
                                                std::uint64_t total);

// movri_update_chunk: appends one base64 chunk and emits "movri://update-progress" through
// `app`; answers the bytes received so far.
base::Result<nlohmann::json> movri_update_chunk(shell::App& app, UpdateSlot& slot,
                                                const std::string& data);

// movri_update_install: checks the download, starts the installer and asks `app` to exit
// 0.9 s later; answers the path.
base::Result<nlohmann::json> movri_update_install(shell::App& app, UpdateSlot& slot);

}  // namespace desktop
