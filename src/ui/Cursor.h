#pragma once
// A pointer cursor as the shell's decisions see it: a named theme cursor, a one-way resize cursor
// we draw ourselves, or a symbol drawn into a small image. Plain values, so the decisions compare
// and test them without a display; CursorImages turns them into toolkit cursors.

#include <string>

namespace velra {

class Cursor {
public:
    enum class Kind { named, drawnResize, symbol };

    Cursor() : Cursor(Kind::named, "default") {}

    // A cursor of the theme by its CSS name ("default", "text", "pointer", ...).
    static Cursor named(std::string cssName) { return Cursor(Kind::named, std::move(cssName)); }
    static Cursor drawnResize(int dx, int dy, bool canShrink, bool canGrow);
    static Cursor symbol(std::string symbolName) { return Cursor(Kind::symbol, std::move(symbolName)); }

    static Cursor arrow() { return named("default"); }
    static Cursor iBeam() { return named("text"); }
    static Cursor pointingHand() { return named("pointer"); }
    static Cursor openHand() { return named("grab"); }
    static Cursor closedHand() { return named("grabbing"); }
    static Cursor crosshair() { return named("crosshair"); }
    static Cursor resizeLeftRight() { return named("ew-resize"); }
    static Cursor resizeUpDown() { return named("ns-resize"); }
    static Cursor resizeLeft() { return named("w-resize"); }
    static Cursor resizeRight() { return named("e-resize"); }
    static Cursor resizeUp() { return named("n-resize"); }
    static Cursor resizeDown() { return named("s-resize"); }

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }  // CSS name or symbol name
    int dx() const { return dx_; }
    int dy() const { return dy_; }
    bool canShrink() const { return canShrink_; }
    bool canGrow() const { return canGrow_; }

    bool operator==(const Cursor&) const = default;
    std::string describe() const;

private:
    Cursor(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    Kind kind_;
    std::string name_;
    int dx_ = 0, dy_ = 0;
    bool canShrink_ = false, canGrow_ = false;
};

// The one-way corner cursor: two arrow heads along (dx, dy), the unavailable one faded.
// dx is -1 on the left and +1 on the right, dy +1 at the top and -1 at the bottom.
Cursor drawnResizeCursor(bool canShrink, bool canGrow, int dx, int dy);

// A cursor from one of our symbols (the asset catalog's, and the two diagonal resize arrows drawn
// here); the crosshair when there is no symbol of that name.
Cursor symbolCursor(const std::string& symbolName);
bool hasCursorSymbol(const std::string& symbolName);
bool isBuiltInCursorSymbol(const std::string& symbolName);

// The two-way diagonal cursors (also used by the editor's comment resize handles).
Cursor upLeftDownRightResizeCursor();
Cursor downLeftUpRightResizeCursor();

}  // namespace velra
