#include "tests/support/ProcessesAtOnce.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace zevra_test {

namespace {

// Reads a ready byte of each child. A child can only end before the barrier
// without writing its byte, so one that has ended stops the wait at once
// (its status goes into *exited) instead of leaving the parent waiting.
size_t WaitUntilReady(int readyFd, const std::vector<pid_t>& children, std::map<pid_t, int>* exited) {
    size_t readyCount = 0;
    while (readyCount < children.size()) {
        pollfd ready{readyFd, POLLIN, 0};
        if (::poll(&ready, 1, 100) == 1) {
            char byte;
            if (::read(readyFd, &byte, 1) != 1) break;
            ++readyCount;
            continue;
        }
        for (pid_t child : children) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) (*exited)[child] = status;
        }
        if (!exited->empty()) break;
    }
    return readyCount;
}

}  // namespace

void RunProcessesAtOnce(int count, const std::function<int(int index, const AtBarrier& atBarrier)>& run) {
    int ready[2], go[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int index = 0; index < count; ++index) {
        pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            // the go pipe reads end of file once the parent closes its end
            AtBarrier atBarrier = [&]() {
                char byte = 'r';
                return ::write(ready[1], &byte, 1) == 1 && ::read(go[0], &byte, 1) == 0;
            };
            ::_exit(run(index, atBarrier));
        }
        EXPECT_GT(child, 0);
        if (child > 0) children.push_back(child);
    }
    ::close(ready[1]);
    ::close(go[0]);
    std::map<pid_t, int> exited;  // children that ended before the barrier
    size_t readyCount = WaitUntilReady(ready[0], children, &exited);
    EXPECT_EQ(readyCount, children.size()) << "a desk ended before it reached the barrier";
    ::close(go[1]);  // the barrier: every child's read returns at once
    ::close(ready[0]);
    for (pid_t child : children) {
        int status = 0;
        auto early = exited.find(child);
        if (early != exited.end()) {
            status = early->second;
        } else {
            EXPECT_EQ(::waitpid(child, &status, 0), child);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "desk process failed";
    }
}

}  // namespace zevra_test
