// The web panel's settings (cfg/zevraweb.ini, read by the built-in UI
// library when it shows the panel): the port as the panel reads it, whether
// it can be listened on now, and the page's first language.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ReadConf.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tools/zevra-host/InstallCheck.h"

namespace {

const char kWebFile[] = "cfg/zevraweb.ini";
const char kDefaultPort[] = "8750";

// "" when the port can be listened on at 127.0.0.1 now, else why not.
std::string PortProblem(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("no socket: ") + std::strerror(errno);
    int on = 1;
    // a port left in TIME_WAIT by an ended panel can be listened on again
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string problem;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
        problem = errno == EADDRINUSE ? std::string("is in use") : std::string("cannot be used: ") + std::strerror(errno);
    ::close(fd);
    return problem;
}

}  // namespace

WebFindings ReadWebFindings(const std::string& root) {
    WebFindings findings;
    findings.file = root + "/" + kWebFile;
    CReadConf conf;
    // read as the panel reads it: text into 16 bytes, digits only, 0 to 65535
    char port[16] = {0};
    conf.ReadString("web", "port", port, sizeof port, findings.file.c_str(), kDefaultPort);
    char* end = nullptr;
    long number = std::strtol(port, &end, 10);
    if (port[0] == '\0' || *end != '\0' || number < 0 || number > 65535) {
        findings.portValueBad = true;
        findings.portText = port;
    } else {
        findings.port = static_cast<int>(number);
        if (findings.port != 0) findings.portProblem = PortProblem(findings.port);
    }
    char lang[8] = {0};
    conf.ReadString("web", "lang", lang, sizeof lang, findings.file.c_str(), "zh");
    findings.lang = lang;
    return findings;
}

std::string WebFindings::PanelProblem() const {
    if (portValueBad) return "[web] port '" + portText + "' in " + file + " is not a port (0 to 65535)";
    if (!portProblem.empty())
        return "[web] port " + std::to_string(port) + " on 127.0.0.1 " + portProblem + " (" + file +
               "; 0 = a free port)";
    return "";
}

void CheckWebSettings(CCheckReport& report, const CCctvPlugIn& plugin) {
    // only the built-in library serves the web panel
    if (plugin.sdkMode()) return;
    const char* root = std::getenv("QXROOT");
    WebFindings web = ReadWebFindings(root != nullptr ? root : "");
    const std::string subject = "web panel";
    if (web.portValueBad) {
        report.Fail(subject, "[web] port '" + web.portText + "' is not a port (0 to 65535): the panel is not shown",
                    web.file);
    } else if (web.port == 0) {
        report.Ok(subject, "port 0: a free port at every start", web.file);
    } else if (!web.portProblem.empty()) {
        report.Warn(subject, "port " + std::to_string(web.port) + " on 127.0.0.1 " + web.portProblem +
                                 " now: the panel is not shown while it is; stop what holds it or choose another "
                                 "[web] port (0 = a free port)",
                    web.file);
    } else {
        report.Ok(subject, "port " + std::to_string(web.port) + " on 127.0.0.1, free now", web.file);
    }
    if (web.lang != "zh" && web.lang != "en")
        report.Warn(subject, "[web] lang '" + web.lang + "' is neither zh nor en: the page starts in Chinese",
                    web.file);
}
