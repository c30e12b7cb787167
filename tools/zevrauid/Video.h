// The panel's live video route, GET /api/video/CODE,CODE,...: the cameras' streams
// from the host's relay, passed through as fragmented MP4 in the relay's
// messages, on a connection whose session the server has checked. Its
// limits come from [video] of cfg/zevraweb.ini.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/posix/gateway/VideoRelay.h"

namespace zevrauid {

// [video] max_streams and max_viewers of the settings file (path "" for
// the defaults); a value out of range is said in *problem and the default kept.
VideoLimits ReadVideoLimits(const std::string& path, std::string* problem);

class CVideoRoute {
public:
    CVideoRoute() = default;
    ~CVideoRoute() { Stop(); }
    CVideoRoute(const CVideoRoute&) = delete;
    CVideoRoute& operator=(const CVideoRoute&) = delete;

    void Start(const VideoLimits& limits);
    // Closes every viewer and camera session.
    void Stop();
    // Takes a signed-in request's socket for the comma-separated cameras:
    // answers 404 for a list that names no camera, 503 when closing or for
    // too many cameras, else streams on it until the page leaves (a camera
    // past a limit or without a stream is said in its state message).
    // headers: the security headers of every answer.
    void Serve(const std::string& list, int fd, const std::string& headers);

private:
    std::mutex m_lock;
    std::unique_ptr<CVideoRelay> m_relay;
};

}  // namespace zevrauid
