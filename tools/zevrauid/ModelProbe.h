// Whether the model database answers, asked about once a second so that the
// page's header names an outage within two seconds, not at the next refresh.
// The question (a "select 1") runs on the executor, as every call that may
// wait on the database does, and a new one is asked only when the last one
// has been answered, so a server that stalls keeps one question waiting.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zevrauid {

class CExecutor;
class CPanelModel;

// Asks the model database "select 1" now: true when it answered, else false
// with the cause (without the connection's retry schedule) in *failure.
bool ModelAnswers(std::string* failure);

class CModelProbe {
public:
    CModelProbe() = default;
    ~CModelProbe() { Stop(); }
    CModelProbe(const CModelProbe&) = delete;
    CModelProbe& operator=(const CModelProbe&) = delete;

    // Starts asking every periodMs; each answer goes to model's health.
    void Start(CExecutor& executor, CPanelModel& model, int periodMs = 1000);
    // Ends the asking thread; a question already queued runs or is dropped
    // with the executor.
    void Stop();

private:
    void Loop(CExecutor& executor, CPanelModel& model, int periodMs);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_running = false;
    bool m_waiting = false;  // a question is on the executor
    std::thread m_thread;
};

}  // namespace zevrauid
