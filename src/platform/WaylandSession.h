#pragma once
// Whether Velra runs as a native Wayland client. Where the session is Wayland and its compositor
// answers, the windows are Wayland surfaces and the capture ports go through the desktop portals;
// otherwise everything stays on X11 (an X11 session, or XWayland when the compositor cannot be
// reached).

namespace velra::wayland {

// $WAYLAND_DISPLAY names a socket (absolute, or under $XDG_RUNTIME_DIR) that accepts a connection.
// Checked without a Wayland library: a plain connect, closed at once.
bool displayReachable();

// The GDK back end a launch should ask for: "wayland" where the compositor answers, else "x11".
const char* preferredDisplayBackend();

// Whether this process's windows are Wayland surfaces: the toolkit's display when it is open, else
// what the launch chose ($GDK_BACKEND) for a compositor that answers. A process without windows of
// its own (the permission-status child) answers for the launch that started it.
bool runsOnWayland();

}  // namespace velra::wayland
