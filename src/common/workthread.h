#pragma once

#include <system_error>
#include <thread>

namespace morvane {

// Starts work on a thread of its own, to be joined by the caller. Where the
// system gives no more threads, the work is done here and now instead and the
// returned thread is not joinable: a busy system makes the program slower,
// never ends it. Only for work that does not wait for the caller's own.
template <typename Work> std::thread startWork(Work& work) {
    try {
        return std::thread(work);
    } catch (const std::system_error&) {
        work();
        return {};
    }
}

} // namespace morvane
