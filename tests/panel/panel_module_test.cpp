// The web panel loaded by the real module on the fixture model: one action
// of each kind reaches the model database and the CCTV journal, a refresh
// brings another desk's change, and destroying the plug-in during a burst of
// requests leaves no thread of the panel behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eSupport.h"
#include "tests/panel/PanelSupport.h"

namespace zevra_panel {
namespace {

using zevra_e2e::JournalOps;
using zevra_e2e::ModuleHost;
using zevra_test::Rows;

class PanelOnModule : public testing::Test {
protected:
    void SetUp() override {
        zevra_test::StandardRoot(root);
        // SDK mode off: the module loads the built-in zevrauid.so and switches
        // every screen it changes
        root.WriteSettings(zevra_test::Settings(0, ""));
        host.reset(new ModuleHost);
        testing::internal::CaptureStdout();
        EXPECT_EQ(host->Show(), 1);
        address = ParseAddress(testing::internal::GetCapturedStdout());
        ASSERT_GT(address.port, 0);
        browser.reset(new CBrowser(address.port));
        ASSERT_EQ(browser->Login(address.token), 303);
    }

    // The journal's operations since the last call.
    std::vector<std::string> NewCommands() {
        std::vector<std::string> lines = root.JournalLines();
        std::vector<std::string> fresh(lines.begin() + static_cast<long>(std::min(seen, lines.size())), lines.end());
        seen = lines.size();
        return JournalOps(fresh);
    }

    // Posts and expects the module's success.
    Json Done(const std::string& action, const Json& body) {
        Json reply;
        EXPECT_EQ(browser->Post(action, body, &reply), 200) << action << " " << reply.dump();
        EXPECT_EQ(reply.value("ok", false), true) << action << " " << reply.dump();
        return reply;
    }

    zevra_test::TempQxRoot root;
    std::unique_ptr<ModuleHost> host;
    PanelAddress address;
    std::unique_ptr<CBrowser> browser;
    size_t seen = 0;
};

const std::vector<std::string> kSwitch = {"Login", "SelectCam", "SelectMon", "Login", "SelectCam", "SelectMon", "Switch"};

TEST_F(PanelOnModule, ScreensLayoutsAndCameraCommandsReachTheModelAndTheJournal) {
    Json state = browser->State();
    EXPECT_EQ(state["groups"][0]["name"], "Platform cameras");
    EXPECT_EQ(state["layout"]["screens"][0]["camera"], "CAM001");
    NewCommands();

    Json cameras = Done("cameras", {{"group", 0}})["cameras"];
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0]["code"], "CAM002");
    EXPECT_EQ(cameras[0]["devNo"], "102");

    Done("screen", {{"screen", 6}, {"group", 0}, {"camera", "CAM002"}});
    EXPECT_EQ(root.Query("SELECT F5012_SCR7GROUPCODE, F5012_SCR7CAMERACODE FROM TB5012_CCTVMONITORINFO WHERE F5012_NO=1"),
              (Rows{{"G1", "CAM002"}}));
    std::vector<std::string> ops = NewCommands();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back(), "Switch");
    EXPECT_TRUE(zevra_e2e::JournalHas(root.JournalLines(), "\"camera\":\"CAM002\""));

    Done("layout", {{"code", 7}, {"active", {0, 6}}});
    EXPECT_EQ(root.Query("SELECT F5012_SCREENCOUNT FROM TB5012_CCTVMONITORINFO WHERE F5012_NO=1"), (Rows{{"7"}}));
    ops = NewCommands();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "Switch"), 2) << "screens 0 and 6 are switched";
    EXPECT_EQ(browser->State()["layout"]["active"], Json({0, 6}));

    Done("ptz", {{"screen", 0}, {"type", 5}, {"step", 3}, {"mouseState", 1}});
    Done("ptz", {{"screen", 0}, {"type", 5}, {"step", 3}, {"mouseState", 0}});
    ops = NewCommands();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "PTZ"), 2);
    std::vector<std::string> lines = root.JournalLines();
    EXPECT_NE(lines.back().find("{\"op\":\"PTZ\",\"type\":5,\"step\":3"), std::string::npos) << lines.back();

    Done("preset", {{"screen", 0}, {"preset", 7}});
    EXPECT_EQ(NewCommands().back(), "View");
    EXPECT_NE(root.JournalLines().back().find("\"preset\":7"), std::string::npos);

    Done("scan", {{"screen", 0}, {"action", "start"}, {"param", 1}});
    Done("scan", {{"screen", 0}, {"action", "stop"}, {"param", 0}});
    ops = NewCommands();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "Scan"), 2);
    EXPECT_NE(root.JournalLines().back().find("{\"op\":\"Scan\",\"param\":0"), std::string::npos);

    Json found = Done("devno", {{"devNo", "103"}});
    EXPECT_EQ(found["camera"]["code"], "CAM003");
    EXPECT_EQ(found["group"], 1);
    EXPECT_TRUE(NewCommands().empty()) << "a device-number lookup sends nothing";
}

TEST_F(PanelOnModule, FavoritesAndDisplayModesAreStoredRenamedAndRemoved) {
    const char* favorites = "SELECT F4009_POINTCODE, F5015_DESC FROM TB5015_CCTVFAV WHERE F0101_PTZPLEVEL=20 ORDER BY F5015_NO";
    Json added = Done("favorite-add", {{"name", "Gate's view"}, {"group", 1}, {"camera", "CAM003"}});
    EXPECT_EQ(added["favorite"]["index"], 2);
    EXPECT_EQ(root.Query(favorites),
              (Rows{{"CAM002", "Fav south"}, {"CAM003", "Fav gate"}, {"CAM003", "Gate's view"}}));
    Done("favorite-rename", {{"index", 2}, {"name", "\xE4\xB8\x9C"}});  // 东, stored in GBK
    EXPECT_EQ(root.Query(favorites).back(), (std::vector<std::string>{"CAM003", "\xB6\xAB"}));
    Done("favorite-remove", {{"index", 0}});
    EXPECT_EQ(root.Query(favorites), (Rows{{"CAM003", "Fav gate"}, {"CAM003", "\xB6\xAB"}}));
    Json state = browser->State();
    ASSERT_EQ(state["favorites"].size(), 2u);
    EXPECT_EQ(state["favorites"][1]["name"], "\xE4\xB8\x9C");

    const char* modes = "SELECT F5014_DESC, F5012_NO FROM TB5014_CCTVDISPLAYMODE WHERE F0101_PTZPLEVEL=20";
    Json mode = Done("mode-add", {{"name", "Morning"}})["mode"];
    Rows rows = root.Query(modes);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "Morning");
    EXPECT_EQ(rows[0][1], std::to_string(mode["layout"]["no"].get<int>()));
    Done("mode-rename", {{"index", 0}, {"name", "Evening"}});
    EXPECT_EQ(root.Query(modes)[0][0], "Evening");

    // change the layout, then call the mode up: the saved layout comes back
    Done("screen", {{"screen", 0}, {"group", 0}, {"camera", "CAM002"}});
    Done("mode-recall", {{"index", 0}});
    EXPECT_EQ(root.Query("SELECT F5012_SCR1CAMERACODE FROM TB5012_CCTVMONITORINFO WHERE F5012_NO=1"),
              (Rows{{"CAM001"}}));
    EXPECT_EQ(browser->State()["layout"]["screens"][0]["camera"], "CAM001");
    Done("mode-remove", {{"index", 0}});
    EXPECT_TRUE(root.Query(modes).empty());
    EXPECT_TRUE(browser->State()["modes"].empty());
}

// A page that drew the list before another page removed an entry names the
// entry by its position and row number: once the position holds another
// entry, its actions are refused and nothing changes.
TEST_F(PanelOnModule, ActionsOnAnEntryThatMovedAreRefused) {
    const char* favorites = "SELECT F4009_POINTCODE, F5015_DESC FROM TB5015_CCTVFAV WHERE F0101_PTZPLEVEL=20 ORDER BY F5015_NO";
    Json listed = browser->State()["favorites"];
    ASSERT_GE(listed.size(), 2u);
    Json first = {{"index", 0}, {"no", listed[0]["no"]}};
    Json second = {{"index", 1}, {"no", listed[1]["no"]}};
    Done("favorite-remove", first);  // another page removes the first entry
    Rows before = root.Query(favorites);

    struct Stale {
        const char* action;
        Json body;
    };
    Json renamed = first;
    renamed["name"] = "Renamed";
    const Stale stale[] = {
        {"favorite-remove", first},    // the first entry's number at its old place
        {"favorite-rename", renamed},
        {"favorite-remove", second},   // the second entry is at index 0 now
    };
    for (const Stale& request : stale) {
        Json reply;
        EXPECT_EQ(browser->Post(request.action, request.body, &reply), 200) << request.body.dump();
        EXPECT_EQ(reply.value("ok", true), false) << request.body.dump();
        EXPECT_NE(reply.value("message", "").find("changed meanwhile"), std::string::npos) << reply.dump();
    }
    EXPECT_EQ(root.Query(favorites), before);

    // named at its new place, the entry is found
    Done("favorite-remove", {{"index", 0}, {"no", listed[1]["no"]}});
    EXPECT_EQ(root.Query(favorites).size(), before.size() - 1);

    Json mode = Done("mode-add", {{"name", "Morning"}})["mode"];
    Json wrongMode = {{"index", 0}, {"no", mode["no"].get<int>() + 1}};
    Json reply;
    EXPECT_EQ(browser->Post("mode-recall", wrongMode, &reply), 200);
    EXPECT_EQ(reply.value("ok", true), false);
    Done("mode-remove", {{"index", 0}, {"no", mode["no"]}});
}

TEST_F(PanelOnModule, ARefreshBringsAnotherDesksChange) {
    EXPECT_EQ(browser->State()["desks"][1]["layout"]["screens"][1]["camera"], "CAM002");
    // what another workstation stores for level 30
    root.Sql("UPDATE TB5012_CCTVMONITORINFO SET F5012_SCR2GROUPCODE='G2', F5012_SCR2CAMERACODE='CAM003' WHERE F5012_NO=2");
    CEventListener listener(address.port, browser->cookie());
    Done("refresh", Json::object());
    EXPECT_TRUE(listener.WaitFor(
        [](const Json& s) { return s.is_object() && s["desks"][1]["layout"]["screens"][1]["camera"] == "CAM003"; }));
}

TEST_F(PanelOnModule, DestroyingThePlugInDuringABurstLeavesNoPanelThread) {
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    std::string cookie = browser->cookie();
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            CBrowser client(address.port);
            client.set_cookie(cookie);
            while (!stop) {
                int status = t % 2 == 0 ? client.Post("cameras", Json{{"group", t % 2}})
                                        : client.Post("screen", Json{{"screen", t}, {"group", 0}, {"camera", "CAM001"}});
                if (status == 200) ++answered;
                if (status < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    while (answered < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host->Destroy();
    EXPECT_EQ(PanelThreads(), 0);
    stop = true;
    for (std::thread& t : clients) t.join();
}

}  // namespace
}  // namespace zevra_panel
