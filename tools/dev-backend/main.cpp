// velra-dev-backend: the development backend on loopback.
//   velra-dev-backend [--port N] [--key KEY] [--delete-reply true|false|nokey|500|hang|lost]
//                     [--update-folder DIR]
//       serves DIR's files under /updates/ (the update feed: /updates/feed.json); prints its address and its key on the first two lines of standard output, then serves until
//       SIGTERM/SIGINT.
//   velra-dev-backend --follow URL
//       does a browser's part of a sign-in address and prints the login callback it ends at.

#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "dev-backend/DevBackend.h"

using namespace velra::devbackend;

namespace {
int usage() {
    std::cerr << "usage: velra-dev-backend [--port N] [--key KEY] [--delete-reply true|false|nokey|500|hang|lost]\n"
                 "                         [--update-folder DIR]\n"
                 "       velra-dev-backend --follow URL\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    DevBackend::Options options;
    std::optional<DeleteReply> deleteReply;
    std::string follow;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--port") options.port = static_cast<unsigned>(std::stoul(value));
        else if (arg == "--key") options.key = value;
        else if (arg == "--delete-reply") {
            deleteReply = deleteReplyNamed(value);
            if (!deleteReply) return usage();
        } else if (arg == "--follow") follow = value;
        else if (arg == "--update-folder") options.updateFolder = value;
        else return usage();
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    if (!follow.empty()) {
        int status = 1;
        followSignIn(follow, [&](std::optional<std::string> callback) {
            if (callback) {
                std::cout << *callback << std::endl;
                status = 0;
            }
            g_main_loop_quit(loop);
        });
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        return status;
    }

    try {
        DevBackend backend(options);
        if (deleteReply) backend.deleteReply = *deleteReply;
        std::cout << backend.url() << '\n' << backend.key() << std::endl;
        for (int signum : {SIGTERM, SIGINT, SIGHUP})
            g_unix_signal_add(
                signum,
                [](gpointer data) -> gboolean {
                    g_main_loop_quit(static_cast<GMainLoop*>(data));
                    return G_SOURCE_REMOVE;
                },
                loop);
        g_main_loop_run(loop);
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    g_main_loop_unref(loop);
    return 0;
}
