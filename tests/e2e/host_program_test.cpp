// zevra-host as a child process: the panel shown with its default and given
// areas, a camera switched by a scripted panel, the stop signals, the console
// panel of the built-in library, the exit codes of bad arguments, modules
// that cannot serve, UI libraries that cannot be loaded and web panels that
// cannot be served, --help, and the
// warning about a root without settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eSupport.h"

// Runs the host binary against temporary roots and judges it from outside: by exit code, standard
// output and error, the lines the recording library leaves in ui.log, and the rows, journal and
// log in the root. A root is filled before its child starts, and the child inherits the log and
// script variables that UseRecordingUi sets in this process. RunHost blocks until the child ends,
// so a run that may succeed in showing a panel is given --once. Where the host must keep running,
// or might do so wrongly, SpawnHost starts it and the test polls; that spawn is what needs
// environ.
extern char** environ;

namespace zevra_e2e {
namespace {

// The parent handle the host passes to the panel. It is wider than 32 bits, and CloseDialog must
// report it whole, as hexadecimal text.
const char kHostHandle[] = "0x5a5e0000c0de";
// What is left of the handle in a 32-bit field: 0x5a5e0000c0de keeps 0x0000c0de, which is 49374.
// ShowDialog records that number in decimal, so it is compared through num().
const int kHostHandleLow32 = 0xC0DE;

// With no --area the panel fills the default client area of 1280 by 800. The bottom field is a
// distance from the lower edge, so a panel that reaches down to 800 of 800 gives 0.
TEST(HostProgram, OnceShowsThePanelInTheDefaultArea) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    HostRun run = RunHost(root, "--once");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<Record> all = ReadRecords(root);
    std::vector<Record> shows = RecordsOf(all, "ShowDialog");
    // An assertion that ends the test, because the lines below index the first element and an
    // empty vector would be read out of bounds.
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].num("left"), 0);
    EXPECT_EQ(shows[0].num("bottom"), 0);
    EXPECT_EQ(shows[0].num("width"), 1280);
    EXPECT_EQ(shows[0].num("height"), 800);
    EXPECT_EQ(shows[0].num("hostWindow"), kHostHandleLow32);
    std::vector<Record> closes = RecordsOf(all, "CloseDialog");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["hostWindow"], kHostHandle);
}

// The root must reach the plug-in through the argument alone. QXROOT is therefore taken out of
// this process's environment, which the child inherits, and is put back right after the run for
// whatever follows.
TEST(HostProgram, QxRootArgumentAndAreaReachThePlugIn) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    std::string qxroot = root.root();
    ::unsetenv("QXROOT");
    HostRun run = RunHost(root, "--qxroot " + qxroot + " --width 800 --height 600 --area 10,20,410,320 --once");
    ::setenv("QXROOT", qxroot.c_str(), 1);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<Record> shows = RecordsOf(ReadRecords(root), "ShowDialog");
    ASSERT_EQ(shows.size(), 1u);
    // The area is left, top, right, bottom: 10,20,410,320 gives width 410 - 10 = 400 and height
    // 320 - 20 = 300. The bottom field is counted from the lower edge of the 600 high client area,
    // so it is 600 - 320 = 280.
    EXPECT_EQ(shows[0].num("left"), 10);
    EXPECT_EQ(shows[0].num("width"), 400);
    EXPECT_EQ(shows[0].num("height"), 300);
    EXPECT_EQ(shows[0].num("bottom"), 280);
    EXPECT_EQ(shows[0].num("op.groupCount"), 2);  // the model under --qxroot was read
}

// Follows one operator action from the panel's callback into the database and the CCTV journal.
// The script line makes the recording library call UpdateScreenInfo as a real panel would.
TEST(HostProgram, CameraPutOnAScreenIsStoredAndSwitched) {
    TempQxRoot root;
    StandardRoot(root);
    // SDK mode off, and the built-in name finds the recording library
    UseRecordingUi(root, "show UpdateScreenInfo screenNum=8 screenIndex=3 group=0 camera=CAM002\n");
    // Must come after UseRecordingUi, which writes settings of its own; this replaces them and
    // leaves the script and the recording variables in force.
    root.WriteSettings(Settings(0, ""));
    // The search path goes into the command's prefix, so it affects this child only and not the
    // test process or later runs.
    HostRun run = RunHost(root, "--once", RecordingUiAsBuiltIn(root));
    EXPECT_EQ(run.exitCode, 0) << run.err;

    std::vector<Record> calls = CallsOf(ReadRecords(root), "UpdateScreenInfo");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].num("result"), 1);
    // The script counts screens from 0 and the columns from 1, so screenIndex=3 is stored in the
    // SCR4 columns. Group index 0 is stored as its code, G1.
    zevra_test::Rows row = root.Query(
        "SELECT F5012_SCREENCOUNT, F5012_SCR4GROUPCODE, F5012_SCR4CAMERACODE FROM TB5012_CCTVMONITORINFO "
        "WHERE F5012_NO=1");
    EXPECT_EQ(row, (zevra_test::Rows{{"8", "G1", "CAM002"}}));
    EXPECT_EQ(root.Query("SELECT F5016_NO, F5012_NO FROM TB5016_CCTVCURINFO WHERE F0101_PTZPLEVEL=20"),
              (zevra_test::Rows{{"1", "1"}}));

    std::vector<std::string> journal = root.JournalLines();
    EXPECT_EQ(JournalOps(journal), (std::vector<std::string>{"Login", "SelectCam", "SelectMon", "Switch"}));
    // The check of the operations above does not stop the test on a mismatch, so the count is
    // asserted before the four lines are indexed.
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_NE(journal[0].find("{\"op\":\"Login\",\"level\":20"), std::string::npos);
    // The same screen again: screenIndex 3 appears as position 4. The expected text has no closing
    // brace, so further fields may follow in the line.
    EXPECT_NE(journal[1].find("{\"op\":\"SelectCam\",\"camera\":\"CAM002\",\"line\":1,\"station\":3,\"split\":1,"
                              "\"pos\":4,\"arg6\":2,\"mode\":3,\"decoder\":14"),
              std::string::npos)
        << journal[1];
    EXPECT_NE(journal[2].find("{\"op\":\"SelectMon\",\"monitor\":\"MON01\""), std::string::npos);
    EXPECT_NE(journal[3].find("{\"op\":\"Switch\""), std::string::npos);
}

TEST(HostProgram, ConsolePanelPrintsWhatItReceived) {
    TempQxRoot root;
    StandardRoot(root);
    // the console panel is a library of its own, found beside the module by its bare name
    root.WriteSettings(Settings(1, "zevra-consoleui.so"));
    HostRun run = RunHost(root, "--once");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The texts are looked for one by one in the whole output, so their presence is checked but
    // not their order. The last one holds the full handle, as in kHostHandle.
    for (const char* text : {"consoleui: ShowDialog", "stations: 2", "desks: 2", "groups: 2", "Platform cameras",
                             "current layout 1: code 8: CAM001 - - CAM003", "favorites: 2", "Fav south",
                             "display modes: 0", "cameras of group 0: 2", "CAM002 Platform south dev 102",
                             "consoleui: CloseDialog 0x5a5e0000c0de"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

// An empty library name with SDK mode off selects the built-in panel. The expected text stops
// before the port number, so the test does not depend on which port was taken.
TEST(HostProgram, BuiltInWebPanelPrintsItsAddressAndCloses) {
    TempQxRoot root;
    StandardRoot(root);
    root.WriteSettings(Settings(0, ""));
    HostRun run = RunHost(root, "--once");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("CCTV panel: http://127.0.0.1:"), std::string::npos) << run.out;
}

// Starts zevra-host without --once; returns its pid.
pid_t SpawnHost(const std::vector<std::string>& args) {
    // Owns the strings that argv points into. It must be complete before the first pointer is
    // taken, since adding a word later could move the strings, and it must live until posix_spawn
    // returns.
    std::vector<std::string> words = {BinPath("zevra-host")};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    // Callers assert that the pid is positive before they use it, because kill with -1 would
    // address every process the user may signal.
    pid_t pid = -1;
    // The path is absolute or relative as BinPath gives it and is not searched for in PATH. With
    // no file actions the child shares this process's output streams, so nothing is captured from
    // it.
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// Polls the record file until a ShowDialog line appears: 500 tries with 20 ms between them, about
// 10 seconds. False means the panel was not shown in that time.
bool WaitForShow(const TempQxRoot& root) {
    for (int i = 0; i < 500; ++i) {
        if (!RecordsOf(ReadRecords(root), "ShowDialog").empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Each signal gets its own root and child, so the records of one run cannot satisfy the checks of
// the other. Waiting for ShowDialog first makes sure that there is a panel to close when the
// signal arrives.
TEST(HostProgram, StopSignalsDestroyThePlugInAndExitZero) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempQxRoot root;
        StandardRoot(root);
        UseRecordingUi(root);
        pid_t pid = SpawnHost({});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForShow(root));
        // Shows that the host is still holding the panel, so the CloseDialog found later is a
        // result of the signal.
        EXPECT_TRUE(RecordsOf(ReadRecords(root), "CloseDialog").empty());
        ASSERT_EQ(::kill(pid, signal), 0);
        int status = 0;
        // Once waitpid returns the child has ended, so the record file read below gets no more
        // lines.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A process ended by the default action of SIGTERM or SIGINT would not count as exited;
        // this holds only if the host handles the signal and leaves normally.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(RecordsOf(ReadRecords(root), "CloseDialog").size(), 1u);
    }
}

// The arguments are pasted into a shell command as they stand, and the cause is a part of the one
// expected error line.
struct BadArgumentCase {
    const char* args;
    const char* cause;
};

TEST(HostProgram, BadArgumentsExitTwoNamingTheCause) {
    // The numbers cover no value, no digits, zero, and digits with a tail: 12x is refused and not
    // read as 12. The areas have one value too few, one too many, and a letter among four.
    const BadArgumentCase cases[] = {
        {"--bogus", "unknown argument '--bogus'"},
        {"--width", "--width needs a value"},
        {"--width abc", "--width needs a positive integer, got 'abc'"},
        {"--height 0", "--height needs a positive integer, got '0'"},
        {"--width 12x", "--width needs a positive integer, got '12x'"},
        {"--area 1,2,3", "--area needs L,T,R,B"},
        {"--area 1,2,3,4,5", "--area needs L,T,R,B"},
        {"--area 1,a,3,4", "--area needs L,T,R,B"},
        {"--qxroot /nonexistent/root", "--qxroot /nonexistent/root is not a directory"},
        {"--check --width 640", "--check takes only --qxroot DIR"},
        {"--check --height 480", "--check takes only --qxroot DIR"},
        {"--check --once", "--check takes only --qxroot DIR"},
        {"--wall-url", "--wall-url needs the monitor, 1 or 2, got ''"},
        {"--wall-url 3", "--wall-url needs the monitor, 1 or 2, got '3'"},
        {"--wall-url 1 --once", "--wall-url N and --wall-revoke take only --qxroot DIR"},
        {"--wall-url 1 --wall-revoke", "--wall-url N and --wall-revoke take only --qxroot DIR"},
    };
    TempQxRoot root;
    for (const BadArgumentCase& c : cases) {
        HostRun run = RunHost(root, c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args;
        EXPECT_EQ(zevra_test::SplitLines(run.err).size(), 1u) << run.err;
        // rfind with start position 0 can match only at the beginning, so a result of 0 means that
        // the text starts with this prefix. The same test is used throughout these files.
        EXPECT_EQ(run.err.rfind("zevra-host: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << c.args << ": " << run.err;
    }
}

// Holds std::string and not char pointers because the paths are put together at run time and the
// case must own them.
struct BadModuleCase {
    std::string module;
    std::string cause;
};

TEST(HostProgram, ModulesThatCannotServeExitThree) {
    TempQxRoot root;
    // Without cfg/zevraUi.ini the host would first warn about the root, and the error output would
    // have more than the single line expected below.
    root.WriteSettings(Settings(0, ""));
    root.WriteFile("not-a-module.so", "this is text, not a shared object\n");
    // Three different obstacles share exit code 3: no file, a file that is not a shared object,
    // and a real library that loads but lacks the factory function.
    const BadModuleCase cases[] = {
        {root.Path("missing.so"), "cannot load module " + root.Path("missing.so")},
        {root.Path("not-a-module.so"), "cannot load module " + root.Path("not-a-module.so")},
        {BinPath("zevra-recordui.so"), "module " + BinPath("zevra-recordui.so") + " has no CreatePlugIn"},
    };
    for (const BadModuleCase& c : cases) {
        HostRun run = RunHost(root, "--module " + c.module + " --once");
        EXPECT_EQ(run.exitCode, 3) << c.module;
        EXPECT_EQ(zevra_test::SplitLines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    }
}

TEST(HostProgram, HelpPrintsTheUsageAndExitsZero) {
    TempQxRoot root;
    // The last form shows that help is honoured after another option too, and that the panel is
    // then not run.
    for (const char* args : {"--help", "-h", "--once --help"}) {
        HostRun run = RunHost(root, args);
        EXPECT_EQ(run.exitCode, 0) << args;
        EXPECT_EQ(run.out.rfind("usage: zevra-host [--qxroot DIR]", 0), 0u) << run.out;
        for (const char* text : {"zevra-host --check [--qxroot DIR]", "exit codes:", "4 the panel could not be shown"})
            EXPECT_NE(run.out.find(text), std::string::npos) << text;
        // The root has been given no settings, so an empty error output also shows that help comes
        // before the warning about such a root.
        EXPECT_EQ(run.err, "") << args;
    }
}

TEST(HostProgram, UiLibraryThatCannotBeLoadedExitsFourNamingIt) {
    TempQxRoot root;
    StandardRoot(root);
    root.WriteSettings(Settings(1, "no_such_panel.dll"));
    HostRun run = RunHost(root, "--once");
    EXPECT_EQ(run.exitCode, 4) << run.err;
    // one line of the host's own (debug builds also trace the module entry)
    int hostLines = 0;
    // Each comparison adds 0 or 1, which counts the host's own lines and passes over others.
    for (const std::string& line : zevra_test::SplitLines(run.err)) hostLines += line.rfind("zevra-host: ", 0) == 0;
    EXPECT_EQ(hostLines, 1) << run.err;
    // The message must give the configured name and the .so name derived from it, and also pass on
    // the dynamic loader's own reason.
    for (const char* text : {"zevra-host: ShowPanel returned 0: the UI library was not loaded: ",
                             "no_such_panel.dll (no_such_panel.so): ", "cannot open shared object file"})
        EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
}

// The port is text because two of the cases need values that are not valid port numbers.
struct UnservedPanelCase {
    const char* name;
    std::string port;
    std::string cause;
};

TEST(HostProgram, WebPanelThatCannotBeServedExitsFourNamingTheCause) {
    // Has to outlive the whole loop: both runs of the first case need the port to be still taken.
    HeldPort held;
    const std::string busy = std::to_string(held.port());
    // 65535 is the highest TCP port, so 65536 is the first number out of range.
    const UnservedPanelCase cases[] = {
        {"port in use", busy, "cannot listen on 127.0.0.1:" + busy + " (in use"},
        {"no number", "87x", "[web] port '87x' in "},
        {"beyond 65535", "65536", "[web] port '65536' in "},
    };
    for (const UnservedPanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        StandardRoot(root);
        root.WriteSettings(Settings(0, ""));
        root.WriteFile("cfg/zevraweb.ini", "[web]\nport = " + c.port + "\n");
        // without --once the host would wait for a signal after a success
        pid_t pid = SpawnHost({"--qxroot", root.root()});
        ASSERT_GT(pid, 0);
        int status = 0;
        // waitpid with WNOHANG returns 0 while the child runs and its pid once it has been reaped.
        // The loop ends then or after about 10 seconds.
        for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Signal 0 sends nothing and only asks whether the process exists. A reaped child is gone,
        // so success here means that it is still running and must be killed and reaped before the
        // next case.
        if (::kill(pid, 0) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the host kept running";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 4);
        // The spawned run showed that the host ends by itself; this second run repeats the failure
        // with its output captured.
        HostRun run = RunHost(root, "--once");
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_EQ(run.out.find("CCTV panel: http://"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("panel shown"), std::string::npos) << run.err;
        for (const std::string& text : {std::string("zevra-host: ShowPanel returned 0: ShowDialog of zevrauid.dll"),
                                        std::string("could not show the panel"), c.cause})
            EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
        // the library names the cause; the host does not say it again
        EXPECT_EQ(run.err.find(c.cause), run.err.rfind(c.cause)) << run.err;
        // Equal first and last positions mean at most one occurrence. They are also equal when the
        // text is absent, as both are then npos.
        EXPECT_EQ(run.err.find("[web] port"), run.err.rfind("[web] port")) << run.err;
        bool logged = false;
        for (const std::string& line : root.LogLines())
            logged = logged || line.rfind("[ShowPanel] >>> ShowDialog of UI library zevrauid.dll returned 0", 0) == 0;
        EXPECT_TRUE(logged) << root.LogText();
    }
}

// Exit code 4 is shared with a library that cannot be loaded; the message tells them apart, here
// by naming ShowDialog and the library's path.
TEST(HostProgram, UiLibraryWhoseShowDialogFailsExitsFour) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    HostRun run = RunHost(root, "--once", "ZEVRA_RECORDUI_SHOW_RESULT=0");
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("zevra-host: ShowPanel returned 0: ShowDialog of " + root.Path("ui.so")),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("could not show the panel; see its lines above and the module's log"), std::string::npos)
        << run.err;
    // the library was loaded: it is closed with the plug-in object
    EXPECT_EQ(RecordsOf(ReadRecords(root), "CloseDialog").size(), 1u);
}

// An empty warning means that the run must print none at all.
struct RootWarningCase {
    const char* name;
    std::string qxroot;  // "" : QXROOT set empty, which is no root
    std::string warning;
    bool beforeModule = true;  // else once the module is loaded, before the panel
};

TEST(HostProgram, RootWithoutSettingsIsWarnedAboutBeforeTheModuleLoads) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    // A root without settings names no UI library, so the module falls back to the built-in name.
    // The recording library has to answer to that name for these runs to show a panel and exit 0.
    const std::string ui = RecordingUiAsBuiltIn(root);
    ::mkdir(root.Path("bare").c_str(), 0755);
    // the settings of the standard root on a model file that is not there
    root.WriteFile("nomodel/cfg/zevraUi.ini", root.ReadFile("cfg/zevraUi.ini"));
    // The relative path is resolved against the root of the case, which is why the expected
    // message names nomodel/data/missing.db.
    root.WriteFile("nomodel/cfg/qxdb.ini", "[database]\npath = data/missing.db\n");
    const RootWarningCase cases[] = {
        {"unset", "", "zevra-host: warning: QXROOT is not set"},
        {"no directory", root.Path("nowhere"), "QXROOT " + root.Path("nowhere") + " is not a directory"},
        {"no settings", root.Path("bare"), "QXROOT " + root.Path("bare") + " has no cfg/zevraUi.ini"},
        {"no model", root.Path("nomodel"),
         "zevra-host: warning: the model database cannot be used: cannot open database " +
             root.Path("nomodel/data/missing.db"),
         false},
        {"sound", root.root(), ""},
    };
    for (const RootWarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The assignment in the prefix overrides the inherited QXROOT for this child. An empty
        // value leaves the variable set but empty.
        HostRun run = RunHost(root, "--once", ui + " QXROOT=" + c.qxroot);
        EXPECT_EQ(run.exitCode, 0) << run.err;  // the module runs all the same
        if (c.warning.empty()) {
            EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
            continue;
        }
        // Only an early warning can be required to open the error output; by the time the model is
        // tried the module has been loaded and may have written lines of its own.
        if (c.beforeModule) {
            EXPECT_EQ(run.err.rfind("zevra-host: warning: ", 0), 0u) << run.err;
        }
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        // The word occurs once, so a bad root gives one warning and not a chain of them.
        EXPECT_EQ(run.err.find("warning"), run.err.rfind("warning")) << run.err;
    }
}

// The wall's lasting address: printed alone on standard output, the same
// at every call, a new one after a revocation; refused on a free port.
TEST(HostProgram, WallUrlPrintsTheLastingAddressAndRevokeEndsIt) {
    TempQxRoot root;
    // A fixed port is needed here: the last part of the test shows that port 0 is refused.
    root.WriteFile("cfg/zevraweb.ini", "[web]\nport = 8750\n");
    const std::string qxroot = "--qxroot " + root.root();
    HostRun first = RunHost(root, "--wall-url 1 " + qxroot);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const std::string prefix = "http://127.0.0.1:8750/wall?monitor=1&key=";
    ASSERT_EQ(first.out.rfind(prefix, 0), 0u) << first.out;
    // Takes 64 characters as the key. The exact comparison below then fails for a shorter key,
    // whose cut would include the line end, and for a longer one, which would leave a remainder.
    const std::string key = first.out.substr(prefix.size(), 64);
    EXPECT_EQ(first.out, prefix + key + "\n");
    // Both monitors share one key; only the monitor number in the address differs.
    EXPECT_EQ(RunHost(root, "--wall-url 2 " + qxroot).out, "http://127.0.0.1:8750/wall?monitor=2&key=" + key + "\n");

    HostRun revoked = RunHost(root, "--wall-revoke " + qxroot);
    EXPECT_EQ(revoked.exitCode, 0) << revoked.err;
    EXPECT_EQ(revoked.out, "");
    // Revoking removes the key file, and the next --wall-url has to come up with a different key.
    EXPECT_FALSE(root.Exists("cfg/wall.key"));
    HostRun next = RunHost(root, "--wall-url 1 " + qxroot);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.out.find(key), std::string::npos) << "a revoked key came back";

    root.WriteFile("cfg/zevraweb.ini", "[web]\nport = 0\n");
    HostRun freePort = RunHost(root, "--wall-url 1 " + qxroot);
    // The arguments are well formed and the setting is what stands in the way, so the code is 1
    // and not the 2 of bad arguments.
    EXPECT_EQ(freePort.exitCode, 1);
    EXPECT_EQ(freePort.out, "");
    EXPECT_NE(freePort.err.find("lasts only on a fixed port"), std::string::npos) << freePort.err;
}

}  // namespace
}  // namespace zevra_e2e
