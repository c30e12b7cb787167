// Desks in processes of their own, started one by one and then released
// together, so that their work meets at the database.
#pragma once

#include <functional>

namespace zevra_test {

// Waits, in a child, until every child is ready: true once the parent
// releases them, false when the parent is gone.
using AtBarrier = std::function<bool()>;

// Forks count children; child i runs run(i, atBarrier) and exits with what it
// gives. The parent releases the children once all of them have reached the
// barrier, and expects every one of them to get there and to exit with 0.
void RunProcessesAtOnce(int count, const std::function<int(int index, const AtBarrier& atBarrier)>& run);

}  // namespace zevra_test
