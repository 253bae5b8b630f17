// A website that does not load, in the real executable, as a returning user, by XTest: an address
// typed without its scheme is presented as https, and the server there hangs up on it. The
// presentation keeps its loading layer and says why, with its "Close" button; Close brings the main
// window back, where Ctrl+Q quits Velra. Pictures go to test-artifacts/load-failure/.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "support/PresentationRoad.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::PresentationRoad;

// A loopback port whose server accepts every connection and closes it at once.
class HangingUpServer {
public:
    HangingUpServer() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) close(client);
            }
        });
    }
    ~HangingUpServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool isBlack(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 20 && g < 20 && b < 20; }

TEST(PageLoadFailureRoad, AFailedPageSaysSoAndClosesAndCtrlQQuitsFromTheMainWindow) {
    AppRoad road("load-failure");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    auto& input = road.input();
    HangingUpServer server;
    ASSERT_GT(server.port(), 0);
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home")) << "height " << road.main().height;
    ASSERT_TRUE(page.enterWebsiteAddress(address)) << "height " << road.main().height;
    AppRoad::pause(1.5);
    ASSERT_GT(page.scrollToStart("2-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();

    std::optional<testing::Geometry> shown;
    ASSERT_TRUE(road.waitFor([&] { return (shown = road.windowTitled("Velra Presentation")).has_value(); }, 30))
        << "no presentation window";
    AppRoad::pause(1.0);  // its entrance
    shown = road.windowTitled("Velra Presentation");
    ASSERT_TRUE(shown);
    // Well before the slow-loading notice (15 s): the loading layer stays, with the "Close" capsule
    // under the reason.
    const int midX = shown->x + shown->width / 2;
    int closeY = -1;
    const bool noticed = road.waitFor(
        [&] {
            auto picture = road.pictureOf({shown->x, shown->y, shown->width, shown->height}, "");
            if (!picture) return false;
            const auto corner = picture->pixelAt(40, 40);
            if (!isBlack((corner >> 16) & 0xFF, (corner >> 8) & 0xFF, corner & 0xFF)) return false;
            // Beside the label, down the capsule.
            const int top = testing::brightRunTop(*picture, shown->width / 2 - 30, 235, 20);
            closeY = top > shown->height / 2 + 40 ? shown->y + top + 10 : -1;
            return closeY > 0;
        },
        10);
    road.screen("3-load-failed");
    ASSERT_TRUE(noticed) << "no notice and Close button over a black loading layer";

    input.moveTo(midX, closeY);
    input.click();
    ASSERT_TRUE(road.waitFor([&] { return !road.windowTitled("Velra Presentation"); }, 15)) << "Close left it shown";
    AppRoad::pause(1.0);
    road.picture("4-main-window-again");

    // The main window has the keyboard again: Ctrl+Q quits Velra.
    auto w = road.main();
    input.moveTo(w.x + 210, w.y + 20);
    input.click();
    AppRoad::pause(0.3);
    input.keyChord({XK_Control_L, XK_q});
    EXPECT_TRUE(road.exitsCleanly(20)) << "Ctrl+Q in the main window did not quit";
}

}  // namespace
}  // namespace velra
