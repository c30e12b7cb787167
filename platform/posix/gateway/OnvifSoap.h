// ONVIF SOAP 1.2 messages: the request bodies the driver sends, the
// WS-Security UsernameToken, and the readers of the replies. Pure
// functions: no socket, no clock, no random numbers of their own.
#pragma once

#include <map>
#include <string>
#include <vector>

// WS-Security UsernameToken with PasswordDigest =
// Base64(SHA-1(nonce + created + password)).
struct OnvifToken {
    std::string user;
    std::string password;
    std::string nonce;    // raw bytes
    std::string created;  // UTC, e.g. 2026-12-25T10:00:00Z (the device's clock)
};
std::string OnvifPasswordDigest(const std::string& nonce, const std::string& created, const std::string& password);
// The envelope around a body; with a token, its Security header.
std::string OnvifEnvelope(const std::string& body, const OnvifToken* token);
// Text with &, <, >, " and ' escaped for XML.
std::string OnvifXmlText(const std::string& text);
// UTC text of seconds since 1970.
std::string OnvifUtcText(long long seconds);

// Request bodies.
std::string OnvifGetSystemDateAndTime();
std::string OnvifGetCapabilities();
std::string OnvifGetServices();
std::string OnvifGetProfiles();
// GetStreamUri of the media service: RTP unicast over RTSP.
std::string OnvifGetStreamUri(const std::string& profile);
// Velocities in [-1, 1]; a zero pan/tilt or zoom leaves that part out.
std::string OnvifContinuousMove(const std::string& profile, double pan, double tilt, double zoom, int timeoutSeconds);
std::string OnvifStop(const std::string& profile);
std::string OnvifGetPresets(const std::string& profile);
std::string OnvifGotoPreset(const std::string& profile, const std::string& preset);
std::string OnvifGetPresetTours(const std::string& profile);
std::string OnvifOperatePresetTour(const std::string& profile, const std::string& tour, bool start);
std::string OnvifFocusMove(const std::string& videoSource, double speed);
std::string OnvifFocusStop(const std::string& videoSource);
std::string OnvifGetImagingSettings(const std::string& videoSource);
std::string OnvifSetIris(const std::string& videoSource, double iris);
std::string OnvifGetImagingOptions(const std::string& videoSource);
std::string OnvifGetSnapshotUri(const std::string& profile);

// A reply read: either a fault (code, subcode and reason kept) or the body.
struct OnvifReply {
    bool parsed = false;       // false: not XML, or not a SOAP envelope
    std::string error;         // why it did not parse
    bool fault = false;
    std::string faultCode;     // e.g. "env:Sender"
    std::string faultSubcode;  // e.g. "ter:NotAuthorized" (the innermost)
    std::string faultReason;
    // The body's first element, flattened: "a/b/c" paths of local names to
    // texts and attributes ("a/b@token"), each repeated element numbered
    // from the second on as "b#2".
    std::map<std::string, std::string> values;
    std::string bodyElement;   // local name of the body's first element
};
OnvifReply OnvifParseReply(const std::string& xml);
// True for a fault that says the credentials were refused.
bool OnvifIsAuthFault(const OnvifReply& reply);

// Seconds since 1970 of SystemDateAndTime/UTCDateTime; false without one.
bool OnvifReadUtc(const OnvifReply& reply, long long* seconds);
// Service addresses by kind ("media", "ptz", "imaging") from
// GetCapabilities or GetServices.
std::map<std::string, std::string> OnvifReadServices(const OnvifReply& reply);
struct OnvifProfile {
    std::string token, name, videoSource;
    bool ptz = false;  // the profile has a PTZ configuration
};
std::vector<OnvifProfile> OnvifReadProfiles(const OnvifReply& reply);
struct OnvifNamed {
    std::string token, name;
};
// Presets of GetPresets, tours of GetPresetTours.
std::vector<OnvifNamed> OnvifReadPresets(const OnvifReply& reply);
std::vector<OnvifNamed> OnvifReadTours(const OnvifReply& reply);
// The entry for a number: token equal to the number, else a name equal to it
// or ending in it after a blank ("Preset 3"); "" when there is none.
std::string OnvifTokenForNumber(const std::vector<OnvifNamed>& list, int number);
// MediaUri/Uri of GetSnapshotUri; "" when the reply has none.
std::string OnvifReadSnapshotUri(const OnvifReply& reply);
// Exposure/Iris of GetImagingSettings; false when the device shows none.
bool OnvifReadIris(const OnvifReply& reply, double* iris);
// Exposure/Iris Min and Max of GetOptions; false when the device gives none.
bool OnvifReadIrisRange(const OnvifReply& reply, double* min, double* max);
