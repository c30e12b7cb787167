// The relay's threads: one per camera session, which reads the camera and
// hands each picture's fragment, built once, to every viewer's queue; and
// one writer, which sends the queues on non-blocking sockets, sees viewers
// leave, and ends the sessions nobody watches any more.
#include "platform/posix/gateway/VideoRelay.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include "platform/posix/gateway/CctvGatewayCore.h"

namespace {

std::shared_ptr<const std::string> Text(std::string body) {
    return std::make_shared<const std::string>(std::move(body));
}

// Writes the lowest bytes × 8 bits of v, highest byte first; higher bits are dropped without
// notice. With bytes = 4, the value 300 becomes 00 00 01 2C.
void BigEndian(uint64_t v, int bytes, char* out) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((v >> (8 * (bytes - 1 - i))) & 0xff);
}

long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool FromGateway(const std::string& camera, std::atomic<bool>* cancel, CctvStreamSource* source, std::string* why,
                 int timeLimitMs) {
    return CctvGateway_StreamSource(camera, timeLimitMs, cancel, source, why);
}

}  // namespace

// The time limit is copied into the default finder, so that function needs nothing of the relay
// itself. The wake descriptor is opened before the writer thread starts, because Write polls it
// from its first pass; m_writer is also the last member declared, so the thread finds all the
// others constructed.
CVideoRelay::CVideoRelay(VideoLimits limits, VideoSourceFinder source) : m_limits(limits), m_source(std::move(source)) {
    if (!m_source) {
        int ms = m_limits.sourceMs;
        m_source = [ms](const std::string& camera, std::atomic<bool>* cancel, CctvStreamSource* s, std::string* why) {
            return FromGateway(camera, cancel, s, why, ms);
        };
    }
    // Non-blocking matters on both sides: Wake is also called with m_lock held, and Write must not
    // hang on a counter that is already zero.
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_writer = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "zevra-video");
        Write();
    });
}

CVideoRelay::~CVideoRelay() {
    // Stop joins the threads first; a session thread still running could otherwise call Wake on a
    // closed descriptor.
    Stop();
    if (m_wake >= 0) ::close(m_wake);
}

// The eventfd adds up its writes, so several wake-ups before the writer's next read cost it one
// pass, not several.
void CVideoRelay::Wake() {
    uint64_t one = 1;
    ssize_t n = ::write(m_wake, &one, sizeof one);
    (void)n;  // a full counter is still a wake-up
}

// Returns the camera's live session, starting one if there is none. On null, *why is the text the
// viewer gets in its "refused" message.
std::shared_ptr<CVideoRelay::Session> CVideoRelay::SessionFor(const std::string& camera, std::string* why) {
    auto it = m_sessions.find(camera);
    if (it == m_sessions.end()) {
        // Sessions in m_ending are not counted: a session gives up its place when it is cancelled,
        // not when its thread is joined.
        if (m_sessions.size() >= m_limits.maxStreams) {
            *why = "too many live streams at once (" + std::to_string(m_limits.maxStreams) +
                   ", [video] max_streams of cfg/zevraweb.ini)";
            return nullptr;
        }
        auto s = std::make_shared<Session>();
        s->camera = camera;
        s->emptySince = Clock::now();
        // Starting from the steady clock puts a later session of the same camera further along the
        // time line. At 90 ticks per millisecond, a clock of 10,000 ms gives 900,000.
        s->decodeTime = static_cast<uint64_t>(SteadyMs()) * (kFmp4Timescale / 1000);
        it = m_sessions.emplace(camera, s).first;
        // The thread holds its own reference, so the Session outlives its removal from m_sessions.
        // The thread must still be joined before the last reference goes, as destroying a joinable
        // std::thread ends the process.
        s->thread = std::thread([this, s] {
            ::pthread_setname_np(::pthread_self(), "zevra-rtsp");
            Run(s);
        });
    }
    if (it->second->viewers.size() >= m_limits.maxViewers) {
        *why = "too many viewers of camera " + camera + " (" + std::to_string(m_limits.maxViewers) +
               ", [video] max_viewers of cfg/zevraweb.ini)";
        return nullptr;
    }
    return it->second;
}

// The whole call runs under m_lock. Copying the kept pictures and joining the session's viewer
// list are thus one step to Deliver, and no picture falls between them or arrives twice. The
// refusals that return false all come before the socket is taken over.
bool CVideoRelay::AddViewer(const std::vector<Wanted>& cameras, int fd, std::string head, std::string* why) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopping) {
        *why = "the video relay is closing";
        return false;
    }
    if (m_viewers.size() >= m_limits.maxConnections) {
        *why = "too many video connections at once (" + std::to_string(m_limits.maxConnections) + ")";
        return false;
    }
    if (cameras.size() > kMaxPerViewer) {
        *why = "at most " + std::to_string(kMaxPerViewer) + " cameras on one video stream";
        return false;
    }
    auto v = std::make_unique<Viewer>();
    v->fd = fd;
    v->progress = Clock::now();
    Piece first{{0}, Text(std::move(head))};
    v->out.push_back(first);
    v->bytes = first.body->size();
    // Setting the offset past the six unused head bytes makes Flush begin at the body. For a
    // 200-byte HTTP head, Size() is 206, offset 6 and bytes 200, which keeps bytes equal to what
    // is still to be sent.
    v->offset = sizeof first.head;  // the HTTP head goes without a message head
    static const Message kUnsupported = Text("{\"state\":\"unsupported\"}");
    static const Message kTwice = Text("{\"state\":\"refused\",\"cause\":\"the camera is listed twice\"}");
    for (size_t i = 0; i < cameras.size(); ++i) {
        uint8_t index = static_cast<uint8_t>(i);
        bool twice = false;
        for (size_t j = 0; j < i; ++j) twice = twice || cameras[j].camera == cameras[i].camera;
        if (twice) {
            // A second watch of the same session would put this viewer in its list twice, and
            // Deliver, which goes through all watches for each entry, would queue every picture
            // four times. The first listing is the one served.
            Queue(*v, 'S', index, kTwice);
            continue;
        }
        if (!cameras[i].hasStream) {
            Queue(*v, 'S', index, kUnsupported);
            continue;
        }
        std::string refused;
        std::shared_ptr<Session> s = SessionFor(cameras[i].camera, &refused);
        if (!s) {
            Queue(*v, 'S', index, Text("{\"state\":\"refused\",\"cause\":" + CctvJsonString(refused) + "}"));
            continue;
        }
        Watch w;
        w.session = s;
        w.index = index;
        // Both are still null in a session that has just begun; SetStatus and Deliver send them
        // later. The initialization segment has to come before the fragments that depend on it.
        if (s->status) Queue(*v, 'S', index, s->status);
        if (s->init) Queue(*v, 'I', index, s->init);
        // a new viewer starts at the last key frame, so that it plays at once
        for (const auto& m : s->gop) Queue(*v, m.first, index, m.second);
        // With kept pictures queued, the next 'M' follows on from them. Without any, the viewer
        // has nothing to build on until a key frame comes.
        w.waitKey = s->gop.empty();
        v->watches.push_back(w);
        // The session keeps a plain pointer. It stays valid when m_viewers grows, because the
        // Viewer itself is on the heap, and Write takes it out of the list before destroying the
        // viewer.
        s->viewers.push_back(v.get());
    }
    m_viewers.push_back(std::move(v));
    // Without this the new socket might wait for the rest of the writer's 100 ms poll.
    Wake();
    return true;
}

// The threads are joined without m_lock, since they need it to finish. The writer goes first, so
// that nobody else is joining sessions while this does. A later call, such as the destructor's
// after an explicit Stop, finds nothing left to join or close.
void CVideoRelay::Stop() {
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
        for (auto& e : m_sessions) sessions.push_back(e.second);
        for (auto& s : m_ending) sessions.push_back(s);
        // Set under m_lock, so that a session cannot check its cancel flag and then miss the
        // notification just before it begins to wait.
        for (auto& s : sessions) s->cancel = true;
        m_sessions.clear();
        m_ending.clear();
    }
    m_retry.notify_all();
    Wake();
    if (m_writer.joinable()) m_writer.join();
    // every wait of a session looks at its cancel within 50 ms
    for (auto& s : sessions)
        if (s->thread.joinable()) s->thread.join();
    // The viewers are destroyed only now, because session threads reach them through plain
    // pointers.
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& v : m_viewers)
        if (v->fd >= 0) ::close(v->fd);
    m_viewers.clear();
}

CVideoRelay::Stats CVideoRelay::Statistics() const {
    std::lock_guard<std::mutex> hold(m_lock);
    Stats st;
    st.sessions = m_sessions.size();
    st.viewers = m_viewers.size();
    for (const auto& v : m_viewers) st.heldBytes += v->bytes;
    // A shared body is counted once for each queue that holds it and once more among the kept
    // pictures, so the sum can exceed the memory really in use.
    for (const auto& e : m_sessions) st.heldBytes += e.second->gopBytes + (e.second->init ? e.second->init->size() : 0);
    for (const auto& v : m_viewers) st.heldBytes += v->out.size() * sizeof(Piece);
    st.skipped = m_skipped;
    st.connects = m_connects;
    st.pictures = m_pictures;
    return st;
}

// ---- a camera session --------------------------------------------------------

void CVideoRelay::Run(std::shared_ptr<Session> s) {
    // With the default limits, repeated failures wait 250, 500, 1000, 2000 and then 2000 ms again.
    // An attempt that brought at least one picture starts the series over.
    int delay = m_limits.retryMinMs;
    while (!s->cancel) {
        CctvStreamSource source;
        std::string why;
        bool played = false;
        bool unsupported = false;
        if (!m_source(s->camera, &s->cancel, &source, &why)) {
            if (s->cancel) break;
            // The finder has no separate result for a device without a stream; the first 14
            // characters of its reason tell it apart.
            unsupported = why.compare(0, 14, "not supported:") == 0;
        } else {
            RtspSource rtsp{source.url, source.user, source.password};
            // the device's own time limits, as for its other requests
            RtspLimits limits = m_limits.rtsp;
            limits.connectMs = source.connectMs;
            limits.replyMs = source.replyMs;
            CctvActionResult r = RtspRunSession(
                rtsp, limits, s->cancel,
                [&](const RtspStreamStart&) {
                    std::lock_guard<std::mutex> hold(m_lock);
                    ++m_connects;
                    // Timestamps of a new RTSP session have no relation to those of the last, so
                    // the gap between them must not become a duration.
                    s->haveTs = false;
                },
                [&](H264AccessUnit& unit, const std::string& sps, const std::string& pps) {
                    played = true;
                    Deliver(*s, unit, sps, pps);
                });
            // A cancelled session leaves without reporting itself as stalled.
            if (s->cancel) break;
            why = std::string(CctvResultText(r.result)) + ": " + r.reason;
        }
        if (played) delay = m_limits.retryMinMs;
        std::unique_lock<std::mutex> hold(m_lock);
        // a device without a stream is asked again now and then only
        SetStatus(*s, unsupported ? "unsupported" : "stalled", why);
        Wake();
        // By default 2000 × 5, so ten seconds between questions to a device without a stream.
        int wait = unsupported ? m_limits.retryMaxMs * 5 : delay;
        // The wait gives up m_lock while it sleeps and ends early when Stop or the writer cancels
        // the session.
        m_retry.wait_for(hold, std::chrono::milliseconds(wait), [&] { return s->cancel.load(); });
        delay = std::min(delay * 2, m_limits.retryMaxMs);
    }
    // Set before the wake-up, so that the writer's next pass can find the flag and join this
    // thread.
    s->finished = true;
    Wake();
}

void CVideoRelay::Deliver(Session& s, H264AccessUnit& unit, const std::string& sps, const std::string& pps) {
    // a picture of the same RTSP session lasts until the next one, taken as
    // long as the gap before it; after a reconnect, or a jump, as the last one
    uint32_t delta = unit.timestamp - s.lastTs;
    // The unsigned difference survives the 32-bit wrap: from 4294966296 to 2000 is 3000 ticks. A
    // step backwards comes out as a huge number and fails the upper bound of two seconds, and the
    // previous duration is kept.
    bool steady = s.haveTs && delta > 0 && delta <= 2 * kFmp4Timescale;
    if (steady) s.duration = delta;
    s.haveTs = true;
    s.lastTs = unit.timestamp;
    // built outside the lock: the viewers' writes never wait for this
    Message init;
    // sps and pps are changed only further down in this method, on the session's own thread, so
    // they can be compared here without the lock.
    if (!s.writer || sps != s.sps || pps != s.pps) {
        // The new writer goes on where the old one stopped, which keeps decode times growing
        // across a change of parameter sets.
        if (s.writer) s.decodeTime = s.writer->NextDecodeTime();
        std::string why;
        std::unique_ptr<CFmp4Writer> writer = CFmp4Writer::Open(sps, pps, s.decodeTime, &why);
        if (!writer) return;  // no picture can be shown without them
        init = Text(H264CodecString(writer->Format()) + "\n" + writer->InitSegment());
        s.writer = std::move(writer);
    }
    std::string body(8, '\0');
    // Taken before Fragment is called, because the message must carry the start of this very
    // picture.
    BigEndian(s.writer->NextDecodeTime(), 8, &body[0]);
    std::string fragment = s.writer->Fragment(s.duration, unit.key, unit.nals);
    // If a new writer was just opened, s.sps and s.pps still hold the old values here, so the next
    // picture builds the initialization segment again and it is not lost.
    if (fragment.empty()) return;
    body += fragment;
    Message m = Text(std::move(body));
    std::lock_guard<std::mutex> hold(m_lock);
    if (init) {
        s.sps = sps;
        s.pps = pps;
        s.init = init;
        // The kept pictures belong to the old parameter sets and would not play after the new
        // segment.
        s.gop.clear();
        s.gopBytes = 0;
        s.gopKept = false;
        for (Viewer* v : s.viewers) {
            for (Watch& w : v->watches) {
                if (w.session.get() != &s) continue;
                Queue(*v, 'I', w.index, init);
                // An 'M' picture cannot follow a new initialization segment directly; the viewer
                // resumes at a key frame.
                w.waitKey = true;
            }
        }
    }
    char type = unit.key ? 'K' : 'M';
    ++m_pictures;
    if (!s.playing) SetStatus(s, "playing", "");
    if (unit.key) {
        s.gop.clear();
        s.gopBytes = 0;
        s.gopKept = true;
    }
    // A kept group always begins with its key frame, so after an overflow nothing is kept until
    // the next one.
    if (s.gopKept) {
        s.gop.emplace_back(type, m);
        s.gopBytes += m->size();
        // Half the viewer's allowance, 512 KiB by default: AddViewer queues the group without
        // checking the limit, and this leaves room for live pictures behind it.
        if (s.gopBytes > m_limits.viewerBytes / 2) {  // a long group waits for its next key frame
            s.gop.clear();
            s.gopBytes = 0;
            s.gopKept = false;
        }
    }
    for (Viewer* v : s.viewers)
        for (Watch& w : v->watches)
            if (w.session.get() == &s) Offer(*v, w, type, m);
    Wake();
}

// The text is stored for viewers who join later and queued for those present. Clearing playing on
// any other state makes Deliver announce "playing" again with the first picture after a reconnect.
void CVideoRelay::SetStatus(Session& s, const std::string& state, const std::string& cause) {
    s.playing = state == "playing";
    std::string json = "{\"state\":" + CctvJsonString(state);
    if (!cause.empty()) json += ",\"cause\":" + CctvJsonString(cause);
    json += "}";
    s.status = Text(json);
    for (Viewer* v : s.viewers)
        for (Watch& w : v->watches)
            if (w.session.get() == &s) Queue(*v, 'S', w.index, s.status);
}

// Checks no limit; Offer does that for pictures. The length in the head covers the body only,
// while bytes also counts the six head bytes.
void CVideoRelay::Queue(Viewer& v, char type, uint8_t index, const Message& m) {
    Piece p;
    p.head[0] = type;
    p.head[1] = static_cast<char>(index);
    BigEndian(m->size(), 4, p.head + 2);
    p.body = m;
    // The time allowed to a stuck viewer runs from the moment there is something for it to take.
    if (v.out.empty()) v.progress = Clock::now();
    v.bytes += p.Size();
    v.out.push_back(std::move(p));
}

// A picture joins the queue unless the viewer is behind: then what it has
// not started to take is dropped, and every camera of it goes on at its
// next key frame.
void CVideoRelay::Offer(Viewer& v, Watch& w, char type, const Message& m) {
    bool key = type == 'K';
    if (w.waitKey && !key) {
        ++m_skipped;
        return;
    }
    // With 1,048,576 allowed and 1,040,000 waiting, a 10,000-byte picture would make 1,050,006, so
    // the queue is cut.
    if (v.bytes + m->size() + sizeof(Piece::head) > m_limits.viewerBytes) {
        // the message being sent is finished, so that the stream stays whole
        size_t keep = v.offset > 0 ? 1 : 0;
        while (v.out.size() > keep) v.out.pop_back();
        // Only the unsent rest of the front message still counts: a 50,006-byte message with
        // 20,000 bytes sent leaves 30,006.
        v.bytes = keep ? v.out.front().Size() - v.offset : 0;
        ++m_skipped;
        // the cameras' set-up and state are never among what is dropped
        for (Watch& other : v.watches) {
            // One queue serves all cameras of the viewer, so the cut may have removed pictures of
            // any of them, and each needs a fresh start.
            other.waitKey = true;
            if (other.session->init) Queue(v, 'I', other.index, other.session->init);
            if (other.session->status) Queue(v, 'S', other.index, other.session->status);
        }
        // A key frame goes on into the emptied queue even if it is larger than the limit by
        // itself; otherwise such a camera would never resume.
        if (!key) return;
    }
    w.waitKey = false;
    Queue(v, type, w.index, m);
}

// ---- the writer ---------------------------------------------------------------

bool CVideoRelay::Flush(Viewer& v) {
    while (!v.out.empty()) {
        // Each message takes two entries, head and body, so one call sends up to 16 messages.
        iovec parts[32];
        int count = 0;
        // The offset concerns the front message only. At 10, the six head bytes are left out and
        // the body starts at its byte 4.
        size_t skip = v.offset;
        for (auto it = v.out.begin(); it != v.out.end() && count + 2 <= 32; ++it) {
            const size_t headSize = sizeof it->head;
            if (skip < headSize) {
                parts[count].iov_base = const_cast<char*>(it->head + skip);
                parts[count++].iov_len = headSize - skip;
                skip = 0;
            } else {
                skip -= headSize;
            }
            parts[count].iov_base = const_cast<char*>(it->body->data() + skip);
            parts[count++].iov_len = it->body->size() - skip;
            skip = 0;
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the process.
        ssize_t n = ::sendmsg(v.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // A full socket is no failure: the rest stays queued, and Write asks poll for POLLOUT.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        v.progress = Clock::now();
        size_t sent = static_cast<size_t>(n);
        v.bytes -= sent;
        // Takes what was sent off the front. With messages of 106 and 206 bytes and 150 sent, the
        // first is removed and the offset into the second becomes 44.
        while (sent > 0) {
            size_t left = v.out.front().Size() - v.offset;
            if (sent < left) {
                v.offset += sent;
                break;
            }
            sent -= left;
            v.out.pop_front();
            v.offset = 0;
        }
    }
    return true;
}

void CVideoRelay::Write() {
    std::vector<pollfd> fds;
    std::vector<Viewer*> polled;
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_stopping) {
        fds.assign(1, pollfd{m_wake, POLLIN, 0});
        polled.clear();
        for (auto& v : m_viewers) {
            short events = POLLIN | POLLRDHUP;
            // Asked for only when something is queued; an idle socket is nearly always writable
            // and would make poll return at once, over and over.
            if (!v->out.empty()) events |= POLLOUT;
            fds.push_back(pollfd{v->fd, events, 0});
            polled.push_back(v.get());
        }
        // Sessions and new viewers can get in during the poll. The pointers in polled stay valid,
        // because while this thread runs no other one removes viewers. The 100 ms timeout lets the
        // stuck and linger times be checked even when nothing happens.
        hold.unlock();
        ::poll(fds.data(), fds.size(), 100);
        if (fds[0].revents & POLLIN) {
            // Reading resets the counter; left standing, it would make each poll return
            // immediately.
            uint64_t count;
            ssize_t n = ::read(m_wake, &count, sizeof count);
            (void)n;
        }
        hold.lock();
        if (m_stopping) break;
        Clock::time_point now = Clock::now();
        for (size_t i = 0; i < polled.size(); ++i) {
            Viewer& v = *polled[i];
            // Slot 0 is the wake descriptor, so viewer i is at i + 1.
            short re = fds[i + 1].revents;
            if (re & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) v.gone = true;
            if (!v.gone && (re & POLLIN)) {
                // a viewer sends nothing on its stream: what it sends is dropped
                char buffer[4096];
                ssize_t n = ::recv(v.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) v.gone = true;
            }
        }
        // every queue, including those filled since the poll began
        for (auto& v : m_viewers) {
            if (!v->gone && !Flush(*v)) v->gone = true;
            if (v->out.empty()) v->progress = now;
            if (now - v->progress > std::chrono::milliseconds(m_limits.stuckMs)) v->gone = true;
        }
        for (auto it = m_viewers.begin(); it != m_viewers.end();) {
            Viewer& v = **it;
            if (!v.gone) {
                ++it;
                continue;
            }
            ::close(v.fd);
            // The viewer must leave every session's list before it is destroyed, and the linger
            // time starts with the last one to go.
            for (Watch& w : v.watches) {
                auto& list = w.session->viewers;
                list.erase(std::remove(list.begin(), list.end(), &v), list.end());
                if (list.empty()) w.session->emptySince = now;
            }
            it = m_viewers.erase(it);
        }
        // a session nobody has watched for the linger time ends
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            Session& s = *it->second;
            // AddViewer holds the same lock, so a returning viewer either finds this session still
            // live or starts a new one.
            if (s.viewers.empty() && now - s.emptySince >= std::chrono::milliseconds(m_limits.lingerMs)) {
                s.cancel = true;
                m_ending.push_back(it->second);
                it = m_sessions.erase(it);
                // Ends the session's delay before a reconnect, which could otherwise run for
                // seconds.
                m_retry.notify_all();
            } else {
                ++it;
            }
        }
        std::vector<std::shared_ptr<Session>> done;
        for (auto it = m_ending.begin(); it != m_ending.end();) {
            if ((*it)->finished) {
                done.push_back(*it);
                it = m_ending.erase(it);
            } else {
                ++it;
            }
        }
        if (!done.empty()) {
            // These sessions have already left m_ending, so a Stop that comes in while the lock is
            // free does not join them a second time.
            hold.unlock();
            for (auto& d : done) d->thread.join();  // they have finished: the joins are at once
            hold.lock();
        }
    }
}
