#pragma once
// The loading mark: two copies of the product mark turning once every 5 s, the faint one whole and
// the bright one revealed from the left as far as the loading progress reaches.

#include <gtkmm/drawingarea.h>

#include <cairomm/context.h>

#include <optional>

#include "ui/Animation.h"
#include "ui/RendererCache.h"

namespace velra {

class PresentationLoadingMark : public CairoDrawingArea {
public:
    explicit PresentationLoadingMark(double markSize = 72);
    ~PresentationLoadingMark() override;

    // Moves to the progress along the animation of the change being published.
    void setProgress(double progress, std::optional<Animation> animation);
    double displayedProgress() const;

    // Degrees clockwise for a time in seconds since 2001-01-01: a full turn every 5 s.
    static double angleAt(double referenceSeconds);
    // Width of the bright part: markSize x progress, with progress clamped to 0...1.
    static double revealedWidth(double markSize, double progress);

    // Draws both marks in a markSize square at (x, y).
    static void drawMark(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double markSize,
                         double angleDegrees, double progress);

    // Frames the mark asks for while it shows. A slow turn and a fill looks the same at this rate as
    // at the display's, and the page loading beneath keeps the processor.
    static constexpr int kFramesPerSecond = 30;
    // Where a frame of the window is dear (GL drawn in software repaints the whole window for the
    // mark), the mark waits longer after it, so that its frames take at most a ninth of a processor
    // while the page loads beside them, down to this rate.
    static constexpr int kSlowestFramesPerSecond = 5;
    // The pause after a frame that cost `frameCost` seconds of the process's processor time from
    // the mark's tick to the end of the window's paint (a running average).
    static double pauseAfterFrame(double frameCost);

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    double progressAt(gint64 monotonicMicros) const;
    // One frame on the display's clock, then a pause until the next one is due.
    void requestFrame();
    void stopFrames();

    double markSize_;
    // The progress animates without a clock of its own: each frame reads where it is.
    double from_ = 0, to_ = 0;
    Animation animation_;
    gint64 animationStart_ = -1;  // monotonic microseconds; < 0: at rest on to_
    guint tickId_ = 0;
    sigc::connection pause_;
    sigc::connection painted_;
    gint64 tickedAt_ = 0;     // monotonic microseconds of the last tick
    gint64 tickedCpu_ = -1;   // the process's processor time then, microseconds
    double frameCost_ = -1;   // running average in seconds; < 0: none measured yet
};

}  // namespace velra
