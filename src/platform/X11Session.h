#pragma once
// What the X server lets us do: the stand-ins for the screen-recording and input-monitoring
// permissions. Each call opens and closes its own connection, so it is safe in the
// permission-status child and before the toolkit starts.

namespace velra::x11 {

// True in a Wayland session (no X server of its own, or a Wayland session type): captures
// through XWayland would not see native windows, so both capabilities count as missing.
bool isWaylandSession();

// An X display is reachable and its root window can be read.
bool canCaptureScreen();

// The RECORD extension can make a context on the display.
bool canRecordInput();

}  // namespace velra::x11
