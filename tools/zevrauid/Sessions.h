// The panel's access keys: the token printed with the URL and the session
// cookies it is exchanged for. Both come from the system's random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zevrauid {

// bytes random bytes from the system's random source as hex; "" when it fails.
std::string RandomHex(size_t bytes);
// Compares without stopping at the first difference.
bool SameSecret(const std::string& a, const std::string& b);

// The sessions the token is exchanged for. The token stays valid while the
// panel is shown (the wall and a second page open with it too), and a new
// exchange never ends a session a page still uses: at the cap the session
// unused longest that holds no event stream ends; when every one holds a
// stream, the exchange is refused.
class CSessions {
public:
    enum { kMaxSessions = 64 };

    // A new token; every earlier session ends.
    std::string Open();
    void Clear();
    struct Exchanged {
        std::string cookie;  // "" when refused
        bool full = false;   // refused because every session holds a stream
    };
    // A new session cookie for the right token.
    Exchanged Exchange(const std::string& token);
    // True for a live session, which counts as its use.
    bool Use(const std::string& cookie);
    // The event streams open on a session keep it from being ended.
    void StreamOpened(const std::string& cookie);
    void StreamClosed(const std::string& cookie);

private:
    struct Session {
        std::string cookie;
        uint64_t lastUse = 0;  // of m_uses
        int streams = 0;
    };
    Session* Find(const std::string& cookie);

    std::mutex m_mutex;
    std::string m_token;
    std::vector<Session> m_sessions;
    uint64_t m_uses = 0;  // a count of uses, the order of the sessions' last use
};

// The value of cookie name in a Cookie header (the first of that name), ""
// when it is not there.
std::string CookieValue(const std::string& header, const std::string& name);
// How many cookies of that name the header holds.
size_t CookieCount(const std::string& header, const std::string& name);

}  // namespace zevrauid
