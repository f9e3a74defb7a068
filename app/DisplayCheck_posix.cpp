/*
 * Tries each named display by connecting and hanging up at once, X first and Wayland only if X
 * does not answer; the failure text names the values tried.
 */
#include "app/DisplayCheck.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// An unset variable comes back as an empty string, so callers treat unset and empty alike.
std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool XDisplayAnswers(const std::string& display)
{
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even on failure, so the error is asked for here and the object
    // is released either way.
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// The compositor's socket: WAYLAND_DISPLAY itself when it is a path, else
// that name in XDG_RUNTIME_DIR, as the Wayland client library finds it.
bool WaylandDisplayAnswers(const std::string& display)
{
    const std::string runtimeDir = Variable("XDG_RUNTIME_DIR");
    // front() needs a non-empty name, which the caller checks first.
    if (display.front() != '/' && runtimeDir.empty())
        return false;
    const std::string path = display.front() == '/' ? display : runtimeDir + "/" + display;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too: with Linux's 108 bytes, 107 characters is the longest
    // path.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

} // namespace

std::string WhyNoDisplayAnswers()
{
    const std::string x = Variable("DISPLAY");
    const std::string wayland = Variable("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty())
        return "DISPLAY and WAYLAND_DISPLAY are not set";
    if ((!x.empty() && XDisplayAnswers(x)) || (!wayland.empty() && WaylandDisplayAnswers(wayland)))
        return "";
    std::string reason = "cannot connect to";
    if (!x.empty())
        reason += " DISPLAY " + x;
    // With both set: "cannot connect to DISPLAY :0 nor WAYLAND_DISPLAY wayland-0".
    if (!x.empty() && !wayland.empty())
        reason += " nor";
    if (!wayland.empty())
        reason += " WAYLAND_DISPLAY " + wayland;
    return reason;
}
