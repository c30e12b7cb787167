// Reader of the CCTV device registry. One section per device; the reserved
// section [passwords] names the password file. Every problem is kept with its
// line, for --check and for standard error at start-up; a device whose
// section has a fatal problem is left out (its cameras stay on the journal).
#include "platform/posix/gateway/CctvRegistry.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/FileSystem.h"

namespace {

// The newline is missing because text is split at it first; the CR is here so that files with CR
// LF ends read the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// What to tell of a value that holds a comment sign: the registry's
// comments stand on lines of their own, never after a value.
std::string CommentHint(const std::string& value) {
    return value.find_first_of(";#") != std::string::npos ? " (a comment must stand on a line of its own)" : "";
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A whole decimal integer in [lo, hi]; false for anything else.
bool ParseInt(const std::string& text, long lo, long hi, long* value) {
    // An empty text would pass strtol as 0 with nothing left over, so it is refused first. On
    // false, *value is left as it was.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would otherwise refuse
    // a good number.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi) return false;
    *value = v;
    return true;
}

bool ParseDouble(const std::string& text, double lo, double hi, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Written as a negated "inside" test because strtod accepts "nan": comparisons with it are
    // false, so testing for "outside" would let it through.
    if (end == nullptr || *end != '\0' || !(v >= lo && v <= hi)) return false;
    *value = v;
    return true;
}

// Empty items are dropped, so "A,,B," gives A and B, and callers may use back() on each item. The
// last item moves start to size + 1, which ends the loop.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = Trim(text.substr(start, comma - start));
        if (!item.empty()) out.push_back(item);
        start = comma + 1;
    }
    return out;
}

// host:port with a port of 1 to 65535.
bool ParseHostPort(const std::string& text, std::string* host, int* port) {
    // The last colon parts host and port, so "[::1]:4001" gives ::1 and 4001. Both outputs are
    // written after the port has parsed, so a failure leaves them alone.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    long p = 0;
    if (!ParseInt(text.substr(colon + 1), 1, 65535, &p)) return false;
    *host = text.substr(0, colon);
    if (host->size() > 2 && (*host)[0] == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
    *port = static_cast<int>(p);
    return true;
}

// Refuses blanks, control bytes, the list's comma, and a star anywhere but at the end of a prefix,
// where AddCameras has already removed it. Bytes above 0x7f pass.
bool SafeCodeByte(char c) { return static_cast<unsigned char>(c) > 0x20 && c != ',' && c != '*'; }

}  // namespace

// Pelco devices at one host and port get the same key whatever their names and addresses; other
// devices have a key of their own by section name.
std::string CctvDevice::ChannelKey() const {
    if (driver == CctvDriverKind::PelcoD) return "pelco-d " + host + ":" + std::to_string(port);
    return "onvif " + name;
}

// "Gate-2 north" gives ZEVRA_CCTV_PASSWORD_GATE_2_NORTH. Each byte outside letters and digits
// becomes "_", so "gate-2" and "gate_2" read the same variable.
std::string CctvPasswordVariable(const std::string& device) {
    std::string name = "ZEVRA_CCTV_PASSWORD_";
    for (char c : device) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        name += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return name;
}

// [gateway]: the worker threads that serve every device, and how long the
// host's exit waits for the last stops.
void CCctvRegistry::ReadGatewayKey(const std::string& key, const std::string& value, int line) {
    // The parse is part of each condition, so a known key with a bad value falls through to the
    // list of names below and keeps its default. A new key must stand in both places, or its bad
    // values are reported as an unknown key.
    long v = 0;
    if (key == "threads" && ParseInt(value, 1, 1024, &v)) {
        m_limits.threads = static_cast<int>(v);
    } else if (key == "idle_ms" && ParseInt(value, 10, 3600000, &v)) {
        m_limits.idleMs = static_cast<int>(v);
    } else if (key == "exit_ms" && ParseInt(value, 100, 60000, &v)) {
        m_limits.exitMs = static_cast<int>(v);
    } else if (key == "probe_ms" && ParseInt(value, 100, 600000, &v)) {
        m_limits.probeMs = static_cast<int>(v);
    } else if (key == "auth_retry_ms" && ParseInt(value, 10, 3600000, &v)) {
        m_limits.authRetryMs = static_cast<int>(v);
    } else if (key == "auth_retry_max_ms" && ParseInt(value, 10, 86400000, &v)) {
        m_limits.authRetryMaxMs = static_cast<int>(v);
    } else if (key == "threads" || key == "idle_ms" || key == "exit_ms" || key == "auth_retry_ms" ||
               key == "auth_retry_max_ms" || key == "probe_ms") {
        Problem(true, line, "value of \"" + key + "\" does not parse (threads 1 to 1024, idle_ms 10 to 3600000, "
                            "exit_ms 100 to 60000, auth_retry_ms 10 to 3600000, auth_retry_max_ms 10 to 86400000, "
                            "probe_ms 100 to 600000)");
    } else {
        Problem(false, line, "unknown key \"" + key + "\" in [gateway]");
    }
}

void CCctvRegistry::Problem(bool fail, int line, const std::string& text) {
    m_problems.push_back(CctvRegistryProblem{fail, m_path, line, text});
}

bool CCctvRegistry::HasDrivers() const {
    for (const CctvDevice& d : m_devices) {
        if (d.driver != CctvDriverKind::Journal) return true;
    }
    return false;
}

// Expects a fresh object, since the lists are added to and not cleared. A missing file is no
// problem and leaves m_exists false; one that cannot be read sets m_exists and leaves one problem
// and no devices.
void CCctvRegistry::Load(const std::string& root) {
    std::string path = root + "/cfg/cctvdevices.ini";
    std::string text, refusal;
    m_path = path;
    m_root = root;
    m_loaded = true;
    if (QX_PathKind(path.c_str()) == PathKind::None) return;
    m_exists = true;
    if (!QX_ReadFile(path.c_str(), &text, kQxReadFileLimit, &refusal)) {
        Problem(true, 0, refusal.empty() ? "cannot be read" : refusal);
        return;
    }
    Parse(text, path, root);
}

// A camera list: codes, prefixes ending in "*" and ranges "FIRST-LAST" of
// codes of one length.
void CCctvRegistry::AddCameras(const std::string& list, size_t device, int line) {
    for (const std::string& item : SplitList(list)) {
        // Taken as an exact code until a star or a dash says otherwise. The star is tested first,
        // so "A-1*" is a prefix and not a range.
        Pattern p{Pattern::Exact, item, "", device, line};
        size_t dash = item.find('-');
        if (item.back() == '*') {
            p.kind = Pattern::Prefix;
            p.a = item.substr(0, item.size() - 1);
        } else if (dash != std::string::npos && dash > 0 && dash + 1 < item.size()) {
            p.kind = Pattern::Range;
            p.a = Trim(item.substr(0, dash));
            p.b = Trim(item.substr(dash + 1));
            // With equal lengths the text order is also the number order: "A09" comes before
            // "A10", while "A9" would come after it.
            if (p.a.size() != p.b.size() || p.a > p.b) {
                Problem(true, line, "camera range \"" + item + "\" needs two codes of one length, the lower first");
                continue;
            }
        }
        // The second code is empty for exact codes and prefixes, and all_of passes an empty text.
        // A lone "*" leaves an empty prefix and is refused here.
        bool safe = !p.a.empty() && p.a.size() < 64 && std::all_of(p.a.begin(), p.a.end(), SafeCodeByte) &&
                    std::all_of(p.b.begin(), p.b.end(), SafeCodeByte);
        if (!safe) {
            Problem(true, line, "camera \"" + item + "\" is not a point code, a prefix* or a range FIRST-LAST");
            continue;
        }
        // Just identical patterns clash, even within one device. Overlaps such as "A1*" and
        // "A10-A19" are allowed and settled by DeviceFor.
        for (const Pattern& q : m_patterns) {
            if (q.kind == p.kind && q.a == p.a && q.b == p.b) {
                Problem(true, line,
                        "camera \"" + item + "\" is named twice (first on line " + std::to_string(q.line) +
                            ", which is used)");
                safe = false;
                break;
            }
        }
        if (safe) m_patterns.push_back(p);
    }
}

// A PTZ hold key of [gateway]; a value that does not parse keeps the default.
void CCctvRegistry::ParseSetting(const std::string& key, const std::string& value, int line) {
    double seconds = 0;
    if (key == "ptz_hold_s") {
        // "0" is matched as text because it lies below the range; seconds is then still 0 and so
        // is the hold. The added 0.5 rounds to the nearest millisecond, so 2.5 gives 2500.
        if (value == "0" || ParseDouble(value, 0.1, 3600, &seconds))
            m_ptz.holdMs = static_cast<int>(seconds * 1000 + 0.5);
        else
            Problem(true, line, "ptz_hold_s must be 0 (no hold) or 0.1 to 3600 seconds (30 is used)");
    } else if (key == "ptz_priority") {
        if (!CctvParsePtzPriority(value, &m_ptz))
            Problem(true, line, "ptz_priority must be lower, higher or a list of levels 0 to 255 (lower is used)");
    } else {
        Problem(false, line, "unknown key \"" + key + "\" in [gateway]");
    }
}

// Works in two passes: the lines are first gathered into sections, then each section is checked as
// a whole. The keys may come in any order, and what an address must look like depends on the
// driver.
void CCctvRegistry::Parse(const std::string& text, const std::string& path, const std::string& root) {
    m_exists = true;
    m_path = path;
    // A device while its lines are read. seen keeps the last line of each key for later messages,
    // hasDriver tells a named driver from the default one, and a broken section is not added to
    // m_devices.
    struct Section {
        CctvDevice device;
        bool reserved = false;
        bool broken = false;
        bool hasDriver = false;
        std::vector<std::pair<std::string, int>> cameras;
        std::map<std::string, int> seen;
    };
    std::vector<Section> sections;
    bool inPasswords = false;
    bool inGateway = false;
    int lineNo = 0;
    size_t start = 0;
    // Skips a UTF-8 byte order mark, which would otherwise stick to the first line and hide its
    // bracket or comment sign.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                Problem(true, lineNo, "section header does not parse");
                // A nameless broken section catches the keys that follow, which would otherwise
                // change the device before it.
                sections.push_back(Section());
                sections.back().broken = true;
                inPasswords = false;
                inGateway = false;
                continue;
            }
            std::string name = Trim(line.substr(1, line.size() - 2));
            // Set anew at each header, so keys go to one place at a time. The two reserved
            // sections add no device.
            inPasswords = Lower(name) == "passwords";
            inGateway = Lower(name) == "gateway";
            if (inPasswords || inGateway) continue;
            for (const Section& s : sections) {
                if (Lower(s.device.name) == Lower(name)) {
                    Problem(true, lineNo,
                            "device [" + name + "] is named twice (first on line " + std::to_string(s.device.line) + ")");
                }
            }
            sections.push_back(Section());
            sections.back().device.name = name;
            sections.back().device.line = lineNo;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) {
            Problem(true, lineNo, "line does not parse (key = value expected)");
            // The line may have held a setting the device needs, so the device is left out. In a
            // reserved section the line is reported and nothing more.
            if (!sections.empty() && !inPasswords && !inGateway) sections.back().broken = true;
            continue;
        }
        std::string key = Lower(Trim(line.substr(0, eq)));
        // Split at the first "=", so a value may hold further ones.
        std::string value = Trim(line.substr(eq + 1));
        // Tested before the section is looked at, so it holds in each of them, and the value is
        // not repeated in the message. The device itself stays usable.
        if (key == "password") {
            Problem(true, lineNo, "passwords belong in the password file or the environment, not here (ignored)");
            continue;
        }
        if (inPasswords) {
            if (key == "file") {
                m_passwordFile = value;
                m_passwordLine = lineNo;
            } else {
                Problem(false, lineNo, "unknown key \"" + key + "\" in [passwords]");
            }
            continue;
        }
        if (inGateway) {
            if (key.compare(0, 4, "ptz_") == 0)
                ParseSetting(key, value, lineNo);
            else
                ReadGatewayKey(key, value, lineNo);
            continue;
        }
        // Reached by keys that stand before the first device header.
        if (sections.empty()) {
            Problem(true, lineNo, "key outside a device section");
            continue;
        }
        Section& s = sections.back();
        CctvDevice& d = s.device;
        if (s.seen.count(key) != 0) Problem(false, lineNo, "key \"" + key + "\" given twice; the last one counts");
        s.seen[key] = lineNo;
        // A number that does not parse leaves n at 0, and that 0 is stored in the device. It has
        // no effect, because ok is then false and the section is broken.
        long n = 0;
        bool ok = true;
        if (key == "driver") {
            std::string v = Lower(value);
            s.hasDriver = true;
            if (v == "onvif") {
                d.driver = CctvDriverKind::Onvif;
            } else if (v == "pelco-d" || v == "pelco") {
                d.driver = CctvDriverKind::PelcoD;
            } else if (v == "journal") {
                d.driver = CctvDriverKind::Journal;
            } else {
                // Reported here with the list of drivers; ok stays true so that the general
                // message below does not follow.
                Problem(true, lineNo, "unknown driver \"" + value + "\" (onvif, pelco-d or journal)" + CommentHint(value));
                s.broken = true;
            }
        } else if (key == "cameras") {
            s.cameras.emplace_back(value, lineNo);
        } else if (key == "address") {
            // an ONVIF device address, or the Pelco address on a serial line
            d.address = value;
        } else if (key == "profile") {
            // "#2" picks a profile by index, from 0 to 99; anything else is taken as a name. An
            // index clears an earlier name.
            if (!value.empty() && value[0] == '#') {
                ok = ParseInt(value.substr(1), 0, 99, &n);
                d.profileIndex = static_cast<int>(n);
                d.profile.clear();
            } else {
                d.profile = value;
            }
        } else if (key == "user") {
            d.user = value;
        } else if (key == "auth") {
            std::string v = Lower(value);
            ok = v == "wsse" || v == "digest";
            d.httpDigest = v == "digest";
        } else if (key == "server") {
            ok = ParseHostPort(value, &d.host, &d.port);
        } else if (key == "speed") {
            ok = ParseDouble(value, 0.05, 4.0, &d.speedScale);
        } else if (key == "connect_ms") {
            ok = ParseInt(value, 50, 60000, &n);
            d.connectMs = static_cast<int>(n);
        } else if (key == "reply_ms") {
            ok = ParseInt(value, 50, 60000, &n);
            d.replyMs = static_cast<int>(n);
        } else if (key == "queue") {
            ok = ParseInt(value, 1, 256, &n);
            d.queueLength = static_cast<int>(n);
        } else {
            Problem(false, lineNo, "unknown key \"" + key + "\" (ignored)");
        }
        if (!ok) {
            Problem(true, lineNo, "value of \"" + key + "\" does not parse: \"" + value + "\"" + CommentHint(value));
            s.broken = true;
        }
    }

    for (Section& s : sections) {
        // The problem that broke the section is already recorded, so it is skipped without
        // another.
        if (s.broken) continue;
        CctvDevice& d = s.device;
        if (!s.hasDriver) {
            Problem(true, d.line, "device [" + d.name + "] names no driver");
            continue;
        }
        if (d.driver == CctvDriverKind::Onvif) {
            if (d.address.compare(0, 7, "http://") != 0) {
                // Points at the address line if there is one, otherwise at the section header;
                // count() is asked first because [] would add an entry.
                Problem(true, s.seen.count("address") ? s.seen["address"] : d.line,
                        "device [" + d.name + "]: address must be the device service's http:// address");
                continue;
            }
        } else if (d.driver == CctvDriverKind::PelcoD) {
            long a = 0;
            if (d.host.empty()) {
                Problem(true, d.line, "device [" + d.name + "]: server = HOST:PORT is missing");
                continue;
            }
            // The address key is text shared by both drivers, so its range is checked here, once
            // the driver is known. Left out, it becomes 1.
            if (!d.address.empty() && !ParseInt(d.address, 1, 255, &a)) {
                Problem(true, s.seen["address"], "device [" + d.name + "]: the Pelco address must be 1 to 255");
                continue;
            }
            d.pelcoAddress = d.address.empty() ? 1 : static_cast<int>(a);
        }
        // A warning: the device is kept, though no camera leads to it.
        if (s.cameras.empty()) Problem(false, d.line, "device [" + d.name + "] names no cameras");
        // Added before its cameras, whose patterns store its index. An index stays right when
        // m_devices grows and moves, where a pointer would not.
        m_devices.push_back(d);
        for (const auto& list : s.cameras) AddCameras(list.first, m_devices.size() - 1, list.second);
    }
    // Passwords come last because they are matched against the finished device list.
    Finish(root);
}

// Fills each driver device's password: the environment first, then the file.
void CCctvRegistry::Finish(const std::string& root) {
    // Read before the loop so that the environment can replace what the file gave. A variable that
    // is set but empty counts as not set.
    if (!m_passwordFile.empty()) ReadPasswords(root, m_passwordFile, m_passwordLine);
    for (CctvDevice& d : m_devices) {
        const char* env = QX_GetEnv(CctvPasswordVariable(d.name).c_str());
        if (env != nullptr && *env != '\0') d.password = env;
        if (d.driver == CctvDriverKind::Onvif && !d.user.empty() && d.password.empty()) {
            Problem(false, d.line,
                    "device [" + d.name + "] has a user but no password (password file or " +
                        CctvPasswordVariable(d.name) + ")");
        }
    }
}

// The password file: "device = password" lines, readable by its owner only.
void CCctvRegistry::ReadPasswords(const std::string& root, const std::string& file, int line) {
    // Finish calls this with a name that is not empty, so file[0] exists. A relative name is taken
    // from root, not from the working directory.
    std::string path = file[0] == '/' ? file : root + "/" + file;
    m_passwordPath = path;
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, O_NONBLOCK keeps a FIFO
    // from blocking the open, O_NOCTTY keeps a terminal from becoming the controlling one, and
    // O_CLOEXEC keeps the file from programs started later.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        Problem(true, line, "password file " + path + " cannot be read (" + std::strerror(errno) + ")");
        return;
    }
    struct stat st;
    std::string text;
    // Type, mode and owner are read from the open descriptor, so they belong to the very file that
    // is read below, even if the path is changed meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) {
        Problem(true, line, "password file " + path + " is not a regular file");
    } else if ((st.st_mode & 077) != 0) {
        // The mask covers all rights of group and others: 0600 and 0400 pass, 0640 does not.
        Problem(true, line,
                "password file " + path + " may be read by others than its owner (chmod 600 it); not used");
        ok = false;
    } else if (st.st_uid != ::geteuid()) {
        Problem(true, line, "password file " + path + " belongs to another user; not used");
        ok = false;
    }
    char buffer[4096];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // Tested after each block, so text grows past the limit by less than one buffer.
        if (text.size() > 65536) {
            Problem(true, line, "password file " + path + " is larger than 64 KiB; not used");
            ok = false;
        }
    }
    ::close(fd);
    // Stands after the close, so the refusals above give the descriptor back as well.
    if (!ok) return;
    std::map<std::string, std::string> passwords;
    size_t start = 0;
    int lineNo = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string l = Trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNo;
        // Headers in brackets are passed over like comments and do not group the lines.
        if (l.empty() || l[0] == ';' || l[0] == '#' || l[0] == '[') continue;
        size_t eq = l.find('=');
        if (eq == std::string::npos || eq == 0) {
            // the line is not repeated: it may be a password
            m_problems.push_back(CctvRegistryProblem{true, path, lineNo, "line does not parse (device = password expected)"});
            continue;
        }
        // Names are matched without regard to case, and of two lines for one device the last
        // counts. The password may hold "=", but blanks around it are lost.
        passwords[Lower(Trim(l.substr(0, eq)))] = Trim(l.substr(eq + 1));
    }
    // Entries that fit no device are passed over without a message, and a device without an entry
    // keeps the password it has.
    for (CctvDevice& d : m_devices) {
        auto it = passwords.find(Lower(d.name));
        if (it != passwords.end()) d.password = it->second;
    }
}

// An exact code wins over a prefix and a prefix over a range, whatever their order in the file.
// The result points into m_devices, so it holds as long as that list is unchanged.
const CctvDevice* CCctvRegistry::DeviceFor(const std::string& camera) const {
    const Pattern* best = nullptr;
    for (const Pattern& p : m_patterns) {
        if (p.kind == Pattern::Exact && p.a == camera) {
            best = &p;
            break;
        }
    }
    if (best == nullptr) {
        for (const Pattern& p : m_patterns) {
            // The longest prefix wins: "CAM150" goes to "CAM1*" rather than "CAM*". A camera named
            // just like the prefix fits too. Two equal prefixes cannot occur, as AddCameras drops
            // the second.
            if (p.kind == Pattern::Prefix && camera.compare(0, p.a.size(), p.a) == 0 &&
                (best == nullptr || p.a.size() > best->a.size())) {
                best = &p;
            }
        }
    }
    if (best == nullptr) {
        for (const Pattern& p : m_patterns) {
            // The length must agree, because as text "A5" lies between "A10" and "A90". Where
            // ranges overlap, the first in the file is used.
            if (p.kind == Pattern::Range && camera.size() == p.a.size() && camera >= p.a && camera <= p.b) {
                best = &p;
                break;
            }
        }
    }
    if (best == nullptr) return nullptr;
    const CctvDevice& d = m_devices[best->device];
    // A journal device answers like no match at all, but after the choice is made. So "CAM7" under
    // a journal device takes that one camera out of another device's "CAM*".
    return d.driver == CctvDriverKind::Journal ? nullptr : &d;
}
