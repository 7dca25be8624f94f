// A sign-in world for one test: a fresh runtime folder named by MOVRI_SIGNIN_DIR, the switch
// as given, and a session bus that leads nowhere, so any keyring access shows as "no-vault".
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace signin::testing {

class SigninWorld {
  public:
    explicit SigninWorld(std::optional<std::string> shared_signin = std::nullopt) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "signin-shell-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        root_ = pattern;
        folder_ = root_ / "run";
        env_.set("MOVRI_SIGNIN_DIR", folder_.string());
        env_.set("MOVRI_SHARED_SIGNIN", shared_signin);
        env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string());
    }
    SigninWorld(const SigninWorld&) = delete;
    SigninWorld& operator=(const SigninWorld&) = delete;
    ~SigninWorld() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path lock_file() const { return folder_ / "device.lock"; }

    // Another shell's lock, just taken.
    void hold_lock_elsewhere() const {
        std::filesystem::create_directories(folder_);
        std::ofstream(lock_file()) << "1\n";
    }

    void write_marker(std::int64_t value) const {
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / "signed-out-at") << value << "\n";
    }

  private:
    test_support::ScopedEnv env_;
    std::filesystem::path root_, folder_;
};

}  // namespace signin::testing
