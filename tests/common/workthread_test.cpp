#include "common/workthread.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace morvane;

namespace {

// What the work raises reaches the caller on its own thread and done at once,
// never ending the program.
TEST(Worker, CarriesTheWorksExceptionToTheCaller) {
    for (const bool threads : {true, false}) {
        SCOPED_TRACE(threads ? "own thread" : "done at once");
        Worker::allowThreads(threads);
        bool raised = false;
        try {
            Worker worker([] { throw std::runtime_error("no room"); });
            EXPECT_EQ(worker.onOwnThread(), threads);
            worker.join();
        } catch (const std::runtime_error& e) {
            raised = std::string(e.what()) == "no room";
        }
        Worker::allowThreads(true);
        EXPECT_TRUE(raised);
    }
    // Left to the caller when no thread can be had.
    Worker::allowThreads(false);
    bool done = false;
    Worker skipped([&] { done = true; }, Worker::IfNoThread::Skip);
    Worker::allowThreads(true);
    EXPECT_FALSE(skipped.onOwnThread());
    skipped.join();
    EXPECT_FALSE(done);
}

} // namespace
