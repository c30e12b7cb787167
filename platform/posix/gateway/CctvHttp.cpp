// The ONVIF driver's HTTP: replies read with a Content-Length, chunked or
// up to the close, never more than their bounds; digest answers per RFC
// 7616 with MD5 or SHA-256; hashes from libcrypto.
#include "platform/posix/gateway/CctvHttp.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Counts the head up to, but not with, the blank line's four bytes; the trailer lines of a chunked
// reply are held to the same sum.
const size_t kMaxHeader = 16384;
// Chunk lines and trailers together, beyond the body's own bound.
const size_t kMaxFraming = 32768;
// One chunk-size line with its extensions, or one trailer line.
const size_t kMaxChunkLine = 1024;

// ASCII letters alone are folded, so the result does not depend on the locale, other bytes pass
// unchanged, and offsets in the result fit the original text.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Gives the raw hash, not hex: 16 bytes for MD5, 20 for SHA-1, 32 for SHA-256. The length is
// passed to the string because a hash may hold zero bytes.
std::string Digest(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}


}  // namespace

bool CctvParseUrl(const std::string& url, CctvUrl* out) {
    if (Lower(url.substr(0, 7)) != "http://") return false;
    std::string rest = url.substr(7);
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    out->path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    out->port = 80;
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    // A colon starts a port only behind the closing bracket: in "[::1]" the last colon is inside
    // the address, in "[::1]:81" it stands after it and the port is 81.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        std::string port = authority.substr(colon + 1);
        char* end = nullptr;
        long p = std::strtol(port.c_str(), &end, 10);
        // strtol must have stopped at the end of the text, so "80x" is refused, and so are "host:"
        // with nothing after the colon, port 0 and port 65536.
        if (port.empty() || *end != '\0' || p < 1 || p > 65535) return false;
        out->port = static_cast<int>(p);
        authority.resize(colon);
    }
    if (authority.size() > 2 && authority[0] == '[' && authority.back() == ']') {
        authority = authority.substr(1, authority.size() - 2);
    }
    // Host and path are later written into the request as they are, so a blank, CR or LF in them
    // would break the request line or the Host header apart.
    for (char c : authority) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '?' || c == '#') return false;
    }
    for (char c : out->path) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
    }
    out->host = authority;
    // An authority such as ":80" is not empty at first but leaves no host once the port is cut
    // off.
    return !out->host.empty();
}

CCctvHttpReader::CCctvHttpReader(size_t maxBody) : m_maxBody(maxBody) {}

// Bad is final: Feed and Closed return it from then on without touching the state, so the first
// reason stays. The return value lets a caller fail and leave in one statement.
CctvHttpParse CCctvHttpReader::Fail(const std::string& why, bool tooLarge) {
    m_state = State::Bad;
    m_why = why;
    m_tooLarge = tooLarge;
    return CctvHttpParse::Bad;
}

CctvHttpParse CCctvHttpReader::TooLarge() {
    return Fail("reply larger than " + std::to_string(m_maxBody) + " bytes", true);
}

// One call may pass through several states, for example when the head and a short body arrive
// together. Each Step moves at forward; bytes behind the end of the reply are not looked at.
CctvHttpParse CCctvHttpReader::Feed(const char* data, size_t size) {
    if (m_state == State::Done) return CctvHttpParse::Done;
    if (m_state == State::Bad) return CctvHttpParse::Bad;
    // every byte counts: the head, chunk lines, extensions and trailers too
    m_total += size;
    // Checked before anything is stored. With a body bound of 1048576 the sum is 1097728 bytes,
    // which also stops a reply of tiny chunks whose framing outweighs its data.
    if (m_total > m_maxBody + kMaxHeader + kMaxFraming) return TooLarge();
    size_t at = 0;
    while (at < size) {
        CctvHttpParse r = Step(data, size, &at);
        if (r != CctvHttpParse::NeedMore) return r;
    }
    return m_state == State::Done ? CctvHttpParse::Done : CctvHttpParse::NeedMore;
}

// Takes what it can of data from *at on, in the current state.
CctvHttpParse CCctvHttpReader::Step(const char* data, size_t size, size_t* at) {
    switch (m_state) {
        case State::Head: {
            // look for the blank line only in what is new (and the 3 bytes before it)
            size_t from = m_head.size() < 3 ? 0 : m_head.size() - 3;
            // The head can hold four bytes more than the limit, room for the blank line. A head
            // above kMaxHeader has already failed, so the subtraction does not go below zero.
            size_t take = std::min(size - *at, kMaxHeader + 4 - m_head.size());
            m_head.append(data + *at, take);
            // With 100 bytes held that end in CR LF CR, from is 97, so a blank line split over two
            // reads is found when its last LF arrives.
            size_t end = m_head.find("\r\n\r\n", from);
            // Five bytes are enough to refuse another protocol, without gathering 16 KiB first.
            if (m_head.size() >= 5 && m_head.compare(0, 5, "HTTP/") != 0) return Fail("the reply is not HTTP");
            if (end == std::string::npos) {
                *at += take;
                if (m_head.size() > kMaxHeader) return Fail("reply headers larger than 16 KiB");
                return CctvHttpParse::NeedMore;
            }
            *at += take - (m_head.size() - end - 4);  // the rest is the body's
            // The cut must follow the sum above, which needs the uncut size. If 200 bytes came at
            // once and the blank line starts at 146, 50 bytes are the body's and *at moves by 150.
            m_head.resize(end + 4);
            if (end > kMaxHeader) return Fail("reply headers larger than 16 KiB");
            return ReadHead();
        }
        case State::Length: {
            // The minimum is no larger than the input left, so the cast loses nothing. ReadHead
            // has held the declared length against the body bound, so it is not tested again here.
            size_t take = static_cast<size_t>(std::min<unsigned long long>(size - *at, m_left));
            m_reply.body.append(data + *at, take);
            *at += take;
            m_left -= take;
            if (m_left == 0) m_state = State::Done;
            return m_state == State::Done ? CctvHttpParse::Done : CctvHttpParse::NeedMore;
        }
        case State::ToClose: {
            size_t take = size - *at;
            // No length was declared, so the bound is tested before each append. This state does
            // not finish by itself; Closed() turns it into Done.
            if (m_reply.body.size() + take > m_maxBody) return TooLarge();
            m_reply.body.append(data + *at, take);
            *at = size;
            return CctvHttpParse::NeedMore;
        }
        case State::ChunkData: {
            size_t take = static_cast<size_t>(std::min<unsigned long long>(size - *at, m_left));
            m_reply.body.append(data + *at, take);
            *at += take;
            m_left -= take;
            // The CR LF behind the chunk's data is still to come and is read as a line of its own.
            if (m_left == 0) m_state = State::ChunkEnd;
            return CctvHttpParse::NeedMore;
        }
        case State::ChunkSize:
        case State::ChunkEnd:
        case State::Trailer: {
            bool line = false;
            // A line may be spread over several calls, so m_line keeps its start. The limit is
            // tested at each byte and counts the line end too, so an unfinished line cannot grow
            // past it.
            while (*at < size && !line) {
                char c = data[(*at)++];
                m_line += c;
                line = c == '\n';
                if (m_line.size() > kMaxChunkLine) {
                    return Fail(m_state == State::Trailer ? "a trailer line is too long" : "bad chunk: its line is too long");
                }
            }
            if (!line) return CctvHttpParse::NeedMore;
            std::string text = m_line;
            // Emptied before the line is handled, so that the next one starts afresh.
            m_line.clear();
            return ReadLine(text);
        }
        case State::Done: return CctvHttpParse::Done;
        case State::Bad: return CctvHttpParse::Bad;
    }
    return CctvHttpParse::Bad;
}

// A whole line of the chunked framing (with its line end).
CctvHttpParse CCctvHttpReader::ReadLine(const std::string& line) {
    // The state tells what the line means: the end of a chunk, a trailer, or otherwise a chunk
    // size. The size test comes first so that the index to the CR is valid.
    if (line.size() < 2 || line[line.size() - 2] != '\r') return Fail("bad chunk: a line without CR LF");
    std::string text = line.substr(0, line.size() - 2);
    if (m_state == State::ChunkEnd) {
        // Just the CR LF may follow a chunk's data; bytes beyond the declared size show up here as
        // text.
        if (!text.empty()) return Fail("bad chunk: data longer than its size");
        m_state = State::ChunkSize;
        return CctvHttpParse::NeedMore;
    }
    if (m_state == State::Trailer) {
        // Trailers are counted with their line ends and then dropped; they do not reach the
        // reply's headers. The empty line ends the reply.
        m_trailer += line.size();
        if (m_trailer > kMaxHeader) return Fail("reply trailers larger than 16 KiB");
        if (text.empty()) {
            m_state = State::Done;
            return CctvHttpParse::Done;
        }
        return CctvHttpParse::NeedMore;
    }
    // Extensions are cut off and ignored: "1a;name=x" leaves "1a", a chunk of 26 bytes.
    size_t semi = text.find(';');
    if (semi != std::string::npos) text.resize(semi);
    text = Trim(text);
    char* end = nullptr;
    unsigned long long size = std::strtoull(text.c_str(), &end, 16);
    if (text.empty() || end == nullptr || *end != '\0' || text.size() > 8) return Fail("bad chunk size");
    // the body as a whole is bounded, not each chunk
    if (m_reply.body.size() + size > m_maxBody) return TooLarge();
    m_left = size;
    // A size of zero marks the last chunk. Even without trailers the reply is not done until the
    // empty line comes, as in "0", CR LF, CR LF.
    m_state = size == 0 ? State::Trailer : State::ChunkData;
    return CctvHttpParse::NeedMore;
}

// The status line and headers, then how the body is framed.
CctvHttpParse CCctvHttpReader::ReadHead() {
    // A reference into m_head, so all reading through it must be over before m_head is cleared
    // further down.
    const std::string& bytes = m_head;
    // Offset of the CR LF that ends the last header line. With no headers at all it equals eol, at
    // starts beyond it and the loop does not run.
    size_t headEnd = bytes.size() - 4;
    size_t eol = bytes.find("\r\n");
    std::string status = bytes.substr(0, eol);
    // "HTTP/1.1 200" has 12 characters, with the space at 8 and the digits at 9 to 11. The length
    // is tested first so that these indexes exist; a reason phrase is not needed.
    if (status.size() < 12 || status.compare(0, 7, "HTTP/1.") != 0 || status[8] != ' ' ||
        !std::isdigit(static_cast<unsigned char>(status[9])) || !std::isdigit(static_cast<unsigned char>(status[10])) ||
        !std::isdigit(static_cast<unsigned char>(status[11]))) {
        return Fail("the reply is not HTTP");
    }
    m_reply.status = std::atoi(status.substr(9, 3).c_str());
    m_reply.headers.clear();
    size_t at = eol + 2;
    while (at < headEnd) {
        size_t e = bytes.find("\r\n", at);
        std::string line = bytes.substr(at, e - at);
        at = e + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return Fail("a reply header does not parse");
        std::string name = Lower(Trim(line.substr(0, colon)));
        std::string value = Trim(line.substr(colon + 1));
        // Repeated headers are joined into one value. Two WWW-Authenticate lines so become one
        // list for CctvParseDigestChallenge, while two Content-Length lines give "5, 5", which is
        // refused below as a bad number.
        std::string& slot = m_reply.headers[name];
        slot = slot.empty() ? value : slot + ", " + value;
    }
    m_head.clear();
    m_head.shrink_to_fit();
    auto te = m_reply.headers.find("transfer-encoding");
    // Chunked framing is tested first and wins over a Content-Length, as HTTP/1.1 rules.
    if (te != m_reply.headers.end() && Lower(te->second).find("chunked") != std::string::npos) {
        m_state = State::ChunkSize;
        return CctvHttpParse::NeedMore;
    }
    auto cl = m_reply.headers.find("content-length");
    if (cl != m_reply.headers.end()) {
        char* end = nullptr;
        unsigned long long length = std::strtoull(cl->second.c_str(), &end, 10);
        if (cl->second.empty() || *end != '\0') return Fail("bad Content-Length");
        // A body declared too large is refused before any of it is stored.
        if (length > m_maxBody) return TooLarge();
        m_left = length;
        m_state = length == 0 ? State::Done : State::Length;
        return m_state == State::Done ? CctvHttpParse::Done : CctvHttpParse::NeedMore;
    }
    if (m_reply.status == 204 || m_reply.status == 304 || (m_reply.status >= 100 && m_reply.status < 200)) {
        m_state = State::Done;
        return CctvHttpParse::Done;
    }
    // Neither framing header and a status that may have a body: only the peer's close can tell
    // where it ends.
    m_state = State::ToClose;
    return CctvHttpParse::NeedMore;
}

// A close is a good end just for a body without a length. In the counted and chunked states bytes
// are still due, so there it means a cut reply.
CctvHttpParse CCctvHttpReader::Closed() {
    switch (m_state) {
        case State::Done: return CctvHttpParse::Done;
        case State::Bad: return CctvHttpParse::Bad;
        case State::ToClose:
            m_state = State::Done;
            return CctvHttpParse::Done;
        case State::Head:
            return Fail(m_head.empty() ? "the device closed the connection without a reply"
                                       : "the device closed the connection in the middle of its reply");
        default: return Fail("the device closed the connection in the middle of its reply");
    }
}

// Starts a new reader at each call, so bytes must hold the reply from its first byte. On NeedMore
// or Bad the reply may be partial. tooLarge is set but not cleared, so the caller must give it a
// starting value.
CctvHttpParse CctvParseHttpReply(const std::string& bytes, bool closed, size_t maxBody, CctvHttpReply* reply,
                                 std::string* why, bool* tooLarge) {
    CCctvHttpReader reader(maxBody);
    CctvHttpParse r = reader.Feed(bytes.data(), bytes.size());
    if (r == CctvHttpParse::NeedMore && closed) r = reader.Closed();
    *reply = reader.Reply();
    *why = reader.Why();
    if (tooLarge != nullptr && reader.IsTooLarge()) *tooLarge = true;
    return r;
}

bool CctvParseDigestChallenge(const std::string& header, CctvDigestChallenge* out) {
    // several challenges may be joined with ", "; take the Digest one
    size_t at = Lower(header).find("digest ");
    if (at == std::string::npos) return false;
    *out = CctvDigestChallenge();
    // Lower keeps the length, so the offset found in the lowered copy fits header; 7 is the length
    // of "digest ".
    size_t i = at + 7;
    while (i < header.size()) {
        while (i < header.size() && (header[i] == ' ' || header[i] == ',')) ++i;
        size_t eq = header.find('=', i);
        if (eq == std::string::npos) break;
        std::string name = Lower(Trim(header.substr(i, eq - i)));
        // After nonce="n1", Basic realm="b" the name read is "basic realm"; stopping there keeps
        // the other scheme's realm from replacing this one.
        if (name.find(' ') != std::string::npos) break;  // the next scheme
        std::string value;
        i = eq + 1;
        // Quoted values may hold commas, as in qop="auth,auth-int", so they are read up to the
        // closing quote, with a backslash taking the next character as it is. If the quote is
        // missing, i ends past the header and the outer loop stops.
        if (i < header.size() && header[i] == '"') {
            ++i;
            while (i < header.size() && header[i] != '"') {
                if (header[i] == '\\' && i + 1 < header.size()) ++i;
                value += header[i++];
            }
            ++i;
        } else {
            size_t end = header.find(',', i);
            if (end == std::string::npos) end = header.size();
            value = Trim(header.substr(i, end - i));
            i = end;
        }
        // Unknown names are skipped, and of a name given twice the last value stays.
        if (name == "realm") out->realm = value;
        else if (name == "nonce") out->nonce = value;
        else if (name == "opaque") out->opaque = value;
        else if (name == "qop") out->qop = value;
        else if (name == "algorithm") out->algorithm = value;
        else if (name == "stale") out->stale = Lower(value) == "true";
    }
    // Both forms of the answer hash the nonce, so a challenge without one cannot be used.
    return !out->nonce.empty();
}

// Any name but sha-256, the empty one included, selects MD5. A "-sess" ending must be cut off by
// the caller, or "SHA-256-sess" would be hashed with MD5.
std::string CctvHexDigest(const std::string& algorithm, const std::string& data) {
    std::string a = Lower(algorithm);
    return CctvHex(Digest(a == "sha-256" ? EVP_sha256() : EVP_md5(), data));
}

std::string CctvSha1(const std::string& data) { return Digest(EVP_sha1(), data); }

// Three bytes become four characters: "Man" gives "TWFu", "Ma" gives "TWE=" and "M" gives "TQ==".
// The casts to unsigned char matter, as a negative char would set high bits and index outside the
// table.
std::string CctvBase64(const std::string& data) {
    static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                     static_cast<unsigned char>(data[i + 2]);
        out += kTable[v >> 18];
        out += kTable[(v >> 12) & 63];
        out += kTable[(v >> 6) & 63];
        out += kTable[v & 63];
    }
    if (i < data.size()) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += kTable[v >> 18];
        out += kTable[(v >> 12) & 63];
        out += i + 1 < data.size() ? kTable[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string CctvRandomBytes(size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the rest is asked for until all n are
    // there.
    while (got < n) {
        ssize_t r = ::getrandom(&out[got], n - got, 0);
        if (r > 0) got += static_cast<size_t>(r);
    }
    return out;
}

// method and uri must be those of the request that carries the answer, and nc the count of
// requests made with this nonce, since all three are hashed.
std::string CctvDigestAuthorization(const CctvDigestChallenge& c, const std::string& user,
                                    const std::string& password, const std::string& method, const std::string& uri,
                                    const std::string& cnonce, unsigned nc) {
    std::string algorithm = c.algorithm.empty() ? "MD5" : c.algorithm;
    // "MD5-sess" gives the base "MD5". The length must exceed 5 so that a hash name is left in
    // front of the ending.
    bool sess = Lower(algorithm).size() > 5 && Lower(algorithm).substr(Lower(algorithm).size() - 5) == "-sess";
    std::string base = sess ? algorithm.substr(0, algorithm.size() - 5) : algorithm;
    std::string ha1 = CctvHexDigest(base, user + ":" + c.realm + ":" + password);
    if (sess) ha1 = CctvHexDigest(base, ha1 + ":" + c.nonce + ":" + cnonce);
    std::string ha2 = CctvHexDigest(base, method + ":" + uri);
    bool qopAuth = false;
    // Compared item by item, because a plain search for "auth" would also hit "auth-int". The last
    // item sets at to size + 1, which ends the loop; an empty qop makes one pass and matches
    // nothing.
    for (size_t at = 0; at <= c.qop.size();) {
        size_t comma = c.qop.find(',', at);
        if (comma == std::string::npos) comma = c.qop.size();
        if (Lower(Trim(c.qop.substr(at, comma - at))) == "auth") qopAuth = true;
        at = comma + 1;
    }
    char ncText[16];
    // Eight hex digits, so 1 becomes "00000001". The same text is hashed and sent, and the two
    // must agree.
    std::snprintf(ncText, sizeof ncText, "%08x", nc);
    // Without qop the older form is used, which hashes neither the count nor the cnonce; they are
    // then not sent either.
    std::string response = qopAuth ? CctvHexDigest(base, ha1 + ":" + c.nonce + ":" + ncText + ":" + cnonce +
                                                             ":auth:" + ha2)
                                   : CctvHexDigest(base, ha1 + ":" + c.nonce + ":" + ha2);
    std::string out = "Digest username=\"" + user + "\", realm=\"" + c.realm + "\", nonce=\"" + c.nonce +
                      "\", uri=\"" + uri + "\", response=\"" + response + "\"";
    // Echoed in the device's own spelling, with "-sess" if it had one, and left out if the
    // challenge named none.
    if (!c.algorithm.empty()) out += ", algorithm=" + c.algorithm;
    if (!c.opaque.empty()) out += ", opaque=\"" + c.opaque + "\"";
    if (qopAuth) out += ", qop=auth, nc=" + std::string(ncText) + ", cnonce=\"" + cnonce + "\"";
    return out;
}

namespace {

// One request and its whole reply on a connection of its own.
CctvHttpResult Exchange(const std::string& method, const CctvUrl& url, const std::string& extraHeaders,
                        const std::string& body, size_t maxBody, int connectMs, int replyMs, const CctvCancel& cancel,
                        CctvClock::time_point until) {
    CctvHttpResult result;
    CctvClock::time_point start = CctvClock::now();
    // The overall limit shortens the connect: of connectMs 3000 with 1200 ms left, 1200 remain,
    // and a limit already past gives 0.
    if (until != CctvClock::time_point::max()) {
        long long left = std::chrono::duration_cast<std::chrono::milliseconds>(until - start).count();
        connectMs = static_cast<int>(std::max(0LL, std::min<long long>(connectMs, left)));
    }
    CCctvSocket socket;
    result.net = socket.Connect(url.host, url.port, connectMs, cancel);
    if (!result.net.ok) return result;
    // CctvParseUrl took the brackets off an IPv6 address; the Host header needs them back. Port 80
    // is the default and is left out.
    std::string hostHeader = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (url.port != 80) hostHeader += ":" + std::to_string(url.port);
    std::string request = method + " " + url.path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n" + extraHeaders +
                          "Connection: close\r\n";
    request += "\r\n" + body;
    // One deadline, set after the connect, covers the sending and all the reads together, so a
    // device that trickles bytes cannot stretch the wait.
    CctvClock::time_point deadline = std::min(until, CctvClock::now() + std::chrono::milliseconds(replyMs));
    result.net = socket.SendAll(request.data(), request.size(), deadline, cancel);
    if (!result.net.ok) return result;
    CCctvHttpReader reader(maxBody);
    std::string bytes;
    for (;;) {
        // The reader keeps what it was fed, so bytes must hold just the new piece.
        bytes.clear();
        CctvNetStatus s = socket.ReadSome(&bytes, 65536, deadline, cancel);
        if (!s.ok) {
            result.net = s;
            if (s.result == CctvResult::NotReachable && reader.Started()) {
                result.net.reason = "the connection was reset in the middle of the reply";
            } else if (s.result == CctvResult::NotReachable) {
                result.net.reason = "the connection was reset before a reply";
            } else if (s.result == CctvResult::TimedOut) {
                result.net.reason = "no whole reply within " + std::to_string(replyMs) + " ms";
            }
            return result;
        }
        // A close is passed on in place of a Feed, and the reader decides whether the reply was
        // whole.
        CctvHttpParse p = s.closed ? reader.Closed() : reader.Feed(bytes.data(), bytes.size());
        if (p == CctvHttpParse::Done) break;
        if (p == CctvHttpParse::Bad) {
            result.tooLarge = reader.IsTooLarge();
            // The transport worked, yet an unusable reply must count as a failure, so that callers
            // can rely on net.ok alone before they look at the reply.
            result.net.ok = false;
            result.net.result = CctvResult::NotReachable;
            result.net.reason = reader.Why();
            return result;
        }
    }
    // The body is moved out, not copied. The status is not judged: a 401 or 500 comes back with
    // net.ok set, so callers must look at it.
    result.reply = reader.Take();
    result.ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(CctvClock::now() - start).count());
    return result;
}

}  // namespace

CctvHttpResult CctvHttpPost(const CctvUrl& url, const std::string& contentType, const std::string& body,
                            const std::string& authorization, int connectMs, int replyMs, const CctvCancel& cancel,
                            CctvClock::time_point until) {
    // The length is sent for an empty body too, as 0. The reply's body is bounded to 1 MiB. A 401
    // is not answered here; the caller works out the authorization and posts again.
    std::string headers = "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (!authorization.empty()) headers += "Authorization: " + authorization + "\r\n";
    return Exchange("POST", url, headers, body, 1u << 20, connectMs, replyMs, cancel, until);
}

CctvHttpResult CctvHttpGet(const CctvUrl& url, const std::string& authorization, size_t maxBody, int connectMs,
                           int replyMs, const CctvCancel& cancel, CctvClock::time_point until) {
    // The request has no body and so no Content-Length. The authorization must have been made for
    // the method GET and this url's path.
    std::string headers = "Accept: image/jpeg\r\n";
    if (!authorization.empty()) headers += "Authorization: " + authorization + "\r\n";
    return Exchange("GET", url, headers, "", maxBody, connectMs, replyMs, cancel, until);
}

std::string CctvHex(const std::string& raw) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Read as unsigned char so that the shift gives 0 to 15: the byte 0xAF becomes "af".
    for (unsigned char c : raw) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}
