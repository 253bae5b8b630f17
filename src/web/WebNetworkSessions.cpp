#include "web/WebNetworkSessions.h"

#include <webkit/webkit.h>

#include <filesystem>
#include <string>

#include "core/Files.h"
#include "web/WebProcessLimits.h"

namespace velra {

namespace {

// WebKit's default for a page that asks for a download is to save it into the Downloads folder.
// A presented page must not write files, so every download is cancelled as it starts.
void refuseDownloads(WebKitNetworkSession* session) {
    g_signal_connect(session, "download-started",
                     G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
                         webkit_download_cancel(download);
                     }),
                     nullptr);
}

// Every session is made after the web context, which sets the network process's memory limit.
WebKitNetworkSession* configured(WebKitNetworkSession* session) {
    refuseDownloads(session);
    return session;
}

}  // namespace

WebKitNetworkSession* websiteNetworkSession() {
    // Keyed by the folder so that tests, which move the data folder for each test, get a session
    // of their own; the application's folder never changes while it runs.
    static WebKitNetworkSession* session = nullptr;
    static std::string sessionRoot;
    const std::filesystem::path root = files::appDataDir() / "WebsiteData";
    if (!session || sessionRoot != root.string()) {
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        if (session) g_object_unref(session);  // views that use it keep their own reference
        velraWebContext();
        session = configured(
            webkit_network_session_new((root / "Data").c_str(), (root / "Cache").c_str()));
        sessionRoot = root.string();
    }
    return session;
}

WebKitNetworkSession* sharedFigmaWebsiteDataStore() {
    static WebKitNetworkSession* session = (velraWebContext(), configured(webkit_network_session_new_ephemeral()));
    return session;
}

WebKitNetworkSession* makeEphemeralNetworkSession() {
    velraWebContext();
    return configured(webkit_network_session_new_ephemeral());
}

}  // namespace velra
