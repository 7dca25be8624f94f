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
#include <utility>
#include <vector>

namespace signin::testing {

class SigninWorld {
  public:
    explicit SigninWorld(std::optional<std::string> shared_signin = std::nullopt) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "signin-shell-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        root_ = pattern;
        folder_ = root_ / "run";
        set("MOVRI_SIGNIN_DIR", folder_.string());
        set("MOVRI_SHARED_SIGNIN", std::move(shared_signin));
        set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string());
    }
    SigninWorld(const SigninWorld&) = delete;
    SigninWorld& operator=(const SigninWorld&) = delete;
    ~SigninWorld() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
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
    void set(const std::string& name, std::optional<std::string> value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    std::filesystem::path root_, folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace signin::testing
