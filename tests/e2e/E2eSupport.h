// End-to-end support: a test host that loads build/bin/in_zevra.so the way
// zevra-host does, the recording UI library's settings over the model of
// UiModel.h, a reader for the lines that library records, and zevra-host run
// as a child process.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/DynLib.h"
#include "platform/PlugInBase.h"
#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tests/support/Fixture.h"
#include "tests/support/UiModel.h"

namespace zevra_e2e {

using zevra_test::TempQxRoot;
using zevra_test::kGbkStation;
using zevra_test::Settings;
using zevra_test::StandardRoot;
using zevra_test::WriteStandardModel;

inline std::string BinPath(const std::string& file) { return std::string(ZEVRA_BIN_DIR) + "/" + file; }

// The parent window handle of the tests: bits above the low 32 are set, so the
// 32-bit field of UiDisplayParams and the whole handle differ.
const uintptr_t kHandleValue = 0x00007E57000ABCDEull;
inline HWND TestHandle() { return reinterpret_cast<HWND>(kHandleValue); }
inline std::string HandleHex() { return "0x7e57000abcde"; }
const int32_t kHandleLow32 = 0x000ABCDE;

// ---- the recorded lines --------------------------------------------------

// A pointer as the recording library writes it.
inline std::string Hex(const void* pointer) {
    if (pointer == nullptr) return "null";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", pointer);
    return buffer;
}

inline std::string Dec(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// One recorded line: its entry ("ShowDialog", "AutoRefresh", "CloseDialog",
// "Call") and its fields, still encoded.
struct Record {
    std::string entry;
    std::map<std::string, std::string> fields;
    std::string operator[](const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? std::string("<missing " + key + ">") : it->second;
    }
    bool has(const std::string& key) const { return fields.count(key) != 0; }
    int num(const std::string& key) const { return std::atoi((*this)[key].c_str()); }
    std::string text(const std::string& key) const { return Dec((*this)[key]); }
};

inline Record ParseRecord(const std::string& line) {
    Record rec;
    std::vector<std::string> tokens = Split(line, ' ');
    if (tokens.empty()) return rec;
    rec.entry = tokens[0];
    for (size_t i = 1; i < tokens.size(); ++i) {
        size_t eq = tokens[i].find('=');
        if (eq != std::string::npos) rec.fields[tokens[i].substr(0, eq)] = tokens[i].substr(eq + 1);
    }
    return rec;
}

inline std::vector<Record> ReadRecords(const TempQxRoot& root) {
    std::vector<Record> records;
    for (const std::string& line : zevra_test::SplitLines(root.ReadFile("ui.log")))
        records.push_back(ParseRecord(line));
    return records;
}

inline std::vector<Record> RecordsOf(const std::vector<Record>& all, const std::string& entry) {
    std::vector<Record> found;
    for (const Record& rec : all)
        if (rec.entry == entry) found.push_back(rec);
    return found;
}

// The "Call" lines of one callback.
inline std::vector<Record> CallsOf(const std::vector<Record>& all, const std::string& name) {
    std::vector<Record> found;
    for (const Record& rec : all)
        if (rec.entry == "Call" && rec["name"] == name) found.push_back(rec);
    return found;
}

// A screen as recorded: group:pointCode:devNo:bayAreaNo:desc.
struct SlotView {
    int group = -1;
    std::string code, devNo, desc;
    int bayAreaNo = 0;
};

inline SlotView ParseSlot(const std::string& text) {
    std::vector<std::string> f = Split(text, ':');
    SlotView s;
    if (f.size() < 5) return s;
    s.group = std::atoi(f[0].c_str());
    s.code = Dec(f[1]);
    s.devNo = Dec(f[2]);
    s.bayAreaNo = std::atoi(f[3].c_str());
    s.desc = Dec(f[4]);
    return s;
}

// A layout as recorded: no;monitorNo;screenNum;active1;active2;curScreenNum;split;screens.
struct LayoutView {
    bool present = false;
    int no = 0, monitorNo = 0, screenNum = 0, active1 = 0, active2 = 0, curScreenNum = 0, split = 0;
    std::vector<SlotView> screens;
};

inline LayoutView ParseLayout(const std::string& text) {
    LayoutView l;
    std::vector<std::string> f = Split(text, ';');
    if (f.size() < 8) return l;
    l.present = true;
    l.no = std::atoi(f[0].c_str());
    l.monitorNo = std::atoi(f[1].c_str());
    l.screenNum = std::atoi(f[2].c_str());
    l.active1 = std::atoi(f[3].c_str());
    l.active2 = std::atoi(f[4].c_str());
    l.curScreenNum = std::atoi(f[5].c_str());
    l.split = std::atoi(f[6].c_str());
    for (const std::string& s : Split(f[7], ',')) l.screens.push_back(ParseSlot(s));
    return l;
}

// The recording library with the record file <root>/ui.log and the script
// <root>/ui.script. It is configured by a full path, <root>/ui.so, a link to
// the library (the name field holds 31 characters); a library given as a
// path is configured as it stands.
inline void UseRecordingUi(const TempQxRoot& root, const std::string& script = "",
                           const std::string& library = "zevra-recordui.so") {
    std::string configured = library;
    if (library.find('/') == std::string::npos) {
        configured = root.Path("ui.so");
        ::unlink(configured.c_str());
        EXPECT_EQ(::symlink(BinPath(library).c_str(), configured.c_str()), 0) << configured;
        EXPECT_LE(configured.size(), 31u);
    }
    root.WriteSettings(Settings(1, configured));
    root.WriteFile("ui.script", script);
    ::setenv("ZEVRA_RECORDUI_LOG", root.Path("ui.log").c_str(), 1);
    ::setenv("ZEVRA_RECORDUI_SCRIPT", root.Path("ui.script").c_str(), 1);
}

// ---- the test host ----------------------------------------------------------

// Loads in_zevra.so, creates one plug-in object and shows its panel in a
// parent window stand-in; destroys the object before unloading the module.
class ModuleHost {
public:
    ModuleHost() : m_module(LoadLibraryA(BinPath("in_zevra.so").c_str())) {
        EXPECT_TRUE(static_cast<bool>(m_module)) << DynLibLastError();
        auto create = m_module.entry<PFN_CreatePlugIn>("CreatePlugIn");
        EXPECT_NE(create, nullptr);
        if (create != nullptr) m_plugin = create(0);
    }
    ~ModuleHost() {
        Destroy();
        m_module.reset();
    }
    ModuleHost(const ModuleHost&) = delete;
    ModuleHost& operator=(const ModuleHost&) = delete;

    CPlugInBase* plugin() const { return m_plugin; }
    void* object() const { return static_cast<void*>(m_plugin); }

    int Show(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t clientWidth = 800,
             int32_t clientHeight = 600) {
        if (m_plugin == nullptr) return -1;
        m_parent.reset(new CWnd(TestHandle(), clientWidth, clientHeight));
        return m_plugin->ShowPanel(m_parent.get(), left, top, right, bottom, 0, 0, 0);
    }
    int Show() { return Show(0, 0, 800, 600); }

    void Destroy() {
        delete m_plugin;
        m_plugin = nullptr;
    }

    // An export of the module, looked up by name.
    template <typename Fn>
    Fn Export(const char* name) const {
        return m_module.entry<Fn>(name);
    }
    const void* ExportAddress(const char* name) const { return m_module.entry<const void*>(name); }

private:
    CLibraryHandle m_module;
    CPlugInBase* m_plugin = nullptr;
    std::unique_ptr<CWnd> m_parent;
};

// A record of the plug-in object that the library received by address (the
// object is alive in this process, so the test may read it in place).
template <typename T>
const T* AtAddress(const std::string& hex) {
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(std::strtoull(hex.c_str(), nullptr, 16)));
}

inline bool JournalHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// The "op" values of the journal lines, in order.
inline std::vector<std::string> JournalOps(const std::vector<std::string>& lines) {
    std::vector<std::string> ops;
    for (const std::string& line : lines) {
        size_t at = line.find("\"op\":\"");
        if (at == std::string::npos) continue;
        size_t end = line.find('"', at + 6);
        ops.push_back(line.substr(at + 6, end - at - 6));
    }
    return ops;
}

// ---- zevra-host as a child process -----------------------------------------

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs zevra-host with the arguments (shell words) under the environment
// prefix, waits for it and collects its exit code and output.
inline HostRun RunHost(const TempQxRoot& root, const std::string& args, const std::string& envPrefix = "") {
    std::string command = envPrefix + " " + BinPath("zevra-host") + " " + args + " >" + root.Path("host.out") +
                          " 2>" + root.Path("host.err");
    int status = std::system(command.c_str());
    HostRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = root.ReadFile("host.out");
    run.err = root.ReadFile("host.err");
    return run;
}

// Whether a `--check` report has a line of the status (OK, WARN, FAIL)
// whose text holds every one of the pieces.
inline bool HasLine(const std::string& out, const std::string& status, const std::vector<std::string>& pieces) {
    for (const std::string& line : zevra_test::SplitLines(out)) {
        if (line.rfind(status + " ", 0) != 0) continue;
        bool all = true;
        for (const std::string& piece : pieces) all = all && line.find(piece) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// A directory that puts the recording library in place of the built-in name,
// for a child process: "LD_LIBRARY_PATH=<dir>" comes before the module's runpath.
inline std::string RecordingUiAsBuiltIn(const TempQxRoot& root) {
    std::string dir = root.Path("uilib");
    std::string link = dir + "/zevrauid.so";
    std::string command = "mkdir -p " + dir + " && ln -sf " + BinPath("zevra-recordui.so") + " " + link;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return "LD_LIBRARY_PATH=" + dir;
}

// A socket listening on a free port of 127.0.0.1 while the object lives:
// a port in use for the web panel.
class HeldPort {
public:
    HeldPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_fd, 1), 0);
        EXPECT_EQ(::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
        m_port = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(m_fd); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace zevra_e2e
