// The pause after a device refused the credentials: a device that refused
// them is not asked again before its wait is over, the wait doubling with
// each refusal up to a most, so that a wrong password does not lock the
// camera's account. One per gateway, shared by the actions and the pictures.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "platform/posix/gateway/CctvDriver.h"

class CCctvAuthBackoff {
public:
    using Clock = std::chrono::steady_clock;
    CCctvAuthBackoff(std::chrono::milliseconds first, std::chrono::milliseconds most) : m_first(first), m_most(most) {}

    // False (with the outcome to give instead) while the device waits.
    bool MayAsk(const std::string& device, CctvActionResult* instead);
    // Takes the result of a request to the device: a refusal of the
    // credentials starts or doubles its wait (and says so on standard
    // error), anything else the device answered ends it.
    void Answered(const std::string& device, const CctvActionResult& result);
    // Every wait ends (the credentials were read again).
    void Clear();

private:
    struct Wait {
        std::chrono::milliseconds wait{0};
        Clock::time_point until;
        std::string reason;
    };
    std::mutex m_lock;
    std::map<std::string, Wait> m_waits;
    std::chrono::milliseconds m_first, m_most;
};
