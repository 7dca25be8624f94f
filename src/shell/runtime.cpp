// The main-loop queue and the worker pools.
#include <future>

#include "shell/detail/core.h"

namespace shell::detail {

bool MainQueue::post(std::function<void()> fn) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        tasks_.push_back(std::move(fn));
        if (!scheduled_) scheduled_ = schedule = true;
    }
    if (schedule) {
        // The source keeps the queue alive until it has run.
        auto* self = new std::shared_ptr<MainQueue>(shared_from_this());
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT, &MainQueue::drain, self,
            [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
    }
    return true;
}

gboolean MainQueue::drain(gpointer data) {
    auto& self = *static_cast<std::shared_ptr<MainQueue>*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(self->mutex_);
        batch.swap(self->tasks_);
        self->scheduled_ = false;
    }
    for (auto& task : batch)
        task();
    return G_SOURCE_REMOVE;
}

bool MainQueue::call(const std::function<void()>& fn) {
    if (on_main_thread()) {
        if (!is_open()) return false;
        fn();
        return true;
    }
    // The promise lives in the task: dropping the task unrun breaks it and wakes the waiter.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    if (!post([&fn, done] {
            fn();
            done->set_value();
        }))
        return false;
    try {
        future.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

void MainQueue::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
}

void MainQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        dropped.swap(tasks_);
    }
}

bool MainQueue::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void ThreadPool::submit(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    // An idle worker that was woken stays counted until it takes its task, so a burst is
    // measured by the queue: more queued tasks than idle workers means one more worker.
    if (tasks_.size() > idle_ && threads_.size() < max_)
        threads_.emplace_back([this] { work(); });
    else
        wake_.notify_one();
}

void ThreadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        if (stopping_) return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

void ThreadPool::stop() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
        threads.swap(threads_);
    }
    wake_.notify_all();
    dropped.clear();
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

}  // namespace shell::detail
