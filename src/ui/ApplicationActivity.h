#pragma once
// The application became active: one of its windows took the focus while none had it. Emitted on
// the main thread, the launch's first activation included (those who only want returns skip it).

#include <sigc++/sigc++.h>

namespace velra {

inline sigc::signal<void()>& applicationDidBecomeActive() {
    static sigc::signal<void()> signal;
    return signal;
}

}  // namespace velra
