#pragma once
// Colours of the interface. Every colour other than plain white, black and clear is written as
// six hexadecimal digits and made by colorFromHex.

#include <gdkmm/rgba.h>

#include <string_view>

namespace velra {

// Reads an unsigned hexadecimal number from the start of `hex` (leading white space and an optional
// "0x" are skipped; anything else that is not a digit ends the number, so "#2B396D" reads as 0) and
// takes its low 24 bits as red, green and blue. Opaque sRGB.
Gdk::RGBA colorFromHex(std::string_view hex);

// The same colour with another opacity.
Gdk::RGBA withOpacity(Gdk::RGBA colour, double opacity);

inline Gdk::RGBA white(double opacity = 1) { return Gdk::RGBA(1, 1, 1, opacity); }

}  // namespace velra
