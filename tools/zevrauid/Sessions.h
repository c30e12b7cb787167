// The panel's access keys: the token printed with the URL and the session
// cookies it is exchanged for. Both come from the system's random source.
#pragma once

#include <deque>
#include <mutex>
#include <string>

namespace zevrauid {

// bytes random bytes from the system's random source as hex; "" when it fails.
std::string RandomHex(size_t bytes);
// Compares without stopping at the first difference.
bool SameSecret(const std::string& a, const std::string& b);

class CSessions {
public:
    enum { kMaxSessions = 32 };

    // A new token; every earlier session ends.
    std::string Open();
    void Clear();
    // A new session cookie for the right token, "" for a wrong one.
    std::string Exchange(const std::string& token);
    bool Valid(const std::string& cookie) const;

private:
    mutable std::mutex m_mutex;
    std::string m_token;
    std::deque<std::string> m_cookies;  // oldest first
};

// The value of cookie name in a Cookie header, "" when it is not there.
std::string CookieValue(const std::string& header, const std::string& name);

}  // namespace zevrauid
