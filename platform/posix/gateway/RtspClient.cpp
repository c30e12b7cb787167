// The RTSP session: the set-up requests, each answered within the reply
// limit, then interleaved RTP read into pictures with OPTIONS as a keep-
// alive, and a TEARDOWN that is sent without waiting for its answer.
#include "platform/posix/gateway/RtspClient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/posix/gateway/CctvHttp.h"
#include "platform/posix/gateway/CctvSocket.h"

namespace {

// Counts the status line too: the 65th non-empty line makes RtspParseReply give up.
const size_t kMaxHeadLines = 64;
const size_t kReadChunk = 64 * 1024;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// Drops '\r' as well, because header and SDP lines are split at '\n' alone.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

int Digit64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Base64 as sprop-parameter-sets carry it; "" for a broken text.
std::string FromBase64(const std::string& text) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        // Padding ends the text; the fewer than 8 bits still held are dropped.
        if (c == '=') break;
        int d = Digit64(c);
        if (d < 0) return "";
        // Old bits run off the top of acc, which is harmless for an unsigned, since only the
        // lowest ones are still to be used. For "Z0I=" the digits 25, 52 and 8 give the bytes 0x67
        // and 0x42.
        acc = (acc << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

CctvActionResult Outcome(CctvResult result, const std::string& reason) { return CctvActionResult{result, reason, 0}; }

// The reason with the camera's address in words, for what viewers are told.
std::string WithoutAddress(std::string reason, const RtspUrl& url) {
    // Host with port goes first; replacing the bare host first would leave the port standing
    // behind "the camera".
    for (const std::string& what : {url.host + ":" + std::to_string(url.port), url.host}) {
        // A search for an empty text succeeds at every position, and the loop below would not end.
        if (what.empty()) continue;
        for (size_t at = reason.find(what); at != std::string::npos; at = reason.find(what, at))
            reason.replace(at, what.size(), "the camera");
    }
    return reason;
}

// One object serves one session: Run connects, SetUp sends the requests, Play reads pictures until
// something ends it, and Teardown closes. ReadReply and Play share the buffer m_in, so media that
// arrives right behind the PLAY answer is still there when Play starts. Source, limits and cancel
// are held by reference and must outlive the object.
class CRtspSession {
public:
    CRtspSession(const RtspSource& source, const RtspLimits& limits, const CctvCancel& cancel)
        : m_source(source), m_limits(limits), m_cancel(cancel), m_depack(limits.maxPicture) {}

    CctvActionResult Run(const std::function<void(const RtspStreamStart&)>& onStart,
                         const std::function<void(H264AccessUnit&, const std::string&, const std::string&)>& onUnit) {
        if (!RtspParseUrl(m_source.url, &m_url)) return Outcome(CctvResult::NotSupported, "the stream address is not rtsp://");
        // Rebuilt from the parsed parts, which leave out a user name and password written in the
        // address, so these do not get into the request lines.
        m_address = RtspUrlText(m_url);
        CctvClock::time_point began = CctvClock::now();
        CctvNetStatus net = m_socket.Connect(m_url.host, m_url.port, m_limits.connectMs, m_cancel);
        if (!net.ok) return Outcome(net.result, net.reason);
        CctvActionResult r = SetUp();
        if (r.result != CctvResult::Done) return r;
        RtspStreamStart start;
        start.setupMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(CctvClock::now() - began).count());
        if (onStart) onStart(start);
        r = Play(onUnit);
        // Reached however Play ended, be it a time-out, a refusal or a closed connection.
        Teardown();
        return r;
    }

    const RtspUrl& Url() const { return m_url; }

private:
    // The order is forced by what each answer brings: DESCRIBE gives the control address for
    // SETUP, and SETUP gives the session that Send adds to PLAY and to what follows.
    CctvActionResult SetUp() {
        RtspReply reply;
        CctvActionResult r = Request("DESCRIBE", m_address, "Accept: application/sdp\r\n", &reply);
        if (r.result != CctvResult::Done) return r;
        std::string base = m_address;
        auto cb = reply.headers.find("content-base");
        // Relative control addresses are resolved against this base, and PLAY is sent to it;
        // without a usable Content-Base the requested address serves.
        if (cb != reply.headers.end() && cb->second.compare(0, 7, "rtsp://") == 0) base = cb->second;
        std::string why;
        if (!RtspReadSdp(reply.body, base, &m_video, &why)) return Outcome(CctvResult::NotSupported, why);
        // Handed over before the first packet, so that sets given in the SDP are known when
        // pictures begin; either may be empty.
        m_depack.SetParameterSets(m_video.sps, m_video.pps);
        r = Request("SETUP", m_video.control, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", &reply);
        if (r.result != CctvResult::Done) return r;
        auto transport = reply.headers.find("transport");
        if (transport != reply.headers.end()) {
            size_t at = Lower(transport->second).find("interleaved=");
            if (at == std::string::npos) return Outcome(CctvResult::NotSupported, "the camera streams only over UDP");
            // 12 is the length of "interleaved=". The camera may choose other channels than the
            // 0-1 asked for: "interleaved=2-3" gives 2, the one for RTP. The position comes from
            // the lower-cased copy, which has the same length.
            m_channel = std::atoi(transport->second.c_str() + at + 12);
        }
        auto session = reply.headers.find("session");
        if (session == reply.headers.end()) return Outcome(CctvResult::Refused, "the camera gave no session");
        // Parameters are cut off, as only the identifier goes back to the camera:
        // "4711;timeout=60" gives "4711".
        m_session = Trim(session->second.substr(0, session->second.find(';')));
        size_t timeout = session->second.find("timeout=");
        if (timeout != std::string::npos) {
            int seconds = std::atoi(session->second.c_str() + timeout + 8);
            // Half the camera's limit, so that a keep-alive arrives well before it: timeout=60
            // gives 30000 ms. The floor of 1000 ms keeps a tiny timeout from flooding the camera
            // with requests.
            if (seconds > 0) m_keepAliveMs = std::max(1000, seconds * 1000 / 2);
        }
        return Request("PLAY", base, "Range: npt=0.000-\r\n", &reply);
    }

    // One request and its reply within the reply limit; a digest challenge
    // is answered once. Only digest is answered: a password never goes in
    // the clear.
    CctvActionResult Request(const char* method, const std::string& uri, const std::string& headers, RtspReply* reply) {
        bool credentials = !m_source.user.empty();
        // The second round exists for a 401: the first answer brings the challenge, the second
        // request carries the credentials. Each round gets the full reply limit.
        for (int attempt = 0; attempt < 2; ++attempt) {
            CctvClock::time_point deadline = CctvClock::now() + std::chrono::milliseconds(m_limits.replyMs);
            CctvNetStatus net = Send(method, uri, headers, deadline);
            if (!net.ok) return Outcome(net.result, net.reason);
            CctvActionResult r = ReadReply(deadline, reply);
            if (r.result != CctvResult::Done) return r;
            if (reply->status == 401) {
                CctvDigestChallenge c;
                auto h = reply->headers.find("www-authenticate");
                bool digest = h != reply->headers.end() && CctvParseDigestChallenge(h->second, &c);
                // In the first round a challenge may simply be new, or replace one used for
                // earlier requests. In the second round a 401 means wrong credentials, unless the
                // camera calls the nonce stale.
                if (credentials && digest && (attempt == 0 || c.stale)) {
                    m_challenge = c;
                    m_haveChallenge = true;
                    // The count belongs to the nonce. Send raises it before use, so the first
                    // request under a new nonce carries 1.
                    m_nc = 0;
                    continue;
                }
                return Outcome(CctvResult::AuthFailed,
                               !credentials ? "the camera asks for a user name for its stream (RTSP 401)"
                               : digest     ? "the camera refused the user name or password (RTSP 401)"
                                            : "the camera asks for an authentication other than digest (RTSP 401)");
            }
            if (reply->status != 200)
                return Outcome(CctvResult::Refused, std::string(method) + " answered RTSP " + std::to_string(reply->status));
            return CctvActionResult{};
        }
        // Reached when the second answer was again a 401 with a stale challenge: the loop has no
        // third round.
        return Outcome(CctvResult::AuthFailed, "the camera refused the user name or password (RTSP 401)");
    }

    CctvNetStatus Send(const char* method, const std::string& uri, const std::string& headers,
                       CctvClock::time_point deadline) {
        std::string text = std::string(method) + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_cseq) +
                           "\r\nUser-Agent: zevra\r\n" + headers;
        // Empty until SETUP has been answered, so DESCRIBE and SETUP go out without it.
        if (!m_session.empty()) text += "Session: " + m_session + "\r\n";
        // Once a challenge is known, each later request is authorised at the first try, with fresh
        // random bytes for the client nonce and the next count.
        if (m_haveChallenge) {
            text += "Authorization: " +
                    CctvDigestAuthorization(m_challenge, m_source.user, m_source.password, method, uri,
                                            CctvHex(CctvRandomBytes(8)), ++m_nc) +
                    "\r\n";
        }
        text += "\r\n";
        return m_socket.SendAll(text.data(), text.size(), deadline, m_cancel);
    }

    // Reads until a whole reply is held; interleaved data before it is skipped.
    CctvActionResult ReadReply(CctvClock::time_point deadline, RtspReply* reply) {
        for (;;) {
            while (m_at < m_in.size() && m_in[m_at] == '$') {
                if (m_in.size() - m_at < 4) break;
                // An interleaved frame is '$', a channel byte and a two-byte length, high byte
                // first, then the data: length bytes 01 00 mean 256 bytes of data and 260 in all.
                size_t length = (static_cast<uint8_t>(m_in[m_at + 2]) << 8) | static_cast<uint8_t>(m_in[m_at + 3]);
                // An incomplete frame stays where it is. As m_at still points at '$', the reply
                // test below is passed over and ReadMore fetches the rest.
                if (m_in.size() - m_at < 4 + length) break;
                m_at += 4 + length;
            }
            if (m_at < m_in.size() && m_in[m_at] != '$') {
                size_t used = 0;
                std::string why;
                *reply = RtspReply();
                // Parsed from its first byte each time more has arrived; an incomplete reply falls
                // through to ReadMore and leaves m_at alone.
                RtspParse p = RtspParseReply(m_in.data() + m_at, m_in.size() - m_at, m_limits.maxHead, m_limits.maxBody,
                                             reply, &used, &why);
                if (p == RtspParse::kBad) return Outcome(CctvResult::Refused, why);
                if (p == RtspParse::kDone) {
                    m_at += used;
                    return CctvActionResult{};
                }
            }
            CctvActionResult r = ReadMore(deadline);
            if (r.result != CctvResult::Done) return r;
        }
    }

    CctvActionResult ReadMore(CctvClock::time_point deadline) {
        // Used bytes are dropped here, which keeps the buffer from growing over a long session.
        // This and the read move the contents, so a pointer into m_in is good only until the next
        // call.
        if (m_at > 0) {
            m_in.erase(0, m_at);
            m_at = 0;
        }
        CctvNetStatus net = m_socket.ReadSome(&m_in, kReadChunk, deadline, m_cancel);
        if (!net.ok) {
            // The result must stay TimedOut, since Play takes it for a sign to look at its own
            // clocks, not for an end.
            if (net.result == CctvResult::TimedOut) return Outcome(CctvResult::TimedOut, "no answer in time");
            return Outcome(net.result, net.reason);
        }
        if (net.closed) return Outcome(CctvResult::NotReachable, "the camera closed the connection");
        return CctvActionResult{};
    }

    CctvActionResult Play(const std::function<void(H264AccessUnit&, const std::string&, const std::string&)>& onUnit) {
        // Moved on only by a complete picture, so packets that never add up to one do not keep the
        // session alive.
        CctvClock::time_point pictureDue = CctvClock::now() + std::chrono::milliseconds(m_limits.frameMs);
        CctvClock::time_point keepAlive = CctvClock::now() + std::chrono::milliseconds(m_keepAliveMs);
        for (;;) {
            // every whole frame held
            while (m_at < m_in.size()) {
                if (m_in[m_at] == '$') {
                    if (m_in.size() - m_at < 4) break;
                    int channel = static_cast<uint8_t>(m_in[m_at + 1]);
                    size_t length = (static_cast<uint8_t>(m_in[m_at + 2]) << 8) | static_cast<uint8_t>(m_in[m_at + 3]);
                    if (m_in.size() - m_at < 4 + length) break;
                    const uint8_t* data = reinterpret_cast<const uint8_t*>(m_in.data() + m_at + 4);
                    // Moving on before the packet is handled lets each continue below go straight
                    // to the next frame; data stays valid because m_in is not touched until
                    // ReadMore.
                    m_at += 4 + length;
                    if (channel != m_channel) continue;  // RTCP
                    RtpPacket packet;
                    // Packets of a payload type other than the one the SDP named are passed over.
                    if (!RtpParse(data, length, &packet) || packet.payloadType != m_video.payloadType) continue;
                    H264AccessUnit unit;
                    CH264Depacketizer::Step step = m_depack.Push(packet, &unit);
                    if (step == CH264Depacketizer::Step::kTooLarge)
                        return Outcome(CctvResult::Refused,
                                       "a picture larger than " + std::to_string(m_limits.maxPicture) + " bytes");
                    if (step == CH264Depacketizer::Step::kUnit) {
                        pictureDue = CctvClock::now() + std::chrono::milliseconds(m_limits.frameMs);
                        onUnit(unit, m_depack.Sps(), m_depack.Pps());
                    }
                    continue;
                }
                // Compares just as many bytes as are held, so a reply cut off after "RT" passes
                // and waits for the rest instead of being refused.
                if (m_in.compare(m_at, 5, "RTSP/", 0, std::min<size_t>(5, m_in.size() - m_at)) != 0)
                    return Outcome(CctvResult::Refused, "the camera sent bytes that are neither RTSP nor RTP");
                // the answer to a keep-alive
                RtspReply reply;
                size_t used = 0;
                std::string why;
                RtspParse p = RtspParseReply(m_in.data() + m_at, m_in.size() - m_at, m_limits.maxHead, m_limits.maxBody,
                                             &reply, &used, &why);
                if (p == RtspParse::kBad) return Outcome(CctvResult::Refused, why);
                if (p == RtspParse::kNeedMore) break;
                // The status is not looked at: any well-formed reply is taken out of the stream
                // and dropped.
                m_at += used;
            }
            CctvClock::time_point now = CctvClock::now();
            // Tested after every pass over the buffer and not only after a read that timed out,
            // because a camera that keeps sending might never let a read time out.
            if (now >= pictureDue)
                return Outcome(CctvResult::TimedOut, "no picture for " + std::to_string(m_limits.frameMs) + " ms");
            if (now >= keepAlive) {
                // Counted from now rather than from the missed time, so a delay does not bring
                // several keep-alives in a row.
                keepAlive = now + std::chrono::milliseconds(m_keepAliveMs);
                // The answer is not awaited; it arrives between the media frames and the loop
                // above picks it out.
                CctvNetStatus net = Send("OPTIONS", m_address, "", now + std::chrono::milliseconds(m_limits.replyMs));
                if (!net.ok) return Outcome(net.result, net.reason);
            }
            // Waits no longer than the nearer of the two times, so that neither is noticed late.
            CctvActionResult r = ReadMore(std::min(pictureDue, keepAlive));
            if (r.result == CctvResult::TimedOut) continue;  // the loop says which time passed
            if (r.result != CctvResult::Done) return r;
        }
    }

    // Sent as far as the socket takes it at once: a camera that reads
    // nothing never holds the end of a session.
    void Teardown() {
        if (!m_socket.IsOpen()) return;
        // The session may have ended because m_cancel was set, so this last message goes out under
        // a flag of its own that stays false.
        CctvCancel never{false};
        std::string text = "TEARDOWN " + m_address + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_cseq) + "\r\n";
        if (!m_session.empty()) text += "Session: " + m_session + "\r\n";
        if (m_haveChallenge) {
            text += "Authorization: " +
                    CctvDigestAuthorization(m_challenge, m_source.user, m_source.password, "TEARDOWN", m_address,
                                            CctvHex(CctvRandomBytes(8)), ++m_nc) +
                    "\r\n";
        }
        text += "\r\n";
        // At most 50 ms are spent here, and the result is dropped because the socket is closed
        // next either way.
        m_socket.SendAll(text.data(), text.size(), CctvClock::now() + std::chrono::milliseconds(50), never);
        m_socket.Close();
    }

    const RtspSource& m_source;
    const RtspLimits& m_limits;
    const CctvCancel& m_cancel;
    RtspUrl m_url;
    std::string m_address;
    CCctvSocket m_socket;
    std::string m_in;
    // Bytes before m_at are used up; those from it on are still to be read. It never passes the
    // end of m_in.
    size_t m_at = 0;
    int m_cseq = 0;
    std::string m_session;
    int m_keepAliveMs = 30000;
    // Stays 0, the channel asked for, when the SETUP answer has no Transport header.
    int m_channel = 0;
    CctvDigestChallenge m_challenge;
    bool m_haveChallenge = false;
    unsigned m_nc = 0;
    RtspVideo m_video;
    CH264Depacketizer m_depack;
};

}  // namespace

// *out is written only on success. A user name and password in the address are dropped, not
// returned, and a missing port leaves the default of RtspUrl.
bool RtspParseUrl(const std::string& url, RtspUrl* out) {
    if (Lower(url.substr(0, 7)) != "rtsp://") return false;
    std::string rest = url.substr(7);
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    // The last '@' parts the credentials from the host, so a password may contain one itself.
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    RtspUrl u;
    u.path = path;
    size_t colon = authority.rfind(':');
    if (!authority.empty() && authority[0] == '[') {  // [IPv6]:port
        size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        u.host = authority.substr(1, close - 1);
        // The colon found above may lie inside the IPv6 address, so the port's colon is looked for
        // right behind the bracket: "[fe80::1]:8554" gives host fe80::1 and port 8554.
        colon = authority.size() > close + 1 && authority[close + 1] == ':' ? close + 1 : std::string::npos;
    } else {
        u.host = authority.substr(0, colon);
    }
    if (colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        // Five digits at most keep atoi within range; 99999 is then refused by the test of the
        // range.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
        u.port = std::atoi(port.c_str());
        if (u.port < 1 || u.port > 65535) return false;
    }
    // Host and path are copied into request lines as they are, where a blank or line break would
    // split the request or add a header.
    if (u.host.empty() || u.host.find_first_of(" \r\n\t/") != std::string::npos) return false;
    if (u.path.find_first_of(" \r\n") != std::string::npos) return false;
    *out = u;
    return true;
}

std::string RtspUrlText(const RtspUrl& url) {
    // An IPv6 host gets its brackets back, or its colons would run into the port's.
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    return "rtsp://" + host + ":" + std::to_string(url.port) + url.path;
}

RtspParse RtspParseReply(const char* bytes, size_t size, size_t maxHead, size_t maxBody, RtspReply* reply, size_t* used,
                         std::string* why) {
    // the head ends at an empty line; it is looked for only within maxHead
    size_t lines = 0, at = 0, headEnd = std::string::npos, bodyAt = 0;
    // The 4 extra bytes leave room for the line ends that close a head of the full size.
    size_t limit = std::min(size, maxHead + 4);
    while (at < limit) {
        const char* nl = static_cast<const char*>(std::memchr(bytes + at, '\n', limit - at));
        if (nl == nullptr) break;
        size_t lineEnd = static_cast<size_t>(nl - bytes);
        size_t length = lineEnd - at;
        // Lines may end in "\r\n" or in "\n" alone.
        if (length > 0 && bytes[lineEnd - 1] == '\r') --length;
        if (length == 0) {
            headEnd = at;
            bodyAt = lineEnd + 1;
            break;
        }
        if (++lines > kMaxHeadLines) {
            *why = "the camera's answer has more than " + std::to_string(kMaxHeadLines) + " header lines";
            return RtspParse::kBad;
        }
        at = lineEnd + 1;
    }
    if (headEnd == std::string::npos) {
        // More than maxHead bytes without an empty line cannot become a valid head, so reading on
        // would be of no use; with fewer the rest may still come.
        if (size > maxHead) {
            *why = "the camera's answer head is larger than " + std::to_string(maxHead) + " bytes";
            return RtspParse::kBad;
        }
        return RtspParse::kNeedMore;
    }
    std::string head(bytes, headEnd);
    // 12 characters are the 9 of "RTSP/1.0 " and a three-digit status, which is read from position
    // 9.
    if (head.compare(0, 9, "RTSP/1.0 ") != 0 || head.size() < 12) {
        *why = "the camera's answer is not RTSP/1.0";
        return RtspParse::kBad;
    }
    RtspReply r;
    r.status = std::atoi(head.c_str() + 9);
    if (r.status < 100 || r.status > 599) {
        *why = "the camera's answer has no status";
        return RtspParse::kBad;
    }
    size_t line = head.find('\n');
    while (line != std::string::npos && line + 1 < head.size()) {
        size_t next = head.find('\n', line + 1);
        std::string text = head.substr(line + 1, next == std::string::npos ? std::string::npos : next - line - 1);
        size_t colon = text.find(':');
        // Names are stored in lower case, which is why lookups use "content-base" and the like.
        // Lines without a colon are skipped, and a repeated header keeps its last value.
        if (colon != std::string::npos) r.headers[Lower(Trim(text.substr(0, colon)))] = Trim(text.substr(colon + 1));
        line = next;
    }
    size_t length = 0;
    auto cl = r.headers.find("content-length");
    if (cl != r.headers.end()) {
        const std::string& v = cl->second;
        // Nine digits fit into a long on every platform, so atol cannot overflow.
        if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) {
            *why = "the camera's answer has a wrong Content-Length";
            return RtspParse::kBad;
        }
        length = static_cast<size_t>(std::atol(v.c_str()));
    }
    // Judged by the header alone, before the body is waited for.
    if (length > maxBody) {
        *why = "the camera's answer body is larger than " + std::to_string(maxBody) + " bytes";
        return RtspParse::kBad;
    }
    // bodyAt is at most size, so the subtraction cannot wrap. *reply and *used are still untouched
    // here, and the caller can try again with more bytes.
    if (size - bodyAt < length) return RtspParse::kNeedMore;
    r.body.assign(bytes + bodyAt, length);
    *reply = std::move(r);
    *used = bodyAt + length;
    return RtspParse::kDone;
}

bool RtspReadSdp(const std::string& sdp, const std::string& base, RtspVideo* out, std::string* why) {
    RtspVideo v;
    bool inVideo = false, found = false, h264 = false;
    std::string control;
    size_t at = 0;
    while (at <= sdp.size()) {
        size_t end = sdp.find('\n', at);
        std::string line = Trim(sdp.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? sdp.size() + 1 : end + 1;
        if (line.compare(0, 2, "m=") == 0) {
            if (found && h264) break;  // the first H.264 video is taken
            inVideo = line.compare(0, 8, "m=video ") == 0;
            // Each m= line starts afresh, so that nothing from an audio part or a video in another
            // format is carried into the next section.
            found = inVideo;
            h264 = false;
            control.clear();
            v = RtspVideo();
            if (inVideo) {
                // m=video <port> <proto> <formats>: the first format
                size_t f = 0;
                int field = 0;
                for (size_t i = 0; i < line.size() && field < 3; ++i)
                    if (line[i] == ' ' && ++field == 3) f = i + 1;
                // Behind the third blank: "m=video 0 RTP/AVP 96" gives 96. An H.264 rtpmap line
                // replaces it with its own number.
                if (f > 0) v.payloadType = std::atoi(line.c_str() + f);
            }
            continue;
        }
        // Skips the lines of other media and those ahead of the first m= line, so a control
        // address for the whole session is not taken for the video's.
        if (!inVideo) continue;
        if (line.compare(0, 9, "a=rtpmap:") == 0) {
            int pt = std::atoi(line.c_str() + 9);
            size_t space = line.find(' ');
            if (space != std::string::npos && Lower(line.substr(space + 1, 5)) == "h264/") {
                h264 = true;
                v.payloadType = pt;
            }
        } else if (line.compare(0, 10, "a=control:") == 0) {
            control = line.substr(10);
        } else if (line.compare(0, 7, "a=fmtp:") == 0) {
            size_t sp = Lower(line).find("sprop-parameter-sets=");
            if (sp != std::string::npos) {
                // 21 is the length of "sprop-parameter-sets=". The value holds the SPS, a comma
                // and the PPS, and ends at the next ';' if there is one.
                std::string sets = line.substr(sp + 21);
                sets = sets.substr(0, sets.find(';'));
                size_t comma = sets.find(',');
                v.sps = FromBase64(Trim(sets.substr(0, comma)));
                if (comma != std::string::npos) v.pps = FromBase64(Trim(sets.substr(comma + 1)));
            }
        }
        if (h264) {
            if (control.empty() || control == "*") v.control = base;
            else if (Lower(control.substr(0, 7)) == "rtsp://") v.control = control;
            else v.control = base + (base.empty() || base.back() == '/' ? "" : "/") + control;
        }
    }
    if (!found || !h264) {
        *why = "the camera's stream has no H.264 video";
        return false;
    }
    // This address goes into the SETUP request line, where a blank or line break would break the
    // request.
    if (v.control.find_first_of(" \r\n") != std::string::npos) {
        *why = "the camera's stream has a wrong control address";
        return false;
    }
    *out = v;
    return true;
}

CctvActionResult RtspRunSession(const RtspSource& source, const RtspLimits& limits, const CctvCancel& cancel,
                                const std::function<void(const RtspStreamStart&)>& onStart,
                                const std::function<void(H264AccessUnit&, const std::string& sps,
                                                         const std::string& pps)>& onUnit) {
    CRtspSession session(source, limits, cancel);
    CctvActionResult r = session.Run(onStart, onUnit);
    // Cancelling can surface as some other failure inside the session, so the flag decides what is
    // reported.
    if (cancel) r = Outcome(CctvResult::Cancelled, "the stream was closed");
    r.reason = WithoutAddress(r.reason, session.Url());
    return r;
}
