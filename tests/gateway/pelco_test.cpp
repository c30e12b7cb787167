// Pelco-D: the frames of every command type, and CScdCsi driving a serial
// device server (a local listener) with its journal lines and outcomes.
#include <gtest/gtest.h>
#include <unistd.h>
#include <stdlib.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ScdCsi.h"
#include "platform/posix/gateway/PelcoD.h"
#include "tests/gateway/GatewaySupport.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::CByteSink;
using zevra_test::CRefusingPort;
using zevra_test::TempQxRoot;

// Checks Pelco-D at two levels: single frames, made by PelcoFrameFor from an action, and whole
// commands given to CScdCsi. For the second, a local listener collects the bytes and the journal
// gives the outcomes. Hex writes a frame as text, so that expected frames can be read in the
// tables and a mismatch shows both. Commands return before the device has answered, so these tests
// first wait for bytes or outcome lines and then compare.
std::string Hex(const PelcoFrame& f) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X %02X", f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    return text;
}

TEST(PelcoD, FramesOfEachCommand) {
    CctvDevice dev;
    dev.driver = CctvDriverKind::PelcoD;
    dev.pelcoAddress = 1;
    // A frame is FF, the address, two command bytes, pan speed, tilt speed and a checksum: the sum
    // of bytes 2 to 6, modulo 256. Up at full speed gives 01 + 00 + 08 + 00 + 3F = 48. A speed is
    // 63 * step / 10 rounded, so step 5 gives 20 hex and step 1 gives 06. Diagonals join the bits
    // of two directions: up 08 and left 04 make 0C. Zoom, focus and iris leave both speeds 0.
    struct Case {
        CctvAction::Kind kind;
        int value;  // type, preset or scan
        int step;
        const char* frame;
    } cases[] = {
        {CctvAction::Move, 1, 10, "FF 01 00 08 00 3F 48"},   // up, full speed
        {CctvAction::Move, 2, 5, "FF 01 00 10 00 20 31"},    // down, half speed
        {CctvAction::Move, 3, 5, "FF 01 00 04 20 00 25"},    // left
        {CctvAction::Move, 4, 1, "FF 01 00 02 06 00 09"},    // right, slowest step
        {CctvAction::Move, 5, 5, "FF 01 00 20 00 00 21"},    // zoom tele
        {CctvAction::Move, 6, 5, "FF 01 00 40 00 00 41"},    // zoom wide
        {CctvAction::Move, 7, 5, "FF 01 00 80 00 00 81"},    // focus far
        {CctvAction::Move, 8, 5, "FF 01 01 00 00 00 02"},    // focus near
        {CctvAction::Move, 9, 5, "FF 01 02 00 00 00 03"},    // iris open
        {CctvAction::Move, 10, 5, "FF 01 04 00 00 00 05"},   // iris close
        {CctvAction::Move, 11, 5, "FF 01 00 0C 20 20 4D"},   // up left
        {CctvAction::Move, 12, 5, "FF 01 00 14 20 20 55"},   // down left
        {CctvAction::Move, 13, 5, "FF 01 00 0A 20 20 4B"},   // up right
        {CctvAction::Move, 14, 255, "FF 01 00 12 3F 3F 91"}, // down right, step beyond 10
        {CctvAction::Move, 3, 0, "FF 01 00 04 06 00 0B"},    // step 0 counts as 1
        {CctvAction::Stop, 3, 0, "FF 01 00 00 00 00 01"},
        {CctvAction::Preset, 7, 0, "FF 01 00 07 00 07 0F"},
        {CctvAction::Preset, 255, 0, "FF 01 00 07 00 FF 07"},
        {CctvAction::Scan, 2, 0, "FF 01 00 23 00 02 26"},    // run pattern 2
        {CctvAction::Scan, 0, 0, "FF 01 00 00 00 00 01"},    // stop
    };
    for (const Case& c : cases) {
        CctvAction a;
        a.kind = c.kind;
        a.device = &dev;
        // The row's one value goes into all three fields, and the kind decides which of them is
        // read.
        a.type = a.preset = a.scan = c.value;
        a.step = c.step;
        PelcoFrame f;
        std::string why;
        ASSERT_TRUE(PelcoFrameFor(a, &f, &why)) << c.frame;
        EXPECT_EQ(Hex(f), c.frame);
        EXPECT_TRUE(PelcoValid(f.data(), f.size()));
    }
}

TEST(PelcoD, WhatItCannotDoIsSaid) {
    CctvDevice dev;
    // Types 0 and 15 lie just outside the 14 movements there are. The reason has to name the
    // refused value, since that is what a reader of the message has to go by.
    struct Case {
        CctvAction::Kind kind;
        int value;
        const char* says;
    } cases[] = {
        {CctvAction::Move, 0, "PTZ type 0"},
        {CctvAction::Move, 15, "PTZ type 15"},
        {CctvAction::Preset, 0, "preset 0"},
        {CctvAction::Switch, 0, "switch"},
    };
    for (const Case& c : cases) {
        CctvAction a;
        a.kind = c.kind;
        a.device = &dev;
        a.type = a.preset = c.value;
        PelcoFrame f;
        std::string why;
        EXPECT_FALSE(PelcoFrameFor(a, &f, &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

TEST(PelcoD, AddressSpeedScaleAndChecksum) {
    CctvDevice dev;
    dev.pelcoAddress = 255;
    // Half of full speed is 31.5, rounded up to 32, which is 20 hex.
    dev.speedScale = 0.5;
    CctvAction a;
    a.kind = CctvAction::Move;
    a.device = &dev;
    a.type = 4;
    a.step = 10;
    PelcoFrame f;
    std::string why;
    ASSERT_TRUE(PelcoFrameFor(a, &f, &why));
    EXPECT_EQ(Hex(f), "FF FF 00 02 20 00 21");  // 255 + 2 + 0x20 = 0x121
    // The right checksum is 1 + 2 + 20 = 23 hex, so this frame is wrong by one.
    uint8_t bad[7] = {0xFF, 1, 0, 2, 0x20, 0, 0x24};
    EXPECT_FALSE(PelcoValid(bad, 7));
    // Now the checksum is put right and only the first byte is wrong, so the refusal can come from
    // nothing else.
    bad[0] = 0xFE;
    bad[6] = 0x23;
    EXPECT_FALSE(PelcoValid(bad, 7));
    // The scale cannot push a speed over the protocol's top of 3F: 63 * 4 is cut to 63.
    EXPECT_EQ(PelcoSpeed(10, 4.0), 0x3F);
    // About 0.3 would round to 0, and a move at speed 0 would leave the camera still, so 1 is the
    // least.
    EXPECT_EQ(PelcoSpeed(1, 0.05), 0x01);
}

// A QXROOT with the journal and two cameras on one serial server.
struct PelcoRoot {
    TempQxRoot root;
    CByteSink sink;
    PelcoRoot() {
        root.EnableJournal();
        // Two sections with addresses 2 and 3 name the same server and port. The gateway must see
        // them as one serial line and share a connection.
        root.WriteFile("cfg/cctvdevices.ini",
                       "[domes]\ndriver = pelco-d\nserver = 127.0.0.1:" + std::to_string(sink.Port()) +
                           "\naddress = 2\ncameras = CAM0101001\n"
                           "[domes3]\ndriver = pelco-d\nserver = 127.0.0.1:" + std::to_string(sink.Port()) +
                           "\naddress = 3\ncameras = CAM0101002\n");
    }
    // Waits for n outcome lines.
    std::vector<std::string> Outcomes(size_t n) {
        std::vector<std::string> out;
        // Polls for about 3 seconds and then returns what there is, which may be fewer than n
        // lines, so callers check the size. The list is emptied on each round because the whole
        // journal is read again.
        for (int i = 0; i < 300; ++i) {
            out.clear();
            for (const std::string& l : root.JournalCommands()) {
                if (l.find("\"op\":\"Outcome\"") != std::string::npos) out.push_back(l);
            }
            if (out.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }
};

std::string Seq(const std::string& line) {
    // Gives an empty text for a line without a number, which callers test before they match lines
    // by it.
    std::smatch m;
    static const std::regex kSeq("\"seq\":(\\d+)");
    return std::regex_search(line, m, kSeq) ? m[1].str() : "";
}

TEST(PelcoDGateway, DrivenCamerasGetSequenceNumbersAndOutcomes) {
    PelcoRoot r;
    {
        CScdCsi cctv;
        cctv.CCTV_Login(20);
        cctv.CCTV_SelectCam("CAM0101001", 1, 3, 1, 2, 2, 1, 12);
        cctv.CCTV_SelectMon("MON01");
        cctv.CCTV_PTZ(3, 5);
        // The same camera again, but with 0 as the seventh argument where it was 1. That turns the
        // next PTZ call into a stop, although its type and step are unchanged.
        cctv.CCTV_SelectCam("CAM0101001", 1, 3, 1, 2, 2, 0, 12);
        cctv.CCTV_PTZ(3, 5);
        cctv.CCTV_View(7);
        // This camera is at address 3. Its switch command has no Pelco-D frame, so nothing with
        // that address may reach the server.
        cctv.CCTV_SelectCam("CAM0101002", 1, 3, 1, 2, 2, 3, 12);
        cctv.CCTV_Switch();
        cctv.CCTV_SelectCam("CAM0909009", 1, 3, 1, 2, 2, 3, 12);  // the journal's alone
        cctv.CCTV_View(7);
        // Three frames of 7 bytes: the move, the stop and the preset.
        ASSERT_TRUE(r.sink.WaitForBytes(21));
        // Waits for the outcomes of the four commands to configured cameras while the gateway
        // still lives.
        r.Outcomes(4);
    }
    std::string bytes = r.sink.Bytes();
    std::vector<uint8_t> got(bytes.begin(), bytes.end());
    // All three frames carry address 2. An exact match also shows that the switch and the camera
    // without a device sent nothing.
    EXPECT_EQ(got, (std::vector<uint8_t>{0xFF, 2, 0, 4, 0x20, 0, 0x26, 0xFF, 2, 0, 0, 0, 0, 2, 0xFF, 2, 0, 7, 0, 7, 0x10}));
    std::vector<std::string> lines = r.root.JournalCommands();
    std::vector<std::string> actions, outcomes;
    for (const std::string& l : lines) {
        if (l.find("\"op\":\"Outcome\"") != std::string::npos) {
            outcomes.push_back(l);
        } else if (l.find("\"op\":\"PTZ\"") != std::string::npos || l.find("\"op\":\"View\"") != std::string::npos ||
                   l.find("\"op\":\"Switch\"") != std::string::npos) {
            actions.push_back(l);
        }
    }
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[4], R"({"op":"View","preset":7})");  // a journal camera's line as ever
    ASSERT_EQ(outcomes.size(), 4u);
    const char* results[] = {"done", "done", "done", "recorded only"};
    for (size_t i = 0; i < 4; ++i) {
        // Outcomes are matched to commands by sequence number and not by their place in the
        // journal, because they are written later and apart from the commands.
        std::string seq = Seq(actions[i]);
        ASSERT_FALSE(seq.empty()) << actions[i];
        bool found = false;
        for (const std::string& o : outcomes) {
            if (Seq(o) == seq) {
                found = true;
                EXPECT_NE(o.find(std::string("\"result\":\"") + results[i] + "\""), std::string::npos) << o;
            }
        }
        EXPECT_TRUE(found) << actions[i];
    }
    EXPECT_EQ(r.sink.Connections(), 1);  // one connection per serial server
}

// The outcome lines take the journal's own way to its file: a journal
// folder that is a link is written through by no line, command or outcome.
TEST(PelcoDGateway, OutcomeLinesFollowNoLinkInTheJournalsPath) {
    PelcoRoot r;
    QX_CreateDirectories(r.root.Path("elsewhere").c_str());
    // The link has to be there before the first journal line, since symlink fails when the name is
    // already taken.
    ASSERT_EQ(::symlink(r.root.Path("elsewhere").c_str(), r.root.Path("log").c_str()), 0);
    {
        CScdCsi cctv;
        cctv.CCTV_SelectCam("CAM0101001", 1, 3, 1, 2, 2, 3, 12);
        cctv.CCTV_View(1);
        // The frame still arrives: a journal that cannot be written does not hold back the
        // command.
        ASSERT_TRUE(r.sink.WaitForBytes(7));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the worker reports the outcome
        EXPECT_TRUE(cctv.JournalFailing());
    }
    // Looked at only after the CScdCsi is gone, so that a line written late would be found too.
    EXPECT_EQ(QX_PathKind(r.root.Path("elsewhere/cctv.jsonl").c_str()), PathKind::None);
}

TEST(PelcoDGateway, ADroppedConnectionIsMadeAgain) {
    PelcoRoot r;
    CScdCsi cctv;
    cctv.CCTV_SelectCam("CAM0101001", 1, 3, 1, 2, 2, 3, 12);
    cctv.CCTV_View(1);
    ASSERT_TRUE(r.sink.WaitForBytes(7));
    r.sink.DropConnections();
    // Gives the close time to arrive. A write made too soon after it can succeed locally and still
    // be lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cctv.CCTV_View(2);
    // The sink counts over both connections, so 14 means that the second frame came in addition to
    // the first.
    ASSERT_TRUE(r.sink.WaitForBytes(14));
    EXPECT_EQ(r.sink.Connections(), 2);
    auto outcomes = r.Outcomes(2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_NE(outcomes[1].find("\"result\":\"done\""), std::string::npos) << outcomes[1];
}

TEST(PelcoDGateway, AServerThatIsGoneIsNotReachable) {
    TempQxRoot root;
    root.EnableJournal();
    CRefusingPort refusing;
    // One server refuses at once. The other has a name under .invalid, a domain reserved so that
    // it never resolves. That covers a failed connection and a failed lookup.
    root.WriteFile("cfg/cctvdevices.ini", "[domes]\ndriver = pelco-d\nserver = 127.0.0.1:" +
                                              std::to_string(refusing.Port()) +
                                              "\ncameras = CAM01*\n[lost]\ndriver = pelco-d\n"
                                              "server = no-such-host.invalid:4001\ncameras = CAM02*\n");
    CScdCsi cctv;
    auto t0 = std::chrono::steady_clock::now();
    cctv.CCTV_SelectCam("CAM0101001", 1, 3, 1, 2, 2, 3, 12);
    cctv.CCTV_View(1);
    cctv.CCTV_SelectCam("CAM0201001", 1, 3, 1, 2, 2, 3, 12);
    cctv.CCTV_View(1);
    // the calls wait for neither device: well under the 2 s a connection
    // and a name may take, with room for a loaded machine
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    std::vector<std::string> outcomes;
    // Waits up to about 5 seconds, longer than a connection or a name may take.
    for (int i = 0; i < 500 && outcomes.size() < 2; ++i) {
        outcomes.clear();
        for (const std::string& l : root.JournalCommands()) {
            if (l.find("Outcome") != std::string::npos) outcomes.push_back(l);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(outcomes.size(), 2u);
    // The two devices fail independently and in either order. Sorting puts the CAM01 line first,
    // so the checks below know which is which.
    std::sort(outcomes.begin(), outcomes.end(), [](const std::string& a, const std::string& b) {
        return a.find("CAM01") != std::string::npos && b.find("CAM01") == std::string::npos;
    });
    EXPECT_NE(outcomes[0].find("\"result\":\"not reachable\""), std::string::npos) << outcomes[0];
    EXPECT_NE(outcomes[0].find("refused"), std::string::npos) << outcomes[0];
    EXPECT_NE(outcomes[1].find("\"result\":\"not reachable\""), std::string::npos) << outcomes[1];
    // "does not resolve", or "was not resolved in time" when the resolver is slow to say so
    EXPECT_NE(outcomes[1].find("resolve"), std::string::npos) << outcomes[1];
}

}  // namespace
