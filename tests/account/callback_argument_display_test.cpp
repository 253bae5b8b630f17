// A sign-in callback handed to a second launch of the real executable whose bytes are not UTF-8:
// it is refused with the line every bad callback gets, not dropped with a toolkit critical on its
// way to the running instance.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <filesystem>

#include "support/TestEnvironment.h"
#include "support/ToolkitComplaints.h"
#include "support/VelraProcess.h"

namespace velra::testing {
namespace {

TEST(CallbackArgumentDisplay, ACallbackThatIsNotUTF8IsRefusedWithItsLineAndNoCritical) {
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "display tests need an X server (tools/run-tests starts one)";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    Child running = start(bus.address);
    ASSERT_TRUE(waitForWindow(dpy, running.pid)) << "no window appeared";

    struct Case {
        std::string argument;
        std::string printed;
    };
    const Case cases[] = {
        {"com.lomex.velra://login-callback?state=ab\xff" "cd&code=x", "❌ No auth code found in redirect URL\n"},
        {"com.lomex.velra://login-callback?state=x&code=\xc3\x28", "❌ No auth code found in redirect URL\n"},
        {"com.lomex.velra:\xff", "❌ No auth code found in redirect URL\n"},
        // Not ours: nothing to say.
        {"https://example.test/\xff", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const auto output = testHome() / ("second-" + std::to_string(n++) + ".txt");
        LaunchOptions options;
        options.arguments = {c.argument};
        options.output = output;
        Child second = start(bus.address, options);
        ASSERT_TRUE(second.waitExit(30)) << "the second launch did not end";
        const std::string printed = fileContents(output.string());
        EXPECT_EQ(printed.find("CRITICAL"), std::string::npos) << printed;
        if (c.printed.empty()) EXPECT_EQ(printed.find("❌"), std::string::npos) << printed;
        else EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
    XCloseDisplay(dpy);
}

}  // namespace
}  // namespace velra::testing
