// The host's live video relay: one RTSP session per camera that at least
// one viewer watches, shared by all of them, its pictures passed through
// (never decoded) as fragmented MP4 to every viewer's socket. A viewer that
// cannot keep up skips to the next key frame, so nothing grows with a slow
// one; a camera that fails is connected again with a growing delay; the
// session ends a little after its last viewer left.
//
// A viewer (one page) watches up to kMaxPerViewer cameras on one socket,
// so that a page's screens share one connection. The socket carries
// messages of a 6-byte head (a type byte, the camera's index in the
// viewer's list, and a 4-byte big-endian length) and the body:
//   'I'  the codec string, "\n", then the initialization segment
//   'K'  a key frame: its decode time (8 bytes, big-endian, 90 kHz), then
//        its fragment (moof and mdat); a viewer can start here
//   'M'  any other picture, the same way
//   'S'  the camera's state as JSON: {"state":"playing"},
//        {"state":"stalled","cause":"..."}, {"state":"unsupported"} for a
//        device without a stream, {"state":"refused","cause":"..."} past a
//        limit (no cause names an address or a credential)
// Decode times only grow, also from one camera session to the next, so a
// page can drop what it already holds when it asks again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CctvGateway.h"
#include "platform/posix/gateway/Fmp4.h"
#include "platform/posix/gateway/RtspClient.h"

struct VideoLimits {
    size_t maxStreams = 16;                 // camera sessions at once
    size_t maxViewers = 8;                  // viewers of one camera
    size_t maxConnections = 64;             // viewers (pages' requests) in all
    size_t viewerBytes = 1024 * 1024;       // what one viewer has not taken yet
    int lingerMs = 2000;                    // a session without viewers stays this long
    int retryMinMs = 250, retryMaxMs = 2000;  // the delay before connecting again, doubling
    int sourceMs = 3000;                    // asking the device for its stream address
    int stuckMs = 20000;                    // a viewer that takes nothing this long is closed
    RtspLimits rtsp;
};

// Finds a camera's stream: its address and credentials, or false with *why.
using VideoSourceFinder =
    std::function<bool(const std::string& camera, std::atomic<bool>* cancel, CctvStreamSource* source, std::string* why)>;

class CVideoRelay {
public:
    enum : size_t { kMaxPerViewer = 16 };
    // source: default, the camera's device through the gateway.
    explicit CVideoRelay(VideoLimits limits = VideoLimits(), VideoSourceFinder source = nullptr);
    ~CVideoRelay();
    CVideoRelay(const CVideoRelay&) = delete;
    CVideoRelay& operator=(const CVideoRelay&) = delete;

    struct Wanted {
        std::string camera;
        bool hasStream = true;  // false: said "unsupported" at once, no session
    };
    // Takes a viewer's connected socket (the relay closes it): head goes out
    // first, then the cameras' streams, each by its index in cameras. A
    // camera past a limit is refused in its own state message. False with
    // *why (the socket still the caller's) after Stop or for more than
    // kMaxPerViewer cameras, or past maxConnections viewers in all.
    bool AddViewer(const std::vector<Wanted>& cameras, int fd, std::string head, std::string* why);
    // Ends every session and closes every viewer; waits for no camera.
    void Stop();

    struct Stats {
        size_t sessions = 0;         // camera sessions open or being opened
        size_t viewers = 0;
        size_t heldBytes = 0;        // not yet taken by viewers, and the kept pictures
        uint64_t skipped = 0;        // pictures viewers skipped to catch up
        uint64_t connects = 0;       // RTSP sessions set up so far
        uint64_t pictures = 0;       // pictures relayed so far
    };
    Stats Statistics() const;
    const VideoLimits& Limits() const { return m_limits; }

private:
    using Clock = std::chrono::steady_clock;
    using Message = std::shared_ptr<const std::string>;
    struct Session;
    // A message for one viewer: its own head, the body shared by all.
    struct Piece {
        char head[6];
        Message body;
        size_t Size() const { return sizeof head + body->size(); }
    };
    struct Watch {
        std::shared_ptr<Session> session;
        uint8_t index = 0;
        bool waitKey = true;
    };
    struct Viewer {
        int fd = -1;
        std::vector<Watch> watches;
        std::deque<Piece> out;
        size_t offset = 0;  // of out.front()
        size_t bytes = 0;
        bool gone = false;
        Clock::time_point progress;  // the last time it took bytes, or had none to take
    };
    struct Session {
        std::string camera;
        std::thread thread;
        CctvCancel cancel{false};
        std::atomic<bool> finished{false};
        // under m_lock
        std::vector<Viewer*> viewers;
        Clock::time_point emptySince;
        Message init, status;
        std::string sps, pps;
        std::unique_ptr<CFmp4Writer> writer;  // of the current parameter sets; used by the session's thread only
        std::vector<std::pair<char, Message>> gop;  // the pictures since the last key frame, for a new viewer
        size_t gopBytes = 0;
        bool gopKept = false;
        bool playing = false;
        // the track's time line, in 90 kHz ticks from the host's clock, so
        // that it grows across reconnects and from one session to the next;
        // the writer keeps it while its parameter sets last
        uint64_t decodeTime = 0;
        uint32_t lastTs = 0, duration = 6000;
        bool haveTs = false;
    };

    std::shared_ptr<Session> SessionFor(const std::string& camera, std::string* why);  // under m_lock
    void Run(std::shared_ptr<Session> s);
    void Deliver(Session& s, H264AccessUnit& unit, const std::string& sps, const std::string& pps);
    void SetStatus(Session& s, const std::string& state, const std::string& cause);  // under m_lock
    // under m_lock: a picture for one camera of a viewer, and a message that always goes
    void Offer(Viewer& v, Watch& w, char type, const Message& m);
    void Queue(Viewer& v, char type, uint8_t index, const Message& m);
    void Write();
    bool Flush(Viewer& v);  // under m_lock; false when the viewer is gone
    void Wake();

    VideoLimits m_limits;
    VideoSourceFinder m_source;

    mutable std::mutex m_lock;
    std::condition_variable m_retry;  // a session's delay before connecting again
    bool m_stopping = false;
    std::map<std::string, std::shared_ptr<Session>> m_sessions;  // the live one of each camera
    std::vector<std::shared_ptr<Session>> m_ending;               // cancelled, their threads not joined yet
    std::vector<std::unique_ptr<Viewer>> m_viewers;
    uint64_t m_skipped = 0, m_connects = 0, m_pictures = 0;
    int m_wake = -1;  // eventfd of the writer
    std::thread m_writer;
};
