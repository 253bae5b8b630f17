#pragma once
// A published value: views and controllers subscribe to its changes.

#include <sigc++/sigc++.h>

#include <utility>

namespace velra {

template <class T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // Publishes every assignment, also when the value is unchanged (as published properties do).
    void set(T value) {
        value_ = std::move(value);
        changed_.emit(value_);
    }
    // Publishes only a real change.
    void setIfChanged(T value) {
        if (value_ == value) return;
        set(std::move(value));
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    sigc::signal<void(const T&)>& signalChanged() { return changed_; }
    sigc::connection observe(std::function<void(const T&)> fn) { return changed_.connect(std::move(fn)); }

private:
    T value_{};
    sigc::signal<void(const T&)> changed_;
};

}  // namespace velra
