#include "gui/DisplayCheck.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The Wayland compositor's socket named by WAYLAND_DISPLAY exists.
bool WaylandSocketExists(const std::string& display)
{
    std::filesystem::path socket(display);
    if (socket.is_relative()) {
        const std::string runtime = Variable("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            return false;
        }
        socket = std::filesystem::path(runtime) / socket;
    }
    std::error_code error;
    return std::filesystem::exists(socket, error);
}

// Connects to the X server of DISPLAY as Qt's platform does, and lets go again.
bool XServerAnswers()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

}  // namespace

std::string DisplayCheck::Problem()
{
    const std::string platform = Variable("QT_QPA_PLATFORM");
    // A platform named outright other than X (offscreen, vnc, ...): Qt needs no server.
    if (!platform.empty() && !std::string_view(platform).starts_with("xcb") &&
        !std::string_view(platform).starts_with("wayland")) {
        return {};
    }
    const std::string wayland = Variable("WAYLAND_DISPLAY");
    if (!wayland.empty() && !std::string_view(platform).starts_with("xcb") &&
        WaylandSocketExists(wayland)) {
        return {};
    }
    const std::string x = Variable("DISPLAY");
    if (!x.empty()) {
        return XServerAnswers() ? std::string() : "the display \"" + x + "\" cannot be opened";
    }
    if (!wayland.empty()) {
        return "the Wayland display \"" + wayland + "\" cannot be opened";
    }
    return "no display is set (DISPLAY)";
}
