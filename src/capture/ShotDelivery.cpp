#include "capture/ShotDelivery.h"

#include <gio/gio.h>

#include <memory>

namespace velra {

namespace {

struct EncodeJob {
    ImageRef image;
    ShotEncoder::Completion completion;
};

using Bytes = std::vector<std::uint8_t>;

void encodeInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<EncodeJob*>(data);
    auto bytes = codec::encodePNG(*job->image, BackgroundShotEncoder::kCompressionLevel);
    if (!bytes) {
        g_task_return_pointer(task, nullptr, nullptr);
        return;
    }
    g_task_return_pointer(task, new Bytes(std::move(*bytes)), [](gpointer p) { delete static_cast<Bytes*>(p); });
}

// Runs in the main context that was current when the job started.
void encodeFinished(GObject*, GAsyncResult* result, gpointer) {
    GTask* task = G_TASK(result);
    auto* job = static_cast<EncodeJob*>(g_task_get_task_data(task));
    std::unique_ptr<Bytes> bytes(static_cast<Bytes*>(g_task_propagate_pointer(task, nullptr)));
    auto completion = std::move(job->completion);
    if (!completion) return;
    if (bytes)
        completion(std::move(*bytes));
    else
        completion(std::nullopt);
}

}  // namespace

void BackgroundShotEncoder::encodePNG(ImageRef image, Completion completion) {
    if (!image) {
        completion(std::nullopt);
        return;
    }
    GTask* task = g_task_new(nullptr, nullptr, encodeFinished, nullptr);
    g_task_set_task_data(task, new EncodeJob{std::move(image), std::move(completion)},
                         [](gpointer p) { delete static_cast<EncodeJob*>(p); });
    g_task_run_in_thread(task, encodeInThread);
    g_object_unref(task);
}

}  // namespace velra
