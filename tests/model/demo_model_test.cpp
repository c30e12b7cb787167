// The demo QXROOT built by zevra-mkdemo loads as a real line: six stations,
// thirty camera groups, five desks with device numbers, GBK descriptions,
// and the operator's favorites, display modes and current layout. The tool
// itself: its arguments, --help, a root that is not empty and a load that
// fails.
#include <dirent.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "tests/model/ModelRows.h"

namespace model_test {
namespace {

// Converts UTF-8 text to GBK with iconv, so the tests can write expected descriptions as readable
// literals and compare them with the bytes in the model. Any failure gives an empty string, which
// can't equal a real description, so a missing converter shows up as a failed comparison.
std::string ToGbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    std::string in = utf8;
    // GBK takes at most two bytes a character and UTF-8 at least one, so twice the input length is
    // always enough. For the five characters of "人民广场站", 15 bytes come in, the buffer has 34, 10
    // are written and 24 stay in outLeft, so the resize below cuts the result to 10.
    std::string out(utf8.size() * 2 + 4, '\0');
    char* inPtr = &in[0];
    size_t inLeft = in.size();
    char* outPtr = &out[0];
    size_t outLeft = out.size();
    size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Closed before the result is looked at, so the descriptor is released on the failure path
    // too.
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) return "";
    out.resize(out.size() - outLeft);
    return out;
}

// Builds a complete demo root for each test by running the real tool through the shell. A fatal
// assertion can't be used in a constructor, so the outcome is kept in a flag, and each test
// asserts it first; otherwise a failed build would look like a series of wrong counts.
class DemoModelTest : public ::testing::Test {
protected:
    DemoModelTest() {
        std::string command = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo --force --out " + root.root() + " --template " +
                              ZEVRA_SOURCE_DIR + "/db/demo >/dev/null";
        int status = ::system(command.c_str());
        // The exit code has a meaning only when the process ended by itself, hence the WIFEXITED
        // test first.
        built = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        QX_ResetDbConnection();
    }
    TempQxRoot root;
    bool built = false;
};

TEST_F(DemoModelTest, LoadsAsALine) {
    ASSERT_TRUE(built) << "zevra-mkdemo failed (is it built in " << ZEVRA_BIN_DIR << "?)";
    CCctvPlugIn plugin(0);
    EXPECT_EQ(plugin.currentPtzLevel(), 10);
    const BayAreaTable& st = plugin.stationTable();
    // Fatal, because the next line indexes the third station; the group index and the desk count
    // below are guarded in the same way.
    ASSERT_EQ(st.count, 6);
    EXPECT_EQ(std::string(st.areas[2].desc), ToGbk("人民广场站"));

    plugin.getGroupInfo();
    const GroupTable& g = plugin.groupTable();
    EXPECT_EQ(g.count, 30);
    int hall = plugin.findGroupIndex("ST03_HALL");
    ASSERT_GE(hall, 0);
    EXPECT_EQ(std::string(g.items[hall].desc), ToGbk("人民广场站厅"));

    const DispatcherTable& d = plugin.dispatcherTable();
    ASSERT_EQ(d.count, 5);
    for (int i = 0; i < d.count; ++i) EXPECT_STRNE(d.items[i].devNo, "") << "desk " << i;
    EXPECT_EQ(d.items[0].ptzLevel, 10);

    EXPECT_EQ(plugin.favorites().size(), 6u);
    EXPECT_EQ(plugin.displayModes().size(), 3u);
    for (const FavoriteInfo& f : plugin.favorites()) {
        EXPECT_GE(f.slot.groupIndex, 0) << f.slot.camera.pointCode;
        EXPECT_STRNE(f.slot.camera.devNo, "") << f.slot.camera.pointCode;
    }
    const CurDisplayInfo& cur = plugin.currentLayout();
    EXPECT_EQ(cur.monitor.screenNum, 8);
    for (const ScreenSlot& s : cur.monitor.screens) {
        EXPECT_GE(s.groupIndex, 0);
        EXPECT_STRNE(s.camera.pointDesc, "");
    }
    EXPECT_NE(plugin.otherLayout(0).no, 0);

    // The camera count and the camera list read below belong to the group loaded here, so this
    // call has to come first.
    ASSERT_EQ(plugin.loadGroupCameras("ST03_HALL"), 1);
    EXPECT_EQ(plugin.currentCameraCount(), 18);  // the fire detectors of the hall stay out
    EXPECT_EQ(std::string(plugin.currentCameras()[0].info.pointDesc), ToGbk("人民广场站厅东侧01"));
}

TEST_F(DemoModelTest, HasAboutFourHundredCamerasEachWithADeviceNumber) {
    ASSERT_TRUE(built);
    // A count query gives one row with one column. An empty result makes at() throw, which fails
    // the test instead of passing as zero.
    auto count = [&](const std::string& sql) { return std::stoi(root.Query(sql).at(0).at(0)); };
    int cameras = count("select count(*) from TB4009_DIGPOINT where F1010_APPSYSID = 10");
    EXPECT_GE(cameras, 380);
    EXPECT_LE(cameras, 420);
    // Counts the cameras that have no device row of type 2 under their point code, so zero means
    // that none was left out.
    EXPECT_EQ(count("select count(*) from TB4009_DIGPOINT p where F1010_APPSYSID = 10 and not exists "
                    "(select 1 from TB2023_CCTVDEV d where d.F2023_TYPE = 2 and d.F4009_POINTCODE = p.F4009_POINTCODE)"),
              0);
    // every split-screen code of the settings has a decoder row
    EXPECT_EQ(count("select count(*) from TB2023_CCTVDEV where F2023_TYPE = 1"), 5 * 10);
}

// Removing a display mode deletes its layout row: no mode may share its row
// with a current layout or with another mode.
TEST_F(DemoModelTest, EveryDisplayModeHasALayoutRowOfItsOwn) {
    ASSERT_TRUE(built);
    // Counts the modes that break the rule in one of three ways: the layout row is missing, a
    // current layout uses it, or another mode uses it. The last comparison of F5014_NO keeps a
    // mode from being matched with itself.
    EXPECT_EQ(root.Query("select count(*) from TB5014_CCTVDISPLAYMODE m where not exists (select 1 from "
                         "TB5012_CCTVMONITORINFO l where l.F5012_NO = m.F5012_NO) or exists (select 1 from "
                         "TB5016_CCTVCURINFO c where c.F5012_NO = m.F5012_NO) or exists (select 1 from "
                         "TB5014_CCTVDISPLAYMODE o where o.F5012_NO = m.F5012_NO and o.F5014_NO <> m.F5014_NO)"),
              (zevra_test::Rows{{"0"}}));
    // With no display modes at all the query above would also give 0, so the table must have rows.
    EXPECT_GT(std::stoi(root.Query("select count(*) from TB5014_CCTVDISPLAYMODE").at(0).at(0)), 0);
}

TEST(DemoModelTool, RejectsBadArguments) {
    std::string tool = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo";
    // Each string is appended directly to the tool's path, hence the leading spaces. Exit code 2
    // sets a bad command line apart from the 1 that the other tests expect for a refused root or a
    // failed load.
    for (const char* args : {"", " --out", " --bogus x", " --out /tmp/x --template"}) {
        int status = ::system((tool + args + " 2>/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
    }
}

TEST(DemoModelTool, HelpExitsZero) {
    zevra_test::TempQxRoot root;
    const std::string command = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo --help >" + root.Path("help.out") + " 2>&1";
    int status = ::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string help = root.ReadFile("help.out");
    // rfind with position 0 can match only at the start, so the usage line must come first in the
    // output.
    EXPECT_EQ(help.rfind("usage: zevra-mkdemo --out DIR [--force]", 0), 0u) << help;
    // The trailing space matters: the usage line has "--force]", so only a separate mention of the
    // option satisfies this search.
    EXPECT_NE(help.find("--force "), std::string::npos) << help;
}

// A root that holds anything is kept as it is unless --force is given; a
// file is no root even then.
TEST(DemoModelTool, KeepsARootThatIsNotEmptyUnlessForced) {
    zevra_test::TempQxRoot scratch;
    const std::string demo = scratch.Path("demo");
    const std::string tool = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo --template " + ZEVRA_SOURCE_DIR + "/db/demo";
    // Returns the tool's exit code, or -1 if it was ended by a signal, which equals none of the
    // expected codes. The output goes beside the demo root, not into it, so capturing it doesn't
    // change what the tool finds there.
    auto run = [&](const std::string& args) {
        int status = ::system((tool + " " + args + " >" + scratch.Path("run.out") + " 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("--out " + demo), 0) << scratch.ReadFile("run.out");
    const std::string edited = "; edited by hand\n[session]\nrole = depot_dispatcher\n";
    scratch.WriteFile("demo/cfg/rbac.ini", edited);
    scratch.WriteFile("demo/data/qxmodel.db", "not the demo model");

    // The order matters: the forced rebuild replaces both edited files, so it must follow the
    // cases that expect them unchanged.
    const struct {
        const char* name;
        std::string args;
        int exitCode;
        bool kept;
        std::string says;
    } cases[] = {
        {"again", "--out " + demo, 1, true, demo + " is not empty"},
        {"again after the template", "--template " + std::string(ZEVRA_SOURCE_DIR) + "/db/demo --out " + demo, 1,
         true, "rebuild it with --force"},
        {"a file", "--force --out " + demo + "/cfg/rbac.ini", 1, true, "is not a directory"},
        {"forced", "--out " + demo + " --force", 0, false, "ready: 8 stations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.args), c.exitCode);
        const std::string out = scratch.ReadFile("run.out");
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(scratch.ReadFile("demo/cfg/rbac.ini") == edited, c.kept);
        EXPECT_EQ(scratch.ReadFile("demo/data/qxmodel.db") == "not the demo model", c.kept);
    }
}

// A password of asterisks is also a piece of its own "***": the failed
// connection is still reported, once, and the tool ends.
TEST(DemoModelTool, ReportsAFailedConnectionWhateverThePassword) {
    zevra_test::TempQxRoot root;
    const std::string tool = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo --force --out " + root.root() + " --template " +
                             ZEVRA_SOURCE_DIR + "/db/demo";
    // The single quotes in the command keep the shell from expanding the asterisks as file
    // patterns.
    for (const char* password : {"*", "**", "***", "s3cret"}) {
        // A host that starts with a slash is a socket directory to libpq; this one doesn't exist,
        // so the connection fails without any network. timeout passes on the tool's own exit code
        // unless the 30 seconds run out.
        const std::string command = "timeout 30 " + tool + " --conninfo 'host=" + root.root() +
                                    "/no-server port=1 connect_timeout=2 password=" + password +
                                    "' >/dev/null 2>&1";
        int status = ::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << password;
        EXPECT_EQ(WEXITSTATUS(status), 1) << password << " (124: the tool did not end)";
    }
}

// A load that fails leaves nothing a desk could start on by mistake: a root
// that was missing is not made, an empty one stays empty, and one rebuilt
// over with --force has no model left, so its check fails.
TEST(DemoModelTool, AFailedLoadLeavesNoRootThatPassesTheCheck) {
    zevra_test::TempQxRoot scratch;
    const std::string tool = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo --template " + ZEVRA_SOURCE_DIR + "/db/demo";
    const std::string noServer = " --conninfo 'host=" + scratch.root() + " port=1 connect_timeout=2'";
    // Takes the whole command, not just arguments, because the last step runs zevra-host instead
    // of the tool. Each run overwrites run.out, so its text must be checked before the next one.
    auto run = [&](const std::string& command) {
        int status = ::system((command + " >" + scratch.Path("run.out") + " 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Gives -1 for a folder that can't be opened and otherwise the number of entries without "."
    // and "..", so a missing root (-1) and an empty one (0) can be told apart.
    auto entries = [](const std::string& dir) {
        int count = -1;
        if (DIR* d = ::opendir(dir.c_str())) {
            count = 0;
            while (const dirent* e = ::readdir(d)) count += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
            ::closedir(d);
        }
        return count;
    };

    EXPECT_EQ(run(tool + " --out " + scratch.Path("missing") + noServer), 1) << scratch.ReadFile("run.out");
    EXPECT_EQ(entries(scratch.Path("missing")), -1) << "a root that was missing is left behind";

    ASSERT_EQ(::mkdir(scratch.Path("empty").c_str(), 0755), 0);
    EXPECT_EQ(run(tool + " --out " + scratch.Path("empty") + noServer), 1) << scratch.ReadFile("run.out");
    EXPECT_EQ(entries(scratch.Path("empty")), 0) << "an empty root is left with files";

    // This load gets no connection string and must succeed: the forced rebuild after it needs a
    // root with a working model to lose.
    ASSERT_EQ(run(tool + " --out " + scratch.Path("kept")), 0) << scratch.ReadFile("run.out");
    EXPECT_EQ(run(tool + " --force --out " + scratch.Path("kept") + noServer), 1) << scratch.ReadFile("run.out");
    EXPECT_NE(scratch.ReadFile("run.out").find("has no model now"), std::string::npos) << scratch.ReadFile("run.out");
    EXPECT_EQ(run(std::string(ZEVRA_BIN_DIR) + "/zevra-host --check --qxroot " + scratch.Path("kept")), 1)
        << scratch.ReadFile("run.out");
}

}  // namespace
}  // namespace model_test
