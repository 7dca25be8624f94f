// A small application context with a hand-made access table, for the shell tests that run real
// WebKitGTK under the private Xvfb of ../support/xvfb_display.h.
#pragma once

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

#include "shell/app.h"
#include "support/loop_bound.h"
#include "support/xvfb_display.h"

namespace shell_test {

// Brotli-compressed assets kept alive for the process.
inline shell::AssetEntry asset(std::string path, const std::string& body) {
    static std::deque<std::string> store;
    std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                          reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    const std::string& kept_path = store.emplace_back(std::move(path));
    const std::string& kept = store.emplace_back(std::move(out));
    return {kept_path, {reinterpret_cast<const unsigned char*>(kept.data()), kept.size()}};
}

// A local-origin grant of each key for windows matching `windows`.
inline void grant(shell::AccessTable& table, const std::string& key,
                  std::vector<std::string> windows) {
    shell::AccessGrant g;
    g.origin = shell::LocalOrigin{};
    for (const auto& w : windows)
        g.windows.push_back(*shell::LabelPattern::compile(w));
    table.allowed[key].push_back(std::move(g));
}

// The names the program gives the shell, which these tests' pages and addresses use.
inline shell::Names names() {
    return {"mvapp",        "mvapp://localhost/", "__MV_SHELL__",
            "__mvShellIpc", "__MV_SHELL_EVENT__", "__MV_SHELL_DOCUMENT__"};
}

inline shell::AppContext context(std::vector<shell::AssetEntry> assets) {
    shell::AppContext ctx;
    ctx.config.identifier = "org.example.shelltest";
    ctx.names = names();
    ctx.identity.name = "Shell-test";
    ctx.identity.version = {2, 3, 4, "", ""};
    ctx.access.own_permissions = true;
    ctx.assets = std::make_unique<shell::AssetTable>(std::move(assets));
    return ctx;
}

using test_support::Bound;

// The setup of a test whose page runs in one window "main" at `url`.
inline shell::SetupHook main_window(std::string url) {
    return [url = std::move(url)](shell::App& app) -> base::Status {
        shell::WindowSettings main;
        main.label = "main";
        main.url = url;
        if (auto w = app.build_window(main); !w) return base::fail(w.error());
        return {};
    };
}

}  // namespace shell_test
