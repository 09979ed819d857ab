#pragma once
// Opening a web address in the user's browser from a terminal program.

#include <string>

namespace vn::terminal {

// Starts `xdg-open URL` in the background, detached, with no terminal
// input or output, and returns without waiting for it. Only for http and
// https addresses, only in a graphical session (DISPLAY or WAYLAND_DISPLAY
// set: without one, xdg-open would start a text browser on our terminal),
// and only when xdg-open is on the PATH. False when it was not started.
// Thread: any.
bool openInBrowser(const std::string& url);

}  // namespace vn::terminal
