/*
 * Accepts connections through GLib's socket service and gives them one fixed answer, chosen at
 * construction, whatever the request says. Control runs through main loop callbacks: an accepted
 * connection starts a read, the read starts a write, and for endless chunks each finished write
 * starts the next. The callbacks share a count of outstanding operations, which the destructor
 * drains before it frees anything they point to. The test has to keep the default main context
 * turning, on the thread that created the server, for anything to be sent.
 */
#pragma once
// A hand-written HTTP/1.1 server on loopback for answers a well-behaved server never gives: a
// Content-Length it never honours, a chunked body that never ends. It counts what it wrote, so a
// test can tell that the client stopped reading.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velra::testing {

class RawHttpServer {
public:
    enum class Answer {
        hugeContentLength,  // declares 10^12 bytes, sends a few, then waits
        endlessChunks,      // 64 KiB chunks for as long as the client reads
    };

    explicit RawHttpServer(Answer answer) : answer_(answer) {
        service_ = g_socket_service_new();
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        // Port 0 lets the system pick a free port, so servers do not collide; the real number is
        // read from the bound address.
        GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
        GSocketAddress* bound = nullptr;
        GError* error = nullptr;
        if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                           G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error)) {
            // Records a failure but does not stop the test; the port stays 0, so url() then leads
            // nowhere useful.
            ADD_FAILURE() << "raw server: " << error->message;
            g_clear_error(&error);
        } else {
            port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
        g_object_unref(address);
        g_object_unref(loopback);
        g_signal_connect(service_, "incoming", G_CALLBACK(&RawHttpServer::incoming), this);
        g_socket_service_start(service_);
    }

    // The order matters: stop accepting, cancel, wait for the callbacks, then release. A callback
    // already due may still start one more write, but with the cancellable cancelled that write
    // fails and ends the chain.
    ~RawHttpServer() {
        g_socket_service_stop(service_);
        g_cancellable_cancel(cancellable_);
        for (auto& c : connections_) g_io_stream_close(G_IO_STREAM(c->connection), nullptr, nullptr);
        // Pending writes come back cancelled or failed before the connections go.
        while (pending_ > 0) g_main_context_iteration(nullptr, TRUE);
        for (auto& c : connections_) g_object_unref(c->connection);
        g_object_unref(service_);
        g_object_unref(cancellable_);
    }

    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Includes headers and chunk framing, and grows when a write finishes or fails, not while it
    // is under way.
    std::uint64_t bytesWritten() const { return written_; }
    // Connections accepted so far, closed ones included, since entries stay until destruction.
    int connections() const { return static_cast<int>(connections_.size()); }

private:
    struct Connection {
        RawHttpServer* server;
        GSocketConnection* connection;
        // Lives here because the read fills it after incoming() has returned.
        char request[4096];
        std::string chunk;
    };

    static gboolean incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
        auto* self = static_cast<RawHttpServer*>(data);
        auto c = std::make_unique<Connection>();
        c->server = self;
        // The signal only lends the connection, so a reference is taken; the destructor gives it
        // back.
        c->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
        // The callbacks keep this raw pointer. It stays valid as the vector grows because the
        // vector holds pointers, not the objects themselves.
        Connection* raw = c.get();
        self->connections_.push_back(std::move(c));
        // The request is small and arrives in one read; it is read only so the client sees it taken.
        ++self->pending_;
        g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection)), raw->request,
                                  sizeof raw->request, G_PRIORITY_DEFAULT, self->cancellable_,
                                  &RawHttpServer::readRequest, raw);
        return TRUE;
    }

    static void readRequest(GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Connection*>(data);
        RawHttpServer* self = c->server;
        --self->pending_;
        // Zero means the client closed and a negative value an error or cancellation; neither gets
        // an answer.
        if (g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr) <= 0) return;
        if (self->answer_ == Answer::hugeContentLength) {
            self->write(c,
                        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000000000000\r\n\r\n"
                        "\x89PNG\r\n\x1a\n",
                        false);
        } else {
            // The chunk size is hexadecimal: 10000 is 65536 bytes. With its size line and closing
            // line break, one chunk writes 7 + 65536 + 2 = 65545 bytes.
            c->chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
            self->write(c, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n", true);
        }
    }

    void write(Connection* c, const std::string& text, bool thenChunks) {
        // The asynchronous write does not copy its data, and the text may be a temporary that is
        // gone when this returns, so a heap copy lives until the callback deletes it.
        auto* copy = new std::string(text);
        struct Write {
            Connection* c;
            std::string* text;
            bool thenChunks;
        };
        ++pending_;
        g_output_stream_write_all_async(
            g_io_stream_get_output_stream(G_IO_STREAM(c->connection)), copy->data(), copy->size(), G_PRIORITY_DEFAULT,
            cancellable_,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Write*>(data);
                RawHttpServer* self = w->c->server;
                --self->pending_;
                gsize n = 0;
                const bool ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, &n, nullptr);
                // Counted even on failure, since part of the text may have gone out.
                self->written_ += n;
                // The next chunk waits for this one, so when the client stops reading and the
                // socket buffers fill, the count stops growing too.
                if (ok && w->thenChunks) self->write(w->c, w->c->chunk, true);
                delete w->text;
                delete w;
            },
            new Write{c, copy, thenChunks});
    }

    Answer answer_;
    GSocketService* service_ = nullptr;
    GCancellable* cancellable_ = g_cancellable_new();
    int port_ = 0;
    // Raised before an operation starts and lowered first thing in its callback; a missed
    // decrement would hang the destructor.
    int pending_ = 0;
    std::uint64_t written_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace velra::testing
