// The CCTV device registry <QXROOT>/cfg/cctvdevices.ini: which cameras are
// driven by which device (ONVIF, Pelco-D over TCP or the journal alone), and
// the device passwords from their own file or the environment.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/posix/gateway/PtzSettings.h"

enum class CctvDriverKind { Journal, Onvif, PelcoD };

// One device section of the registry.
struct CctvDevice {
    std::string name;       // the section name
    int line = 0;           // line of the section header
    CctvDriverKind driver = CctvDriverKind::Journal;
    // onvif
    std::string address;    // device service address, http://host[:port]/path
    std::string profile;    // profile token; "" for the profile at profileIndex
    int profileIndex = 0;
    std::string user;
    std::string password;   // from the password file or the environment; never shown
    bool httpDigest = false;  // send HTTP digest from the first request on
    // pelco-d
    std::string host;       // serial device server
    int port = 0;
    int pelcoAddress = 1;   // 1 to 255
    double speedScale = 1.0;
    // both
    int connectMs = 2000;
    int replyMs = 3000;
    int queueLength = 8;

    // The key of the worker that sends this device's actions: one per ONVIF
    // device, one per serial device server.
    std::string ChannelKey() const;
};

// A problem of the registry or its password file, for --check and standard
// error. Texts name no password.
struct CctvRegistryProblem {
    bool fail = true;   // FAIL, else WARN
    std::string file;
    int line = 0;       // 0: the file as a whole
    std::string text;
};

// The gateway's own limits, from the reserved section [gateway].
struct CctvGatewayLimits {
    int threads = 32;     // worker threads serving every device together
    int idleMs = 30000;   // a worker with nothing to do ends after this
    int exitMs = 2000;    // the host's exit waits this long for the last stops
    // after a device refused the credentials, the first wait before it is
    // asked again; each refusal doubles it, up to the most
    int authRetryMs = 2000;
    int authRetryMaxMs = 120000;
    int probeMs = 15000;  // zevra-host --check --probe, all devices together
};

class CCctvRegistry {
public:
    // Reads <root>/cfg/cctvdevices.ini; a missing file is an empty registry.
    void Load(const std::string& root);
    // Parses registry text (path names the file in problems); passwords are
    // read relative to root.
    void Parse(const std::string& text, const std::string& path, const std::string& root);

    bool Exists() const { return m_exists; }
    const std::string& Path() const { return m_path; }
    const std::vector<CctvDevice>& Devices() const { return m_devices; }
    const std::vector<CctvRegistryProblem>& Problems() const { return m_problems; }
    const CctvGatewayLimits& Limits() const { return m_limits; }
    // [gateway] ptz_*: the PTZ hold between desks.
    const CctvPtzSettings& PtzSettings() const { return m_ptz; }
    // The root it was loaded from ("" for text given to Parse), and the
    // password file it read ("" for none): the files a reload looks at.
    const std::string& Root() const { return m_root; }
    bool Loaded() const { return m_loaded; }
    const std::string& PasswordPath() const { return m_passwordPath; }
    // True when at least one device has a driver other than the journal.
    bool HasDrivers() const;

    // The device of a camera by its point code: an exact code first, then the
    // longest prefix, then a range; null for a camera the journal alone
    // takes (not named, or named by a journal section).
    const CctvDevice* DeviceFor(const std::string& camera) const;

private:
    struct Pattern {
        enum Kind { Exact, Prefix, Range } kind;
        std::string a, b;   // code, prefix, or the range's ends
        size_t device;
        int line;
    };
    void Problem(bool fail, int line, const std::string& text);
    void ReadGatewayKey(const std::string& key, const std::string& value, int line);
    void ParseSetting(const std::string& key, const std::string& value, int line);
    void AddCameras(const std::string& list, size_t device, int line);
    void ReadPasswords(const std::string& root, const std::string& file, int line);
    void Finish(const std::string& root);

    bool m_exists = false;
    std::string m_path;
    std::vector<CctvDevice> m_devices;
    std::vector<Pattern> m_patterns;
    std::vector<CctvRegistryProblem> m_problems;
    CctvGatewayLimits m_limits;
    CctvPtzSettings m_ptz;
    std::string m_root;
    bool m_loaded = false;
    std::string m_passwordPath;
    std::string m_passwordFile;
    int m_passwordLine = 0;
};

// The environment variable that may hold a device's password:
// ZEVRA_CCTV_PASSWORD_ and the device name in capitals, other bytes as "_".
std::string CctvPasswordVariable(const std::string& device);
