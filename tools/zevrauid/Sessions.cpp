// Random keys from getrandom, and the token and cookie checks without early exit.
#include "tools/zevrauid/Sessions.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace zevrauid {

// Makes random keys and keeps the panel's access state: one token and a bounded queue of session
// cookies, both guarded by one mutex. Open must succeed first; Exchange then trades the current
// token for a cookie, and Valid checks later cookies against the queue. A failed random read
// yields an empty string, which SameSecret never matches, so an empty token admits nobody.
std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = ::getrandom(buffer.data() + got, bytes - got, 0);
        // A signal can interrupt the call before any byte arrives; the loop then asks again for
        // the same remaining range.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : buffer) {
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text;
}

bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string CSessions::Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cookies.clear();
    m_token = RandomHex(16);
    return m_token;
}

void CSessions::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cookies.clear();
    m_token.clear();
}

std::string CSessions::Exchange(const std::string& token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!SameSecret(token, m_token)) return "";
    std::string cookie = RandomHex(16);
    if (cookie.empty()) return "";
    // At 32 cookies the oldest is dropped before the new one is added, which ends that session.
    if (m_cookies.size() >= kMaxSessions) m_cookies.pop_front();
    m_cookies.push_back(cookie);
    return cookie;
}

bool CSessions::Valid(const std::string& cookie) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool found = false;
    // SameSecret stands left of the || so that it runs for each stored cookie even after a match.
    for (const std::string& known : m_cookies) found = SameSecret(cookie, known) || found;
    return found;
}

std::string CookieValue(const std::string& header, const std::string& name) {
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        size_t start = header.find_first_not_of(' ', at);
        // When only spaces remain, start is npos and the piece is skipped.
        if (start < end) {
            std::string pair = header.substr(start, end - start);
            size_t eq = pair.find('=');
            if (eq != std::string::npos && pair.compare(0, eq, name) == 0) return pair.substr(eq + 1);
        }
        at = end + 1;
    }
    return "";
}

}  // namespace zevrauid
