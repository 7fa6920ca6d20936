#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace morvane {

// Work done on a thread of its own while the caller goes on, for the halves
// of large sorts, scans and exports. Where the system gives no more threads
// (or they are switched off), the work is done at once in the constructor
// (or left to the caller): a busy system makes the program slower, never
// ends it. What the work raises
// is raised again by join() (or, done at once, by the constructor), never
// left to end the program. Only for work that does not wait for the caller's
// own.
class Worker {
public:
    // What becomes of the work when no thread can be had.
    enum class IfNoThread {
        DoItHere, // at once, in the constructor
        Skip,     // not at all: the caller sees !onOwnThread() and does it
    };

    explicit Worker(std::function<void()> work, IfNoThread ifNoThread = IfNoThread::DoItHere)
        : work_(std::move(work)) {
        if (threadsAllowed()) {
            try {
                thread_ = std::thread([this] {
                    try {
                        work_();
                    } catch (...) {
                        error_ = std::current_exception();
                    }
                });
                return;
            } catch (const std::system_error&) {
                // No thread to be had: the work runs here below, or not at all.
            }
        }
        if (ifNoThread == IfNoThread::DoItHere)
            work_();
    }
    // Waits for the work; what it raised is dropped (join() first to hear it).
    ~Worker() {
        if (thread_.joinable())
            thread_.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Waits for the work to end and raises again what it raised.
    void join() {
        if (thread_.joinable())
            thread_.join();
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
    }
    // True when the work runs on a thread of its own.
    bool onOwnThread() const { return thread_.joinable(); }

    // Every Worker does its work at once while this is false: the one-thread
    // paths, as on a system that gives no more threads.
    static void allowThreads(bool allowed) { threadsAllowedFlag() = allowed; }
    static bool threadsAllowed() { return threadsAllowedFlag(); }

private:
    static std::atomic<bool>& threadsAllowedFlag() {
        static std::atomic<bool> allowed = true;
        return allowed;
    }

    std::function<void()> work_;
    std::thread thread_;
    std::exception_ptr error_;
};

} // namespace morvane
