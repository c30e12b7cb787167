// The panel's thread that watches the model database for changes that any
// desk commits and asks the executor for one refresh when it sees one, so
// that another desk's change shows within a second without a refresh of the
// whole model every few seconds. The module itself starts no thread: its
// refresh runs on the executor as every other call does.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ModelWatch.h"

namespace zevrauid {

class CModelWatcher {
public:
    CModelWatcher() = default;
    ~CModelWatcher() { Stop(); }
    CModelWatcher(const CModelWatcher&) = delete;
    CModelWatcher& operator=(const CModelWatcher&) = delete;

    // Opens the watch of the model that QXROOT names and calls changed, on
    // the watcher's thread, after each change it sees.
    void Start(std::function<void()> changed);
    // Ends the wait in progress and joins the thread.
    void Stop();

private:
    std::mutex m_mutex;
    std::unique_ptr<IModelWatch> m_watch;
    std::thread m_thread;
};

}  // namespace zevrauid
