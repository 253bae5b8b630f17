#pragma once
// Collects X protocol errors of one connection for a scope instead of letting the process-wide
// handler (Xlib's default exits) see them. Errors of other connections go on to the handler that
// was installed before. Main thread only; traps nest.

typedef struct _XDisplay Display;

namespace velra::x11 {

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();  // syncs, then restores the previous handler
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server and reports whether any error arrived so far.
    bool failed();
    int lastErrorCode() const { return lastError_; }

private:
    friend struct ErrorTrapAccess;
    Display* display_;
    int errors_ = 0;
    int lastError_ = 0;
    ErrorTrap* outer_ = nullptr;
    void* previous_ = nullptr;
};

}  // namespace velra::x11
