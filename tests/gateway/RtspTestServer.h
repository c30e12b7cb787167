// A camera of the tests' own for the RTSP client and the video relay: an
// RTSP server on 127.0.0.1 (RTP interleaved on TCP) that streams the
// pictures it is given, with digest authentication when a password is
// set, and a fault per connection to try the client's bounds. The real
// H.264 of the tests comes from ffmpeg's x264 once per process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/gateway/CctvHttp.h"

namespace zevra_test {

using H264Pictures = std::vector<std::vector<std::string>>;  // the NAL units of each picture

// Splits an Annex B stream into NAL units, and those into pictures at each
// access unit delimiter (type 9); the delimiters are left out.
inline H264Pictures SplitAnnexB(const std::string& data) {
    std::vector<std::string> nals;
    // The length is given because the start code begins with zero bytes: built from the bare
    // literal, the string would end at the first of them and be empty.
    size_t at = data.find(std::string("\0\0\1", 3));
    while (at != std::string::npos) {
        size_t start = at + 3;
        size_t next = data.find(std::string("\0\0\1", 3), start);
        // The last unit runs to the end of the data. In 00 00 00 01 67 42 00 00 00 01 68 the first
        // unit starts at 4 and the next start code is found at 7; the zero at 6 is then trimmed,
        // which leaves 67 42. Trimming loses nothing, as a NAL unit does not end in a zero byte.
        size_t end = next == std::string::npos ? data.size() : next;
        while (end > start && data[end - 1] == '\0') --end;  // a four-byte start code's first zero
        nals.push_back(data.substr(start, end - start));
        at = next;
    }
    H264Pictures pictures;
    for (const std::string& nal : nals) {
        if (nal.empty()) continue;
        // The low five bits of the first byte are the unit's type. A delimiter opens a new, still
        // empty picture that the units after it fill.
        if ((nal[0] & 0x1f) == 9) {
            pictures.emplace_back();
            continue;
        }
        // A stream that does not begin with a delimiter still gets a first picture to hold its
        // units.
        if (pictures.empty()) pictures.emplace_back();
        pictures.back().push_back(nal);
    }
    return pictures;
}

// Two seconds of 640x360 at 15 pictures a second, a key frame each second,
// encoded by ffmpeg's x264; empty when ffmpeg is not there.
inline const H264Pictures& TestPictures() {
    // Encoded on the first call and shared by all later ones; a failure is kept too, so the
    // encoder is not tried again in this process.
    static H264Pictures pictures = [] {
        char path[] = "/tmp/zevra-h264-XXXXXX";
        // mkstemp creates the file and writes its name into path. Only the name is needed from
        // here on, so the descriptor is closed, and -y lets ffmpeg write over the empty file.
        int fd = ::mkstemp(path);
        if (fd < 0) return H264Pictures();
        ::close(fd);
        // aud=1 is what makes x264 write the access unit delimiters; without them SplitAnnexB
        // would put the whole stream into one picture. With -g 15 at 15 pictures a second,
        // pictures 0 and 15 of the 30 are key frames.
        std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=15 -t 2 ") +
                              "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -profile:v baseline " +
                              "-g 15 -x264-params aud=1 -f h264 " + path + " 2>/dev/null";
        H264Pictures out;
        if (std::system(command.c_str()) == 0) {
            std::string data;
            if (FILE* f = std::fopen(path, "rb")) {
                char buffer[65536];
                size_t n;
                while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
                std::fclose(f);
            }
            out = SplitAnnexB(data);
        }
        ::unlink(path);
        return out;
    }();
    return pictures;
}

// One thread accepts connections and starts another for each, which runs Serve: it answers
// requests until PLAY, then Stream sends the pictures at their pace. The setters may be called
// from the test's thread meanwhile, since what they change is atomic or under m_lock.
class CRtspTestServer {
public:
    enum class Fault {
        kNone,
        kSilent,          // never answers
        kEndlessHead,     // DESCRIBE's answer has header lines without end
        kHugeBody,        // DESCRIBE's answer claims a 100 MB body
        kJunk,            // after PLAY, bytes that are neither RTSP nor RTP
        kHugePicture,     // after PLAY, one picture's fragments without end
        kWrongLengths,    // after PLAY, STAP-A packets whose lengths run past them
        kShortFrame,      // after PLAY, an interleaved frame longer than what follows
        kStall,           // stops sending after stopAfter pictures, the connection kept
        kDrop,            // closes after stopAfter pictures
        kBasicOnly,       // asks for basic authentication
    };

    // The kernel picks the port (sin_port stays 0) and getsockname tells which. The accepting
    // thread starts last, when socket and port are set. fps must be from 1 to 1000: Stream divides
    // by it and waits 1000 / fps milliseconds between pictures.
    explicit CRtspTestServer(H264Pictures pictures, int fps = 15) : m_pictures(std::move(pictures)), m_fps(fps) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 16);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<struct sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Accept(); });
    }
    // The order matters: the accepting thread is joined first, so that m_conns no longer grows
    // while its threads are joined, and the listening socket is closed once nobody polls it.
    ~CRtspTestServer() {
        m_stop = true;
        m_thread.join();
        for (std::thread& t : m_conns) t.join();
        ::close(m_listen);
    }

    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/stream"; }
    int Port() const { return m_port; }
    // Digest with this user and password from now on ("" for none).
    void RequireDigest(const std::string& user, const std::string& password) {
        // One lock for both, so that Authorized never sees a new user with an old password. An
        // empty password turns the check off, whatever the user.
        std::lock_guard<std::mutex> hold(m_lock);
        m_user = user;
        m_password = password;
    }
    // Each picture then carries its send time (steady clock, ns) in a NAL
    // unit of type 12 of its own after the others: "ZVTS" and 8 bytes.
    void StampPictures(bool on) { m_stamp = on; }
    // A connection takes its fault once, when Serve starts, so set it before the client connects.
    // stopAfter is read again at each picture and so also reaches a running stream that stalls or
    // drops.
    void SetFault(Fault fault, int stopAfter = 0) {
        m_fault = fault;
        m_stopAfter = stopAfter;
    }
    // Stops taking connections (a camera that is off), or takes them again.
    void SetDown(bool down) { m_down = down; }
    // Counted up just after the answer to PLAY is sent, so a client can have that answer a moment
    // before the count changes; it is never lowered.
    int Plays() const { return m_plays; }      // sessions that reached PLAY
    int Streaming() const { return m_streaming; }  // connections streaming now
    // The request heads of all connections in the order read, refused ones included. Those that
    // arrive while streaming go through TakeRequests and are not recorded.
    std::string Requests() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_requests;
    }

private:
    void Accept() {
        while (!m_stop) {
            struct pollfd p = {m_listen, POLLIN, 0};
            // The short wait lets the loop look at m_stop about every 20 ms even when nobody
            // connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // While down, the port does not refuse: the client's connect succeeds and the
            // connection then closes at once. Connections already being served go on.
            if (m_down) {
                ::close(fd);
                continue;
            }
            // fd is captured by value, as each thread outlives this round of the loop. The socket
            // is closed here, so Serve and Stream can return from anywhere without closing it.
            m_conns.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }

    bool SendAll(int fd, const std::string& s) {
        size_t at = 0;
        while (at < s.size() && !m_stop) {
            struct pollfd p = {fd, POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // would end the test process.
            ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        // Also false when m_stop cut the text short.
        return at == s.size();
    }

    // Reads one request head (without body); false when the peer went.
    bool ReadRequest(int fd, std::string& in, std::string* request) {
        // in keeps what was received beyond the last request, so a second request that came along
        // with the first is returned without reading again.
        while (in.find("\r\n\r\n") == std::string::npos) {
            if (m_stop) return false;
            struct pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char b[4096];
            ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n <= 0) return false;
            in.append(b, static_cast<size_t>(n));
        }
        size_t end = in.find("\r\n\r\n") + 4;
        *request = in.substr(0, end);
        in.erase(0, end);
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests += *request;
        return true;
    }

    // The name must match in case, and the CRLF before it keeps the request line from matching.
    // The 3 skips that CRLF and the colon: "CSeq: 2" gives "2". A missing header gives an empty
    // string.
    static std::string Header(const std::string& request, const std::string& name) {
        size_t at = request.find("\r\n" + name + ":");
        if (at == std::string::npos) return "";
        at += 3 + name.size();
        while (at < request.size() && request[at] == ' ') ++at;
        return request.substr(at, request.find("\r\n", at) - at);
    }
    // Finds quoted values only; an unquoted one, such as nc=00000001, gives an empty string, which
    // is why Authorized cuts qop and nc out by itself.
    static std::string Param(const std::string& header, const std::string& key) {
        size_t at = header.find(key + "=\"");
        if (at == std::string::npos) return "";
        at += key.size() + 2;
        return header.substr(at, header.find('"', at) - at);
    }

    // Computes the digest the client should have sent and compares it with its response.
    bool Authorized(const std::string& request) {
        std::string user, password;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            user = m_user;
            password = m_password;
        }
        if (password.empty()) return true;
        std::string auth = Header(request, "Authorization");
        if (auth.compare(0, 7, "Digest ") != 0 || Param(auth, "username") != user) return false;
        std::string method = request.substr(0, request.find(' '));
        // The realm here must be the one in Serve's challenge, or no client's digest would match.
        std::string ha1 = CctvHexDigest("MD5", user + ":zevra-test:" + password);
        std::string ha2 = CctvHexDigest("MD5", method + ":" + Param(auth, "uri"));
        std::string expect = CctvHexDigest("MD5", ha1 + ":" + Param(auth, "nonce") + ":" + ha2);
        std::string qop = Param(auth, "qop");
        // The challenge offers no qop, so the shorter form above is the usual one; a client that
        // sends qop has nc, cnonce and qop hashed in as well.
        if (auth.find("qop=") != std::string::npos) {
            size_t q = auth.find("qop=") + 4;
            qop = auth.substr(q, auth.find_first_of(", ", q) - q);
            size_t nc = auth.find("nc=") + 3;
            std::string ncText = auth.substr(nc, auth.find_first_of(", ", nc) - nc);
            expect = CctvHexDigest("MD5", ha1 + ":" + Param(auth, "nonce") + ":" + ncText + ":" + Param(auth, "cnonce") +
                                              ":" + qop + ":" + ha2);
        }
        return Param(auth, "response") == expect;
    }

    void Serve(int fd) {
        std::string in, request;
        // Copied once, so that a later SetFault does not change a connection halfway.
        Fault fault = m_fault;
        bool playing = false;
        while (!m_stop && !playing) {
            if (!ReadRequest(fd, in, &request)) return;
            // Requests are still read and recorded, and the connection stays open; only the answer
            // is missing.
            if (fault == Fault::kSilent) continue;
            std::string cseq = "CSeq: " + Header(request, "CSeq") + "\r\n";
            if (fault == Fault::kBasicOnly) {
                SendAll(fd, "RTSP/1.0 401 Unauthorized\r\n" + cseq + "WWW-Authenticate: Basic realm=\"x\"\r\n\r\n");
                continue;
            }
            // The connection stays open after the 401, so the client can repeat the request with
            // its credentials on it.
            if (!Authorized(request)) {
                SendAll(fd, "RTSP/1.0 401 Unauthorized\r\n" + cseq +
                                "WWW-Authenticate: Digest realm=\"zevra-test\", nonce=\"4e6f6e6365\"\r\n\r\n");
                continue;
            }
            std::string method = request.substr(0, request.find(' '));
            if (method == "DESCRIBE") {
                if (fault == Fault::kEndlessHead) {
                    SendAll(fd, "RTSP/1.0 200 OK\r\n" + cseq);
                    // No blank line is ever sent, so the head never completes; the loop ends when
                    // the client closes or the server stops.
                    std::string line = "X-Filler: " + std::string(100, 'a') + "\r\n";
                    while (!m_stop && SendAll(fd, line)) {
                    }
                    return;
                }
                if (fault == Fault::kHugeBody) {
                    SendAll(fd, "RTSP/1.0 200 OK\r\n" + cseq + "Content-Length: 100000000\r\n\r\n");
                    std::string junk(65536, 'v');
                    while (!m_stop && SendAll(fd, junk)) {
                    }
                    return;
                }
                // Payload type 96 and the 90000 Hz clock must agree with Rtp and with the
                // timestamp steps in Stream. No parameter sets are given here, so the client has
                // to take them from the stream itself.
                std::string sdp =
                    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=test\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                    "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
                SendAll(fd, "RTSP/1.0 200 OK\r\n" + cseq + "Content-Base: " + Url() +
                                "/\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                                "\r\n\r\n" + sdp);
            } else if (method == "SETUP") {
                // Channel 0 is the one Interleaved writes; nothing is sent on channel 1.
                SendAll(fd, "RTSP/1.0 200 OK\r\n" + cseq +
                                "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 12345678;timeout=60\r\n\r\n");
            } else if (method == "PLAY") {
                SendAll(fd, "RTSP/1.0 200 OK\r\n" + cseq + "Session: 12345678\r\n\r\n");
                playing = true;
            } else {
                SendAll(fd, "RTSP/1.0 200 OK\r\n" + cseq + "\r\n");
            }
        }
        if (!playing) return;
        ++m_plays;
        ++m_streaming;
        // in is handed on, since it may already hold requests that arrived right behind PLAY.
        Stream(fd, fault, in);
        --m_streaming;
    }

    // A dollar sign, channel 0 and the length in two bytes, high byte first, so rtp may be at most
    // 65535 bytes. A full fragment of 1214 bytes (12 + 2 + 1200) gets 04 BE.
    static std::string Interleaved(const std::string& rtp) {
        std::string f = "$";
        f += '\0';
        f += static_cast<char>(rtp.size() >> 8);
        f += static_cast<char>(rtp.size() & 0xff);
        return f + rtp;
    }
    // seq is the connection's counter: it goes up by one for each packet and wraps from 65535 to
    // 0.
    static std::string Rtp(uint16_t& seq, bool marker, uint32_t ts, const std::string& payload) {
        std::string h(12, '\0');
        h[0] = static_cast<char>(0x80);
        // The top bit marks the last packet of a picture: E0 with the marker, 60 without.
        h[1] = static_cast<char>((marker ? 0x80 : 0) | 96);
        h[2] = static_cast<char>(seq >> 8);
        h[3] = static_cast<char>(seq & 0xff);
        ++seq;
        for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>((ts >> (24 - 8 * i)) & 0xff);
        h[8] = 0x12;
        return Interleaved(h + payload);
    }
    // One picture as RTP: single NAL units, FU-A above 1200 bytes.
    static std::string Packets(uint16_t& seq, const std::vector<std::string>& nals, uint32_t ts) {
        std::string out;
        for (size_t i = 0; i < nals.size(); ++i) {
            const std::string& nal = nals[i];
            bool last = i + 1 == nals.size();
            if (nal.size() <= 1200) {
                out += Rtp(seq, last, ts, nal);
                continue;
            }
            // Starts at 1 because the unit's first byte is not sent as such: its bits are spread
            // over the two bytes before each fragment. A unit of 2500 bytes goes out as 1200, 1200
            // and 99.
            for (size_t at = 1; at < nal.size(); at += 1200) {
                size_t n = std::min<size_t>(1200, nal.size() - at);
                bool end = at + n >= nal.size();
                std::string fu;
                // Keeps the top three bits and puts type 28 (FU-A) in place of the unit's own,
                // which moves to the next byte beside the start and end bits. For a unit beginning
                // with 65 this byte is 7C and the next is 85, 05 and 45 over three fragments.
                fu += static_cast<char>((nal[0] & 0xe0) | 28);
                fu += static_cast<char>((at == 1 ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1f));
                out += Rtp(seq, last && end, ts, fu + nal.substr(at, n));
            }
        }
        return out;
    }

    // Answers keep-alives while streaming; false when the client went.
    bool TakeRequests(int fd, std::string& in) {
        char b[4096];
        // Does not wait, so the pace of the pictures is kept. With nothing to read it returns -1,
        // and requests left over in in are still answered.
        ssize_t n = ::recv(fd, b, sizeof b, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n > 0) in.append(b, static_cast<size_t>(n));
        size_t end;
        while ((end = in.find("\r\n\r\n")) != std::string::npos) {
            std::string request = in.substr(0, end + 4);
            in.erase(0, end + 4);
            if (request.compare(0, 8, "TEARDOWN") == 0) return false;
            // Sent by the thread that also sends the pictures, between whole packets, so an answer
            // never lands inside an interleaved frame.
            if (!SendAll(fd, "RTSP/1.0 200 OK\r\nCSeq: " + Header(request, "CSeq") + "\r\n\r\n")) return false;
        }
        return true;
    }

    void Stream(int fd, Fault fault, std::string& in) {
        uint16_t seq = 0;
        // The one fault of this chain that does not return: the ordinary pictures follow the junk.
        if (fault == Fault::kJunk) {
            SendAll(fd, "this is not a stream at all\r\n");
        } else if (fault == Fault::kShortFrame) {
            // The length EA 60 announces 60000 bytes and only 100 follow. The string's own length
            // is given because of the zero byte in it.
            SendAll(fd, std::string("$\0\xea\x60", 4) + std::string(100, 'x'));
            while (!m_stop && TakeRequests(fd, in)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        } else if (fault == Fault::kHugePicture) {
            // 7C 85 starts a fragmented key frame slice. The 05 set below has neither start nor
            // end bit, and with the same timestamp and no marker the picture never completes.
            std::string fu("\x7c\x85", 2);
            SendAll(fd, Rtp(seq, false, 1, fu + std::string(1200, 'p')));
            fu[1] = 0x05;
            while (!m_stop && TakeRequests(fd, in) && SendAll(fd, Rtp(seq, false, 1, fu + std::string(1200, 'p')))) {
            }
            return;
        } else if (fault == Fault::kWrongLengths) {
            // 18 is a STAP-A packet; its first unit claims 10 00, that is 4096 bytes, while 4 are
            // left. Each packet has the marker and a new timestamp, so it passes for a whole
            // picture.
            std::string stap("\x18\x10\x00\x65", 4);
            uint32_t ts = 0;
            while (!m_stop && TakeRequests(fd, in) && SendAll(fd, Rtp(seq, true, ts += 6000, stap + "abc"))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return;
        }
        uint32_t ts = 1000;
        auto next = std::chrono::steady_clock::now();
        for (size_t i = 0; !m_stop; ++i) {
            if (!TakeRequests(fd, in)) return;
            // With stopAfter 3, pictures 0, 1 and 2 are sent and the fourth round stops. A stalled
            // connection keeps looping here, so its requests are still answered.
            bool stopped = (fault == Fault::kStall || fault == Fault::kDrop) && static_cast<int>(i) >= m_stopAfter;
            if (stopped && fault == Fault::kDrop) return;
            if (!stopped && !m_pictures.empty()) {
                // A copy, because the stamp is added to it while m_pictures is shared by all
                // connections. After the last picture the first follows, with timestamps that go
                // on rising.
                std::vector<std::string> nals = m_pictures[i % m_pictures.size()];
                if (m_stamp) {
                    uint64_t ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count());
                    // 0C is a unit of type 12, filler data in H.264, which a decoder skips. The
                    // time follows with its high byte first; being last, this unit carries the
                    // picture's marker.
                    std::string stamp = "\x0cZVTS";
                    for (int b = 7; b >= 0; --b) stamp += static_cast<char>((ns >> (8 * b)) & 0xff);
                    nals.push_back(stamp);
                }
                if (!SendAll(fd, Packets(seq, nals, ts))) return;
                // In units of the 90000 Hz clock: 6000 at 15 pictures a second.
                ts += 90000 / m_fps;
            }
            // Counted from the last due time and not from now, so time spent sending does not add
            // up; after a slow send the next pictures follow at once until the schedule is met
            // again.
            next += std::chrono::milliseconds(1000 / m_fps);
            std::this_thread::sleep_until(next);
        }
    }

    // Not changed after construction, so the connection threads read it without a lock.
    H264Pictures m_pictures;
    int m_fps;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_down{false};
    std::atomic<bool> m_stamp{false};
    std::atomic<Fault> m_fault{Fault::kNone};
    std::atomic<int> m_stopAfter{0};
    std::atomic<int> m_plays{0}, m_streaming{0};
    // Guards m_user, m_password and m_requests.
    std::mutex m_lock;
    std::string m_user, m_password, m_requests;
    // Only the accepting thread adds to it, and the destructor reads it after joining that thread,
    // so it needs no lock. Finished threads stay here until then.
    std::vector<std::thread> m_conns;
    std::thread m_thread;
};

}  // namespace zevra_test
