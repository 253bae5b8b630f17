#pragma once
// The shadow a borderless window casts where a compositor shows what lies beneath the window: the
// window draws it itself, in a transparent margin around its content that takes no clicks. Without
// a compositor that margin would show black, so the window has none.

namespace velra {

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

namespace windowShadow {

// The CSS box-shadow of a window's content shape.
inline constexpr const char* kBoxShadow = "0 18px 40px rgba(0, 0, 0, 0.42), 0 0 0 1px rgba(0, 0, 0, 0.18)";
// The room it takes around the content: the blur's reach, moved down by the offset.
inline constexpr EdgeInsets kRoom{22, 40, 58, 40};

}  // namespace windowShadow

}  // namespace velra
