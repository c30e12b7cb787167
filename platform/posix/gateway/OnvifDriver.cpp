// The ONVIF driver. On its first action (and after a failure of the device)
// it reads the device's clock offset, its service addresses and the profile
// to use; each action is then one request (two for an iris step, which reads
// the imaging settings first). Credentials go as a WS-Security
// UsernameToken digest on every request but the clock's, and as HTTP digest
// when the device asks for it with a 401. A picture is asked for with
// GetSnapshotUri once and then fetched with a GET of that address, HTTP
// digest answered when the device asks.
#include "platform/posix/gateway/OnvifDriver.h"

#include <time.h>

#include <algorithm>

#include "platform/posix/gateway/CctvHttp.h"
#include "platform/posix/gateway/OnvifSoap.h"

namespace {

// Command types 1 to 14: which service moves, and in which direction.
enum class OnvifPart { PanTiltZoom, Focus, Iris };
// What one command type does. PanTiltZoom entries use pan, tilt and zoom, the other two parts use
// lens; the directions are multiplied by Speed before they are sent.
struct OnvifMove {
    OnvifPart part;
    int pan, tilt, zoom, lens;  // -1, 0 or 1; lens: focus far/near or iris open/close
};
// Indexed by the command type, so the order of the rows matters. Act checks the range before it
// indexes.
const OnvifMove kMoves[15] = {
    {OnvifPart::PanTiltZoom, 0, 0, 0, 0},    // 0: none
    {OnvifPart::PanTiltZoom, 0, 1, 0, 0},    // 1 tilt up
    {OnvifPart::PanTiltZoom, 0, -1, 0, 0},   // 2 tilt down
    {OnvifPart::PanTiltZoom, -1, 0, 0, 0},   // 3 pan left
    {OnvifPart::PanTiltZoom, 1, 0, 0, 0},    // 4 pan right
    {OnvifPart::PanTiltZoom, 0, 0, 1, 0},    // 5 zoom in
    {OnvifPart::PanTiltZoom, 0, 0, -1, 0},   // 6 zoom out
    {OnvifPart::Focus, 0, 0, 0, 1},          // 7 focus + (far)
    {OnvifPart::Focus, 0, 0, 0, -1},         // 8 focus - (near)
    {OnvifPart::Iris, 0, 0, 0, 1},           // 9 iris open
    {OnvifPart::Iris, 0, 0, 0, -1},          // 10 iris close
    {OnvifPart::PanTiltZoom, -1, 1, 0, 0},   // 11 up and left
    {OnvifPart::PanTiltZoom, -1, -1, 0, 0},  // 12 down and left
    {OnvifPart::PanTiltZoom, 1, 1, 0, 0},    // 13 up and right
    {OnvifPart::PanTiltZoom, 1, -1, 0, 0},   // 14 down and right
};

// The velocity of a step length: steps 1 to 10 give 0.1 to 1 (0 counts as 1,
// above 10 as 10).
double Speed(int step) { return (step < 1 ? 1 : step > 10 ? 10 : step) / 10.0; }

// ContinuousMove's own time limit, the guard behind the held-button stop.
const int kMoveTimeoutSeconds = 2;
// An iris step at full speed, in dB.
const double kIrisStep = 1.0;

// What Send returns. The reply is worth reading only when status is Done; after a failure it may
// be empty or hold the fault.
struct Call {
    CctvActionResult status;  // Done when a reply without a fault came
    OnvifReply reply;
};

// A reply that is neither a SOAP answer nor a SOAP fault: its status, and
// for 404 that no service is at that address (its path is the usual slip).
std::string StatusReason(int status) {
    std::string reason = "HTTP status " + std::to_string(status);
    if (status == 404) reason += ": no ONVIF service at this address (check its path, e.g. /onvif/device_service)";
    return reason;
}

// What a 401 without a digest challenge asks for: Basic would send the
// password in the clear, so it is named as such and not answered.
std::string OtherScheme(const std::string& challenge) {
    std::string lower;
    for (char c : challenge) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Looks for Basic as the first scheme or as a later one in a header that lists several, as in
    // "Negotiate, Basic ...".
    if (lower.compare(0, 5, "basic") == 0 || lower.find(", basic") != std::string::npos) {
        return "the device offers HTTP Basic authentication only, which would send the password in the clear; "
               "it is not sent";
    }
    return "the device asks for an authentication other than digest";
}

// Perform, FetchPicture and StreamAddress first go through Ready, which learns the device once,
// and then send their own requests; SOAP requests go through Send, the picture's GET does not.
// What was learned stays in the members until a failure clears m_ready. There is no lock here, and
// m_until is set for the length of a call, so calls on one driver must not overlap.
class COnvifDriver : public CCctvDriver {
public:
    // A bad address does not fail here; Ready reports it as NotSupported on the first use.
    explicit COnvifDriver(const CctvDevice& device) : m_device(device) {
        m_urlOk = CctvParseUrl(device.address, &m_deviceUrl);
    }

    // Refused and NotSupported keep the setup, since the device did answer; only failures that put
    // the setup itself in doubt clear it. The failed action is not repeated.
    CctvActionResult Perform(const CctvAction& action, const CctvCancel& cancel) override {
        CctvActionResult ready = Ready(cancel);
        if (ready.result != CctvResult::Done) return ready;
        CctvActionResult r = Act(action, cancel);
        if (r.result == CctvResult::NotReachable || r.result == CctvResult::TimedOut ||
            r.result == CctvResult::AuthFailed) {
            m_ready = false;  // the device may have restarted or changed: ask again next time
        }
        return r;
    }

    // The device argument is ignored, as the driver was built for one. When the setup is already
    // there this sends nothing and answers from what is known.
    CctvActionResult Probe(const CctvDevice&, const CctvCancel& cancel) override {
        CctvActionResult r = Ready(cancel);
        if (r.result != CctvResult::Done) return r;
        if (!m_hasPtz) return CctvActionResult{CctvResult::NotSupported, "no PTZ service", r.replyMs};
        return CctvActionResult{CctvResult::Done, "profile " + m_profile, r.replyMs};
    }

    // The time limit travels in m_until rather than as an argument, so that it also covers the
    // requests Ready and Send make on the way. It is put back to max afterwards, or later actions
    // would run against a limit long past.
    CctvActionResult FetchPicture(size_t maxBytes, CctvClock::time_point until, const CctvCancel& cancel,
                                  std::string* picture, std::string* type) override {
        m_until = until;
        CctvActionResult r = Picture(maxBytes, cancel, picture, type);
        m_until = CctvClock::time_point::max();
        // a connect cut short by the picture's limit is the limit's doing
        if (r.result == CctvResult::NotReachable && CctvClock::now() + std::chrono::milliseconds(10) >= until) {
            r = CctvActionResult{CctvResult::TimedOut, "no picture within its time limit", r.replyMs};
        }
        // Clearing m_snapshotKnown as well makes the next fetch ask for the picture's address
        // anew, in case the device has changed it.
        if (r.result == CctvResult::NotReachable || r.result == CctvResult::TimedOut ||
            r.result == CctvResult::AuthFailed) {
            m_ready = false;
            m_snapshotKnown = false;
        }
        return r;
    }

    // GetStreamUri each time: a camera may hand out a new address after a
    // restart. The address is taken on the configured device's host, so
    // that the credentials go nowhere else.
    CctvActionResult StreamAddress(CctvClock::time_point until, const CctvCancel& cancel, std::string* url) override {
        m_until = until;
        CctvActionResult r = Ready(cancel);
        // Declared outside the branch because its reply is read after the status checks below.
        Call uri;
        if (r.result == CctvResult::Done) {
            uri = Send(m_media, OnvifGetStreamUri(m_profile), true, cancel);
            r = uri.status;
        }
        m_until = CctvClock::time_point::max();
        // This also catches a refusal that came from Ready, when the device would not list its
        // profiles.
        if (r.result == CctvResult::Refused) {
            return CctvActionResult{CctvResult::NotSupported, "the device gives no live stream (" + r.reason + ")", r.replyMs};
        }
        if (r.result != CctvResult::Done) {
            if (r.result == CctvResult::NotReachable || r.result == CctvResult::TimedOut ||
                r.result == CctvResult::AuthFailed)
                m_ready = false;
            return r;
        }
        *url = OnvifReadSnapshotUri(uri.reply);  // GetStreamUriResponse carries the same MediaUri/Uri
        // The scheme is compared without regard to case. *url has been overwritten by now even if
        // this check fails, so callers may use it only after Done.
        if (Lower(url->substr(0, 7)) != "rtsp://") {
            return CctvActionResult{CctvResult::NotSupported, "the device's stream address is not rtsp://", r.replyMs};
        }
        std::string rest = url->substr(7);
        size_t slash = rest.find('/');
        std::string authority = rest.substr(0, slash), path = slash == std::string::npos ? "/" : rest.substr(slash);
        // Without an '@' rfind gives npos, and npos + 1 wraps to 0, so the whole authority is
        // kept.
        authority = authority.substr(authority.rfind('@') + 1);  // no credentials of the camera's own in it
        // port keeps its colon, so it can be appended as it is, and is empty when the camera names
        // none. Unlike in ServiceUrl, the camera's own port is kept.
        size_t colon = authority.rfind(':');
        std::string host = authority.substr(0, colon), port = colon == std::string::npos ? "" : authority.substr(colon);
        if (host != m_deviceUrl.host) host = m_deviceUrl.host;
        *url = "rtsp://" + host + port + path;
        return r;
    }

private:
    static std::string Lower(std::string s) {
        for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s;
    }

    // The time left for the current request: the device's own limit, or
    // less when a picture's time limit ends sooner; 0 when it has passed.
    int Limit(int deviceMs) const {
        // Example: with a device limit of 4000 ms and 1500 ms left the result is 1500; with 9 ms
        // left it is 0, which callers must turn into TimedOut and not pass on as a limit.
        if (m_until == CctvClock::time_point::max()) return deviceMs;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_until - CctvClock::now()).count();
        // a few milliseconds are no time for a request: the limit has passed
        return left < 10 ? 0 : static_cast<int>(std::min<long long>(deviceMs, left));
    }

    // Finds the picture's address if it is not known yet, then makes at most two GETs: the second
    // only to answer a digest challenge from the first.
    CctvActionResult Picture(size_t maxBytes, const CctvCancel& cancel, std::string* picture, std::string* type) {
        CctvActionResult ready = Ready(cancel);
        if (ready.result != CctvResult::Done) return ready;
        if (!m_snapshotKnown) {
            Call uri = Send(m_media, OnvifGetSnapshotUri(m_profile), true, cancel);
            // A refusal means the device has no snapshot for this profile, so it becomes
            // NotSupported; other failures pass through unchanged.
            if (uri.status.result == CctvResult::Refused) {
                return CctvActionResult{CctvResult::NotSupported, "the device gives no picture (" + uri.status.reason + ")",
                                        uri.status.replyMs};
            }
            if (uri.status.result != CctvResult::Done) return uri.status;
            std::string address = OnvifReadSnapshotUri(uri.reply);
            CctvUrl url;
            // Checked here because ServiceUrl falls back to the device's own address when the text
            // does not parse, and that would then be fetched as if it were the picture.
            if (!CctvParseUrl(address, &url)) {
                return CctvActionResult{CctvResult::NotSupported, "the device's picture address is not http://", 0};
            }
            m_snapshot = ServiceUrl(address);
            m_snapshotKnown = true;
        }
        bool credentials = !m_device.user.empty();
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Worked out again on each attempt, since the first round trip has used up part of the
            // time.
            int ms = Limit(m_device.replyMs), connectMs = Limit(m_device.connectMs);
            if (ms == 0 || connectMs == 0) return CctvActionResult{CctvResult::TimedOut, "no picture within its time limit", 0};
            std::string authorization;
            if (credentials && m_havePictureChallenge) {
                // The challenge remembered from an earlier picture is answered at once, which
                // saves the 401 round trip. The count goes up with each use of the same nonce, as
                // digest requires, and the client nonce is new each time.
                authorization = CctvDigestAuthorization(m_pictureChallenge, m_device.user, m_device.password, "GET",
                                                        m_snapshot.path, CctvHex(CctvRandomBytes(8)), ++m_pictureNc);
            }
            CctvHttpResult http = CctvHttpGet(m_snapshot, authorization, maxBytes, connectMs, ms, cancel, m_until);
            // Tested before net.ok, so that the size is given as the reason whatever the transfer
            // itself reports.
            if (http.tooLarge) {
                return CctvActionResult{CctvResult::Refused,
                                        "the picture is larger than " + std::to_string(maxBytes) + " bytes", http.ms};
            }
            if (!http.net.ok) return CctvActionResult{http.net.result, http.net.reason, 0};
            if (http.reply.status == 401) {
                CctvDigestChallenge c;
                auto h = http.reply.headers.find("www-authenticate");
                bool digest = h != http.reply.headers.end() && CctvParseDigestChallenge(h->second, &c);
                // One new challenge is taken up per picture. This also covers a remembered nonce
                // that has expired; a second 401 means the credentials themselves were refused.
                if (credentials && digest && attempt == 0) {
                    m_pictureChallenge = c;
                    m_havePictureChallenge = true;
                    // The count belongs to the nonce, so a new nonce starts over and its first use
                    // sends 1.
                    m_pictureNc = 0;
                    continue;
                }
                // only digest: a password is never sent in the clear
                std::string scheme = h == http.reply.headers.end() ? "" : h->second;
                return CctvActionResult{CctvResult::AuthFailed,
                                        !credentials ? "the device asks for a user name for its picture (HTTP 401)"
                                        : digest     ? "the device refused the user name or password (HTTP 401)"
                                                     : OtherScheme(scheme) + " (HTTP 401)",
                                        http.ms};
            }
            if (http.reply.status != 200) {
                return CctvActionResult{CctvResult::Refused, StatusReason(http.reply.status), http.ms};
            }
            auto ct = http.reply.headers.find("content-type");
            // Parameters are cut off: "image/jpeg; name=x" becomes "image/jpeg". Without a
            // semicolon find gives npos and the whole value stays.
            std::string contentType = ct == http.reply.headers.end() ? "" : ct->second.substr(0, ct->second.find(';'));
            const std::string& body = http.reply.body;
            // FF D8 is the marker a JPEG starts with. Both the header and the bytes must agree, so
            // an HTML page sent with status 200 is not passed on as a picture.
            bool jpeg = body.size() >= 4 && static_cast<unsigned char>(body[0]) == 0xFF &&
                        static_cast<unsigned char>(body[1]) == 0xD8;
            if ((contentType != "image/jpeg" && contentType != "image/jpg") || !jpeg) {
                return CctvActionResult{CctvResult::Refused, "the device's picture is not a JPEG", http.ms};
            }
            *picture = body;
            *type = "image/jpeg";
            return CctvActionResult{CctvResult::Done, "", http.ms};
        }
        return CctvActionResult{CctvResult::AuthFailed, "the device refused the user name or password (HTTP 401)", 0};
    }

    // The address of a service as the device gives it, on the configured
    // host and port whatever host or port the device names: only its path
    // is taken, so that requests with credentials go nowhere else.
    CctvUrl ServiceUrl(const std::string& xaddr) const {
        // An address that does not parse gives the configured device address, so a service is
        // still tried there.
        CctvUrl u;
        if (!CctvParseUrl(xaddr, &u)) return m_deviceUrl;
        u.host = m_deviceUrl.host;
        u.port = m_deviceUrl.port;
        return u;
    }

    // Posts one SOAP request and sorts the outcome into a CctvActionResult. A second attempt is
    // made only after a 401 whose digest challenge is worth answering; other outcomes return from
    // the first.
    Call Send(const CctvUrl& url, const std::string& body, bool authenticate, const CctvCancel& cancel) {
        Call call;
        bool credentials = authenticate && !m_device.user.empty();
        // auth = digest: HTTP digest alone, without the WS-Security token
        bool wsse = credentials && !m_device.httpDigest;
        for (int attempt = 0; attempt < 2; ++attempt) {
            OnvifToken token;
            // Built anew for each attempt, so a repeated request carries a fresh nonce and time.
            // The creation time is in the device's clock: if it runs 120 seconds ahead, m_offset
            // is 120 and is added to ours, or the device could reject the token as too old.
            if (wsse) {
                token.user = m_device.user;
                token.password = m_device.password;
                token.nonce = CctvRandomBytes(16);
                token.created = OnvifUtcText(static_cast<long long>(::time(nullptr)) + m_offset);
            }
            std::string authorization;
            // Once a challenge is known, requests carry the digest from the start. The clock
            // request, sent without authentication, does not.
            if (credentials && m_haveChallenge) {
                authorization = CctvDigestAuthorization(m_challenge, m_device.user, m_device.password, "POST",
                                                        url.path, CctvHex(CctvRandomBytes(8)), ++m_nc);
            }
            std::string envelope = OnvifEnvelope(body, wsse ? &token : nullptr);
            int connectMs = Limit(m_device.connectMs), replyMs = Limit(m_device.replyMs);
            // Zero stands for a limit that has passed, so the request is not sent at all.
            if (connectMs == 0 || replyMs == 0) {
                call.status = CctvActionResult{CctvResult::TimedOut, "no picture within its time limit", 0};
                return call;
            }
            CctvHttpResult http = CctvHttpPost(url, "application/soap+xml; charset=utf-8", envelope, authorization,
                                               connectMs, replyMs, cancel, m_until);
            if (!http.net.ok) {
                call.status = CctvActionResult{http.net.result, http.net.reason, 0};
                return call;
            }
            call.status.replyMs = http.ms;
            if (http.reply.status == 401) {
                CctvDigestChallenge c;
                auto h = http.reply.headers.find("www-authenticate");
                bool digest = h != http.reply.headers.end() && CctvParseDigestChallenge(h->second, &c);
                // Retries only when the challenge brings something new: the first one, one marked
                // stale, or another nonce. The same nonce again without stale means that the
                // answer to it was refused, and repeating it would not help.
                if (credentials && digest && attempt == 0 && (!m_haveChallenge || c.stale || c.nonce != m_challenge.nonce)) {
                    m_challenge = c;
                    m_haveChallenge = true;
                    m_nc = 0;
                    continue;
                }
                // The body of a 401 may hold a SOAP fault, whose text is added to the reason.
                call.reply = OnvifParseReply(http.reply.body);
                std::string reason = credentials ? "the device refused the user name or password"
                                                 : "the device asks for a user name";
                if (credentials && !digest) reason = OtherScheme(h == http.reply.headers.end() ? "" : h->second);
                if (call.reply.fault && !call.reply.faultReason.empty()) reason += ": " + call.reply.faultReason;
                call.status = CctvActionResult{CctvResult::AuthFailed, reason + " (HTTP 401)", http.ms};
                return call;
            }
            call.reply = OnvifParseReply(http.reply.body);
            // Looked at before the HTTP status, because SOAP faults usually come with status 400
            // or 500 and their text says more than the number.
            if (call.reply.parsed && call.reply.fault) {
                // The fault's text is preferred, then its subcode, then its code, so the reason is
                // not left blank.
                std::string reason = call.reply.faultReason.empty() ? call.reply.faultSubcode : call.reply.faultReason;
                if (reason.empty()) reason = "SOAP fault " + call.reply.faultCode;
                // Devices may report bad credentials as a fault without a 401; it is AuthFailed
                // all the same, so that Perform sets the driver up again.
                bool auth = OnvifIsAuthFault(call.reply);
                if (auth) {
                    reason = (credentials ? "the device refused the user name or password ("
                                          : "the device asks for a user name (") + reason + ")";
                }
                call.status = CctvActionResult{auth ? CctvResult::AuthFailed : CctvResult::Refused, reason, http.ms};
                return call;
            }
            if (http.reply.status != 200) {
                call.status = CctvActionResult{CctvResult::Refused, StatusReason(http.reply.status), http.ms};
                return call;
            }
            // A 200 that is not SOAP counts as NotReachable, not Refused, so the callers drop the
            // setup and ask again next time.
            if (!call.reply.parsed) {
                call.status = CctvActionResult{CctvResult::NotReachable, "the device's reply: " + call.reply.error, http.ms};
                return call;
            }
            call.status.result = CctvResult::Done;
            return call;
        }
        return call;
    }

    // Runs the setup in the order its steps depend on: the clock for the token's time, the service
    // addresses, then the profiles from the media service. m_ready is set last, so a failure
    // halfway makes the next call start from the beginning.
    CctvActionResult Ready(const CctvCancel& cancel) {
        // The callers compare this default result with Done, so its default value matters here.
        if (m_ready) return CctvActionResult{};
        if (!m_urlOk) return CctvActionResult{CctvResult::NotSupported, "the device address is not http://HOST[:PORT]/PATH", 0};
        // Sent without credentials because the offset that a token needs is not known before this
        // reply.
        Call clock = Send(m_deviceUrl, OnvifGetSystemDateAndTime(), false, cancel);
        // A device that refuses to tell its time, or wants a login for it, can still be used with
        // an offset of 0. Only when it did not answer properly does the setup end here.
        if (clock.status.result != CctvResult::Done && clock.status.result != CctvResult::Refused &&
            clock.status.result != CctvResult::AuthFailed) {
            return clock.status;
        }
        long long deviceUtc = 0;
        m_offset = clock.status.result == CctvResult::Done && OnvifReadUtc(clock.reply, &deviceUtc)
                       ? deviceUtc - static_cast<long long>(::time(nullptr))
                       : 0;
        Call caps = Send(m_deviceUrl, OnvifGetCapabilities(), true, cancel);
        // A refused GetCapabilities goes on to GetServices below; a login failure ends the setup,
        // as the next request would carry the same credentials.
        if (caps.status.result != CctvResult::Done && caps.status.result != CctvResult::Refused) return caps.status;
        std::map<std::string, std::string> services;
        if (caps.status.result == CctvResult::Done) services = OnvifReadServices(caps.reply);
        // Asked only when the capabilities gave no services. If this is refused too, the map stays
        // empty and the media requests go to the device address.
        if (services.empty()) {
            Call list = Send(m_deviceUrl, OnvifGetServices(), true, cancel);
            if (list.status.result != CctvResult::Done && list.status.result != CctvResult::Refused) return list.status;
            if (list.status.result == CctvResult::Done) services = OnvifReadServices(list.reply);
        }
        // Media falls back to the device address without a flag, while PTZ and imaging have flags
        // that Act checks before it sends anything to them.
        m_media = services.count("media") ? ServiceUrl(services["media"]) : m_deviceUrl;
        m_hasPtz = services.count("ptz") != 0;
        m_ptz = m_hasPtz ? ServiceUrl(services["ptz"]) : m_deviceUrl;
        m_hasImaging = services.count("imaging") != 0;
        m_imaging = m_hasImaging ? ServiceUrl(services["imaging"]) : m_deviceUrl;
        Call profiles = Send(m_media, OnvifGetProfiles(), true, cancel);
        if (profiles.status.result != CctvResult::Done) return profiles.status;
        std::vector<OnvifProfile> list = OnvifReadProfiles(profiles.reply);
        const OnvifProfile* chosen = nullptr;
        std::string names;
        // The tokens are collected as well, so that the error below can tell the user which
        // profiles there are.
        for (const OnvifProfile& p : list) {
            names += (names.empty() ? "" : ", ") + p.token;
            // chosen points into list, so its fields are copied below before list goes out of
            // scope.
            if (!m_device.profile.empty() && p.token == m_device.profile) chosen = &p;
        }
        // The index counts from 0 and is used only when no profile is named; one past the end
        // leaves chosen null.
        if (m_device.profile.empty() && m_device.profileIndex < static_cast<int>(list.size())) {
            chosen = &list[static_cast<size_t>(m_device.profileIndex)];
        }
        if (chosen == nullptr) {
            std::string wanted = m_device.profile.empty() ? "#" + std::to_string(m_device.profileIndex) : m_device.profile;
            return CctvActionResult{CctvResult::NotSupported,
                                    "the device has no profile " + wanted + " (it has: " + (names.empty() ? "none" : names) + ")",
                                    profiles.status.replyMs};
        }
        m_profile = chosen->token;
        m_videoSource = chosen->videoSource;
        // Presets and the iris range come from the device as it was before, so they are read again
        // after each setup.
        m_presetsLoaded = false;
        m_irisRangeRead = false;
        m_ready = true;
        return CctvActionResult{CctvResult::Done, "", profiles.status.replyMs};
    }

    CctvActionResult NoPtz() const { return CctvActionResult{CctvResult::NotSupported, "the device has no PTZ service", 0}; }

    // Turns an action into its requests and returns the status of the last one sent. Checks that
    // need no request come first, so an unsupported action usually costs no traffic.
    CctvActionResult Act(const CctvAction& a, const CctvCancel& cancel) {
        switch (a.kind) {
            case CctvAction::Move: {
                if (a.type < 1 || a.type > 14) {
                    return CctvActionResult{CctvResult::NotSupported, "PTZ type " + std::to_string(a.type), 0};
                }
                const OnvifMove& m = kMoves[a.type];
                double v = Speed(a.step);
                if (m.part == OnvifPart::PanTiltZoom) {
                    // Example: type 11 at step 5 sends pan -0.5, tilt 0.5 and zoom 0. One request
                    // carries all three axes, so a diagonal is a single move.
                    if (!m_hasPtz) return NoPtz();
                    return Send(m_ptz, OnvifContinuousMove(m_profile, m.pan * v, m.tilt * v, m.zoom * v, kMoveTimeoutSeconds),
                                true, cancel)
                        .status;
                }
                // Imaging requests name the video source and not the profile, so a profile without
                // one cannot use focus or iris even if the service exists.
                if (!m_hasImaging || m_videoSource.empty()) {
                    return CctvActionResult{CctvResult::NotSupported, "the device has no imaging service", 0};
                }
                if (m.part == OnvifPart::Focus) {
                    return Send(m_imaging, OnvifFocusMove(m_videoSource, m.lens * v), true, cancel).status;
                }
                // The iris is set to an absolute value, so a step reads the present one, adds to
                // it and writes the sum back.
                Call settings = Send(m_imaging, OnvifGetImagingSettings(m_videoSource), true, cancel);
                if (settings.status.result != CctvResult::Done) return settings.status;
                double iris = 0;
                if (!OnvifReadIris(settings.reply, &iris)) {
                    return CctvActionResult{CctvResult::NotSupported, "the device offers no iris setting", 0};
                }
                // Asked once per setup. A refusal is remembered as having no range; other failures
                // return before the flag is set, so the next iris step asks again.
                if (!m_irisRangeRead) {
                    Call options = Send(m_imaging, OnvifGetImagingOptions(m_videoSource), true, cancel);
                    if (options.status.result != CctvResult::Done && options.status.result != CctvResult::Refused) {
                        return options.status;
                    }
                    m_irisRange = options.status.result == CctvResult::Done &&
                                  OnvifReadIrisRange(options.reply, &m_irisMin, &m_irisMax);
                    m_irisRangeRead = true;
                }
                // a tenth of the device's range at full speed; without a range,
                // attenuation in dB with 0 as the open iris
                double next = m_irisRange ? std::max(m_irisMin, std::min(m_irisMax, iris + m.lens * v * (m_irisMax - m_irisMin) / 10))
                                          : std::min(0.0, iris + m.lens * v * kIrisStep);
                // Example: with a range of 0 to 100 and the iris at 95, opening at full speed
                // gives 105, held to 100. Without a range, -0.5 plus 1 is held to 0.
                return Send(m_imaging, OnvifSetIris(m_videoSource, next), true, cancel).status;
            }
            case CctvAction::Stop: {
                // A type outside 1 to 14 takes row 0, which is a PanTiltZoom row, so an unknown
                // stop still stops the camera's movement.
                const OnvifMove& m = kMoves[a.type >= 1 && a.type <= 14 ? a.type : 0];
                if (m.part == OnvifPart::Iris) return CctvActionResult{CctvResult::Done, "", 0};  // an iris step ends by itself
                if (m.part == OnvifPart::Focus) {
                    if (!m_hasImaging || m_videoSource.empty()) {
                        return CctvActionResult{CctvResult::NotSupported, "the device has no imaging service", 0};
                    }
                    return Send(m_imaging, OnvifFocusStop(m_videoSource), true, cancel).status;
                }
                if (!m_hasPtz) return NoPtz();
                return Send(m_ptz, OnvifStop(m_profile), true, cancel).status;
            }
            case CctvAction::Preset: {
                if (!m_hasPtz) return NoPtz();
                std::string token;
                // Looks in the remembered presets first and reads them again if the number is not
                // there, as it may have been added since.
                for (int pass = 0; pass < 2 && token.empty(); ++pass) {
                    if (!m_presetsLoaded || pass == 1) {
                        Call list = Send(m_ptz, OnvifGetPresets(m_profile), true, cancel);
                        if (list.status.result != CctvResult::Done) return list.status;
                        m_presets = OnvifReadPresets(list.reply);
                        m_presetsLoaded = true;
                        // When the list has just been read, a second pass would only read it
                        // again; setting pass to 1 ends the loop after this lookup. An action thus
                        // sends at most one GetPresets.
                        pass = 1;
                    }
                    token = OnvifTokenForNumber(m_presets, a.preset);
                }
                if (token.empty()) {
                    return CctvActionResult{CctvResult::NotSupported,
                                            "the camera has no preset " + std::to_string(a.preset), 0};
                }
                return Send(m_ptz, OnvifGotoPreset(m_profile, token), true, cancel).status;
            }
            case CctvAction::Scan: {
                if (!m_hasPtz) return NoPtz();
                // Scan 0 means stop. With no tour started from here, a plain PTZ stop is sent
                // instead.
                if (a.scan == 0) {
                    if (m_runningTour.empty()) return Send(m_ptz, OnvifStop(m_profile), true, cancel).status;
                    Call stop = Send(m_ptz, OnvifOperatePresetTour(m_profile, m_runningTour, false), true, cancel);
                    // Forgotten only once the device has confirmed, so that a failed stop can be
                    // tried again on the same tour.
                    if (stop.status.result == CctvResult::Done) m_runningTour.clear();
                    return stop.status;
                }
                // Unlike the presets, the tours are not remembered but read at each start.
                Call list = Send(m_ptz, OnvifGetPresetTours(m_profile), true, cancel);
                if (list.status.result == CctvResult::Refused) {
                    return CctvActionResult{CctvResult::NotSupported, "the device has no preset tours (" + list.status.reason + ")", 0};
                }
                if (list.status.result != CctvResult::Done) return list.status;
                std::string tour = OnvifTokenForNumber(OnvifReadTours(list.reply), a.scan);
                if (tour.empty()) {
                    return CctvActionResult{CctvResult::NotSupported, "the camera has no preset tour " + std::to_string(a.scan), 0};
                }
                Call start = Send(m_ptz, OnvifOperatePresetTour(m_profile, tour, true), true, cancel);
                // Kept for the later scan 0, which has to name the tour it stops.
                if (start.status.result == CctvResult::Done) m_runningTour = tour;
                return start.status;
            }
            // Sends nothing to the device; the result after the switch says so.
            case CctvAction::Switch:
                break;
        }
        return CctvActionResult{CctvResult::RecordedOnly, "no driver switches pictures", 0};
    }

    CctvDevice m_device;
    CctvUrl m_deviceUrl;
    bool m_urlOk = false;
    // True while the members below describe the device; set at the end of Ready and cleared after
    // failures.
    bool m_ready = false;
    long long m_offset = 0;  // the device's clock less ours, in seconds
    CctvUrl m_media, m_ptz, m_imaging;
    bool m_hasPtz = false, m_hasImaging = false;
    std::string m_profile, m_videoSource;
    // Valid only while m_presetsLoaded is true.
    std::vector<OnvifNamed> m_presets;
    bool m_presetsLoaded = false;
    std::string m_runningTour;
    // The first flag says that the range was asked for, the second that the device gave one;
    // m_irisMin and m_irisMax count only with the second.
    bool m_irisRangeRead = false, m_irisRange = false;
    double m_irisMin = 0, m_irisMax = 0;
    // The challenge for SOAP requests, with its use count in m_nc. Pictures keep their own pair,
    // since their address may be guarded separately with another realm and nonce.
    CctvDigestChallenge m_challenge;
    bool m_haveChallenge = false;
    unsigned m_nc = 0;
    // pictures
    CctvClock::time_point m_until = CctvClock::time_point::max();
    CctvUrl m_snapshot;
    bool m_snapshotKnown = false;
    CctvDigestChallenge m_pictureChallenge;
    bool m_havePictureChallenge = false;
    unsigned m_pictureNc = 0;
};

}  // namespace

// Only parses the address; nothing is sent until the driver's first use.
std::unique_ptr<CCctvDriver> OnvifMakeDriver(const CctvDevice& device) { return std::make_unique<COnvifDriver>(device); }
