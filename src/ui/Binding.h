#pragma once
// A two-way binding to a value someone else owns (SwiftUI's Binding): read with get(), write with set().

#include <functional>
#include <memory>

#include "core/Observable.h"

namespace velra {

template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    static Binding to(Observable<T>& value) {
        return {[&value] { return value.get(); }, [&value](T v) { value.set(std::move(v)); }};
    }
    // A binding to a value of its own (previews, tests, fields nobody else reads).
    static Binding constant(T initial) {
        auto box = std::make_shared<T>(std::move(initial));
        return {[box] { return *box; }, [box](T v) { *box = std::move(v); }};
    }
};

}  // namespace velra
