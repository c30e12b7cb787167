// A small HTTP/1.1 client for the ONVIF driver: one POST per connection with
// time limits and bounded replies, and HTTP digest authentication. Parsing
// and the digest are pure functions; CctvHttpPost is the transport.
#pragma once

#include <map>
#include <string>

#include "platform/posix/gateway/CctvSocket.h"

struct CctvUrl {
    std::string host;
    int port = 80;
    std::string path = "/";
};
// http://host[:port][/path]; false for anything else (https included).
bool CctvParseUrl(const std::string& url, CctvUrl* out);

struct CctvHttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

enum class CctvHttpParse { NeedMore, Done, Bad };

// Reads one reply as its bytes arrive, each byte looked at once. Headers
// above 16 KiB, a body above maxBody, a chunk line above 1 KiB, trailers
// above 16 KiB, or all the bytes together above maxBody and 48 KiB of
// headers and framing is Bad, with Why() (and IsTooLarge() for the size).
class CCctvHttpReader {
public:
    explicit CCctvHttpReader(size_t maxBody);
    CctvHttpParse Feed(const char* data, size_t size);
    // The peer has closed: a reply without a length ends here.
    CctvHttpParse Closed();
    bool Started() const { return m_total > 0; }
    const std::string& Why() const { return m_why; }
    bool IsTooLarge() const { return m_tooLarge; }
    const CctvHttpReply& Reply() const { return m_reply; }
    CctvHttpReply Take() { return std::move(m_reply); }

private:
    enum class State { Head, Length, ToClose, ChunkSize, ChunkData, ChunkEnd, Trailer, Done, Bad };
    CctvHttpParse Step(const char* data, size_t size, size_t* at);
    CctvHttpParse ReadHead();
    CctvHttpParse ReadLine(const std::string& line);
    CctvHttpParse Fail(const std::string& why, bool tooLarge = false);
    CctvHttpParse TooLarge();

    size_t m_maxBody;
    State m_state = State::Head;
    std::string m_head;          // the status line and headers so far
    std::string m_line;          // a chunk line or trailer line so far
    unsigned long long m_left = 0;  // body or chunk bytes still to come
    size_t m_total = 0;          // every byte fed
    size_t m_trailer = 0;
    CctvHttpReply m_reply;
    std::string m_why;
    bool m_tooLarge = false;
};

// The reader over the bytes received so far; closed says the peer has
// closed.
CctvHttpParse CctvParseHttpReply(const std::string& bytes, bool closed, size_t maxBody, CctvHttpReply* reply,
                                 std::string* why, bool* tooLarge = nullptr);

struct CctvDigestChallenge {
    std::string realm, nonce, opaque, qop, algorithm;
    bool stale = false;
};
// The Digest challenge of a WWW-Authenticate value; false when it has none.
bool CctvParseDigestChallenge(const std::string& header, CctvDigestChallenge* out);
// The Authorization value answering a challenge (qop "auth" when offered).
std::string CctvDigestAuthorization(const CctvDigestChallenge& c, const std::string& user,
                                    const std::string& password, const std::string& method, const std::string& uri,
                                    const std::string& cnonce, unsigned nc);

struct CctvHttpResult {
    CctvNetStatus net;   // !ok: the request failed before a whole reply came
    bool tooLarge = false;  // !net.ok because the body was larger than allowed
    CctvHttpReply reply;
    int ms = 0;          // from the start of the connect to the whole reply
};
// One POST on a connection of its own: connect within connectMs, then the
// whole reply within replyMs, and all of it by until.
CctvHttpResult CctvHttpPost(const CctvUrl& url, const std::string& contentType, const std::string& body,
                            const std::string& authorization, int connectMs, int replyMs, const CctvCancel& cancel,
                            CctvClock::time_point until = CctvClock::time_point::max());
// One GET on a connection of its own, its body at most maxBody bytes: a
// larger one ends the request as soon as its size is known or reached.
CctvHttpResult CctvHttpGet(const CctvUrl& url, const std::string& authorization, size_t maxBody, int connectMs,
                           int replyMs, const CctvCancel& cancel,
                           CctvClock::time_point until = CctvClock::time_point::max());

// Hash helpers (hex of MD5 or SHA-256, raw SHA-1) and Base64.
std::string CctvHexDigest(const std::string& algorithm, const std::string& data);
std::string CctvSha1(const std::string& data);
std::string CctvBase64(const std::string& data);
std::string CctvRandomBytes(size_t n);
// Lower-case hexadecimal of raw bytes.
std::string CctvHex(const std::string& raw);
