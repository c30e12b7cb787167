// The watcher's thread: waits on the platform's model watch and passes each
// change on.
#include "tools/zevrauid/ModelWatcher.h"

#include <pthread.h>

#include <chrono>

#include "platform/ModelWatch.h"

namespace zevrauid {

void CModelWatcher::Start(std::function<void()> changed) {
    Stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watch = QX_OpenModelWatch();
    // The thread works on this raw pointer and does not touch m_watch itself, so the object must
    // live until the thread has been joined.
    IModelWatch* watch = m_watch.get();
    m_thread = std::thread([watch, changed = std::move(changed)] {
        ::pthread_setname_np(::pthread_self(), "zevra-watch");
        for (;;) {
            IModelWatch::Seen seen = watch->Wait(std::chrono::seconds(1));
            if (seen == IModelWatch::Seen::kStopped) return;
            if (seen == IModelWatch::Seen::kChange) changed();
        }
    });
}

void CModelWatcher::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The order matters: this makes Wait return kStopped, which ends the loop; joining first could
    // block forever. The changed callback must not call Stop, as a thread cannot join itself.
    if (m_watch) m_watch->Stop();
    if (m_thread.joinable()) m_thread.join();
    m_watch.reset();
}

}  // namespace zevrauid
