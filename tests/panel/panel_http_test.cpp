// The web panel's HTTP side on a hand-built module: the token and the
// session cookie, the Host, Origin, size and type checks, the input checks
// of the translation layer, the event stream and the closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/QxDbOption.h"
#include "tests/panel/FakeModule.h"
#include "tests/panel/FakeModulePanel.h"
#include "tests/panel/PanelSupport.h"
#include "tests/support/FaultyDbBackend.h"
#include "tools/zevrauid/EventHub.h"

namespace zevra_panel {
namespace {

// Every test starts with the panel already shown on the fake module. Tests that need other
// settings close it, change the module and call Show again.
class PanelOnFakeModule : public FakeModulePanel {
protected:
    void SetUp() override {
        FakeModulePanel::SetUp();
        // A fatal assertion in the base class leaves only the base's SetUp, so without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // The fake module gets the library's own entry point, so that its UpdateUiState can hand
        // new desk layouts back to the panel. It has to be set before the panel is shown.
        module.autoRefresh = library.entry<PFN_AutoRefresh>("AutoRefresh");
        ASSERT_NE(module.autoRefresh, nullptr);
        Show();
    }

    // Signs in anew for every call; -1 stands for a state without a rev.
    int Rev() { return SignedIn().State().value("rev", -1); }
};

// ---- token and session --------------------------------------------------------

TEST_F(PanelOnFakeModule, TheTokenIsExchangedForAStrictHttpOnlyCookie) {
    EXPECT_EQ(printed, "CCTV panel: http://127.0.0.1:" + std::to_string(address.port) + "/?token=" + address.token +
                           "\n");
    // A plain client shows the raw 303 and its headers, which the browser helper would already
    // have used up.
    httplib::Client client("127.0.0.1", address.port);
    auto res = client.Get(("/?token=" + address.token).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    EXPECT_EQ(res->get_header_value("Location"), "/");
    std::string cookie = res->get_header_value("Set-Cookie");
    // Position 0, so the session cookie's name has to open the header.
    EXPECT_EQ(cookie.find("zevra_session="), 0u) << cookie;
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; Path=/"), std::string::npos) << cookie;
    // The token is printed in the URL; a cookie that contained it would make the session as widely
    // known as the printed line.
    EXPECT_EQ(cookie.find(address.token), std::string::npos) << "the cookie is not the token";

    CBrowser browser(address.port);
    browser.Login(address.token);
    auto page = browser.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
    std::string policy = page->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
    // The policy must not permit inline script or style, so the page has to load them as files
    // from its own origin.
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
}

TEST_F(PanelOnFakeModule, AWrongTokenGetsNoCookieAndANewShowMakesANewToken) {
    CBrowser browser(address.port);
    std::string wrong = address.token;
    // Changes one character and keeps the length. The choice between 'a' and 'b' makes sure that
    // the result differs from the token.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(browser.Login(wrong), 403);
    EXPECT_TRUE(browser.cookie().empty());
    EXPECT_EQ(browser.Login(""), 403);
    // a check that compared only as far as the shorter text would take these
    for (const std::string& near : {address.token.substr(0, address.token.size() - 1), address.token.substr(0, 1),
                                    address.token + "0"}) {
        SCOPED_TRACE(near);
        EXPECT_EQ(browser.Login(near), 403);
        EXPECT_TRUE(browser.cookie().empty());
    }

    // The same near misses for the cookie: one character short, the first character alone, and one
    // character too many.
    CBrowser before = SignedIn();
    const std::string cookie = before.cookie();
    for (const std::string& near : {cookie.substr(0, cookie.size() - 1), cookie.substr(0, 1), cookie + "0"}) {
        SCOPED_TRACE(near);
        CBrowser guess(address.port);
        guess.set_cookie(near);
        auto res = guess.Get("/api/state");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403) << "a session cookie cut short or lengthened is no session";
    }
    // Saved first, because Show replaces the address together with its token.
    std::string oldToken = address.token;
    closeDialog(nullptr);
    Show();
    EXPECT_NE(address.token, oldToken);
    CBrowser after(address.port);
    EXPECT_EQ(after.Login(oldToken), 403);
    // The request goes to the new panel's port with the cookie of the closed one, so the 403
    // speaks for the session and not for a server that is gone.
    CBrowser oldSession(address.port);
    oldSession.set_cookie(before.cookie());
    auto res = oldSession.Get("/api/state");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << "a session ends with its panel";
}

// ---- requests refused before anything runs -----------------------------------

struct RefusedCase {
    const char* name;
    const char* method;
    const char* path;
    const char* host;    // null: the right one
    const char* origin;  // null: the right one; "" none
    // Used for a POST alone; the GET cases leave it null.
    const char* type;
    std::string body;
    // Whether the request carries the valid session cookie.
    bool cookie;
    int status;
};

TEST_F(PanelOnFakeModule, RefusedRequestsGetTheirStatusAndChangeNothing) {
    CBrowser browser = SignedIn();
    // A body that would be accepted from a signed-in page, so in the cases that use it the refusal
    // comes from the header or cookie under test.
    const std::string screen = R"({"screen":2,"group":0,"camera":"CAM1"})";
    const RefusedCase cases[] = {
        {"no cookie, page", "GET", "/", nullptr, "", nullptr, "", false, 403},
        {"no cookie, state", "GET", "/api/state", nullptr, "", nullptr, "", false, 403},
        {"no cookie, events", "GET", "/api/events", nullptr, "", nullptr, "", false, 403},
        {"no cookie, action", "POST", "/api/screen", nullptr, nullptr, "application/json", screen, false, 403},
        {"foreign Host", "POST", "/api/screen", "evil.example", nullptr, "application/json", screen, true, 403},
        {"Host without the port", "GET", "/api/state", "127.0.0.1", "", nullptr, "", true, 403},
        {"foreign Origin", "POST", "/api/screen", nullptr, "http://evil.example", "application/json", screen, true,
         403},
        {"foreign Origin on a GET", "GET", "/api/state", nullptr, "http://evil.example", nullptr, "", true, 403},
        {"POST without Origin", "POST", "/api/screen", nullptr, "", "application/json", screen, true, 403},
        {"form post", "POST", "/api/screen", nullptr, nullptr, "application/x-www-form-urlencoded", "screen=2", true,
         415},
        {"oversized body", "POST", "/api/screen", nullptr, nullptr, "application/json",
         R"({"screen":2,"group":0,"camera":"CAM1","pad":")" + std::string(17000, 'x') + "\"}", true, 413},
        {"not JSON", "POST", "/api/screen", nullptr, nullptr, "application/json", "{screen:2", true, 400},
        {"JSON but no object", "POST", "/api/screen", nullptr, nullptr, "application/json", "[2,0]", true, 400},
        {"unknown action", "POST", "/api/format-disk", nullptr, nullptr, "application/json", "{}", true, 404},
        {"unknown file", "GET", "/../../etc/passwd", nullptr, "", nullptr, "", true, 404},
    };
    // Compared again at the end: a refused request must not produce a new revision of the state.
    int revBefore = Rev();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Client client("127.0.0.1", address.port);
        httplib::Headers headers;
        if (c.cookie) headers.emplace("Cookie", "zevra_session=" + browser.cookie());
        // httplib fills in the right Host by itself when none is given, so the header is set only
        // for the cases with a wrong one.
        if (c.host != nullptr) headers.emplace("Host", c.host);
        // A null origin sends the right one, an empty text sends none, and any other text is sent
        // as it stands.
        if (c.origin == nullptr)
            headers.emplace("Origin", browser.origin());
        else if (c.origin[0] != '\0')
            headers.emplace("Origin", c.origin);
        httplib::Result res = std::string(c.method) == "GET" ? client.Get(c.path, headers)
                                                             : client.Post(c.path, headers, c.body, c.type);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // Only the API answers in JSON; the refused page and the unknown file are checked by their
        // status alone.
        if (std::string(c.path).compare(0, 5, "/api/") == 0) {
            Json reply = Json::parse(res->body, nullptr, false);
            // The default is true, so a reply without "ok" fails here as well.
            EXPECT_EQ(reply.value("ok", true), false) << res->body;
            EXPECT_FALSE(reply.value("message", "").empty()) << res->body;
        }
    }
    // Not even the loading of a group's cameras may have happened, because these checks come
    // before the input is looked at.
    EXPECT_EQ(module.CallCount(), 0);
    EXPECT_EQ(Rev(), revBefore);
}

// ---- input checks -------------------------------------------------------------

struct InputCase {
    const char* action;
    const char* body;
    // The name that the reply must give in "field", with an index where one element of an array is
    // wrong, as in active[1].
    const char* field;
};

// Each body parses as a JSON object and is wrong in one value, so the reply has to name exactly
// that value.
TEST_F(PanelOnFakeModule, InputOutsideItsRecordsRangeIsRefusedWithTheField) {
    CBrowser browser = SignedIn();
    // Several numbers would pass if they were narrowed before the check: 4294967298 is 2^32 + 2
    // and becomes 2 in 32 bits, 18446744073709551615 becomes -1 as a signed 64-bit value, and a
    // step of 256 becomes 0 in one byte. For code 7 the first active screen must lie in 0 to 3 and
    // the second in 4 to 7, hence the cases just outside those ranges.
    const InputCase cases[] = {
        {"screen", R"({"screen":8,"group":0,"camera":"CAM1"})", "screen"},
        {"screen", R"({"screen":-1,"group":0,"camera":"CAM1"})", "screen"},
        {"screen", R"({"screen":"2","group":0,"camera":"CAM1"})", "screen"},
        {"screen", R"({"screen":2.5,"group":0,"camera":"CAM1"})", "screen"},
        {"screen", R"({"screen":4294967298,"group":0,"camera":"CAM1"})", "screen"},
        {"screen", R"({"screen":18446744073709551615,"group":0,"camera":"CAM1"})", "screen"},
        {"screen", R"({"screen":2,"group":2,"camera":"CAM1"})", "group"},
        {"screen", R"({"screen":2,"group":0})", "camera"},
        {"screen", R"({"screen":2,"group":0,"camera":"CAM1","code":3})", "code"},
        {"layout", R"({"code":2})", "code"},
        {"layout", R"({"code":7,"active":[4,5]})", "active[0]"},
        {"layout", R"({"code":7,"active":[1,3]})", "active[1]"},
        {"layout", R"({"code":7,"active":[1]})", "active"},
        {"ptz", R"({"screen":0,"type":15,"step":1,"mouseState":1})", "type"},
        {"ptz", R"({"screen":0,"type":1,"step":300,"mouseState":1})", "step"},
        {"ptz", R"({"screen":0,"type":1,"step":256,"mouseState":1})", "step"},
        {"ptz", R"({"screen":0,"type":1,"step":-1,"mouseState":1})", "step"},
        {"layout", R"({"code":7,"active":[1,8]})", "active[1]"},
        {"layout", R"({"code":7,"active":[-1,4]})", "active[0]"},
        {"ptz", R"({"screen":0,"type":1,"step":1,"mouseState":256})", "mouseState"},
        {"preset", R"({"screen":0,"preset":256})", "preset"},
        {"preset", R"({"screen":0,"preset":0})", "preset"},  // presets are numbered from 1
        {"scan", R"({"screen":0,"action":"pause","param":1})", "action"},
        {"scan", R"({"screen":0,"action":"start","param":-1})", "param"},
        {"favorite-rename", R"({"index":1,"name":"x"})", "index"},
        {"favorite-remove", R"({"index":-1})", "index"},
        {"mode-remove", R"({"index":1})", "index"},
        {"mode-recall", R"({})", "index"},
        {"cameras", R"({"group":100})", "group"},
        {"favorite-add", R"({"name":"","group":0,"camera":"CAM1"})", "name"},
        {"mode-add", R"({"name":7})", "name"},
        {"devno", R"({"devNo":""})", "devNo"},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.body);
        Json reply;
        // Json::parse throws on malformed text, so a new case must be valid JSON; malformed bodies
        // belong to the refused requests above.
        EXPECT_EQ(browser.Post(c.action, Json::parse(c.body), &reply), 400);
        EXPECT_EQ(reply.value("ok", true), false);
        EXPECT_EQ(reply.value("field", ""), c.field) << reply.dump();
        EXPECT_FALSE(reply.value("message", "").empty());
    }
    // a camera check may load the group's cameras; nothing else is called
    for (const FakeCall& call : module.Calls()) EXPECT_EQ(call.name, "UpdateCamerasByGroup");
}

TEST_F(PanelOnFakeModule, TextIsConvertedToGbkAndWhatGbkCannotHoldOrFitIsRefused) {
    CBrowser browser = SignedIn();
    Json reply;
    // "东门" in UTF-8 reaches the module as its four GBK bytes
    ASSERT_EQ(browser.Post("favorite-add", Json{{"name", "\xE4\xB8\x9C\xE9\x97\xA8"}, {"group", 0}, {"camera", "CAM2"}},
                           &reply),
              200)
        << reply.dump();
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    // The add may load the group's cameras first, so the last call is looked at and not the first.
    ASSERT_EQ(module.Calls().back().name, "AddFavorite");
    EXPECT_EQ(module.Calls().back().text, kGbkEastGate);

    // The long names are each one step past their limit: 40 bytes against 39, 255 against 254, 48
    // against 47. The text with a NUL is built with its length of 3; taken from the literal alone
    // it would end after "a" and be an ordinary name.
    struct {
        const char* action;
        Json body;
        // A part of the message that tells which rule refused the text, since all of these share
        // the status 400.
        const char* says;
    } refused[] = {
        // an emoji and a Korean syllable have no GBK form
        {"favorite-add", Json{{"name", "cam \xF0\x9F\x98\x80"}, {"group", 0}, {"camera", "CAM2"}}, "GBK"},
        {"favorite-rename", Json{{"index", 0}, {"name", "\xED\x95\x9C"}}, "GBK"},
        // 20 Chinese characters are 40 GBK bytes, one more than the field holds
        {"favorite-rename", Json{{"index", 0}, {"name", [] {
              std::string s;
              for (int i = 0; i < 20; ++i) s += "\xE4\xB8\x9C";
              return s;
          }()}},
         "at most 39"},
        {"mode-add", Json{{"name", std::string(255, 'm')}}, "at most 254"},
        {"mode-rename", Json{{"index", 0}, {"name", std::string("a\0b", 3)}}, "NUL"},
        {"devno", Json{{"devNo", std::string(48, '1')}}, "at most 47"},
    };
    // Counted after the accepted add, whose own calls must not be mixed up with those of the
    // refused texts.
    int calls = module.CallCount();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body.dump());
        EXPECT_EQ(browser.Post(c.action, c.body, &reply), 400);
        EXPECT_NE(reply.value("message", "").find(c.says), std::string::npos) << reply.dump();
    }
    // Exact equality: a text that cannot be converted or stored must be refused before any
    // callback runs.
    EXPECT_EQ(module.CallCount(), calls);
    // 19 Chinese characters (38 bytes) fit
    std::string fits;
    for (int i = 0; i < 19; ++i) fits += "\xE4\xB8\x9C";
    // In UTF-8 this name has 57 bytes, more than the 39 allowed, so it passes only if the limit is
    // applied to the converted text.
    EXPECT_EQ(browser.Post("favorite-rename", Json{{"index", 0}, {"name", fits}}, &reply), 200) << reply.dump();
    EXPECT_EQ(module.Calls().back().text.size(), 38u);
}

TEST_F(PanelOnFakeModule, TheSnapshotCarriesTheRecordsInUtf8) {
    Json state = SignedIn().State();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["background"], "#203040");
    EXPECT_EQ(state["stations"][0]["name"], "\xE7\xAB\x99\xE5\x8F\xB0");  // 站台
    EXPECT_EQ(state["groups"][0]["name"], "\xE4\xB8\x9C\xE9\x97\xA8");     // 东门
    EXPECT_EQ(state["groups"].size(), 2u);
    EXPECT_EQ(state["layout"]["code"], 8);
    EXPECT_EQ(state["layout"]["screens"][0]["camera"], "CAM1");
    // Screen 1 shows no camera, which the snapshot expresses as group -1.
    EXPECT_EQ(state["layout"]["screens"][1]["group"], -1);
    // This is the record's own number. Actions name a favorite by its index in the list, which is
    // 0 here.
    EXPECT_EQ(state["favorites"][0]["no"], 5);
    EXPECT_EQ(state["modes"][0]["layout"]["screens"][2]["camera"], "CAM2");
    ASSERT_EQ(state["desks"].size(), 2u);
    // The operator's own desk comes first in the list and is marked, with the other desk after it.
    EXPECT_EQ(state["desks"][0]["own"], true);
    EXPECT_EQ(state["desks"][1]["layout"]["code"], 4);
}

// A write that the model refused because it cannot be written shows as a
// problem of the snapshot's health after the action that found out.
TEST_F(PanelOnFakeModule, AModelThatCannotBeWrittenIsAProblemOfTheSnapshot) {
    CBrowser browser = SignedIn();
    // Shows that the problem found later comes from the failed write and was not there from the
    // start.
    EXPECT_EQ(browser.State()["health"]["problems"], Json::array());
    {
        // The faulty backend lasts for this block only. The mark that it causes has to outlast it,
        // as the check after the block shows.
        zevra_test::FaultyDbBackend faulty;
        faulty.FailAsReadOnly(true);
        faulty.FailMatching("TB5015_CCTVFAV");
        CQX_DBOption db;
        // The failed write is made directly, without the panel, so the panel can learn of it only
        // from the mark.
        ASSERT_EQ(db.ExecuteCmd("DELETE FROM QXMODEL.TB5015_CCTVFAV WHERE F5015_NO=5", 100, nullptr), -1);
    }
    ASSERT_TRUE(QX_DbModelReadOnly());
    Json reply;
    // The rename itself is answered by the fake module and succeeds; it is the action after which
    // the health is shown anew.
    ASSERT_EQ(browser.Post("favorite-rename", Json{{"index", 0}, {"name", "renamed"}}, &reply), 200);
    EXPECT_EQ(browser.State()["health"]["problems"],
              Json::parse(R"([{"key":"modelReadOnly","args":{}}])"));
    // The mark is the process's: a write that runs takes it back, so the
    // tests after this one in the same process start writable.
    root.CreateModel();
    QX_ResetDbConnection();
    CQX_DBOption db;
    // No row has the number -1, so nothing is deleted, but the statement is still a write, and one
    // that runs clears the mark.
    EXPECT_GE(db.ExecuteCmd("DELETE FROM QXMODEL.TB5015_CCTVFAV WHERE F5015_NO=-1", 100, nullptr), 0);
    EXPECT_FALSE(QX_DbModelReadOnly());
}

// ---- actions and what the panel keeps ----------------------------------------

TEST_F(PanelOnFakeModule, ActionsReachTheirCallbacksWithCheckedRecords) {
    CBrowser browser = SignedIn();
    Json reply;
    // The camera is put on screen 6 first, because the pan, preset and scan requests that follow
    // need a screen that shows one.
    ASSERT_EQ(browser.Post("screen", Json{{"screen", 6}, {"group", 0}, {"camera", "CAM2"}}, &reply), 200);
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    ASSERT_EQ(browser.Post("ptz", Json{{"screen", 6}, {"type", 5}, {"step", 3}, {"mouseState", 1}}, &reply), 200);
    ASSERT_EQ(browser.Post("ptz", Json{{"screen", 6}, {"type", 5}, {"step", 3}, {"mouseState", 0}}, &reply), 200);
    ASSERT_EQ(browser.Post("preset", Json{{"screen", 6}, {"preset", 7}}, &reply), 200);
    ASSERT_EQ(browser.Post("scan", Json{{"screen", 6}, {"action", "stop"}, {"param", 1}}, &reply), 200);
    ASSERT_EQ(browser.Post("layout", Json{{"code", 7}, {"active", {2, 6}}}, &reply), 200);
    std::vector<FakeCall> calls = module.Calls();
    // the group's cameras were loaded to find CAM2 and fill the slot
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls[0].name, "UpdateCamerasByGroup");
    EXPECT_EQ(calls[1].name, "UpdateScreenInfo");
    EXPECT_EQ(calls[1].text, "CAM2");
    EXPECT_EQ((std::vector<int>{calls[1].a, calls[1].b, calls[1].c}), (std::vector<int>{8, 6, 0}));
    EXPECT_EQ(calls[2].name, "OperateOnCamera");
    // The last three numbers are the mouse state 1, the type 5 and the step 3. The release that
    // follows has the same type with mouse state 0.
    EXPECT_EQ((std::vector<int>{calls[2].a, calls[2].b, calls[2].c, calls[2].d}), (std::vector<int>{1, 1, 5, 3}));
    EXPECT_EQ((std::vector<int>{calls[3].b, calls[3].c}), (std::vector<int>{0, 5}));
    // A preset has no callback of its own: it goes through OperateOnCamera as type 16, with the
    // preset's number 7 where a movement has its step.
    EXPECT_EQ((std::vector<int>{calls[4].a, calls[4].c, calls[4].d}), (std::vector<int>{1, 16, 7}));
    EXPECT_EQ(calls[5].name, "ScanRoundMode");
    EXPECT_EQ((std::vector<int>{calls[5].a, calls[5].b, calls[5].c}), (std::vector<int>{2, 18, 1}));
    // the layout is stored once with its first half switched, then the second half switched
    EXPECT_EQ(calls[6].name, "UpdateCurDisplayInfo");
    EXPECT_EQ((std::vector<int>{calls[6].a, calls[6].b, calls[6].c, calls[6].d}), (std::vector<int>{7, 2, 6, 5}));
    EXPECT_EQ(calls[7].name, "UpdateCurDisplayInfo");
    EXPECT_EQ(calls[7].d, 4) << "the second call switches without storing";
    // The replies alone do not show what the panel keeps, so the state is read back: the new
    // layout, and CAM2 still on screen 6.
    Json state = browser.State();
    EXPECT_EQ(state["layout"]["code"], 7);
    EXPECT_EQ(state["layout"]["active"], Json({2, 6}));
    EXPECT_EQ(state["layout"]["screens"][6]["camera"], "CAM2");
}

// The page sends one half and what it should show, and the server works out the code. From 8, four
// screens in both halves, a single one in half 0 gives 5, and then a single one in half 1 gives 7.
// Turning half 1 off gives 1, four in half 0 gives 4, four in half 1 gives 8, and a single one in
// half 1 gives 6.
TEST_F(PanelOnFakeModule, AHalfIsChangedOnTheLayoutTheServerHoldsAtThatMoment) {
    CBrowser browser = SignedIn();
    struct {
        int half;
        const char* show;
        int code;  // the code after the step, from 8 at the start
    } steps[] = {
        {0, "single", 5}, {1, "single", 7}, {1, "off", 1}, {0, "four", 4}, {1, "four", 8}, {1, "single", 6},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.half) + " " + step.show);
        Json reply;
        // Each step starts from the code that the step before left in the module, so the order of
        // the table matters.
        EXPECT_EQ(browser.Post("layout", Json{{"half", step.half}, {"show", step.show}}, &reply), 200) << reply.dump();
        EXPECT_EQ(module.current.monitor.screenNum, step.code);
    }
    Json reply;
    // Half 1 can be turned off, as the third step shows, but half 0 cannot; the reply names
    // "show", since the half itself is valid.
    EXPECT_EQ(browser.Post("layout", Json{{"half", 0}, {"show", "off"}}, &reply), 400);
    EXPECT_EQ(reply["field"], "show");
    EXPECT_EQ(browser.Post("layout", Json{{"half", 2}, {"show", "four"}}, &reply), 400);
    EXPECT_EQ(reply["field"], "half");
    // Both refused requests leave the code of the last accepted step.
    EXPECT_EQ(module.current.monitor.screenNum, 6);
}

TEST_F(PanelOnFakeModule, RefusalsAreReportedWithAMessageAndListsStayAsTheyWere) {
    CBrowser browser = SignedIn();
    Json reply;
    // Valid input that cannot be carried out is answered with 200 and ok false; 400 is kept for
    // input that is wrong in itself. Screen 1 has no camera to move.
    EXPECT_EQ(browser.Post("ptz", Json{{"screen", 1}, {"type", 1}, {"step", 1}, {"mouseState", 1}}, &reply), 200);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply.value("message", "").find("no camera"), std::string::npos) << reply.dump();

    // The value that the fake's callbacks return from here on. 0 is a plain refusal, and -1 has to
    // give the message about the model.
    module.result = 0;
    EXPECT_EQ(browser.Post("favorite-remove", Json{{"index", 0}}, &reply), 200);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["result"], 0);
    EXPECT_FALSE(reply.value("message", "").empty());
    module.result = -1;
    EXPECT_EQ(browser.Post("preset", Json{{"screen", 0}, {"preset", 1}}, &reply), 200);
    EXPECT_EQ(reply["result"], -1);
    EXPECT_NE(reply.value("message", "").find("not in the model"), std::string::npos) << reply.dump();
    // The refused removal must leave the favorite in the panel's list, or the page would show
    // something other than the module holds.
    EXPECT_EQ(browser.State()["favorites"].size(), 1u);

    module.result = 1;
    EXPECT_EQ(browser.Post("favorite-add", Json{{"name", "New"}, {"group", 0}, {"camera", "CAM1"}}, &reply), 200);
    // The number comes from the module during the add, so the panel has to take it from the filled
    // record and not from what it sent.
    EXPECT_EQ(reply["favorite"]["no"], 77);
    EXPECT_EQ(browser.Post("favorite-remove", Json{{"index", 0}}, &reply), 200);
    Json favorites = browser.State()["favorites"];
    ASSERT_EQ(favorites.size(), 1u);
    // The old favorite at index 0 is gone and the new one has moved up from index 1, so an index
    // is good only until the next removal.
    EXPECT_EQ(favorites[0]["name"], "New");
    EXPECT_EQ(favorites[0]["index"], 0);
}

TEST_F(PanelOnFakeModule, ModesAreSavedRenamedCalledUpAndRemoved) {
    CBrowser browser = SignedIn();
    Json reply;
    ASSERT_EQ(browser.Post("mode-add", Json{{"name", "Night"}}, &reply), 200);
    // Checks the number reported for the new mode, which is reached by index 1 in the next
    // request.
    EXPECT_EQ(reply["mode"]["no"], 10);
    ASSERT_EQ(browser.Post("mode-rename", Json{{"index", 1}, {"name", "Late"}}, &reply), 200);
    EXPECT_EQ(module.Calls().back().a, 41) << "a mode is renamed by its layout row";
    // calling up mode 0 (code 4, CAM2 on screen 2) keeps the current layout's own row
    ASSERT_EQ(browser.Post("mode-recall", Json{{"index", 0}}, &reply), 200);
    // Only the contents of the mode are taken over. If its row number came along, later changes of
    // the current layout would be stored over the saved mode.
    EXPECT_EQ(module.current.monitor.no, 1);
    EXPECT_EQ(module.current.monitor.screenNum, 4);
    EXPECT_STREQ(module.current.monitor.screens[2].camera.pointCode, "CAM2");
    ASSERT_EQ(browser.Post("mode-remove", Json{{"index", 0}}, &reply), 200);
    // Index 0 was removed, so the renamed mode is the one that must be left.
    Json modes = browser.State()["modes"];
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0]["name"], "Late");
    ASSERT_EQ(browser.Post("devno", Json{{"devNo", "102"}}, &reply), 200);
    // The camera and its group are looked up from the device number, so the page needs to know
    // neither beforehand.
    EXPECT_EQ(reply["camera"]["code"], "CAM2");
    EXPECT_EQ(reply["group"], 1);
}

// ---- events, refresh, one call at a time --------------------------------------

TEST_F(PanelOnFakeModule, AChangeIsPushedToEveryListener) {
    CBrowser browser = SignedIn();
    CEventListener first(address.port, browser.cookie());
    // A session of its own, so the push has to reach more than the session that made the change.
    CEventListener second(address.port, SignedIn().cookie());
    // Before the first event the listener holds no object, so the type is tested before any field
    // is read.
    auto shown = [](const Json& s) { return s.is_object() && s["layout"]["screens"][0]["camera"] == "CAM1"; };
    // Both listeners must hold the old state before the change. One that connected later would get
    // the new camera in its first snapshot, and nothing would have been pushed.
    ASSERT_TRUE(first.WaitFor(shown));
    ASSERT_TRUE(second.WaitFor(shown));
    ASSERT_EQ(browser.Post("screen", Json{{"screen", 0}, {"group", 0}, {"camera", "CAM2"}}), 200);
    auto changed = [](const Json& s) { return s.is_object() && s["layout"]["screens"][0]["camera"] == "CAM2"; };
    EXPECT_TRUE(first.WaitFor(changed));
    EXPECT_TRUE(second.WaitFor(changed));
    // a refresh calls UpdateUiState, whose "AutoRefresh" brings the other desk's new layout
    ASSERT_EQ(browser.Post("refresh", Json::object()), 200);
    auto refreshed = [](const Json& s) {
        return s.is_object() && s["desks"][1]["layout"]["screens"][1]["camera"] == "CAM9";
    };
    EXPECT_TRUE(first.WaitFor(refreshed));
    closeDialog(nullptr);
    // The end of the stream is awaited first, so that a closing event sent just before it has
    // arrived when it is looked for.
    EXPECT_TRUE(first.WaitEnded());
    EXPECT_TRUE(first.SawClosing());
}

TEST_F(PanelOnFakeModule, AChangeEventCarriesOnlyThePartsThatChanged) {
    CBrowser browser = SignedIn();
    CEventListener listener(address.port, browser.cookie());
    // The whole snapshot comes first; the events counted from here on are changes.
    ASSERT_TRUE(listener.WaitFor([](const Json& s) { return s.is_object(); }));
    using Parts = std::vector<std::string>;
    // A screen change touches two parts, because the operator's own layout appears both as
    // "layout" and inside "desks". The first refresh brings the other desk's new layout and the
    // second brings the same one again, so the second must stay silent.
    struct {
        const char* action;
        Json body;
        Parts parts;
    } steps[] = {
        {"screen", Json{{"screen", 3}, {"group", 0}, {"camera", "CAM2"}}, Parts{"desks", "layout"}},
        {"favorite-rename", Json{{"index", 0}, {"name", "Gate"}}, Parts{"favorites"}},
        {"mode-add", Json{{"name", "Night"}}, Parts{"modes"}},
        {"refresh", Json::object(), Parts{"desks"}},
        // nothing new: no event
        {"refresh", Json::object(), Parts{}},
        {"screen", Json{{"screen", 3}, {"group", 0}, {"camera", "CAM2"}}, Parts{}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        size_t before = listener.ChangedParts().size();
        // Read before the action, as the point from which a new revision is recognised.
        int rev = browser.State().value("rev", -1);
        Json reply;
        ASSERT_EQ(browser.Post(step.action, step.body, &reply), 200) << reply.dump();
        if (step.parts.empty()) {
            // a change that changes nothing is no new revision at all
            EXPECT_EQ(browser.State().value("rev", -1), rev);
            continue;
        }
        // The event travels on another connection than the reply and may arrive later, so the
        // parts are read only once the listener has a newer rev.
        ASSERT_TRUE(listener.WaitFor([&](const Json& s) { return s.value("rev", 0) > rev; }));
        std::vector<Parts> changed = listener.ChangedParts();
        ASSERT_GT(changed.size(), before);
        // The order of the parts within an event does not matter; the expected lists are written
        // in sorted order to match.
        std::sort(changed.back().begin(), changed.back().end());
        EXPECT_EQ(changed.back(), step.parts);
    }
    // The listener's state is its first snapshot with the changed parts put in. Equality with the
    // full state shows that no changed part was left out of an event.
    EXPECT_EQ(listener.Current(), browser.State());
    // The one whole state is the snapshot at the start; every later change came as parts.
    EXPECT_EQ(listener.WholeStates(), 1);
    EXPECT_EQ(listener.Gaps(), 0);
}

TEST_F(PanelOnFakeModule, APageThatMissedEventsCatchesUpToTheSameState) {
    CBrowser browser = SignedIn();
    Json held;
    {
        CEventListener page(address.port, browser.cookie());
        ASSERT_TRUE(page.WaitFor([](const Json& s) { return s.is_object(); }));
        // Copied out before the block ends. The listener closes its stream there, and the copy
        // stays behind as the page's outdated state.
        held = page.Current();
    }
    // A failed assertion in here leaves the lambda but not the test, which would go on and fail at
    // a later comparison.
    auto changeSome = [&](int count) {
        for (int i = 0; i < count; ++i)
            // each round of the eight screens puts the other camera on each
            ASSERT_EQ(browser.Post("screen", Json{{"screen", i % 8}, {"group", 0}, {"camera", (i + i / 8) % 2 ? "CAM1" : "CAM2"}}),
                      200);
    };
    // Within one call, i = 0 puts CAM2 on screen 0 and i = 8 puts CAM1 there, since 8 + 8 / 8 = 9
    // is odd. Without the i / 8, each screen would get the same camera again in every round, and
    // no new revision would come of it.
    changeSome(3);
    ASSERT_EQ(browser.Post("favorite-add", Json{{"name", "Late"}, {"group", 0}, {"camera", "CAM1"}}), 200);
    // The state that the returning page must reach from its old one.
    Json now = browser.State();
    {
        // the page comes back naming the rev it holds: only the changes since
        CEventListener back(address.port, browser.cookie(), held);
        ASSERT_TRUE(back.WaitFor([&](const Json& s) { return s["rev"] == now["rev"]; }));
        EXPECT_EQ(back.Current(), now);
        EXPECT_EQ(back.WholeStates(), 0);
        // One event for each revision between the two, so none was skipped, joined with another or
        // sent twice.
        EXPECT_EQ(back.ChangedParts().size(), static_cast<size_t>(now["rev"].get<int>() - held["rev"].get<int>()));
        EXPECT_EQ(back.Gaps(), 0);
    }
    // further back than the changes kept: the whole snapshot
    changeSome(zevrauid::CEventHub::kKeptChanges + 2);
    now = browser.State();
    CEventListener late(address.port, browser.cookie(), held);
    ASSERT_TRUE(late.WaitFor([&](const Json& s) { return s["rev"] == now["rev"]; }));
    EXPECT_EQ(late.Current(), now);
    // The hub can no longer fill the distance with single changes, so one full snapshot replaces
    // the held state.
    EXPECT_EQ(late.WholeStates(), 1);
    EXPECT_EQ(late.Gaps(), 0);
}

TEST_F(PanelOnFakeModule, ThePeriodicRefreshTakesTheSamePath) {
    // The panel from SetUp is already running with the old interval, so it is closed and shown
    // again with the new one.
    closeDialog(nullptr);
    module.params.autoRefreshSecond = 1;
    Show();
    CBrowser browser = SignedIn();
    CEventListener listener(address.port, browser.cookie());
    auto refreshed = [](const Json& s) {
        return s.is_object() && s["desks"][1]["layout"]["screens"][1]["camera"] == "CAM9";
    };
    // No action is posted here, so the other desk's layout can come only from the timer. 4 s
    // leaves room for several periods of one second.
    EXPECT_TRUE(listener.WaitFor(refreshed, 4000));
    EXPECT_EQ(module.overlapping.load(), 0);
}

// The panel watches the model: a change that another connection commits
// brings one refresh (UpdateUiState) within a second, a quiet model none.
TEST_F(PanelOnFakeModule, ACommittedChangeOfTheModelBringsOneRefreshAndAQuietModelNone) {
    // The model is created while no panel is shown, so that its creation is not itself a change
    // that a running panel could notice.
    closeDialog(nullptr);
    root.CreateModel();
    Show();
    auto refreshes = [&] {
        int count = 0;
        for (const FakeCall& call : module.Calls()) count += call.name == "UpdateUiState" ? 1 : 0;
        return count;
    };
    auto reaches = [&](int count) {
        // At most 100 waits of 10 ms, which is the one second in which a change has to be noticed.
        for (int i = 0; i < 100 && refreshes() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return refreshes() >= count;
    };
    // A full second without a change: a panel that refreshed at every look at the model would be
    // seen here.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(refreshes(), 0);

    root.Sql("insert into TB5015_CCTVFAV (F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL) values ('CAM1', 'f', 20)");
    // Waited for before the next statement. Two commits close together could be noticed as one
    // change, and the count of 2 would not be reached.
    EXPECT_TRUE(reaches(1));
    root.Sql("delete from TB5015_CCTVFAV");
    EXPECT_TRUE(reaches(2));
    // Leaves time for a surplus refresh to appear before the final count.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(refreshes(), 2);
}

TEST_F(PanelOnFakeModule, AModuleThatHangsFillsTheQueueAndTheRestAreToldBusy) {
    // Fetched before the module hangs and shared by all the clients, so that none of them has to
    // log in.
    std::string cookie = SignedIn().cookie();
    // Keeps each callback inside the module until it is set back to false, so the executor stays
    // occupied with the first request.
    module.hold = true;
    // one held in the module, 16 waiting, 4 refused; the model probe's
    // question (at most one waits) may hold one of the 16 places
    const int kRequests = 21;
    std::atomic<int> busy{0}, done{0};
    auto client = [&] {
        CBrowser browser(address.port);
        browser.set_cookie(cookie);
        Json reply;
        int status = browser.Post("preset", Json{{"screen", 0}, {"preset", 1}}, &reply);
        // Both the status and the text are required, so a 503 given for another reason is not
        // counted as a full queue.
        if (status == 503 && reply.value("message", "").find("busy") != std::string::npos) ++busy;
        if (status == 200) ++done;
    };
    // the first is in the module before the others come: otherwise the
    // executor may not have taken it from the queue yet, and one more is refused
    std::vector<std::thread> clients;
    clients.emplace_back(client);
    for (int waited = 0; module.Entered("OperateOnCamera") < 1 && waited < 10000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The held request is released and joined before the test fails, because destroying a thread
    // that is still joinable ends the program.
    if (module.Entered("OperateOnCamera") != 1) {
        module.hold = false;
        clients[0].join();
        FAIL() << "the first preset never reached the module";
    }
    for (int t = 1; t < kRequests; ++t) clients.emplace_back(client);
    // The module is released only after the refusals have been seen; released sooner, it would
    // empty the queue and the late requests would be served.
    for (int waited = 0; busy < 4 && waited < 10000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // the state is served while the module hangs
    // (no fatal assertion before the clients are joined: a thread left
    // joinable would end the whole test program)
    auto state = SignedIn().Get("/api/state");
    EXPECT_TRUE(state && state->status == 200);
    module.hold = false;
    for (std::thread& t : clients) t.join();
    // One running, 16 waiting and 4 refused make the 21 requests. If the model probe holds a
    // waiting place, 15 of them wait and 5 are refused.
    EXPECT_TRUE(busy == 4 || busy == 5) << busy << " refused as busy";
    // Every request that was not refused has to be completed after the release, so none is lost in
    // the queue.
    EXPECT_EQ(done.load(), kRequests - busy);
}

TEST_F(PanelOnFakeModule, CloseDuringABurstLeavesNoThreadAndNoLateCallback) {
    // Each callback takes 300 microseconds, which makes it likely that the closing meets one that
    // is running.
    module.callMicros = 300;
    std::string cookie = SignedIn().cookie();
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value, because the loop changes it while the threads are running.
        clients.emplace_back([&, t] {
            CBrowser browser(address.port);
            browser.set_cookie(cookie);
            while (!stop) {
                // Threads 0, 2 and 4 change the screen of their own number while the others ask
                // for refreshes, so different callbacks compete for the module.
                int status = t % 2 == 0
                                 ? browser.Post("screen", Json{{"screen", t}, {"group", 0}, {"camera", "CAM1"}})
                                 : browser.Post("refresh", Json::object());
                if (status == 200) ++answered;
                // A negative status means that no answer came, as after the closing; the pause
                // keeps the thread from spinning on failed connections.
                if (status < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    CEventListener listener(address.port, cookie);
    while (answered < 30) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Shows that the count does see the panel's threads, without which the zero after the closing
    // would prove nothing.
    EXPECT_GT(PanelThreads(), 0);
    closeDialog(nullptr);
    // Taken as soon as the closing returns; any callback that finishes after this point changes
    // the count.
    int callsAtClose = module.CallCount();
    EXPECT_EQ(PanelThreads(), 0);
    // The clients go on sending to the closed panel for this time, so a late callback would have a
    // reason and a chance to run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    // The clients are joined before the count is compared, so no request is still on its way by
    // then.
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(module.CallCount(), callsAtClose);
    EXPECT_EQ(module.overlapping.load(), 0) << "two callbacks ran at once";
    EXPECT_TRUE(listener.WaitEnded());
}

}  // namespace
}  // namespace zevra_panel

namespace zevra_panel {
namespace {

// Shows the panel of a hand-built module; what "ShowDialog" returned and printed.
struct ShowOutcome {
    // Stays -1 when the library could not be loaded, which differs from the 0 of a panel that
    // refused to start.
    int result = -1;
    std::string out;
    std::string err;
};

// Loads the library, shows the panel, collects what it printed and closes it again. The handle is
// local, so the closing has to come before the return that may unload the code.
ShowOutcome ShowWith(CFakeModule& module) {
    CLibraryHandle library(LoadLibraryA(BinPath("zevrauid.so").c_str()));
    ShowOutcome outcome;
    if (!library) return outcome;
    auto show = library.entry<PFN_ShowDialog>("ShowDialog");
    auto close = library.entry<PFN_CloseDialog>("CloseDialog");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.result = show(&module.params, &module.operatorDesk, &module.stations, module.deskContexts, kOtherDesks,
                          &module);
    // Taken before the closing, so the text belongs to the showing alone.
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    // Also called when the showing failed, so closing a panel that did not start has to work.
    close(nullptr);
    return outcome;
}

TEST(PanelSettings, APortThatCannotBeUsedIsReportedAndNothingListens) {
    zevra_test::TempQxRoot root;
    CFakeModule module;
    // a port in use by another listener
    httplib::Server other;
    int taken = other.bind_to_any_port("127.0.0.1");
    ASSERT_GT(taken, 0);
    // In turn: no number, above the highest port 65535, negative, a number followed by a letter,
    // and a valid port that is taken. "80a" would pass as 80 if the reading stopped at the first
    // character that is no digit.
    const std::string cases[] = {"abc", "70000", "-1", "80a", std::to_string(taken)};
    for (const std::string& port : cases) {
        SCOPED_TRACE(port);
        root.WriteFile("cfg/zevraweb.ini", "[web]\nport = " + port + "\n");
        ShowOutcome outcome = ShowWith(module);
        EXPECT_EQ(outcome.result, 0);
        // The address line must be missing, since nobody could open it, and the reason has to be
        // on the error output instead.
        EXPECT_EQ(outcome.out.find("CCTV panel: http"), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.err.find("CCTV panel: "), std::string::npos) << outcome.err;
        // Checked after each case, so threads left behind by a failed start are blamed on the port
        // that caused them.
        EXPECT_EQ(PanelThreads(), 0);
    }
    EXPECT_EQ(module.CallCount(), 0);
}

}  // namespace
}  // namespace zevra_panel
