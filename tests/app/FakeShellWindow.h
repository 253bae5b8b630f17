/*
 * Queries are answered from public fields that a test sets beforehand, and calls that act on the
 * window are kept in lists and counters to check afterwards. A frame or cursor set through the
 * interface is also what the next query returns. Changing a field notifies nobody.
 */
#pragma once
// A window for the shell's decisions without a display: a frame, a screen, a pointer and a cursor.

#include <optional>
#include <vector>

#include "ui/ShellWindow.h"

namespace velra::testing {

class FakeShellWindow : public ShellWindow {
public:
    explicit FakeShellWindow(Rect frame = {100, 100, 420, 232}) : frame_(frame) {}

    Rect frame() const override { return frame_; }
    // Records equal frames too, so the list counts calls, not changes; the constructor's frame is
    // not in it.
    void setFrame(const Rect& f) override {
        frame_ = f;
        frames.push_back(f);
    }
    double backingScaleFactor() const override { return scale; }
    std::optional<Rect> screenVisibleFrame() const override { return screen; }
    void invalidateShadow() override { ++shadowInvalidations; }
    std::unique_ptr<DisplayLinkDriver> makeDisplayLink() override {
        return std::make_unique<SchedulerDisplayLink>(framesPerSecond);
    }

    bool isVisible() const override { return visible; }
    bool isApplicationActive() const override { return applicationActive; }
    bool hasAttachedSheet() const override { return attachedSheet; }
    std::optional<Point> pointerScreenLocation() const override { return pointer; }
    // Ignores the point: one answer holds for the whole screen.
    bool isFrontmostAt(Point) const override { return frontmost; }
    std::optional<Cursor> resizeCursor(Point p) const override {
        if (edgeCursor) return edgeCursor(p);
        return std::nullopt;
    }
    std::optional<Cursor> controlCursorAt(Point p) const override {
        // Counted before the callback is looked at, so a hit test shows up even when none is
        // installed.
        ++controlHitTests;
        if (controlCursor) return controlCursor(p);
        return std::nullopt;
    }
    void setCursor(const Cursor& c) override {
        current = c;
        cursorsSet.push_back(c);
    }
    std::optional<Cursor> currentCursor() const override { return current; }
    // Only counts; no motion event is delivered.
    void sendPointerMotionAtPointer() override { ++syntheticMotions; }

    // Puts the pointer at a point in window coordinates.
    void pointAt(Point windowPoint) { pointer = Point{frame_.x + windowPoint.x, frame_.y + windowPoint.y}; }

    Rect frame_;
    double scale = 1;
    std::optional<Rect> screen = Rect{0, 0, 1680, 1050};
    double framesPerSecond = 60;
    std::vector<Rect> frames;
    int shadowInvalidations = 0;

    bool visible = true;
    bool applicationActive = true;
    bool attachedSheet = false;
    bool frontmost = true;
    // In screen coordinates: with the default frame, pointAt({10, 20}) stores {110, 120}, and a
    // later setFrame leaves that unchanged.
    std::optional<Point> pointer;
    std::function<std::optional<Cursor>(Point)> edgeCursor;
    std::function<std::optional<Cursor>(Point)> controlCursor;
    std::optional<Cursor> current;
    std::vector<Cursor> cursorsSet;
    mutable int controlHitTests = 0;
    int syntheticMotions = 0;
};

}  // namespace velra::testing
