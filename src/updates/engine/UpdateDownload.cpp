/*
 * Downloads one file over HTTP with blocking calls on the calling thread. A loop sends the request
 * and follows redirects itself, checking every address before it is used; the body is then copied
 * in chunks to request.file while the running total is stored for another thread to read. Success
 * needs exactly request.length bytes. On failure or cancellation a partly written file stays in
 * place, and the caller has to remove it.
 */
#include "updates/engine/UpdateDownload.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "updates/engine/UpdateFeed.h"

namespace velra::updates {

namespace {

// Counts requests, the first included: four redirects are followed, and a fifth redirect answer
// ends the download as `offline`.
constexpr int kMaxRedirects = 5;

// Gives the thread its own default main context, so the session's sources do not land on the main
// thread's. It must exist before the session is made and outlive it.
struct ThreadContext {
    GMainContext* context = g_main_context_new();
    ThreadContext() { g_main_context_push_thread_default(context); }
    ~ThreadContext() {
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
};

// write may take only part of the data or be interrupted, so it is repeated from where it stopped.
// `error` is set only when this returns false.
bool writeAll(int fd, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of nothing sets no errno; it becomes EIO, which also keeps the loop from
            // running forever.
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

DownloadOutcome downloadUpdateArchive(const DownloadRequest& request) {
    ThreadContext threadContext;
    // Both limits are in seconds and concern a silent or idle connection, not the length of the
    // whole download.
    SoupSession* session = soup_session_new_with_options("timeout", 60, "idle-timeout", 60, nullptr);
    DownloadOutcome outcome;
    auto fail = [&](UpdateErrorKind kind, std::string detail) {
        outcome.error = UpdateError{kind, std::move(detail)};
        return outcome;
    };

    std::string url = request.url;
    GInputStream* stream = nullptr;
    SoupMessage* message = nullptr;
    for (int hop = 0;; ++hop) {
        if (!isAllowedUpdateAddress(url)) {
            g_object_unref(session);
            return fail(UpdateErrorKind::insecureAddress, url);
        }
        message = soup_message_new("GET", url.c_str());
        if (!message) {
            g_object_unref(session);
            return fail(UpdateErrorKind::badFeed, "bad address");
        }
        // Without this flag libsoup would follow redirects itself, and the address checks in this
        // loop would be skipped.
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        GError* error = nullptr;
        stream = soup_session_send(session, message, request.cancellable, &error);
        if (!stream) {
            // A cancellation is not an error: it sets only `cancelled` and leaves `error` empty.
            outcome.cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            const std::string detail = error ? error->message : "";
            g_clear_error(&error);
            g_object_unref(message);
            g_object_unref(session);
            if (outcome.cancelled) return outcome;
            return fail(UpdateErrorKind::offline, detail);
        }
        const guint status = soup_message_get_status(message);
        const char* location =
            soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
        if (!SOUP_STATUS_IS_REDIRECTION(status) || !location) break;
        GError* resolveError = nullptr;
        // Location may be relative, so it is resolved against the current address. It points into
        // the message's headers and must be used before the message is released.
        gchar* next = g_uri_resolve_relative(url.c_str(), location, G_URI_FLAGS_NONE, &resolveError);
        g_clear_error(&resolveError);
        g_object_unref(stream);
        g_object_unref(message);
        stream = nullptr;
        const std::string nextURL = next ? next : "";
        g_free(next);
        if (hop + 1 >= kMaxRedirects || !isAllowedUpdateRedirect(url, nextURL)) {
            g_object_unref(session);
            return fail(hop + 1 >= kMaxRedirects ? UpdateErrorKind::offline : UpdateErrorKind::insecureAddress, nextURL);
        }
        url = nextURL;
    }

    // Releases everything the loop left open, so every return from here on goes through it once.
    auto finish = [&](DownloadOutcome result) {
        g_input_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
        g_object_unref(message);
        g_object_unref(session);
        return result;
    };
    const guint status = soup_message_get_status(message);
    if (status != SOUP_STATUS_OK)
        return finish({UpdateError{UpdateErrorKind::offline, "status " + std::to_string(status)}, false});
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    // Only a response with a Content-Length can be compared up front; others, such as chunked
    // ones, are judged by the bytes that arrive.
    const bool delimited = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH;
    if (delimited && static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)) != request.length)
        return finish({UpdateError{UpdateErrorKind::incomplete, "Content-Length differs from the feed"}, false});

    // Truncation means a download starts from zero rather than resuming. O_NOFOLLOW makes the open
    // fail if the name is a symlink.
    const int fd = ::open(request.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return finish({UpdateError{errorKindForErrno(errno), "open " + request.file.string()}, false});
    std::vector<char> buffer(256 * 1024);
    std::uint64_t received = 0;
    DownloadOutcome result;
    while (true) {
        GError* error = nullptr;
        const gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), request.cancellable, &error);
        if (n < 0) {
            result.cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            if (!result.cancelled) result.error = UpdateError{UpdateErrorKind::offline, error ? error->message : ""};
            g_clear_error(&error);
            break;
        }
        if (n == 0) {
            if (received != request.length)
                result.error = UpdateError{UpdateErrorKind::incomplete, "ended after " + std::to_string(received)};
            break;
        }
        // `received` never exceeds the length, so the subtraction cannot wrap. With 900 of 1000
        // bytes received, a chunk of 101 fails before any of it is written.
        if (static_cast<std::uint64_t>(n) > request.length - received) {
            result.error = UpdateError{UpdateErrorKind::incomplete, "more than announced"};
            break;
        }
        int writeError = request.injectWriteError ? request.injectWriteError() : 0;
        if (writeError || !writeAll(fd, buffer.data(), static_cast<std::size_t>(n), writeError)) {
            result.error = UpdateError{errorKindForErrno(writeError), "write"};
            break;
        }
        received += static_cast<std::uint64_t>(n);
        // Relaxed order is enough, because the reader uses only the number and no other data
        // depends on it.
        if (request.received) request.received->store(received, std::memory_order_relaxed);
        // A body of announced length cannot hold more: done without waiting for its end.
        if (delimited && received == request.length) break;
    }
    // close can report a write error that was held back. It runs on every path, but its error does
    // not replace an earlier one.
    if (::close(fd) != 0 && !result.error && !result.cancelled)
        result.error = UpdateError{errorKindForErrno(errno), "close"};
    return finish(result);
}

}  // namespace velra::updates
