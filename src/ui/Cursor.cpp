/*
 * Builds and describes cursor values without touching a display. The symbol helpers all rest on
 * hasCursorSymbol, which knows two built-in names and asks the asset catalog about the others, so
 * a symbol cursor made through symbolCursor had a known name at that moment.
 */
#include "ui/Cursor.h"

#include "ui/AssetCatalog.h"

namespace velra {

namespace {
constexpr const char* kUpLeftDownRight = "arrow.up.left.and.arrow.down.right";
constexpr const char* kDownLeftUpRight = "arrow.down.left.and.arrow.up.right";
}  // namespace

Cursor Cursor::drawnResize(int dx, int dy, bool canShrink, bool canGrow) {
    Cursor c(Kind::drawnResize, "");
    c.dx_ = dx;
    c.dy_ = dy;
    c.canShrink_ = canShrink;
    c.canGrow_ = canGrow;
    return c;
}

std::string Cursor::describe() const {
    switch (kind_) {
        case Kind::named: return name_;
        case Kind::symbol: return "symbol:" + name_;
        case Kind::drawnResize:
            // Only the directions that are possible are listed: (1, -1) with shrinking alone gives
            // "drawn(1,-1,shrink)".
            return "drawn(" + std::to_string(dx_) + "," + std::to_string(dy_) + (canShrink_ ? ",shrink" : "") +
                   (canGrow_ ? ",grow" : "") + ")";
    }
    return name_;
}

// The flags come first here but last in Cursor::drawnResize; bool and int convert silently, so
// swapped arguments still compile.
Cursor drawnResizeCursor(bool canShrink, bool canGrow, int dx, int dy) {
    return Cursor::drawnResize(dx, dy, canShrink, canGrow);
}

bool isBuiltInCursorSymbol(const std::string& symbolName) {
    return symbolName == kUpLeftDownRight || symbolName == kDownLeftUpRight;
}

bool hasCursorSymbol(const std::string& symbolName) {
    return isBuiltInCursorSymbol(symbolName) || AssetCatalog::shared().hasSymbol(symbolName);
}

Cursor symbolCursor(const std::string& symbolName) {
    return hasCursorSymbol(symbolName) ? Cursor::symbol(symbolName) : Cursor::crosshair();
}

Cursor upLeftDownRightResizeCursor() { return symbolCursor(kUpLeftDownRight); }
Cursor downLeftUpRightResizeCursor() { return symbolCursor(kDownLeftUpRight); }

}  // namespace velra
