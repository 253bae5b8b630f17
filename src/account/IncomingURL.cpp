#include "account/IncomingURL.h"

#include <iostream>

#include "core/Scheduler.h"
#include "core/Text.h"
#include "core/Url.h"

namespace velra {

AuthCodeExchanger& incomingURLCodeExchanger() {
    static AuthCodeExchanger exchanger = [](const std::string&, std::function<void(bool)> done) {
        Scheduler::main().post(0, [done = std::move(done)] { done(false); });
    };
    return exchanger;
}

namespace {
void printLine(const char* line) {
    std::cout << line << std::endl;
}
}  // namespace

void handleIncomingURL(const std::vector<std::string>& urls) {
    if (urls.empty()) return;
    auto url = Url::parse(urls.front());
    if (!url || text::lowercased(url->scheme()) != "com.lomex.velra") return;

    std::optional<std::string> code;
    if (url->host() == "login-callback") {
        if (auto items = url->queryItems()) {
            for (const auto& item : *items) {
                if (item.name == "code") {
                    code = item.value;
                    break;
                }
            }
        }
    }
    if (!code) {
        printLine("❌ No auth code found in redirect URL");
        return;
    }
    incomingURLCodeExchanger()(*code, [](bool ok) {
        printLine(ok ? "✅ OAuth session exchange succeeded" : "❌ OAuth session exchange failed");
    });
}

}  // namespace velra
