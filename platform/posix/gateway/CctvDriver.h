// The one interface every camera driver offers the gateway: take an action,
// say how it ended. A driver object serves one worker (one device or serial
// server) and is only called from that worker's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/posix/gateway/CctvRegistry.h"

// One action for a camera, as the gateway hands it to a driver.
struct CctvAction {
    enum Kind { Move, Stop, Preset, Scan, Switch };
    Kind kind = Move;
    std::string camera;
    const CctvDevice* device = nullptr;  // the camera's device (valid for the gateway's life)
    int type = 0;       // PTZ type 1 to 14 (Move, and the movement a Stop ends)
    int step = 0;       // step length 0 to 255 (Move)
    int preset = 0;     // preset number (Preset)
    int scan = 0;       // scan parameter, 0 = stop the round (Scan)

    // The journal's name of the action.
    const char* OpName() const;
};

enum class CctvResult { Done, Refused, TimedOut, NotReachable, AuthFailed, QueueFull, RecordedOnly, NotSupported, Cancelled };

// The journal's and the panel's text of a result.
const char* CctvResultText(CctvResult result);

struct CctvActionResult {
    CctvResult result = CctvResult::Done;
    std::string reason;
    int replyMs = 0;
};

// Set by the gateway to make a driver give up its current request at once.
using CctvCancel = std::atomic<bool>;

class CCctvDriver {
public:
    virtual ~CCctvDriver() = default;
    // Sends the action and waits for its reply within the device's time limits.
    virtual CctvActionResult Perform(const CctvAction& action, const CctvCancel& cancel) = 0;
    // For --check --probe: contacts the device once.
    virtual CctvActionResult Probe(const CctvDevice& device, const CctvCancel& cancel) = 0;
    // Fetches the camera's latest still picture into *picture (at most
    // maxBytes; a larger one is Refused) and its content type into *type,
    // every request ending by until. Drivers without pictures say NotSupported.
    virtual CctvActionResult FetchPicture(size_t maxBytes, std::chrono::steady_clock::time_point until,
                                          const CctvCancel& cancel, std::string* picture, std::string* type) {
        (void)maxBytes;
        (void)until;
        (void)cancel;
        (void)picture;
        (void)type;
        return CctvActionResult{CctvResult::NotSupported, "the device gives no pictures", 0};
    }
    // The camera's live stream address (rtsp://) into *url, every request
    // ending by until. Drivers without streams say NotSupported.
    virtual CctvActionResult StreamAddress(std::chrono::steady_clock::time_point until, const CctvCancel& cancel,
                                           std::string* url) {
        (void)until;
        (void)cancel;
        (void)url;
        return CctvActionResult{CctvResult::NotSupported, "the device gives no live stream", 0};
    }
};

// The driver of a device's kind (ONVIF, Pelco-D), for the worker of its channel.
std::unique_ptr<CCctvDriver> CctvMakeDriver(const CctvDevice& device);
