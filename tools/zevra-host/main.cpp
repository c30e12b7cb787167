// zevra-host: loads a plug-in module, creates its object with CreatePlugIn(0),
// shows the panel in a parent window stand-in, waits for SIGINT or SIGTERM
// (or goes on at once with --once), destroys the object and unloads the module.
// --check checks an installation root instead; --wall-url prints the wall's
// lasting address and --wall-revoke ends it; --help prints the usage.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "platform/DynLib.h"
#include "platform/FileSystem.h"
#include "platform/PlugInBase.h"
#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tools/zevra-host/CheckCameras.h"
#include "tools/zevra-host/InstallCheck.h"
#include "tools/zevrauid/WallKey.h"

namespace {

// Turns the command line into one of three runs: the usage text, the installation check or a
// hosted plug-in. main first reads the arguments into a HostOptions, and a BadArguments thrown in
// that step becomes exit code 2 before any module is loaded. For a hosted run, QXROOT and the
// signal mask are settled before RunPlugIn loads the module, because both belong to the process
// and the module's code runs under them. RunPlugIn maps its failures to the codes below, and
// PanelCause looks for a reason only after the panel was refused.
enum { kExitOk = 0, kExitBadArguments = 2, kExitNoModule = 3, kExitNoUiLibrary = 4 };

const char kUsage[] =
    "usage: zevra-host [--qxroot DIR] [--module FILE] [--width W] [--height H] [--area L,T,R,B] [--once]";

const char kHelp[] =
    "usage: zevra-host [--qxroot DIR] [--module FILE] [--width W] [--height H] [--area L,T,R,B] [--once]\n"
    "       zevra-host --check [--qxroot DIR]\n"
    "       zevra-host --check --probe [--qxroot DIR]\n"
    "       zevra-host --wall-url N [--qxroot DIR]\n"
    "       zevra-host --wall-revoke [--qxroot DIR]\n"
    "       zevra-host --help\n"
    "\n"
    "Loads the CCTV plug-in module, creates its object and shows its panel in a\n"
    "W x H parent window (default 1280 x 800) over the area L,T,R,B (default the\n"
    "whole window); then waits for SIGINT or SIGTERM, or goes on at once with\n"
    "--once, destroys the object and unloads the module.\n"
    "\n"
    "  --qxroot DIR   installation root (exported as QXROOT; default: QXROOT)\n"
    "  --module FILE  plug-in module (default: in_zevra.so beside zevra-host)\n"
    "  --check        check the installation root, show no panel: one line per\n"
    "                 check (OK, WARN or FAIL), then a summary\n"
    "  --probe        with --check: contact each camera device of cfg/cctvdevices.ini once\n"
    "  --wall-url N   print the lasting address of wall monitor N (1 or 2): it opens\n"
    "                 only the wall page, stays valid across restarts of the host and\n"
    "                 needs a fixed [web] port; its key is made on first use and kept\n"
    "                 in cfg/wall.key (mode 0600)\n"
    "  --wall-revoke  remove the wall's key: every wall address made with it is\n"
    "                 refused at once; the next --wall-url makes a new one\n"
    "\n"
    "exit codes: 0 done (--check: nothing failed), 1 --check found a fault, or\n"
    "  --wall-url/--wall-revoke could not do it,\n"
    "2 bad arguments, 3 the module cannot be loaded or has no CreatePlugIn,\n"
    "4 the panel could not be shown: its UI library could not be loaded, or\n"
    "  its ShowDialog failed (for the web panel: a [web] port that is in use or\n"
    "  no port)\n";

// The parent window's handle: pointer-sized with bits above the low 32 set, so
// that a UI library can tell the 32-bit field from the whole handle.
const uintptr_t kParentHandle = 0x00005A5E0000C0DEull;

struct HostOptions {
    std::string qxroot;
    std::string module;
    int32_t width = 1280;
    int32_t height = 800;
    bool areaGiven = false;
    bool sizeGiven = false;
    int32_t area[4] = {0, 0, 0, 0};
    bool once = false;
    bool check = false;
    bool probe = false;
    bool help = false;
    int wallMonitor = 0;  // --wall-url N
    bool wallRevoke = false;
};

// Thrown by the argument reader; the text names the cause.
struct BadArguments {
    std::string cause;
};

// Accepts a whole decimal number in the int32_t range and leaves *value untouched on failure.
bool ParseInt(const char* text, int32_t* value) {
    if (text == nullptr || *text == '\0') return false;
    // strtol reports overflow through errno but never clears it, so a value left by an earlier
    // call would look like a failure here.
    errno = 0;
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    // The end pointer catches both trailing text and text without digits: "800px" stops at 'p',
    // and "abc" stops where it began. The explicit range matters where long is wider than 32 bits,
    // since 3000000000 then parses without an error.
    if (errno != 0 || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

int32_t ParseSize(const std::string& option, const char* text) {
    int32_t value = 0;
    if (!ParseInt(text, &value) || value <= 0)
        throw BadArguments{option + " needs a positive integer, got '" + text + "'"};
    return value;
}

void ParseArea(const char* text, int32_t (&area)[4]) {
    std::string rest(text);
    for (int i = 0; i < 4; ++i) {
        size_t comma = rest.find(',');
        bool last = i == 3;
        // The first three numbers must be followed by a comma and the fourth must not, so both
        // "0,0,640" and "0,0,640,480,1" are refused. For "0,0,640,480" the rest shrinks to
        // "0,640,480", "640,480" and "480". On the last pass comma is npos, and substr then takes
        // all that is left.
        if (last != (comma == std::string::npos) || !ParseInt(rest.substr(0, comma).c_str(), &area[i]))
            throw BadArguments{std::string("--area needs L,T,R,B (four integers), got '") + text + "'"};
        rest = last ? "" : rest.substr(comma + 1);
    }
}

HostOptions ParseArguments(int argc, char** argv) {
    HostOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--probe") {
            options.probe = true;
            continue;
        }
        if (arg == "--wall-revoke") {
            options.wallRevoke = true;
            continue;
        }
        if (arg == "--wall-url") {
            const char* value = i + 1 < argc ? argv[++i] : "";
            if (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0)
                throw BadArguments{std::string("--wall-url needs the monitor, 1 or 2, got '") + value + "'"};
            options.wallMonitor = value[0] - '0';
            continue;
        }
        if (arg == "--once" || arg == "--check" || arg == "--help" || arg == "-h") {
            bool& flag = arg == "--once" ? options.once : arg == "--check" ? options.check : options.help;
            flag = true;
            continue;
        }
        if (arg != "--qxroot" && arg != "--module" && arg != "--width" && arg != "--height" && arg != "--area")
            throw BadArguments{"unknown argument '" + arg + "'"};
        if (i + 1 >= argc) throw BadArguments{arg + " needs a value"};
        const char* value = argv[++i];
        if (arg == "--qxroot") {
            options.qxroot = value;
        } else if (arg == "--module") {
            options.module = value;
        } else if (arg == "--width") {
            options.width = ParseSize(arg, value);
            options.sizeGiven = true;
        } else if (arg == "--height") {
            options.height = ParseSize(arg, value);
            options.sizeGiven = true;
        } else {
            ParseArea(value, options.area);
            options.areaGiven = true;
        }
    }
    if (options.check && (!options.module.empty() || options.areaGiven || options.sizeGiven || options.once ||
                          argc > (options.probe ? 5 : 4)))
        throw BadArguments{"--check takes only --qxroot DIR"};
    if (options.probe && !options.check) throw BadArguments{"--probe goes with --check"};
    bool wall = options.wallMonitor != 0 || options.wallRevoke;
    if (wall && (options.check || !options.module.empty() || options.areaGiven || options.sizeGiven || options.once ||
                 (options.wallMonitor != 0 && options.wallRevoke)))
        throw BadArguments{"--wall-url N and --wall-revoke take only --qxroot DIR"};
    if (!options.areaGiven) {
        options.area[2] = options.width;
        options.area[3] = options.height;
    }
    return options;
}

std::string HostDirectory() {
    char path[PATH_MAX];
    // readlink does not terminate the text, so one byte is held back for the terminator written
    // below.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    *slash = '\0';
    // An executable directly under the root directory leaves an empty text once its only slash is
    // cut, which stands for "/".
    return path[0] == '\0' ? "/" : path;
}

// A module given on the command line is a file: a bare name is taken from the
// current directory, not from the loader's search path.
std::string ModulePath(const HostOptions& options) {
    if (options.module.empty()) return HostDirectory() + "/in_zevra.so";
    if (options.module.find('/') == std::string::npos) return "./" + options.module;
    return options.module;
}

// Changes the environment only when --qxroot was given; otherwise an inherited QXROOT stays in
// force. The directory test comes first, so a refused argument leaves the environment as it was.
void UseQxRoot(const std::string& qxroot) {
    if (qxroot.empty()) return;
    struct stat st;
    if (::stat(qxroot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw BadArguments{"--qxroot " + qxroot + " is not a directory"};
    ::setenv("QXROOT", qxroot.c_str(), 1);
}

// The module runs on a model database it cannot use (a missing or damaged
// file, a wrong backend, a server that does not answer), but shows an empty
// panel, with the cause only in its log: say so before the panel is shown.
void WarnAboutModel() {
    CQX_DBOption db;
    if (db.BeginSelectRcdSet("select 1", 0) == 1) {
        db.EndSelectRcdSet();
        return;
    }
    std::fprintf(stderr,
                 "zevra-host: warning: the model database cannot be used: %s (%s): the panel shows no model until it "
                 "can (see zevra-host --check)\n",
                 QX_DbFailureCause(db.GetErrorText()).c_str(), QX_DatabaseName().c_str());
}

// The module runs without an installation root, but shows an empty panel:
// say so before it loads. True when the root is sound.
bool WarnAboutQxRoot() {
    const char* root = QX_GetEnv("QXROOT");
    std::string cause;
    if (root == nullptr || *root == '\0') {
        cause = "QXROOT is not set";
    } else if (QX_PathKind(root) != PathKind::Directory) {
        cause = std::string("QXROOT ") + root + " is not a directory";
    } else if (QX_PathKind((std::string(root) + "/cfg/zevraUi.ini").c_str()) != PathKind::File) {
        cause = std::string("QXROOT ") + root + " has no cfg/zevraUi.ini";
    }
    if (cause.empty()) return true;
    std::fprintf(stderr, "zevra-host: warning: %s: the panel has no desks and no model (see zevra-host --check)\n",
                 cause.c_str());
    return false;
}

// Why ShowPanel returned 0: the UI library did not load as the module names
// and loads it, or its "ShowDialog" could not show the panel; the library
// names its own cause (the built-in one, mostly its web settings) on
// standard error, so the host does not say it a second time.
std::string PanelCause() {
    CCctvPlugIn settings(0);
    UiLibraryProbe probe = ProbeUiLibrary(settings.uiLibraryToLoad());
    if (!probe.loaded) return "the UI library was not loaded: " + probe.name + " (" + probe.file + "): " + probe.error;
    return "ShowDialog of " + probe.name + " (" + probe.file +
           ") could not show the panel; see its lines above and the module's log";
}

void BlockStopSignals(sigset_t* signals) {
    sigemptyset(signals);
    sigaddset(signals, SIGINT);
    sigaddset(signals, SIGTERM);
    // blocked before the module loads, so every thread it may start inherits it
    ::pthread_sigmask(SIG_BLOCK, signals, nullptr);
}

void WaitForStopSignal(const sigset_t& signals) {
    int received = 0;
    // sigwait takes a pending signal without running a handler, which requires that the signals
    // are already blocked. A stop signal that arrived while the module was loading is still
    // pending and ends the wait at once. A nonzero return means that no signal was taken, so the
    // wait is repeated.
    while (::sigwait(&signals, &received) != 0) {
    }
}

std::string RootOf(const HostOptions& options) {
    if (!options.qxroot.empty()) return options.qxroot;
    const char* root = QX_GetEnv("QXROOT");
    return root != nullptr ? root : "";
}

// Prints the wall's lasting address on standard output, making its key
// when there is none; the key goes nowhere else.
int PrintWallUrl(const HostOptions& options) {
    const std::string root = RootOf(options);
    if (root.empty() || QX_PathKind(root.c_str()) != PathKind::Directory) {
        std::fprintf(stderr, "zevra-host: --wall-url needs an installation root (--qxroot DIR or QXROOT)\n");
        return 1;
    }
    WebFindings web = ReadWebFindings(root);
    if (web.portValueBad) {
        std::fprintf(stderr, "zevra-host: %s\n", web.PanelProblem().c_str());
        return 1;
    }
    if (web.port == 0) {
        std::fprintf(stderr,
                     "zevra-host: the wall's address lasts only on a fixed port: [web] port is 0 in %s (a new port "
                     "at every start); set a port, e.g. port = 8750\n",
                     web.file.c_str());
        return 1;
    }
    zevrauid::WallKeyRead wall = zevrauid::MakeWallKey(zevrauid::WallKeyFile(root));
    if (wall.key.empty()) {
        std::fprintf(stderr, "zevra-host: no wall key: %s\n", wall.problem.c_str());
        return 1;
    }
    std::printf("%s\n", zevrauid::WallAddress(web.port, options.wallMonitor, wall.key).c_str());
    return kExitOk;
}

int RevokeWall(const HostOptions& options) {
    const std::string file = zevrauid::WallKeyFile(RootOf(options));
    std::string problem;
    bool revoked = zevrauid::RevokeWallKey(file, &problem);
    if (!problem.empty()) {
        std::fprintf(stderr, "zevra-host: %s\n", problem.c_str());
        return 1;
    }
    std::fprintf(stderr, "zevra-host: %s\n",
                 revoked ? "the wall's key is removed: its addresses are refused from now on"
                         : "there was no wall key: nothing to revoke");
    return kExitOk;
}

int RunPlugIn(const HostOptions& options, const sigset_t& stopSignals, bool rootSound) {
    std::string modulePath = ModulePath(options);
    CLibraryHandle module(LoadLibraryA(modulePath.c_str()));
    if (!module) {
        std::fprintf(stderr, "zevra-host: cannot load module %s: %s\n", modulePath.c_str(), DynLibLastError());
        return kExitNoModule;
    }
    PFN_CreatePlugIn create = module.entry<PFN_CreatePlugIn>("CreatePlugIn");
    if (create == nullptr) {
        std::fprintf(stderr, "zevra-host: module %s has no CreatePlugIn\n", modulePath.c_str());
        return kExitNoModule;
    }
    CPlugInBase* plugin = create(0);
    if (plugin == nullptr) {
        std::fprintf(stderr, "zevra-host: CreatePlugIn of %s returned no object\n", modulePath.c_str());
        return kExitNoModule;
    }
    if (rootSound) WarnAboutModel();
    {
        CWnd parent(reinterpret_cast<HWND>(kParentHandle), options.width, options.height);
        const int32_t* a = options.area;
        if (plugin->ShowPanel(&parent, a[0], a[1], a[2], a[3], 0, 0, 0) != 1) {
            std::fprintf(stderr, "zevra-host: ShowPanel returned 0: %s\n", PanelCause().c_str());
            delete plugin;
            return kExitNoUiLibrary;
        }
        if (!options.once) {
            std::fprintf(stderr, "zevra-host: panel shown, waiting for SIGINT or SIGTERM\n");
            WaitForStopSignal(stopSignals);
        }
        // the object's code lives in the module: destroy it before unloading
        delete plugin;
    }
    module.reset();
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    try {
        options = ParseArguments(argc, argv);
        if (!options.check) UseQxRoot(options.qxroot);
    } catch (const BadArguments& bad) {
        std::fprintf(stderr, "zevra-host: %s (%s)\n", bad.cause.c_str(), kUsage);
        return kExitBadArguments;
    }
    if (options.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (options.check) {
        SetCameraProbe(options.probe);
        return RunInstallCheck(options.qxroot);
    }
    if (options.wallMonitor != 0) return PrintWallUrl(options);
    if (options.wallRevoke) return RevokeWall(options);
    const bool rootSound = WarnAboutQxRoot();
    sigset_t stopSignals;
    BlockStopSignals(&stopSignals);
    try {
        return RunPlugIn(options, stopSignals, rootSound);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zevra-host: %s\n", e.what());
        return 1;
    }
}
