// The PTZ hold between desks, on SQLite and PostgreSQL: who takes, keeps,
// takes over and is refused a camera; what the camera and the journal get
// on a take-over and a refusal; a model without the hold table; and a
// thousand takes from three processes at once, checked for two holders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CctvGateway.h"
#include "platform/FileSystem.h"
#include "platform/QxDbOption.h"
#include "platform/posix/gateway/CctvGatewayCore.h"
#include "platform/posix/gateway/PtzHold.h"
#include "tests/gateway/GatewaySupport.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgTestDatabase.h"
#include "tests/support/ProcessesAtOnce.h"

namespace {

using zevra_test::CFakeDriver;
using zevra_test::FakeDevices;
using zevra_test::PgTestDatabase;
using zevra_test::TempQxRoot;

// Two desk sections: the control centre (level 10) and a station (20).
const char kDesks[] =
    "[General]\ndispatchCount = 2\n"
    "[dispatch1]\nptzlevel = 10\ndesc = \xBF\xD8\xD6\xC6\xD6\xD0\xD0\xC4\n"  // 控制中心 in GBK
    "[dispatch2]\nptzlevel = 20\ndesc = station-1\n";

CctvAction Move(const char* camera, int type) {
    CctvAction a;
    a.kind = CctvAction::Move;
    a.camera = camera;
    a.type = type;
    a.step = 5;
    return a;
}

// ---- the order of levels ----

struct RankCase {
    const char* priority;  // "" for the default
    int higher, lower;     // a level that wins over the other
};

TEST(PtzPriority, TheOrderOfLevels) {
    const RankCase cases[] = {
        {"", 10, 20}, {"lower", 1, 255}, {"higher", 20, 10}, {"30, 10", 30, 10}, {"30, 10", 10, 5}, {"30", 30, 1},
    };
    for (const RankCase& c : cases) {
        SCOPED_TRACE(c.priority);
        CctvPtzSettings s;
        if (*c.priority != '\0') {
            ASSERT_TRUE(CctvParsePtzPriority(c.priority, &s));
        }
        EXPECT_GT(CctvPtzRank(s, c.higher), CctvPtzRank(s, c.lower));
    }
    for (const char* bad : {"", "highest", "10,,20", "300", "10, 10", "-1"}) {
        CctvPtzSettings s;
        EXPECT_FALSE(CctvParsePtzPriority(bad, &s)) << bad;
    }
}

TEST(PtzPriority, TheRegistrySettingsAndTheirProblems) {
    TempQxRoot root;
    CCctvRegistry good;
    good.Parse("[gateway]\nptz_hold_s = 2.5\nptz_priority = higher\n", "cctvdevices.ini", root.root());
    EXPECT_EQ(good.PtzSettings().holdMs, 2500);
    EXPECT_TRUE(good.PtzSettings().higherFirst);
    EXPECT_TRUE(good.Problems().empty());
    CCctvRegistry bad;
    bad.Parse("[gateway]\nptz_hold_s = 0.05\nptz_priority = up\nptz_other = 1\n", "cctvdevices.ini", root.root());
    EXPECT_EQ(bad.PtzSettings().holdMs, 30000);
    EXPECT_FALSE(bad.PtzSettings().higherFirst);
    ASSERT_EQ(bad.Problems().size(), 3u);
    EXPECT_NE(bad.Problems()[0].text.find("ptz_hold_s"), std::string::npos);
    CCctvRegistry off;
    off.Parse("[gateway]\nptz_hold_s = 0\n", "cctvdevices.ini", root.root());
    EXPECT_EQ(off.PtzSettings().holdMs, 0);
    EXPECT_TRUE(off.Problems().empty());
}

// ---- the rule on each backend ----

enum class Backend { kSqlite, kPostgres };

// A model of the backend under a QXROOT of its own, with the desks' names.
struct HoldModel {
    TempQxRoot root;
    std::unique_ptr<PgTestDatabase> pg;
    std::string skip;

    explicit HoldModel(Backend backend) {
        root.CreateModel();
        root.WriteSettings(kDesks);
        QX_CreateDirectories(root.Path("log").c_str());
        if (backend == Backend::kPostgres) {
            pg = std::make_unique<PgTestDatabase>();
            skip = pg->SkipReason();
            if (skip.empty()) pg->UseFrom(root);
        }
        QX_ResetDbConnection();
    }
    ~HoldModel() { QX_ResetDbConnection(); }
    zevra_test::Rows Query(const std::string& sql) const { return pg ? pg->Query(sql) : root.Query(sql); }
};

class PtzHoldRule : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        model = std::make_unique<HoldModel>(GetParam());
        if (!model->skip.empty()) GTEST_SKIP() << model->skip;
    }
    std::unique_ptr<CCctvPtzHolds> Desk(int level, int holdMs = 30000) {
        CctvPtzSettings s;
        s.holdMs = holdMs;
        auto desk = std::make_unique<CCctvPtzHolds>(s);
        desk->LogIn(level);
        return desk;
    }
    std::unique_ptr<HoldModel> model;
};

TEST_P(PtzHoldRule, ALowerDeskHoldsAHigherTakesOverTheLowerIsRefusedUntilReleased) {
    auto station = Desk(20);
    auto centre = Desk(10);
    auto otherStation = Desk(20);
    EXPECT_EQ(station->Claim(Move("C1", 3), 1).kind, CctvPtzVerdict::Held);
    // one level: the first keeps it
    CctvPtzVerdict same = otherStation->Claim(Move("C1", 4), 1);
    ASSERT_EQ(same.kind, CctvPtzVerdict::Refused);
    EXPECT_EQ(same.other.desk, "station-1");
    EXPECT_EQ(same.other.level, 20);
    EXPECT_EQ(station->Claim(Move("C1", 3), 0).kind, CctvPtzVerdict::Held);  // its own stop

    CctvPtzVerdict over = centre->Claim(Move("C1", 4), 1);
    ASSERT_EQ(over.kind, CctvPtzVerdict::TakenOver);
    EXPECT_EQ(over.other.holder, station->Holder());
    // (the test's own PostgreSQL client reads UTF-8)
    const char* centreName = GetParam() == Backend::kSqlite ? "\xBF\xD8\xD6\xC6\xD6\xD0\xD0\xC4" : "控制中心";
    EXPECT_EQ(model->Query("select F5017_HOLDER, F5017_DESK, F5017_LEVEL, F5017_PREVHOLDER from TB5017_CCTVPTZHOLD"),
              (zevra_test::Rows{{centre->Holder(), centreName, "10", station->Holder()}}));

    CctvPtzVerdict refused = station->Claim(Move("C1", 3), 1);
    ASSERT_EQ(refused.kind, CctvPtzVerdict::Refused);
    EXPECT_EQ(refused.other.level, 10);
    EXPECT_GT(refused.other.untilMs, refused.fromMs + 25000);
    EXPECT_EQ(centre->Claim(Move("C1", 4), 1).kind, CctvPtzVerdict::Held);  // a repeat

    // the page sees who holds what
    bool seen = false;
    for (const CctvPtzHoldView& v : CctvGateway_PtzHolds()) {
        if (v.camera != "C1") continue;
        seen = true;
        EXPECT_EQ(v.level, 10);
        EXPECT_TRUE(v.mine);  // every desk of this test is of this process
        EXPECT_GT(v.remainingMs, 25000);
    }
    EXPECT_TRUE(seen);

    EXPECT_TRUE(centre->Release("C1"));
    EXPECT_FALSE(station->Release("C1"));
    EXPECT_EQ(station->Claim(Move("C1", 3), 1).kind, CctvPtzVerdict::Held);
    // watching is free, and so is stopping a scan round; presets are not
    CctvAction sw;
    sw.kind = CctvAction::Switch;
    sw.camera = "C1";
    EXPECT_EQ(centre->Claim(sw, 3).kind, CctvPtzVerdict::Free);
    CctvAction scan = sw;
    scan.kind = CctvAction::Scan;
    EXPECT_EQ(otherStation->Claim(scan, 3).kind, CctvPtzVerdict::Free);
    scan.scan = 1;
    EXPECT_EQ(otherStation->Claim(scan, 3).kind, CctvPtzVerdict::Refused);
}

TEST_P(PtzHoldRule, AHoldEndsByItselfAfterTheLastCommand) {
    const int holdMs = 300;
    auto station = Desk(20, holdMs);
    auto other = Desk(20, holdMs);
    CctvPtzVerdict first = station->Claim(Move("C2", 1), 1);
    ASSERT_EQ(first.kind, CctvPtzVerdict::Held);
    ASSERT_EQ(other->Claim(Move("C2", 2), 1).kind, CctvPtzVerdict::Refused);
    auto start = std::chrono::steady_clock::now();
    CctvPtzVerdict later;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        later = other->Claim(Move("C2", 2), 1);
    } while (later.kind != CctvPtzVerdict::Held && std::chrono::steady_clock::now() - start < std::chrono::seconds(3));
    ASSERT_EQ(later.kind, CctvPtzVerdict::Held);
    EXPECT_GE(later.fromMs, first.untilMs);
}

TEST_P(PtzHoldRule, AHostKilledWhileHoldingLeavesAHoldThatExpires) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QX_ResetDbConnection();
        CctvPtzSettings s;
        s.holdMs = 400;
        CCctvPtzHolds holds(s);
        holds.LogIn(10);
        bool held = holds.Claim(Move("C4", 1), 1).kind == CctvPtzVerdict::Held;
        if (held) ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not take the camera";
    auto station = Desk(20, 400);
    ASSERT_EQ(station->Claim(Move("C4", 2), 1).kind, CctvPtzVerdict::Refused);
    auto start = std::chrono::steady_clock::now();
    CctvPtzVerdict later;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        later = station->Claim(Move("C4", 2), 1);
    } while (later.kind != CctvPtzVerdict::Held && std::chrono::steady_clock::now() - start < std::chrono::seconds(3));
    EXPECT_EQ(later.kind, CctvPtzVerdict::Held);
}

INSTANTIATE_TEST_SUITE_P(Backends, PtzHoldRule, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& i) {
                             return i.param == Backend::kSqlite ? "Sqlite" : "Postgres";
                         });

// ---- what the camera and the journal get ----

const char kRegistry[] = "[gateway]\nptz_hold_s = 30\n[a]\ndriver = pelco-d\nserver = 127.0.0.1:1\ncameras = CA*\n";

class PtzHoldGateway : public PtzHoldRule {
protected:
    // The camera's last outcome once it is the one of seq.
    static bool WaitForOutcome(const char* camera, unsigned long long seq, CctvOutcome* last) {
        for (int i = 0; i < 300; ++i) {
            if (CctvGateway_LastOutcome(camera, last) && last->seq == seq) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::unique_ptr<CCctvGateway> Gateway(int level) {
        auto reg = std::make_unique<CCctvRegistry>();
        reg->Parse(kRegistry, "cctvdevices.ini", model->root.root());
        const std::string journal = model->root.Path("log/cctv.jsonl");
        auto writer = [journal](const std::string& fields) {
            const std::string line = "{" + fields + "}\n";
            QX_AppendFile(journal.c_str(), line.data(), line.size());
        };
        auto g = std::make_unique<CCctvGateway>(std::move(reg), writer, [this](const CctvDevice&) {
            return std::make_unique<CFakeDriver>(&devices);
        });
        g->LogIn(level);
        return g;
    }
    std::string Journal() { return model->root.Exists("log/cctv.jsonl") ? model->root.ReadFile("log/cctv.jsonl") : ""; }
    FakeDevices devices;
};

TEST_P(PtzHoldGateway, ATakeOverStopsTheCameraFirstAndARefusalSendsNothing) {
    auto station = Gateway(20);
    auto centre = Gateway(10);
    station->Submit(Move("CA1", 3), 1, CCctvGateway::NextSeq());
    ASSERT_TRUE(devices.WaitFor(1));
    centre->Submit(Move("CA1", 4), 1, CCctvGateway::NextSeq());
    ASSERT_TRUE(devices.WaitFor(3));
    EXPECT_EQ(devices.Performed(), (std::vector<std::string>{"CA1 PTZ 3", "CA1 Stop 3", "CA1 PTZ 4"}));
    EXPECT_NE(Journal().find("{\"op\":\"Stop\",\"camera\":\"CA1\",\"type\":3,\"cause\":\"taken over from station-1 "
                             "(PTZ level 20)\""),
              std::string::npos)
        << Journal();

    // the station's held button does nothing more, its release neither
    unsigned long long repeat = CCctvGateway::NextSeq(), release = CCctvGateway::NextSeq();
    station->Submit(Move("CA1", 3), 1, repeat);
    station->Submit(Move("CA1", 3), 0, release);
    CctvOutcome last;
    ASSERT_TRUE(WaitForOutcome("CA1", release, &last));
    EXPECT_EQ(last.result, "refused");
    EXPECT_EQ(last.heldLevel, 10);
    EXPECT_EQ(last.heldBy, "\xBF\xD8\xD6\xC6\xD6\xD0\xD0\xC4");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(devices.Performed().size(), 3u);
    const std::string line = "{\"op\":\"Outcome\",\"seq\":" + std::to_string(repeat) +
                             ",\"camera\":\"CA1\",\"action\":\"PTZ\",\"result\":\"refused\",\"reason\":\"held by ";
    size_t at = Journal().find(line);
    ASSERT_NE(at, std::string::npos) << Journal();
    std::string refusal = Journal().substr(at, Journal().find('\n', at) - at);
    EXPECT_NE(refusal.find("\"holder\":\"\\u00bf\\u00d8\\u00d6\\u00c6\\u00d6\\u00d0\\u00d0\\u00c4\",\"holderLevel\":10,"
                           "\"holdUntil\":\"20"),
              std::string::npos)
        << refusal;
    EXPECT_EQ(refusal.find("replyMs"), std::string::npos);
}

// Told by the panel's read of the holds (after the change notice), the
// desk taken over from sends no stop of its own when its button's repeats end.
TEST_P(PtzHoldGateway, TheDeskTakenOverFromLeavesTheNewHoldersMovementAlone) {
    auto station = Gateway(20);
    auto centre = Gateway(10);
    station->SetHoldLimit(std::chrono::milliseconds(300));
    station->Submit(Move("CA3", 3), 1, CCctvGateway::NextSeq());
    // (two gateways have a worker each: the first move arrives first)
    ASSERT_TRUE(devices.WaitFor(1));
    centre->Submit(Move("CA3", 4), 1, CCctvGateway::NextSeq());
    ASSERT_TRUE(devices.WaitFor(3));  // the centre's hold is written before its stop goes
    CctvGateway_PtzHolds();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(devices.Performed(), (std::vector<std::string>{"CA3 PTZ 3", "CA3 Stop 3", "CA3 PTZ 4"}));
    centre->Submit(Move("CA3", 4), 0, CCctvGateway::NextSeq());
}

TEST_P(PtzHoldGateway, AClosedHostLetsGoOfItsHolds) {
    auto centre = Gateway(10);
    auto station = Gateway(20);
    centre->Submit(Move("CA2", 5), 1, CCctvGateway::NextSeq());
    centre->Submit(Move("CA2", 5), 0, CCctvGateway::NextSeq());
    ASSERT_TRUE(devices.WaitFor(2));
    centre.reset();
    station->Submit(Move("CA2", 6), 1, CCctvGateway::NextSeq());
    ASSERT_TRUE(devices.WaitFor(3));
    EXPECT_EQ(devices.Performed().back(), "CA2 PTZ 6");
}

// The registry read again (its file changed) brings its new hold setting.
TEST_P(PtzHoldGateway, ARegistryReadAgainBringsItsHoldSetting) {
    model->root.WriteFile("cfg/cctvdevices.ini", kRegistry);
    auto reg = std::make_unique<CCctvRegistry>();
    reg->Load(model->root.root());
    CCctvGateway station(std::move(reg), CCctvGateway::JournalWriter(),
                         [this](const CctvDevice&) { return std::make_unique<CFakeDriver>(&devices); });
    auto centre = Gateway(10);
    station.LogIn(20);
    centre->Submit(Move("CA4", 1), 1, CCctvGateway::NextSeq());
    ASSERT_TRUE(devices.WaitFor(1));
    station.Submit(Move("CA4", 2), 1, CCctvGateway::NextSeq());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(devices.Performed(), (std::vector<std::string>{"CA4 PTZ 1"}));  // refused
    // another modification time, then the watchdog's look a second later
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    model->root.WriteFile("cfg/cctvdevices.ini", std::string(kRegistry).replace(23, 2, "0"));
    auto movedDown = [this] {
        std::vector<std::string> p = devices.Performed();
        return std::find(p.begin(), p.end(), "CA4 PTZ 2") != p.end();
    };
    bool moved = false;
    for (int i = 0; i < 60 && !moved; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        station.Submit(Move("CA4", 2), 1, CCctvGateway::NextSeq());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        moved = movedDown();
    }
    EXPECT_TRUE(moved) << "no hold after ptz_hold_s = 0";
    centre->Submit(Move("CA4", 1), 0, CCctvGateway::NextSeq());
}

INSTANTIATE_TEST_SUITE_P(Backends, PtzHoldGateway, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& i) {
                             return i.param == Backend::kSqlite ? "Sqlite" : "Postgres";
                         });

// ---- a model slow to answer ----

// Holds of this process, each read answered only after a delay: a model
// whose server is slow or has stopped answering.
class CSlowHoldStore : public IPtzHoldStore {
public:
    CSlowHoldStore(std::chrono::milliseconds delay, std::shared_ptr<std::atomic<int>> readsDone)
        : m_delay(delay), m_readsDone(std::move(readsDone)), m_local(CctvLocalHoldStore()) {}
    bool Read(const std::string& camera, CctvPtzHoldRow* row, bool* found, long long* nowMs,
              std::string* error) override {
        std::this_thread::sleep_for(m_delay);
        bool read = m_local->Read(camera, row, found, nowMs, error);
        ++*m_readsDone;
        return read;
    }
    int Write(const CctvPtzHoldRow& row, const CctvPtzHoldRow* expected, std::string* error) override {
        return m_local->Write(row, expected, error);
    }
    int Release(const std::string& camera, const std::string& holder, std::string* error) override {
        return m_local->Release(camera, holder, error);
    }
    bool List(std::vector<CctvPtzHoldRow>* rows, long long* nowMs, std::string* error) override {
        return m_local->List(rows, nowMs, error);
    }

private:
    std::chrono::milliseconds m_delay;
    std::shared_ptr<std::atomic<int>> m_readsDone;
    std::unique_ptr<IPtzHoldStore> m_local;
};

// The journal's lines, kept for the test to wait on.
struct JournalLines {
    std::mutex lock;
    std::condition_variable added;
    std::vector<std::string> lines;
    CCctvGateway::JournalWriter Writer() {
        return [this](const std::string& fields) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(fields);
            added.notify_all();
        };
    }
    // The outcome lines once there are n of them (fewer after the limit).
    std::vector<std::string> Outcomes(size_t n, int ms) {
        std::unique_lock<std::mutex> hold(lock);
        std::vector<std::string> out;
        added.wait_for(hold, std::chrono::milliseconds(ms), [&] {
            out.clear();
            for (const std::string& l : lines)
                if (l.find("\"op\":\"Outcome\"") != std::string::npos) out.push_back(l);
            return out.size() >= n;
        });
        return out;
    }
};

class PtzHoldSlowModel : public ::testing::Test {
protected:
    std::unique_ptr<CCctvGateway> Gateway(const char* limits, std::chrono::milliseconds delay) {
        auto reg = std::make_unique<CCctvRegistry>();
        reg->Parse(std::string("[gateway]\nptz_hold_s = 30\n") + limits +
                       "[a]\ndriver = pelco-d\nserver = 127.0.0.1:1\ncameras = CS*\n",
                   "cctvdevices.ini", root.root());
        auto g = std::make_unique<CCctvGateway>(
            std::move(reg), journal.Writer(),
            [this](const CctvDevice&) { return std::make_unique<CFakeDriver>(&devices); },
            std::make_unique<CSlowHoldStore>(delay, readsDone));
        g->LogIn(10);
        return g;
    }
    // How long the caller's thread took to hand the action over.
    static long long SubmitMs(CCctvGateway& g, const CctvAction& a, int mouse, unsigned long long seq) {
        auto start = std::chrono::steady_clock::now();
        g.Submit(a, mouse, seq);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }
    static std::string Seq(unsigned long long seq) { return "\"seq\":" + std::to_string(seq) + ","; }
    TempQxRoot root;
    FakeDevices devices;
    JournalLines journal;
    std::shared_ptr<std::atomic<int>> readsDone = std::make_shared<std::atomic<int>>(0);
};

// Each claim takes the model 2 s: the caller's calls return at once, and
// the camera still gets the move, then the stop, each with its outcome.
TEST_F(PtzHoldSlowModel, TheCallerDoesNotWaitAndTheOutcomesComeInOrder) {
    auto g = Gateway("", std::chrono::milliseconds(2000));
    g->SetHoldLimit(std::chrono::seconds(20));  // the move is not too late to send
    const unsigned long long move = CCctvGateway::NextSeq(), stop = CCctvGateway::NextSeq();
    EXPECT_LT(SubmitMs(*g, Move("CS1", 3), 1, move), 50);
    EXPECT_LT(SubmitMs(*g, Move("CS1", 3), 0, stop), 50);
    std::vector<std::string> outcomes = journal.Outcomes(2, 10000);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_NE(outcomes[0].find(Seq(move) + "\"camera\":\"CS1\",\"action\":\"PTZ\",\"result\":\"done\""),
              std::string::npos)
        << outcomes[0];
    EXPECT_NE(outcomes[1].find(Seq(stop) + "\"camera\":\"CS1\",\"action\":\"Stop\",\"result\":\"done\""),
              std::string::npos)
        << outcomes[1];
    EXPECT_EQ(devices.Performed(), (std::vector<std::string>{"CS1 PTZ 3", "CS1 Stop 3"}));
}

// A move that waited behind the slow model longer than a hold lasts is
// not sent late; the stop after it goes.
TEST_F(PtzHoldSlowModel, AMoveThatWaitedForTheModelIsNotSentLate) {
    auto g = Gateway("", std::chrono::milliseconds(1200));
    g->SetHoldLimit(std::chrono::milliseconds(1000));
    const unsigned long long move = CCctvGateway::NextSeq();
    EXPECT_LT(SubmitMs(*g, Move("CS2", 4), 1, move), 50);
    std::vector<std::string> outcomes = journal.Outcomes(1, 10000);
    ASSERT_GE(outcomes.size(), 1u);  // (then the watchdog's stop of the hold)
    EXPECT_NE(outcomes[0].find(Seq(move) + "\"camera\":\"CS2\",\"action\":\"PTZ\",\"result\":\"cancelled\""),
              std::string::npos)
        << outcomes[0];
    EXPECT_NE(outcomes[0].find("longer than a hold lasts"), std::string::npos) << outcomes[0];
    for (const std::string& done : devices.Performed()) EXPECT_EQ(done.find("PTZ"), std::string::npos) << done;
}

// The exit waits for a claim the model does not answer no longer than its
// limit; what waited for a decision is cancelled, and the claim, answered
// after the gateway is gone, touches nothing of it.
TEST_F(PtzHoldSlowModel, TheExitDoesNotWaitForTheModelPastItsLimit) {
    auto g = Gateway("exit_ms = 300\n", std::chrono::milliseconds(2000));
    const unsigned long long first = CCctvGateway::NextSeq(), second = CCctvGateway::NextSeq();
    g->Submit(Move("CS3", 1), 1, first);
    g->Submit(Move("CS3", 2), 1, second);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first is with the model
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    g->Shutdown();
    auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_LT(tookMs.count(), 1000);
    EXPECT_NE(said.find("the PTZ hold decision waited for the model longer than the exit allows (300 ms)"), std::string::npos) << said;
    std::vector<std::string> outcomes = journal.Outcomes(2, 1000);
    ASSERT_EQ(outcomes.size(), 2u);
    for (const std::string& o : outcomes) EXPECT_NE(o.find("\"result\":\"cancelled\""), std::string::npos) << o;
    g.reset();
    // the claim's answer comes after the gateway is gone
    for (int i = 0; i < 300 && *readsDone < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(devices.Performed().empty());
    EXPECT_EQ(journal.Outcomes(3, 0).size(), 2u);
}

// ---- an older model ----

TEST(PtzHoldOlderModel, SaysSoOnceAndDecidesWithinTheHost) {
    HoldModel model(Backend::kSqlite);
    model.root.Sql("DROP TABLE TB5017_CCTVPTZHOLD");
    CctvPtzSettings s;
    CCctvPtzHolds station(s), centre(s);
    station.LogIn(20);
    centre.LogIn(10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(station.Claim(Move("C3", 1), 1).kind, CctvPtzVerdict::Held);
    EXPECT_EQ(station.Claim(Move("C3", 1), 1).kind, CctvPtzVerdict::Held);
    EXPECT_EQ(centre.Claim(Move("C3", 2), 1).kind, CctvPtzVerdict::TakenOver);
    EXPECT_EQ(station.Claim(Move("C3", 1), 1).kind, CctvPtzVerdict::Refused);
    std::string said = testing::internal::GetCapturedStderr();
    const std::string line =
        "CCTV gateway: the model has no table TB5017_CCTVPTZHOLD (an older schema); PTZ control is decided within this "
        "host alone\n";
    EXPECT_EQ(said, line + line);  // once by each gateway
    station.ReleaseAll();
    centre.ReleaseAll();
}

// ---- three processes at once ----

// One decision of a desk, as its process reports it.
struct Grant {
    std::string holder;
    long long from, until;
    std::string tookFrom;  // a take-over: the holder it ended
};

class PtzHoldProcesses : public PtzHoldRule {};

// Each of three desks (levels 10, 20, 20) claims one camera in turn with
// the others, a thousand claims in all, on a hold of 5 ms; every decision
// is reported with the store's clock. No hold of one desk starts inside
// another desk's unless a take-over from that desk came between; every
// refusal names the desk that held the camera.
TEST_P(PtzHoldProcesses, AThousandInterleavedTakesNeverGiveTwoHolders) {
    const int kClaims = 1000;
    const int levels[3] = {10, 20, 20};
    zevra_test::RunProcessesAtOnce(3, [&](int desk, const zevra_test::AtBarrier& atBarrier) {
        QX_ResetDbConnection();
        CctvPtzSettings s;
        s.holdMs = 5;
        CCctvPtzHolds holds(s);
        holds.LogIn(levels[desk]);
        std::ofstream out(model->root.Path("desk" + std::to_string(desk) + ".txt"));
        out << holds.Holder() << "\n";
        if (!atBarrier()) return 1;
        for (int i = desk; i < kClaims; i += 3) {
            // the control centre pauses now and then, so that its hold ends
            // and the stations compete, until it takes the camera over again
            if (desk == 0 && i % 75 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // a claim takes some 50 us: without a pause one process would do
            // all of its claims within its first time slice
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            CctvPtzVerdict v = holds.Claim(Move("CX", 1 + i % 4), 1);
            if (v.kind == CctvPtzVerdict::Refused)
                out << "R " << v.other.holder << " " << v.other.level << " " << v.other.untilMs << "\n";
            else
                out << "G " << v.fromMs << " " << v.untilMs << " "
                    << (v.kind == CctvPtzVerdict::TakenOver ? v.other.holder : "-") << "\n";
        }
        return out.good() ? 0 : 1;
    });
    std::vector<Grant> grants;
    std::vector<std::string> holders;
    int refusals = 0;
    for (int desk = 0; desk < 3; ++desk) {
        std::ifstream in(model->root.Path("desk" + std::to_string(desk) + ".txt"));
        std::string holder, kind;
        std::getline(in, holder);
        holders.push_back(holder);
        int lines = 0;
        while (in >> kind) {
            ++lines;
            if (kind == "R") {
                std::string by;
                int level = 0;
                long long until = 0;
                in >> by >> level >> until;
                EXPECT_NE(by, holder);
                EXPECT_FALSE(by.empty());
                ++refusals;
                continue;
            }
            Grant g;
            g.holder = holder;
            in >> g.from >> g.until >> g.tookFrom;
            grants.push_back(g);
        }
        EXPECT_EQ(lines, (kClaims - desk + 2) / 3) << "desk " << desk;
    }
    // a hold of A covers b's start unless a take-over from A came between
    int overlaps = 0, takeOvers = 0;
    for (const Grant& c : grants) takeOvers += c.tookFrom != "-";
    for (const Grant& a : grants) {
        for (const Grant& b : grants) {
            if (b.holder == a.holder || b.from <= a.from || b.from >= a.until) continue;
            bool cut = std::any_of(grants.begin(), grants.end(), [&](const Grant& c) {
                return c.tookFrom == a.holder && c.from >= a.from && c.from <= b.from;
            });
            if (cut || overlaps++ > 5) continue;
            ADD_FAILURE() << b.holder << " from " << b.from << " while " << a.holder << " held " << a.from << ".."
                          << a.until;
        }
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_GT(takeOvers, 0);
    EXPECT_GT(refusals, 0);
    std::printf("ptz hold: %zu grants, %d take-overs, %d refusals of %d claims\n", grants.size(), takeOvers,
                refusals, kClaims);
}

// The same through each desk's gateway, with one journal for the three: no
// command is lost, every refused one has its outcome line naming the
// holding desk, its level and the hold's end, and the control centre (the
// highest level) is never refused.
TEST_P(PtzHoldProcesses, EveryRefusalOfAThousandCommandsIsNamedInTheJournal) {
    const int kCommands = 1000;
    const int levels[3] = {10, 20, 20};
    const std::string journal = model->root.Path("log/cctv.jsonl");
    zevra_test::RunProcessesAtOnce(3, [&](int desk, const zevra_test::AtBarrier& atBarrier) {
        QX_ResetDbConnection();
        FakeDevices devices;
        auto reg = std::make_unique<CCctvRegistry>();
        reg->Parse("[gateway]\nptz_hold_s = 0.1\n[a]\ndriver = pelco-d\nserver = 127.0.0.1:1\nqueue = 256\ncameras = CX\n",
                   "cctvdevices.ini", model->root.root());
        const std::string pid = std::to_string(::getpid());
        auto writer = [journal, pid](const std::string& fields) {
            const std::string line = "{" + fields + ",\"pid\":" + pid + "}\n";
            QX_AppendFile(journal.c_str(), line.data(), line.size());
        };
        CCctvGateway gateway(std::move(reg), writer,
                             [&devices](const CctvDevice&) { return std::make_unique<CFakeDriver>(&devices); });
        gateway.LogIn(levels[desk]);
        if (!atBarrier()) return 1;
        int sent = 0;
        for (int i = desk; i < kCommands; i += 3) {
            // the control centre pauses past its hold now and then
            if (desk == 0 && i % 300 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            gateway.Submit(Move("CX", 1 + i % 4), 1, CCctvGateway::NextSeq());
            ++sent;
        }
        // the gateway's thread decides them after the calls: all of them before the desk closes
        gateway.WaitForDecisions(std::chrono::steady_clock::now() + std::chrono::seconds(20));
        gateway.Shutdown();
        std::ofstream out(model->root.Path("desk" + std::to_string(desk) + ".txt"));
        out << pid << " " << sent << "\n";
        return out.good() ? 0 : 1;
    });
    std::map<std::string, int> sentBy;
    std::string centrePid;
    for (int desk = 0; desk < 3; ++desk) {
        std::ifstream in(model->root.Path("desk" + std::to_string(desk) + ".txt"));
        std::string pid;
        int sent = 0;
        in >> pid >> sent;
        sentBy[pid] = sent;
        if (desk == 0) centrePid = pid;
    }
    std::map<std::string, int> outcomesBy, refusedBy;
    std::ifstream in(journal);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("\"op\":\"Outcome\"") == std::string::npos || line.find("\"action\":\"PTZ\"") == std::string::npos)
            continue;
        std::string pid = line.substr(line.rfind("\"pid\":") + 6);
        pid = pid.substr(0, pid.find('}'));
        ++outcomesBy[pid];
        if (line.find("\"result\":\"refused\"") == std::string::npos) continue;
        ++refusedBy[pid];
        EXPECT_NE(line.find("\"reason\":\"held by "), std::string::npos) << line;
        EXPECT_NE(line.find("\"holder\":\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"holderLevel\":"), std::string::npos) << line;
        EXPECT_NE(line.find("\"holdUntil\":\"20"), std::string::npos) << line;
    }
    int refusals = 0;
    for (const auto& s : sentBy) {
        EXPECT_EQ(outcomesBy[s.first], s.second) << "every command of " << s.first << " has its outcome";
        refusals += refusedBy[s.first];
    }
    EXPECT_GT(refusals, 0);
    EXPECT_EQ(refusedBy[centrePid], 0);
    std::printf("ptz hold: %d of %d commands refused, each named in the journal\n", refusals, kCommands);
}

INSTANTIATE_TEST_SUITE_P(Backends, PtzHoldProcesses, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& i) {
                             return i.param == Backend::kSqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
