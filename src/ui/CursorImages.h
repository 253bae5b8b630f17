#pragma once
// Toolkit cursors for the shell's cursor values: theme cursors by name, and the cursors we draw
// (the one-way corner cursor, the symbol cursors). Every drawn cursor is made once and kept.

#include <cairomm/surface.h>
#include <gdkmm/cursor.h>

#include "ui/Cursor.h"

namespace velra {

Glib::RefPtr<Gdk::Cursor> gdkCursorFor(const Cursor& cursor);

// The 28 x 28 image of the one-way corner cursor (hot spot at its centre).
Cairo::RefPtr<Cairo::ImageSurface> drawResizeCursorImage(int dx, int dy, bool canShrink, bool canGrow);
// The 18 x 18 image of a symbol cursor (hot spot at its centre); null for an unknown symbol.
Cairo::RefPtr<Cairo::ImageSurface> drawSymbolCursorImage(const std::string& symbolName);

}  // namespace velra
