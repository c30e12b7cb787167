#include "tests/support/ProcessesAtOnce.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace zevra_test {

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
    char byte;
    for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "a desk did not start";
    ::close(go[1]);  // the barrier: every child's read returns at once
    ::close(ready[0]);
    for (pid_t child : children) {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "desk process failed";
    }
}

}  // namespace zevra_test
