// Waits after refused credentials, by device name.
#include "platform/posix/gateway/CctvAuthBackoff.h"

#include <algorithm>
#include <cstdio>

bool CCctvAuthBackoff::MayAsk(const std::string& device, CctvActionResult* instead) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_waits.find(device);
    if (it == m_waits.end()) return true;
    Clock::time_point now = Clock::now();
    // An expired entry stays in the map, so a further refusal doubles the old wait instead of
    // starting again at m_first.
    if (now >= it->second.until) return true;
    // The cast drops the fraction, so one is added: 400 ms left reads as 1 s, not 0 s.
    long long left = std::chrono::duration_cast<std::chrono::seconds>(it->second.until - now).count() + 1;
    *instead = CctvActionResult{CctvResult::AuthFailed,
                                it->second.reason + "; not asked again for " + std::to_string(left) + " s", 0};
    return false;
}

void CCctvAuthBackoff::Answered(const std::string& device, const CctvActionResult& result) {
    bool refused = result.result == CctvResult::AuthFailed;
    bool answered = result.result == CctvResult::Done || result.result == CctvResult::Refused ||
                    result.result == CctvResult::NotSupported;
    std::lock_guard<std::mutex> hold(m_lock);
    // A timeout or an unreachable device says nothing about the credentials, so the wait stays as
    // it was, neither ended nor lengthened.
    if (!refused) {
        if (answered) m_waits.erase(device);
        return;
    }
    Wait& w = m_waits[device];
    // A new entry has a zero wait, which marks the first refusal. With 1000 ms first and 5000 ms
    // most, the waits run 1000, 2000, 4000, 5000, 5000.
    w.wait = w.wait.count() == 0 ? m_first : std::min(w.wait * 2, m_most);
    w.until = Clock::now() + w.wait;
    w.reason = result.reason.empty() ? "the device refused the credentials" : result.reason;
    std::fprintf(stderr, "zevra: camera device [%s] refused the credentials (%s); asked again in %lld ms\n",
                 device.c_str(), w.reason.c_str(), static_cast<long long>(w.wait.count()));
}

void CCctvAuthBackoff::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_waits.clear();
}
