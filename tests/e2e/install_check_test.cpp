// zevra-host --check on the demo root, on a table of broken roots (the line
// that names each fault, the exit code, and no password in the output) and
// on roots it warns about but passes (settings saved as UTF-8, the web
// panel's port in use).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/e2e/E2eSupport.h"

namespace zevra_e2e {
namespace {

// Builds a fresh demo root for nearly every run, changes one thing in it and compares the report
// of zevra-host --check with a table. A row holds the change as a function and the pieces of text
// that must stand together in one report line. A FAIL line goes with exit code 1, while a root
// with warnings alone still exits 0. This password is put into the PostgreSQL connection strings
// so that the tests can search the output, the error output and the log for it.
const char kPassword[] = "Sesame-4711";

// A demo installation root made by zevra-mkdemo in root; its summary.
std::string MakeDemoRoot(const TempQxRoot& root) {
    // The shell creates mkdemo.out inside the root before the tool starts, so the tool writes into
    // a directory that is not empty.
    std::string command = BinPath("zevra-mkdemo") + " --force --out " + root.root() + " --template " +
                          std::string(ZEVRA_SOURCE_DIR) + "/db/demo >" + root.Path("mkdemo.out");
    EXPECT_EQ(std::system(command.c_str()), 0);
    return root.ReadFile("mkdemo.out");
}

// Names the root by argument, which leaves the prefix free for the variables a case wants to set.
HostRun Check(const TempQxRoot& root, const std::string& envPrefix = "") {
    return RunHost(root, "--check --qxroot " + root.root(), envPrefix);
}

// The builder's summary and the check must agree on what is left out: 8 areas less 2 are 6
// stations, 36 groups less 6 are 30, and 414 points less 12 are 402 cameras.
TEST(InstallCheck, DemoRootPassesAndSaysWhatTheModuleLeavesOut) {
    TempQxRoot root;
    std::string summary = MakeDemoRoot(root);
    // the demo builder's account of what the panel shows agrees with the check's
    for (const char* text : {"8 stations, 36 groups, 414 points",
                             "the panel shows 6 stations, 30 camera groups and 402 cameras",
                             "2 areas that are not stations", "6 groups of other device types",
                             "12 points that are not cameras", "iconv -f GBK -t UTF-8"})
        EXPECT_NE(summary.find(text), std::string::npos) << text << "\n" << summary;
    HostRun run = Check(root);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // With no pieces to look for, HasLine accepts any line of the status, so this demands that
    // there is no FAIL line at all.
    EXPECT_FALSE(HasLine(run.out, "FAIL", {}));
    // The type is spelled out because a loop cannot deduce it from nested braces. The pieces of
    // one inner list must all be in the same OK line; the first also names the case on failure.
    for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
             {"module:", "in_zevra.so", "loads and has CreatePlugIn"},
             {"desks:", "5 kept", "PTZ levels 10, 20, 30, 40, 50"},
             // GBK desk names reach the terminal as UTF-8
             {"operator's desk:", "控制中心调度台", "PTZ level 10"},
             {"UI library zevrauid.dll", "zevrauid.so holds ShowDialog"},
             {"table TB5012_CCTVMONITORINFO", "18 columns"},
             {"stations:", "6 loaded of 8 rows", "2 not stations"},
             {"camera groups:", "30 loaded of 36 rows", "6 of another device type"},
             {"cameras:", "402 in 30 groups of 414 rows", "12 not cameras"},
             {"CCTV journal:", root.Path("log/cctv.jsonl"), "writable"},
         })
        EXPECT_TRUE(HasLine(run.out, "OK", line)) << line[0] << "\n" << run.out;
    EXPECT_NE(run.out.find("summary: "), std::string::npos);
    // The space before the zero keeps a count such as 10 FAIL from matching.
    EXPECT_NE(run.out.find(" 0 FAIL"), std::string::npos) << run.out;
}

// The change runs on a complete demo root, so the expected line is caused by that change alone.
// The pieces must all occur in one line of the given status.
struct BrokenRoot {
    const char* name;
    std::function<void(const TempQxRoot&)> breakIt;
    std::string status;
    std::vector<std::string> pieces;
    std::string envPrefix;  // @ROOT@ stands for the root
};

// Replaces the whole file, which moves the root from its model file to a PostgreSQL server. The
// connection string has to fit on one line of the ini file.
void WriteDbConfig(const TempQxRoot& root, const std::string& conninfo) {
    root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = postgresql\nconninfo = " + conninfo + "\n");
}

// The conninfo of ZEVRA_PG_CONNINFO with a user that does not exist and a
// password, or "" when no server is given.
std::string WrongLogin() {
    const char* server = std::getenv("ZEVRA_PG_CONNINFO");
    if (server == nullptr || *server == '\0') return "";
    // Added at the end, because libpq lets a later keyword replace an earlier one and the variable
    // may already name a user.
    return std::string(server) + " user=zevra_no_such_user password=" + kPassword;
}

TEST(InstallCheck, BrokenRootsNameTheirFaultAndExitOne) {
    // 40 characters long, while the name field holds 31; the cut name is
    // zevra_ui_library_with_a_long_na.
    const std::string longName = "zevra_ui_library_with_a_long_name_01.dll";
    // Not const, since a further case may be added below. The first change empties the directory
    // but keeps it, so the report is about missing settings and not about a missing root.
    std::vector<BrokenRoot> cases = {
        {"empty directory",
         [](const TempQxRoot& root) { std::system(("rm -rf " + root.root() + "/*").c_str()); },
         "FAIL", {"cfg/zevraUi.ini: missing"}, ""},
        {"missing model file",
         [](const TempQxRoot& root) { std::remove(root.Path("data/qxmodel.db").c_str()); },
         "FAIL", {"model database: cannot be used", "qxmodel.db"}, ""},
        {"model without a table", [](const TempQxRoot& root) { root.Sql("drop table TB5015_CCTVFAV"); },
         "FAIL", {"table TB5015_CCTVFAV: cannot be read", "no such table"}, ""},
        {"table without a column",
         [](const TempQxRoot& root) { root.Sql("alter table TB1001_GROUP drop column F1001_GROUPNO"); },
         "FAIL", {"table TB1001_GROUP: lacks column(s) F1001_GROUPNO"}, ""},
        {"settings with no desk",
         [](const TempQxRoot& root) { root.WriteSettings("[General]\ndispatchCount = 0\n"); },
         "FAIL", {"desks: none", "dispatchCount is 0"}, ""},
        {"settings whose desk count is no number",
         [](const TempQxRoot& root) { root.WriteSettings("[General]\ndispatchCount = five\n"); },
         "FAIL", {"desks: none", "dispatchCount is 0 (written 'five')"}, ""},
        {"desk sections without a level",
         [](const TempQxRoot& root) { root.WriteSettings("[General]\ndispatchCount = 1\n[dispatch1]\ndesc = x\n"); },
         "FAIL", {"desks: none kept"}, ""},
        {"unknown role", [](const TempQxRoot&) {}, "FAIL", {"role: 'no_such_role' (from QX_ROLE) is not in [roles]"},
         "QX_ROLE=no_such_role"},
        {"UI library name longer than 31 characters",
         [longName](const TempQxRoot& root) {
             std::string settings = root.ReadFile("cfg/zevraUi.ini");
             // Both replacements are needed, as the configured name counts only in SDK mode. The
             // lengths 10 and 11 are those of the searched texts; if the template were spelled
             // otherwise, find would give npos and replace would throw.
             settings.replace(settings.find("useSDK = 0"), 10, "useSDK = 1");
             settings.replace(settings.find("uiLibrary ="), 11, "uiLibrary = " + longName);
             root.WriteSettings(settings);
             // the whole name would be found on the library path; the cut one is not
             std::string file = root.Path(longName.substr(0, longName.size() - 4) + ".so");
             std::system(("ln -s " + BinPath("zevrauid.so") + " " + file).c_str());
         },
         "FAIL", {"UI library " + longName.substr(0, 31) + ":", "has 40 characters and is cut to 31", "cannot be loaded"},
         "LD_LIBRARY_PATH=@ROOT@"},
        {"journal folder that cannot be written",
         [](const TempQxRoot& root) {
             // A plain file in the place of a folder blocks the journal even when the tests run as
             // the superuser, whom permission bits would not stop.
             root.WriteFile("blocker", "a file where the journal's folder should be\n");
             root.WriteFile("cfg/cctv.ini", "[cctv]\njournal = blocker/cctv.jsonl\n");
         },
         "FAIL", {"CCTV journal:", "blocker is not a directory"}, ""},
        {"log folder that cannot be made",
         [](const TempQxRoot& root) {
             // The folder has to go first, because a file cannot be written under the name of an
             // existing directory.
             std::system(("rm -rf " + root.Path("log")).c_str());
             root.WriteFile("log", "a file where the log folder should be\n");
         },
         "FAIL", {"log folder:", "/log is missing or no directory"}, ""},
        {"model that loads no camera group",
         [](const TempQxRoot& root) { root.Sql("update TB1001_GROUP set F1005_DEVTYPEID = 7"); },
         "FAIL", {"camera groups: 0 loaded", "the panel has no camera to show"}, ""},
        {"web panel port that is no port",
         [](const TempQxRoot& root) { root.WriteFile("cfg/zevraweb.ini", "[web]\nport = 80a\n"); },
         "FAIL", {"web panel:", "[web] port '80a' is not a port"}, ""},
        {"PostgreSQL server that cannot be reached",
         [](const TempQxRoot& root) {
             // libpq takes a host that begins with a slash as a directory of Unix sockets. This
             // one does not exist, so the attempt fails without any network, and the report has to
             // print the password as ***.
             WriteDbConfig(root, std::string("host=") + root.Path("nosocket") + " port=1 dbname=model user=op password=" +
                                     kPassword);
         },
         "FAIL", {"model database: cannot be used", "postgresql database", "password=***"}, ""},
    };
    // Refusing a login takes a running server, so without one the case is left out and does not
    // fail.
    if (!WrongLogin().empty()) {
        cases.push_back({"PostgreSQL login with a wrong password",
                         [](const TempQxRoot& root) { WriteDbConfig(root, WrongLogin()); },
                         "FAIL", {"model database: cannot be used", "zevra_no_such_user"}, ""});
    }
    for (const BrokenRoot& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new root, since many of the changes destroy files or tables that the
        // next case needs.
        TempQxRoot root;
        MakeDemoRoot(root);
        c.breakIt(root);
        std::string env = c.envPrefix;
        // The root does not exist yet when the table is built, so its path is put in here, in
        // place of the 6 characters of the marker.
        if (env.find("@ROOT@") != std::string::npos) env.replace(env.find("@ROOT@"), 6, root.root());
        HostRun run = Check(root, env);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_TRUE(HasLine(run.out, c.status, c.pieces)) << run.out;
        // the cause, without the connection's retry schedule
        EXPECT_EQ(run.out.find("next attempt in"), std::string::npos) << run.out;
        // Checked for every case, though only the PostgreSQL ones contain the password.
        EXPECT_EQ(run.out.find(kPassword), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find(kPassword), std::string::npos) << run.err;
        EXPECT_EQ(root.LogText().find(kPassword), std::string::npos) << root.LogText();
    }
}

// The demo template's settings are UTF-8, as an editor on Linux saves them.
void CopyTemplateFile(const TempQxRoot& root, const std::string& name) {
    std::string text;
    // The assertion leaves only this function. The test that called it goes on with the demo
    // root's own file, and the failure is still recorded.
    ASSERT_TRUE(QX_ReadFile((std::string(ZEVRA_SOURCE_DIR) + "/db/demo/cfg/" + name).c_str(), &text));
    root.WriteFile("cfg/" + name, text);
}

// Needs no status and no prefix: every case expects a WARN line and exit code 0.
struct WarnedRoot {
    const char* name;
    std::function<void(const TempQxRoot&)> change;
    std::vector<std::string> pieces;
};

TEST(InstallCheck, WarningsLeaveTheRootUsable) {
    // Keeps the port taken until the last case has run. The lambda below copies the number's text,
    // so it does not refer back to this scope.
    HeldPort held;
    const std::string busy = std::to_string(held.port());
    // The settings file of the web panel counts as UTF-8 from a single three-byte character in a
    // comment line; its values are plain ASCII.
    const std::vector<WarnedRoot> cases = {
        {"web panel port in use",
         [busy](const TempQxRoot& root) { root.WriteFile("cfg/zevraweb.ini", "[web]\nport = " + busy + "\n"); },
         {"web panel: port " + busy + " on 127.0.0.1 is in use now", "choose another [web] port"}},
        {"web panel language unknown",
         [](const TempQxRoot& root) { root.WriteFile("cfg/zevraweb.ini", "[web]\nport = 0\nlang = fr\n"); },
         {"web panel: [web] lang 'fr' is neither zh nor en"}},
        {"panel settings saved as UTF-8",
         [](const TempQxRoot& root) { CopyTemplateFile(root, "zevraUi.ini"); },
         {"cfg/zevraUi.ini:", "saved as UTF-8, not GBK", "iconv -f UTF-8 -t GBK " + std::string("@ROOT@/cfg/zevraUi.ini")}},
        {"web settings saved as UTF-8",
         [](const TempQxRoot& root) { root.WriteFile("cfg/zevraweb.ini", "; \xE6\x8E\xA7\n[web]\nport = 0\n"); },
         {"cfg/zevraweb.ini:", "saved as UTF-8", "iconv -f UTF-8 -t GBK"}},
        {"model older than the PTZ hold",
         [](const TempQxRoot& root) { root.Sql("drop table TB5017_CCTVPTZHOLD"); },
         {"table TB5017_CCTVPTZHOLD: missing (an older model): each host decides alone"}},
    };
    for (const WarnedRoot& c : cases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        MakeDemoRoot(root);
        c.change(root);
        HostRun run = Check(root);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        std::vector<std::string> pieces;
        // Taken by value, because the table is const and the marker is replaced in the copy.
        for (std::string piece : c.pieces) {
            if (piece.find("@ROOT@") != std::string::npos) piece.replace(piece.find("@ROOT@"), 6, root.root());
            pieces.push_back(piece);
        }
        EXPECT_TRUE(HasLine(run.out, "WARN", pieces)) << run.out;
        // The warning must not come with a FAIL line for the same or another part of the root.
        EXPECT_FALSE(HasLine(run.out, "FAIL", {})) << run.out;
    }
}

// Without --check a --qxroot that is no directory is a bad argument with exit code 2; here it
// becomes a line of the report, and the code is 1.
TEST(InstallCheck, RootThatIsNoDirectoryFailsAtOnce) {
    TempQxRoot root;
    root.WriteFile("plain", "x\n");
    // The second run has no argument for the root, and the prefix below empties QXROOT, so no root
    // is named at all. Both elements are made std::string so that the list has one type.
    for (const std::string& args : {"--check --qxroot " + root.Path("plain"), std::string("--check")}) {
        HostRun run = RunHost(root, args, "QXROOT=");
        EXPECT_EQ(run.exitCode, 1) << args;
        EXPECT_TRUE(HasLine(run.out, "FAIL", {"QXROOT:"})) << run.out;
    }
}

}  // namespace
}  // namespace zevra_e2e
