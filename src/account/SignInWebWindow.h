#pragma once
// The sign-in page in a window of our own, for desktops with no browser to hand it to. Like the
// browser it ends at the "com.lomex.velra:" callback, which it catches itself (no scheme handler
// is needed) and hands to handleIncomingURL: the callback takes the same path either way.

#include <functional>
#include <memory>
#include <string>

namespace velra {

class SignInWebWindow {
public:
    // Shows `address`. `closedByUser` runs when the user closes the window before a callback.
    SignInWebWindow(const std::string& address, std::function<void()> closedByUser);
    // Closes the window.
    ~SignInWebWindow();
    SignInWebWindow(const SignInWebWindow&) = delete;
    SignInWebWindow& operator=(const SignInWebWindow&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velra
