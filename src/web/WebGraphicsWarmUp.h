#pragma once
// Before it starts its first web process, WebKit sets up an EGL display of its own in this process,
// on the main thread, whatever the renderer. Where GTK draws without OpenGL nothing has loaded a GL
// driver by then: with a software rasteriser that means loading all of LLVM, a quarter to half a
// second of the main loop on a loaded machine, and more once the disk cache has let those libraries
// go. Setting the same display up beforehand on a worker leaves WebKit one that is ready.

namespace velra {

// The launch's word that GTK draws without OpenGL, so no GL driver is in the process yet. Without
// it warmUpWebGraphics does nothing (with OpenGL, GTK has loaded the driver itself).
void allowWebGraphicsWarmUp();

// Sets up, off the main thread, the display WebKit will ask for; once a process. Call it as soon as
// a page is likely to be wanted (the user takes up a website or Figma link field).
void warmUpWebGraphics();

}  // namespace velra
