// What the panel tells the page in words it can translate: every refusal
// with its message key and arguments, the names a list refuses (blank, with
// control characters, or already in use), the health of the panel in the
// snapshot, and the camera search over every group, loaded once in the
// background through the module's own camera query.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tools/zevrauid/PanelHealth.h"
#include "tools/zevrauid/PanelState.h"
#include "tests/panel/FakeModule.h"
#include "tests/panel/FakeModulePanel.h"
#include "tests/panel/PanelSupport.h"

namespace zevra_panel {
namespace {

class PanelWords : public FakeModulePanel {
protected:
    // Shows the panel and signs a browser in.
    CBrowser Shown() {
        Show();
        return SignedIn();
    }

    int CallsOf(const std::string& name) {
        int n = 0;
        for (const FakeCall& call : module.Calls()) n += call.name == name;
        return n;
    }
};

// ---- refusals -------------------------------------------------------------------

struct KeyCase {
    const char* what;
    const char* action;
    Json body;
    int32_t moduleResult;  // what the fake module's operations return
    int status;
    const char* key;
    Json args;  // expected among the answer's arguments
};

TEST_F(PanelWords, EveryRefusalCarriesAKeyAndItsArguments) {
    CBrowser browser = Shown();
    const KeyCase cases[] = {
        {"PTZ on an empty screen", "ptz", {{"screen", 1}, {"type", 1}, {"step", 5}, {"mouseState", 1}}, 1, 200,
         "screenEmpty", {{"screen", 2}}},
        {"a step past one byte", "ptz", {{"screen", 0}, {"type", 1}, {"step", 256}, {"mouseState", 1}}, 1, 400,
         "outOfRange", {{"field", "step"}, {"low", 0}, {"high", 255}}},
        {"a missing field", "screen", {{"screen", 0}, {"group", 0}}, 1, 400, "fieldMissing", {{"field", "camera"}}},
        {"a camera of another group", "screen", {{"screen", 0}, {"group", 0}, {"camera", "CAM7"}}, 1, 400,
         "cameraNotInGroup", {{"camera", "CAM7"}, {"group", 0}}},
        {"a layout code that is none", "layout", {{"code", 3}}, 1, 400, "badLayoutCode", {{"code", 3}}},
        {"an entry another page moved", "favorite-remove", {{"index", 0}, {"no", 4}}, 1, 200, "listChanged",
         {{"entry", 1}, {"list", "favorite"}}},
        {"a screen the module did not store", "screen", {{"screen", 2}, {"group", 0}, {"camera", "CAM1"}}, 0, 200,
         "notPlaced", {{"screen", 3}, {"camera", "CAM1"}}},
        {"a camera the model lost", "ptz", {{"screen", 0}, {"type", 1}, {"step", 5}, {"mouseState", 1}}, -1, 200,
         "cameraNotInModel", {{"refusal", "commandRefused"}, {"screen", 1}, {"command", "ptz"}}},
        {"an unknown device number", "devno", {{"devNo", "999"}}, 1, 200, "devNoUnknown", {{"devNo", "999"}}},
        {"a mode the module did not store", "mode-add", {{"name", "Evening"}}, 0, 200, "notStored",
         {{"list", "mode"}}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        module.result = c.moduleResult;
        Json reply;
        EXPECT_EQ(browser.Post(c.action, c.body, &reply), c.status) << reply.dump();
        EXPECT_EQ(reply.value("ok", true), false);
        EXPECT_FALSE(reply.value("message", "").empty()) << reply.dump();
        EXPECT_EQ(reply.value("key", ""), c.key) << reply.dump();
        ASSERT_TRUE(reply.contains("args") && reply["args"].is_object()) << reply.dump();
        for (const auto& arg : c.args.items()) EXPECT_EQ(reply["args"][arg.key()], arg.value()) << arg.key();
    }
}

// ---- names ------------------------------------------------------------------------

TEST_F(PanelWords, NamesOfSpacesOrWithControlCharactersAreRefusedEverywhere) {
    CBrowser browser = Shown();
    const struct {
        const char* name;
        const char* key;
    } names[] = {
        {"   ", "nameBlank"}, {"a\tb", "nameControl"}, {"two\nlines", "nameControl"}, {"end\r", "nameControl"},
        {"\x7f", "nameControl"},
    };
    const struct {
        const char* action;
        Json body;
    } actions[] = {
        {"favorite-add", {{"group", 0}, {"camera", "CAM2"}}},
        {"favorite-rename", {{"index", 0}}},
        {"mode-add", Json::object()},
        {"mode-rename", {{"index", 0}}},
    };
    int calls = module.CallCount();
    for (const auto& a : actions) {
        for (const auto& n : names) {
            SCOPED_TRACE(std::string(a.action) + " " + Json(n.name).dump());
            Json body = a.body;
            body["name"] = n.name;
            Json reply;
            EXPECT_EQ(browser.Post(a.action, body, &reply), 400) << reply.dump();
            EXPECT_EQ(reply.value("key", ""), n.key) << reply.dump();
            EXPECT_EQ(reply.value("field", ""), "name");
        }
    }
    EXPECT_EQ(module.CallCount(), calls) << "nothing reached the module";
    // spaces inside a name are a name's own
    Json reply;
    EXPECT_EQ(browser.Post("favorite-add", {{"name", "east gate"}, {"group", 0}, {"camera", "CAM2"}}, &reply), 200);
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
}

TEST_F(PanelWords, ANameAlreadyInTheListIsRefusedButAnEntryKeepsItsOwn) {
    CBrowser browser = Shown();
    const struct {
        const char* action;
        Json body;
        bool refused;
    } cases[] = {
        {"favorite-add", {{"name", "Fav"}, {"group", 0}, {"camera", "CAM1"}}, true},
        {"mode-add", {{"name", "Mode"}}, true},
        // renaming an entry to the name it has is no double
        {"favorite-rename", {{"index", 0}, {"name", "Fav"}}, false},
        {"mode-rename", {{"index", 0}, {"name", "Mode"}}, false},
        // another list's name is free
        {"favorite-add", {{"name", "Mode"}, {"group", 0}, {"camera", "CAM1"}}, false},
        {"favorite-rename", {{"index", 0}, {"name", "Mode"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.body.dump());
        int calls = module.CallCount();
        Json reply;
        EXPECT_EQ(browser.Post(c.action, c.body, &reply), 200) << reply.dump();
        EXPECT_EQ(reply.value("ok", false), !c.refused) << reply.dump();
        if (c.refused) {
            EXPECT_EQ(reply.value("key", ""), "nameExists");
            EXPECT_EQ(reply["args"].value("name", ""), c.body.value("name", ""));
            EXPECT_EQ(module.CallCount(), calls) << "nothing reached the module";
        }
    }
    std::vector<std::string> favorites;
    Json state = browser.State();
    for (const Json& f : state["favorites"]) favorites.push_back(f.value("name", ""));
    EXPECT_EQ(favorites, (std::vector<std::string>{"Fav", "Mode"}));
}

// ---- health -------------------------------------------------------------------------

TEST(PanelHealth, NamesWhatIsMissingByKey) {
    zevra_test::TempQxRoot root;
    const struct {
        const char* what;
        int stations, groups, desks;
        std::string root;
        bool loaded;
        std::vector<std::string> keys;
    } cases[] = {
        {"all there", 1, 1, 2, root.Path("."), true, {}},
        {"stations only", 1, 0, 2, root.Path("."), true, {}},
        {"nothing from the model", 0, 0, 2, root.Path("."), false, {"noModel"}},
        {"no desk in the settings", 1, 1, 0, root.Path("."), true, {"noDesk"}},
        {"no root", 0, 0, 0, "", false, {"noRoot", "noModel", "noDesk"}},
        {"a root that is no folder", 1, 1, 1, root.Path("cfg/zevraweb.ini"), true, {"noRoot"}},
    };
    root.WriteFile("cfg/zevraweb.ini", "[web]\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zevrauid::PanelState state;
        state.stations.count = c.stations;
        state.groupNames.resize(static_cast<size_t>(c.groups));
        state.dispatchers.count = c.desks;
        zevrauid::Json health = zevrauid::PanelHealthJson(state, c.root);
        EXPECT_EQ(health.value("modelLoaded", !c.loaded), c.loaded);
        std::vector<std::string> keys;
        for (const zevrauid::Json& p : health["problems"]) {
            keys.push_back(p.value("key", ""));
            EXPECT_TRUE(p["args"].is_object());
        }
        EXPECT_EQ(keys, c.keys);
    }
}

TEST_F(PanelWords, TheSnapshotSaysWhenTheModelGaveNothing) {
    {
        CBrowser browser = Shown();
        Json health = browser.State()["health"];
        EXPECT_EQ(health.value("modelLoaded", false), true) << health.dump();
        EXPECT_EQ(health["problems"], Json::array());
    }
    closeDialog(nullptr);
    module.stations.count = 0;
    module.groups.count = 0;
    CBrowser browser = Shown();
    Json health = browser.State()["health"];
    EXPECT_EQ(health.value("modelLoaded", true), false) << health.dump();
    ASSERT_EQ(health["problems"].size(), 1u) << health.dump();
    EXPECT_EQ(health["problems"][0].value("key", ""), "noModel");
}

// ---- search -------------------------------------------------------------------------

TEST_F(PanelWords, SearchFindsTheCamerasOfEveryGroupLoadedOnceInTheBackground) {
    CBrowser browser = Shown();
    EXPECT_EQ(CallsOf("UpdateCamerasByGroup"), 0) << "nothing is loaded before the page asks";
    Json reply;
    auto search = [&](const std::string& text) {
        EXPECT_EQ(browser.Post("search", {{"text", text}}, &reply), 200) << reply.dump();
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    };
    search("");
    for (int i = 0; i < 500 && !reply.value("complete", false); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        search("");
    }
    ASSERT_EQ(reply.value("complete", false), true) << reply.dump();
    EXPECT_EQ(reply.value("indexedGroups", 0), 2);
    EXPECT_EQ(reply["groupStations"], Json::array({11, 11}));

    const struct {
        const char* text;
        std::vector<std::pair<int, std::string>> hits;  // group, code
    } cases[] = {
        {"cam2", {{0, "CAM2"}, {1, "CAM2"}}},
        {"CAM1", {{0, "CAM1"}, {1, "CAM1"}}},
        {"\xE4\xB8\x9C\xE9\x97\xA8", {{0, "CAM1"}, {0, "CAM2"}, {1, "CAM1"}, {1, "CAM2"}}},  // 东门, the description
        {"no such camera", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        search(c.text);
        std::vector<std::pair<int, std::string>> hits;
        for (const Json& hit : reply["cameras"]) hits.emplace_back(hit.value("group", -1), hit.value("code", ""));
        EXPECT_EQ(hits, c.hits);
        EXPECT_EQ(reply.value("total", 0u), c.hits.size());
    }
    EXPECT_EQ(CallsOf("UpdateCamerasByGroup"), 2) << "each group loaded once";
    // a camera of the index is put on a screen without loading its group again
    EXPECT_EQ(browser.Post("screen", {{"screen", 3}, {"group", 1}, {"camera", "CAM2"}}, &reply), 200);
    EXPECT_EQ(CallsOf("UpdateCamerasByGroup"), 2);
    EXPECT_EQ(module.overlapping.load(), 0) << "the index loads on the executor, one call at a time";

    EXPECT_EQ(browser.Post("search", {{"text", std::string(65, 'x')}}, &reply), 400);
    EXPECT_EQ(reply.value("key", ""), "textTooLong");
}

}  // namespace
}  // namespace zevra_panel
