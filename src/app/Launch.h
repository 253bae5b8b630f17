#pragma once
// The process entry: either the permission-status answer or the application.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velra {

class UserDefaults;

// Exactly one argument after the executable, equal to "--velra-permission-status".
bool isPermissionStatusInvocation(const std::vector<std::string>& argumentsAfterExecutable);

// Creates "velra.duplicateRecommendation.eligible.<account id>" = false when an account is active
// and the key holds nothing yet.
void seedDuplicateRecommendationEligibility(UserDefaults& defaults);

// The hidden option, alone on the command line, that prints the OpenGL renderer string of the
// default display and exits (status 1 where GL cannot be set up there): the launch asks a child
// process, so that the driver never loads into the application's own.
inline constexpr const char* kGLRendererProbeOption = "--velra-gl-renderer";

// Whether an OpenGL renderer string names a software rasteriser (Mesa's llvmpipe, softpipe or
// swrast, and the like) rather than a graphics processor.
bool isSoftwareGLRenderer(std::string_view glRenderer);

// The GTK renderer Velra draws with on this machine when the user chose none: "cairo" where OpenGL
// is missing (none: nothing to probe) or is a software rasteriser (the cairo renderer draws Velra's
// views several times faster there and compiles no shaders), else none: GTK's own choice, GL.
std::optional<std::string> preferredRenderer(const std::optional<std::string>& glRenderer);

// Under GTK's cairo renderer on X11 each frame reaches its window through a shared-memory image
// that cairo takes from a pool; a pool left empty is detached at once, so every frame made a new
// segment, attached it with a round trip to the X server, and faulted its pages in on both sides.
// Holds a small image in a pool large enough for a window the size of the largest monitor, so
// frames reuse that pool's memory, and has malloc serve a frame's image of that size from the heap.
// Does nothing under other renderers or back ends; once per process.
void keepCairoFramePoolAttached();

// Has blocks of 1 MiB and more get pages of their own, handed back to the system when freed.
// glibc's threshold otherwise follows the largest block freed (up to 32 MiB): after the first
// large picture, the toolkit's and the GL driver's pixel blocks came from the heap, and the holes
// they left kept a zoom's worth of pages long after it. Once, early in the process.
void keepLargeBlocksOffTheHeap();

// Why no display opened, naming the variables that were tried ("cannot open a display: ...").
std::string displayFailureMessage();

// Runs the process and returns its exit status: 0 for the permission-status answer, --help,
// --version and a quit; 1 for a command line that does not parse or a display that does not open.
int launchApplication(int argc, char** argv);

}  // namespace velra
