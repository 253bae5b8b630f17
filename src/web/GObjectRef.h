#pragma once
// An owning reference to a GObject: unref on destruction, ref on copy.

#include <glib-object.h>

#include <utility>

namespace velra {

template <class T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GObjectRef adopt(T* object) {
        GObjectRef r;
        r.object_ = object;
        return r;
    }
    // Adds a reference of its own (sinking a floating one).
    static GObjectRef retain(T* object) {
        GObjectRef r;
        if (object) r.object_ = static_cast<T*>(g_object_ref_sink(object));
        return r;
    }
    GObjectRef(const GObjectRef& o) : object_(o.object_) {
        if (object_) g_object_ref(object_);
    }
    GObjectRef(GObjectRef&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
    GObjectRef& operator=(GObjectRef o) noexcept {
        std::swap(object_, o.object_);
        return *this;
    }
    ~GObjectRef() {
        if (object_) g_object_unref(object_);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() { GObjectRef().swap(*this); }
    void swap(GObjectRef& o) noexcept { std::swap(object_, o.object_); }

private:
    T* object_ = nullptr;
};

}  // namespace velra
