/*
 * Runs jobs on GLib threads and hands their completion back to the main context of the thread that
 * asked. Each way in wraps its two functions in a heap Job, which runJob executes on a worker and
 * then attaches to that context as a one-time source. The ways differ in the thread used: a shared
 * pool, a new thread, or a serial queue's own single-thread pool, which also counts unfinished
 * work.
 */
#include "core/BackgroundWork.h"

#include <glib.h>

namespace velra {

namespace {

struct Job {
    std::function<void()> work;
    std::function<void()> done;
    GMainContext* context;
};

gboolean deliver(gpointer data) {
    auto* job = static_cast<Job*>(data);
    if (job->done) job->done();
    return G_SOURCE_REMOVE;
}

// The source's destroy notification, and the one place a Job is freed. It also runs if the context
// goes away before `done` could be delivered.
void release(gpointer data) {
    auto* job = static_cast<Job*>(data);
    g_main_context_unref(job->context);
    delete job;
}

void runJob(gpointer data, gpointer) {
    auto* job = static_cast<Job*>(data);
    if (job->work) job->work();
    // Always through a source: g_main_context_invoke would run `done` right here whenever the
    // main context happened to be free.
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority; raised to the default, a result does not wait behind
    // other busy sources.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, deliver, job, release);
    g_source_attach(source, job->context);
    g_source_unref(source);
}

Job* makeJob(std::function<void()> work, std::function<void()> done) {
    // Must run on the asking thread, since that thread's default context is the one captured.
    return new Job{std::move(work), std::move(done), g_main_context_ref_thread_default()};
}

GThreadPool* sharedPool() {
    static GThreadPool* pool =
        g_thread_pool_new(runJob, nullptr, static_cast<int>(g_get_num_processors()), FALSE, nullptr);
    return pool;
}

}  // namespace

namespace detail {

void runOnWorker(std::function<void()> work, std::function<void()> done) {
    g_thread_pool_push(sharedPool(), makeJob(std::move(work), std::move(done)), nullptr);
}

void runOnOwnThread(std::function<void()> work, std::function<void()> done) {
    GThread* thread = g_thread_new(
        "velra-chosen-file",
        [](gpointer job) -> gpointer {
            runJob(job, nullptr);
            return nullptr;
        },
        makeJob(std::move(work), std::move(done)));
    // Nobody joins it: the thread ends with its work.
    g_thread_unref(thread);
}

}  // namespace detail

struct SerialWorkQueue::State {
    GThreadPool* pool = nullptr;
    GMutex mutex;
    GCond idle;
    int pending = 0;
};

SerialWorkQueue::SerialWorkQueue() : state_(std::make_unique<State>()) {
    g_mutex_init(&state_->mutex);
    g_cond_init(&state_->idle);
    // A limit of one thread is what keeps the jobs in order.
    state_->pool = g_thread_pool_new(runJob, nullptr, 1, FALSE, nullptr);
}

SerialWorkQueue::~SerialWorkQueue() {
    // Finishes what was queued: a half-written file is worse than a slower quit.
    g_thread_pool_free(state_->pool, FALSE, TRUE);
    // Only after the pool has drained, because each job locks the mutex and may signal the
    // condition as it ends.
    g_cond_clear(&state_->idle);
    g_mutex_clear(&state_->mutex);
}

void SerialWorkQueue::push(std::function<void()> work, std::function<void()> done) {
    State* state = state_.get();
    g_mutex_lock(&state->mutex);
    ++state->pending;
    g_mutex_unlock(&state->mutex);
    // The raw state pointer stays valid because the destructor waits for queued jobs. The count
    // drops before `done` is even scheduled.
    auto counted = [state, work = std::move(work)]() mutable {
        work();
        g_mutex_lock(&state->mutex);
        if (--state->pending == 0) g_cond_broadcast(&state->idle);
        g_mutex_unlock(&state->mutex);
    };
    g_thread_pool_push(state->pool, makeJob(std::move(counted), std::move(done)), nullptr);
}

// Must not be called from a job of this queue: that job is itself still counted, so the wait would
// not end.
void SerialWorkQueue::waitUntilIdle() {
    g_mutex_lock(&state_->mutex);
    while (state_->pending > 0) g_cond_wait(&state_->idle, &state_->mutex);
    g_mutex_unlock(&state_->mutex);
}

}  // namespace velra
