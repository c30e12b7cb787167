// Random keys from getrandom, and the token and cookie checks without early exit.
#include "tools/zevrauid/Sessions.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace zevrauid {

// Makes random hex keys, trades the panel's token for session cookies and picks cookies out of a
// request header. Open sets the token, Exchange adds a session for it, and Use and the stream
// calls keep that session's record current. One mutex guards the token, the sessions and the use
// counter, whose rising values order the sessions by last use.
std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop goes on from got until the buffer
    // is full.
    while (got < bytes) {
        ssize_t n = ::getrandom(buffer.data() + got, bytes - got, 0);
        // A signal that interrupts the call is no failure; the same request is made again.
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
    // Two empty texts do not match, so while m_token is empty no token is accepted.
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    // OR keeps every difference: once a bit is set, later equal bytes cannot clear it.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// When RandomHex fails, the token is "" and Exchange refuses everything until a later Open
// succeeds.
std::string CSessions::Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.clear();
    m_token = RandomHex(16);
    return m_token;
}

void CSessions::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.clear();
    m_token.clear();
}

// The token is not used up, so it can be exchanged again. A wrong token returns an empty cookie
// with full false.
CSessions::Exchanged CSessions::Exchange(const std::string& token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Exchanged result;
    if (!SameSecret(token, m_token)) return result;
    if (m_sessions.size() >= kMaxSessions) {
        auto unused = m_sessions.end();
        // end() stands for nothing found yet. Of sessions with lastUse 5, 3 and 9, where the one
        // at 3 holds a stream, the one at 5 is chosen.
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it)
            if (it->streams == 0 && (unused == m_sessions.end() || it->lastUse < unused->lastUse)) unused = it;
        if (unused == m_sessions.end()) {
            result.full = true;
            return result;
        }
        m_sessions.erase(unused);
    }
    Session session;
    session.cookie = RandomHex(16);
    if (session.cookie.empty()) return result;
    session.lastUse = ++m_uses;
    m_sessions.push_back(session);
    result.cookie = session.cookie;
    return result;
}

// Every session is compared, so that the time taken does not tell which
// one was near.
CSessions::Session* CSessions::Find(const std::string& cookie) {
    // The caller must hold m_mutex and drop the pointer before releasing it, as adding or erasing
    // a session moves the vector's elements.
    Session* found = nullptr;
    for (Session& known : m_sessions)
        if (SameSecret(cookie, known.cookie)) found = &known;
    return found;
}

bool CSessions::Use(const std::string& cookie) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Session* session = Find(cookie);
    if (session == nullptr) return false;
    session->lastUse = ++m_uses;
    return true;
}

void CSessions::StreamOpened(const std::string& cookie) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Session* session = Find(cookie)) ++session->streams;
}

// Each call must match an earlier StreamOpened, since only a count of exactly 0 lets Exchange end
// the session. Closing counts as a use; a session already gone is ignored.
void CSessions::StreamClosed(const std::string& cookie) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Session* session = Find(cookie)) {
        --session->streams;
        session->lastUse = ++m_uses;
    }
}

namespace {

// Calls take(value) for each cookie of that name in the header, in order;
// stops when it returns false.
template <typename Take>
void EachCookie(const std::string& header, const std::string& name, Take take) {
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        size_t start = header.find_first_not_of(' ', at);
        // An empty piece, or spaces up to the end of the header, puts start at or past end and is
        // skipped.
        if (start < end) {
            std::string pair = header.substr(start, end - start);
            size_t eq = pair.find('=');
            // The whole name must match, so "sid2=x" is not taken for "sid". Splitting at the
            // first '=' keeps any later one in the value.
            if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && !take(pair.substr(eq + 1))) return;
        }
        at = end + 1;
    }
}

}  // namespace

std::string CookieValue(const std::string& header, const std::string& name) {
    std::string value;
    EachCookie(header, name, [&](std::string found) {
        value = std::move(found);
        return false;
    });
    return value;
}

size_t CookieCount(const std::string& header, const std::string& name) {
    size_t count = 0;
    EachCookie(header, name, [&](const std::string&) {
        ++count;
        return true;
    });
    return count;
}

}  // namespace zevrauid
