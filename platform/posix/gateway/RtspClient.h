// An RTSP client for a camera's H.264 stream: DESCRIBE, SETUP and PLAY over
// one TCP connection (RTP interleaved on it), digest authentication, and
// then the pictures as they come. Every reply is bounded in time and bytes
// like the other device requests, and a hostile stream (an endless head, a
// huge body or picture, wrong lengths, bytes that are not RTSP) ends in an
// outcome. The reply and SDP readers are pure functions.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/posix/gateway/CctvDriver.h"
#include "platform/posix/gateway/H264Rtp.h"

struct RtspUrl {
    std::string host;
    int port = 554;
    std::string path = "/";  // with the query, if any
};
// rtsp://[user[:password]@]host[:port][/path]; the user part is dropped
// (credentials come from the registry). False for anything else.
bool RtspParseUrl(const std::string& url, RtspUrl* out);
std::string RtspUrlText(const RtspUrl& url);

struct RtspReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};
enum class RtspParse { kNeedMore, kDone, kBad };
// Reads one reply from the front of bytes; *used says how many bytes it
// took. A head above maxHead bytes or 64 lines, or a body above maxBody,
// is kBad with *why.
RtspParse RtspParseReply(const char* bytes, size_t size, size_t maxHead, size_t maxBody, RtspReply* reply,
                         size_t* used, std::string* why);

// The H.264 video of a session description.
struct RtspVideo {
    int payloadType = -1;
    std::string control;   // the media's control address, absolute
    std::string sps, pps;  // from sprop-parameter-sets, when given
};
// Finds the first H.264 video of the SDP; base is the address that
// relative controls are taken against. False with *why when there is none.
bool RtspReadSdp(const std::string& sdp, const std::string& base, RtspVideo* out, std::string* why);

struct RtspSource {
    std::string url;  // the camera's rtsp:// address
    std::string user, password;
};

struct RtspLimits {
    int connectMs = 2000;
    int replyMs = 3000;       // each reply of the set-up, from its request
    int frameMs = 1500;       // between two pictures: longer is a stalled stream
    size_t maxHead = 16 * 1024;
    size_t maxBody = 16 * 1024;
    size_t maxPicture = 2 * 1024 * 1024;
};

// What the client tells its user while a stream runs.
struct RtspStreamStart {
    int setupMs = 0;  // from the connect to PLAY's reply
};

// Runs one session: connects, sets the stream up and then calls onUnit
// with every whole picture until the stream fails, stalls or cancel is
// set. Returns how it ended (Cancelled when cancel was set); the reason
// names no credential.
CctvActionResult RtspRunSession(const RtspSource& source, const RtspLimits& limits, const CctvCancel& cancel,
                                const std::function<void(const RtspStreamStart&)>& onStart,
                                const std::function<void(H264AccessUnit&, const std::string& sps,
                                                         const std::string& pps)>& onUnit);
