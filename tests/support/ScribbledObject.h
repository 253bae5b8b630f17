#pragma once
// One object in storage of its own that is filled with a pattern once the object is destroyed. A
// callback that still reaches the object afterwards then reads wild pointers and crashes at once,
// instead of reading freed memory that happens to look alive.

#include <cstring>
#include <new>
#include <utility>

namespace velra::testing {

template <class T>
class ScribbledObject {
public:
    template <class... Args>
    explicit ScribbledObject(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }
    ~ScribbledObject() {
        if (alive_) get()->~T();
    }
    ScribbledObject(const ScribbledObject&) = delete;
    ScribbledObject& operator=(const ScribbledObject&) = delete;

    T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
    T* operator->() { return get(); }
    T& operator*() { return *get(); }

    void destroyAndScribble() {
        get()->~T();
        alive_ = false;
        std::memset(storage_, 0xA5, sizeof storage_);
    }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
    bool alive_ = true;
};

}  // namespace velra::testing
