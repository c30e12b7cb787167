// The model database's answer to "select 1", asked once a second.
#include "tools/zevrauid/ModelProbe.h"

#include <chrono>

#include "platform/QxDbOption.h"
#include "tools/zevrauid/Executor.h"
#include "tools/zevrauid/PanelState.h"

namespace zevrauid {

namespace {
const int kSelectOption = 101;
}  // namespace

bool ModelAnswers(std::string* failure) {
    CQX_DBOption db;
    if (db.BeginSelectRcdSet("select 1", kSelectOption) == 1) {
        db.EndSelectRcdSet();
        failure->clear();
        return true;
    }
    // the cause stays the same while the connection's retry time counts down
    *failure = QX_DbFailureCause(db.GetErrorText());
    return false;
}

// A second call while the thread runs changes nothing, so the first executor, model and period
// stay in use.
void CModelProbe::Start(CExecutor& executor, CPanelModel& model, int periodMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) return;
    m_running = true;
    m_thread = std::thread([this, &executor, &model, periodMs] { Loop(executor, model, periodMs); });
}

void CModelProbe::Stop() {
    {
        // The lock ends with this block, before the join: Loop must take the mutex again to leave
        // its wait and see m_running false.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running && !m_thread.joinable()) return;
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CModelProbe::Loop(CExecutor& executor, CPanelModel& model, int periodMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running) {
        // With a period of 1000 ms and an answer that takes 3500 ms, the turns in between ask
        // nothing.
        if (!m_waiting) {
            m_waiting = true;
            // Released because the done callback locks m_mutex too, perhaps before Submit returns.
            lock.unlock();
            // Stop does not wait for a queued question, so this object and model must outlive it.
            const auto outcome = executor.Submit(
                [&model] {
                    std::string failure;
                    const bool answered = ModelAnswers(&failure);
                    model.NoteModelAnswer(answered, failure);
                },
                [this](bool) {
                    std::lock_guard<std::mutex> done(m_mutex);
                    m_waiting = false;
                });
            lock.lock();
            // A question that was not accepted must not block the next turn's.
            if (outcome != CExecutor::Outcome::kRan) m_waiting = false;
        }
        // The predicate is checked before waiting, so a Stop during Submit is not missed.
        m_wake.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return !m_running; });
    }
}

}  // namespace zevrauid
