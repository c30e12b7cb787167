// The video route: the camera's code checked, the answer's head written
// by the relay before the stream, and a refusal said as the panel's other
// JSON errors are.
#include "tools/zevrauid/Video.h"

#include <sys/socket.h>
#include <unistd.h>

#include "platform/CctvGateway.h"
#include "platform/ReadConf.h"
#include "tools/zevrauid/Pictures.h"
#include "tools/zevrauid/RecordJson.h"

namespace zevrauid {

namespace {

// One answer on a socket the server has let go of, sent as far as the
// socket takes it at once (it is small), then the socket closed.
void Refuse(int fd, int status, const char* reason, const std::string& headers, const std::string& message,
            const char* key) {
    Json body{{"ok", false}, {"message", message}, {"key", key}, {"args", Json::object()}};
    std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
                         "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                         "\r\nConnection: close\r\n\r\n" + text;
    ssize_t n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)n;
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace

VideoLimits ReadVideoLimits(const std::string& path, std::string* problem) {
    VideoLimits limits;
    if (path.empty()) return limits;
    CReadConf conf;
    struct Key {
        const char* name;
        size_t* value;
        long max;
    } keys[] = {{"max_streams", &limits.maxStreams, 256}, {"max_viewers", &limits.maxViewers, 64}};
    for (const Key& k : keys) {
        std::string def = std::to_string(*k.value);
        long v = conf.ReadLong("video", k.name, path.c_str(), def.c_str());
        if (v < 1 || v > k.max) {
            *problem += "[video] " + std::string(k.name) + " in " + path + " must be 1 to " + std::to_string(k.max) +
                        "; " + def + " is used. ";
            continue;
        }
        *k.value = static_cast<size_t>(v);
    }
    return limits;
}

void CVideoRoute::Start(const VideoLimits& limits) {
    Stop();
    std::lock_guard<std::mutex> hold(m_lock);
    m_relay = std::make_unique<CVideoRelay>(limits);
}

void CVideoRoute::Stop() {
    std::unique_ptr<CVideoRelay> relay;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        relay.swap(m_relay);
    }
    if (relay) relay->Stop();
}

void CVideoRoute::Serve(const std::string& list, int fd, const std::string& headers) {
    // the page's cameras, comma-separated; a camera's video is there where
    // its pictures are, an ONVIF device
    std::vector<CVideoRelay::Wanted> cameras;
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        std::string camera = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!IsPictureCode(camera))
            return Refuse(fd, 404, "Not Found", headers, "no camera \"" + camera + "\" for live video", "noVideo");
        cameras.push_back(CVideoRelay::Wanted{camera, CctvGateway_HasPictures(camera)});
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    std::string head = "HTTP/1.1 200 OK\r\n" + headers +
                       "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    std::string why = "the panel is closing";
    bool taken = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_relay) taken = m_relay->AddViewer(cameras, fd, std::move(head), &why);
    }
    if (!taken) Refuse(fd, 503, "Service Unavailable", headers, why, "noVideo");
}

}  // namespace zevrauid
