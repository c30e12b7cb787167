// Notice of changes committed to the model database, for a panel that shows
// what other desks store. On SQLite the watch keeps a connection of its own
// and asks a few times a second whether the file changed (PRAGMA
// data_version); on PostgreSQL it listens on a connection of its own for the
// notice that the model's triggers send when a layout, current-layout,
// display-mode or favorite row changes. Either way it costs the process's
// database connection nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class IModelWatch {
public:
    enum class Seen { kChange, kNothing, kStopped };

    virtual ~IModelWatch() = default;
    // Waits up to `wait` for a change committed since the last call (or since
    // the watch was opened): kChange, kNothing when none came in time,
    // kStopped once Stop was called. A lost connection counts as a change
    // when it is back, since notices may have been missed meanwhile.
    virtual Seen Wait(std::chrono::milliseconds wait) = 0;
    // From any thread: the Wait in progress and every later one end with kStopped.
    virtual void Stop() = 0;
};

// A watch of the model database that <QXROOT>/cfg/qxdb.ini names; one that
// never sees a change when there is no usable configuration.
std::unique_ptr<IModelWatch> QX_OpenModelWatch();
// Makes QX_OpenModelWatch use `open` instead (an empty function restores
// the real watch). For tests.
void QX_SetModelWatchOpener(std::function<std::unique_ptr<IModelWatch>()> open);
