#pragma once
// A window of ours destroyed by another program (XDestroyWindow on its X id, as `xdotool
// windowclose` does). Left to GDK, the surface is destroyed as foreign, which aborts on a surface
// the GL renderer still holds; and every later request on the dead id (a draw, a move, the
// toolkit's own destruction of the window) is an X error, on which GDK's handler ends the process.
// Here the loss is taken as that window's close: its surface is let go the ordinary way, its
// close is requested as a window manager's close would be, and errors about the dead id are
// dropped. Main thread only.

typedef struct _GdkDisplay GdkDisplay;

namespace velra::x11 {

// Watches `display` (an X11 display; others are left alone). Idempotent.
void treatForeignDestroyAsClose(GdkDisplay* display);
// The same for the default display, when there is one.
void treatForeignDestroyAsClose();

// Whether the X window `xid` of ours was destroyed by another program.
bool wasDestroyedByAnotherProgram(unsigned long xid);

}  // namespace velra::x11
