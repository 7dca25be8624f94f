#include "desktop/window_commands.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <thread>

#include "build_settings.h"
#include "desktop/init_script.h"
#include "desktop/process.h"
#include "page-script/desktop_bridge_script.h"
#include "panel/address.h"
#include "shell/app.h"
#include "url/url.h"

namespace desktop {

namespace {

using Json = nlohmann::json;
using Answer = base::Result<Json>;
using Width = std::optional<double>;
using Height = std::optional<double>;

constexpr std::string_view DEFAULT_LABEL = "movri-game";
constexpr char SELF_EXE[] = "/proc/self/exe";
constexpr std::size_t MAX_LABEL = 48;

// Centering uses the size the window has, and a resize lands only once the loop has laid the
// window out again and X (or the window manager) has answered. So wait, bounded, until the
// window has the new size, or has settled on another one (a minimum size, a manager's rule).
void await_resize(const shell::Window& w, double width, double height) {
    using namespace std::chrono_literals;
    const double scale = w.scale_factor().value_or(1.0);
    const shell::Size target{std::llround(static_cast<double>(std::lround(width)) * scale),
                             std::llround(static_cast<double>(std::lround(height)) * scale)};
    const auto same = [](const shell::Size& a, const shell::Size& b) {
        return a.width == b.width && a.height == b.height;
    };
    const auto first = w.inner_size();
    if (!first) return;
    shell::Size last = *first;
    int steady = 0;
    for (auto waited = 0ms; waited < 1000ms; waited += 20ms) {
        const auto now = w.inner_size();
        if (!now || same(*now, target)) return;
        steady = same(*now, last) ? steady + 1 : 0;
        if (steady >= 5 && !same(*now, *first)) return;
        last = *now;
        std::this_thread::sleep_for(20ms);
    }
}

base::Status set_size(const shell::Window& w, Width width, Height height) {
    // A maximized or full-screen window would ignore the size; leaving those states and
    // centering are best effort, only the resize itself is answered.
    (void)w.set_fullscreen(false);
    (void)w.unmaximize();
    const double logical_width = clamp_dimension(width, CTL_WIDTH);
    const double logical_height = clamp_dimension(height, CTL_HEIGHT);
    auto sized = w.set_inner_size(logical_width, logical_height);
    if (!sized) return sized;
    await_resize(w, logical_width, logical_height);
    (void)w.center();
    return {};
}

base::Status bring_forward(const shell::Window& w, Width, Height) {
    (void)w.show();
    return w.focus();
}

struct WindowOp {
    std::string_view name;
    base::Status (*run)(const shell::Window&, Width, Height);
};

constexpr std::array<WindowOp, 7> WINDOW_OPS = {{
    {"size", set_size},
    {"close", [](const shell::Window& w, Width, Height) { return w.close(); }},
    {"front", bring_forward},
    {"framed", [](const shell::Window& w, Width, Height) { return w.set_decorations(true); }},
    {"frameless", [](const shell::Window& w, Width, Height) { return w.set_decorations(false); }},
    {"maximize", [](const shell::Window& w, Width, Height) { return w.maximize(); }},
    {"fullscreen", [](const shell::Window& w, Width, Height) { return w.set_fullscreen(true); }},
}};

Answer answer_of(const base::Status& status) {
    if (!status) return base::fail(status.error());
    return nullptr;
}

}  // namespace

double clamp_dimension(std::optional<double> value, const SizeRule& rule) {
    double v = value.value_or(rule.fallback);
    if (v < rule.low) v = rule.low;
    if (v > rule.high) v = rule.high;
    return v;
}

std::string window_label(const std::optional<std::string>& requested) {
    const std::string_view source = requested ? std::string_view(*requested) : DEFAULT_LABEL;
    std::string label;
    for (const char c : source) {
        if (label.size() == MAX_LABEL) break;
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (allowed) label += c;
    }
    if (label.empty()) label = DEFAULT_LABEL;
    return label;
}

std::string open_window_init_script(std::string_view panel_address) {
    std::string script = "window.__MV_PANEL_URL=";
    script += quoted_literal(panel_address);
    script += ";\n";
    script += page_script::DESKTOP_BRIDGE_SCRIPT;
    return script;
}

std::string window_build_error_text(const std::string& error) {
    return error;
}

Answer movri_window_ctl(const shell::Window& caller, const std::string& op,
                        std::optional<double> width, std::optional<double> height) {
    for (const WindowOp& known : WINDOW_OPS) {
        if (known.name == op) return answer_of(known.run(caller, width, height));
    }
    return base::fail("movri_window_ctl: unknown op");
}

Answer movri_open_window(shell::App& app, const std::string& url, std::optional<double> width,
                         std::optional<double> height, const std::optional<std::string>& label,
                         const std::optional<std::string>& title) {
    // Pages are only opened on the panel's own host, over https.
    const auto address = url::parse(url);
    if (!address) return base::fail("movri_open_window: bad address");
    if (!panel::on_panel_host(*address))
        return base::fail("movri_open_window: foreign host refused");

    shell::WindowSettings window;
    window.label = window_label(label);
    window.url = std::string(address->href());
    window.title = title ? *title : std::string(settings::OPEN_WINDOW_DEFAULT_TITLE);
    window.inner_size = {std::llround(clamp_dimension(width, OPEN_WIDTH)),
                         std::llround(clamp_dimension(height, OPEN_HEIGHT))};
    window.focused = true;
    window.init_scripts.push_back({open_window_init_script(panel::address().href())});

    // Look-up and build in one main-loop turn, so that two calls with the same label cannot
    // both miss the window and the second fail on a taken label.
    return app.run_on_main([&]() -> Answer {
        if (const auto existing = app.window(window.label)) {
            (void)existing->show();
            (void)existing->focus();
            return nullptr;
        }
        const auto built = app.build_window(window);
        if (!built) return base::fail(window_build_error_text(built.error()));
        (void)built->focus();
        return nullptr;
    });
}

Answer movri_open_app_window(const std::string& url) {
    const auto address = url::parse(url);
    if (!address) return base::fail("bad address");
    if (!panel::on_panel_host(*address)) return base::fail("foreign host refused");

    const auto self = own_executable();
    if (!self) return base::fail(self.error());
    // The new instance takes an https address on the panel's host as its start address. It is
    // independent of this one; a reaper thread only keeps it from lingering as a zombie.
    const auto started = start_released_child(self->program, {std::string(address->href())},
                                              ChildOutput::Inherit, &self->name);
    if (!started) return base::fail(started.error());
    return nullptr;
}

base::Result<OwnExecutable> own_executable() {
    std::error_code error;
    const std::string path = std::filesystem::read_symlink(SELF_EXE, error).string();
    if (error) return base::fail(error.message());
    // Once an upgrade has replaced or removed the program file, the kernel names it so.
    constexpr std::string_view DELETED = " (deleted)";
    if (!path.ends_with(DELETED)) return OwnExecutable{path, path};
    std::string name = path.substr(0, path.size() - DELETED.size());
    if (::access(name.c_str(), X_OK) == 0) return OwnExecutable{name, name};
    return OwnExecutable{SELF_EXE, std::move(name)};
}

}  // namespace desktop
