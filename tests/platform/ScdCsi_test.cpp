// CCTV command journal: one exact JSON line per call with its time and
// process id, safe escaping, and where the journal goes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform/ScdCsi.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::TempQxRoot;

TEST(ScdCsi, EveryCallIsOneExactLine) {
    TempQxRoot root;
    root.EnableJournal();
    CScdCsi cctv;
    EXPECT_EQ(cctv.JournalPath(), root.Path("log/cctv.jsonl"));
    cctv.CCTV_Login(20);
    cctv.CCTV_SelectCam("CAM001", 1, 3, 1, 2, 2, 3, 12);
    cctv.CCTV_SelectMon("MON01");
    cctv.CCTV_Switch();
    cctv.CCTV_PTZ(5, 3);
    cctv.CCTV_View(7);
    cctv.CCTV_Scan(1);
    cctv.CCTV_SelectCam("C", static_cast<char>(200), static_cast<char>(255), 0, 0, 0, static_cast<char>(-1),
                        static_cast<char>(128));
    cctv.CCTV_Login(255);
    EXPECT_EQ(root.JournalCommands(),
              (std::vector<std::string>{
                  R"({"op":"Login","level":20})",
                  R"({"op":"SelectCam","camera":"CAM001","line":1,"station":3,"split":1,"pos":2,"arg6":2,"mode":3,"decoder":12})",
                  R"({"op":"SelectMon","monitor":"MON01"})",
                  R"({"op":"Switch"})",
                  R"({"op":"PTZ","type":5,"step":3})",
                  R"({"op":"View","preset":7})",
                  R"({"op":"Scan","param":1})",
                  R"({"op":"SelectCam","camera":"C","line":200,"station":255,"split":0,"pos":0,"arg6":0,"mode":255,"decoder":128})",
                  R"({"op":"Login","level":255})",
              }));
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// Milliseconds since the epoch of a journal time "YYYY-MM-DDTHH:MM:SS.mmmZ".
long long JournalMillis(const std::string& ts) {
    int y, mo, d, h, mi, s, ms;
    if (std::sscanf(ts.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &y, &mo, &d, &h, &mi, &s, &ms) != 7) return -1;
    long long days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    return ((days * 24 + h) * 60 + mi) * 60000LL + s * 1000LL + ms;
}

long long NowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST(ScdCsi, LinesCarryUtcTimeAndProcessIdAfterTheirFields) {
    TempQxRoot root;
    root.EnableJournal();
    CScdCsi cctv;
    long long before = NowMillis();
    cctv.CCTV_View(7);
    long long after = NowMillis();
    std::vector<std::string> lines = root.JournalLines();
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"re(^\{"op":"View","preset":7,"ts":"([^"]+)","pid":(\d+)\}$)re")))
        << lines[0];
    long long stamped = JournalMillis(m[1].str());
    EXPECT_GE(stamped, before) << m[1].str();
    EXPECT_LE(stamped, after) << m[1].str();
    EXPECT_EQ(std::stol(m[2].str()), static_cast<long>(::getpid()));
}

TEST(ScdCsi, HostileCodesCannotBreakTheLine) {
    const struct {
        const char* code;
        const char* json;
    } cases[] = {
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"x\n{\"op\":\"Switch\"}", R"("x\n{\"op\":\"Switch\"}")"},
        {"\t\r\x01\x1f\x7f", R"("\t\r\u0001\u001f\u007f")"},
        {"\xB1\xB1", R"("\u00b1\u00b1")"},
        {"", R"("")"},
        {nullptr, R"("")"},
    };
    TempQxRoot root;
    root.EnableJournal();
    CScdCsi cctv;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        cctv.CCTV_SelectMon(c.code);
        expected.push_back(std::string(R"({"op":"SelectMon","monitor":)") + c.json + "}");
    }
    EXPECT_EQ(root.JournalCommands(), expected);
}

TEST(ScdCsi, JournalPlaceFromSettings) {
    TempQxRoot root;
    TempQxRoot elsewhere;  // QXROOT is now elsewhere
    const struct {
        std::string ini;  // "" : no cctv.ini
        std::string journal;
    } cases[] = {
        {"", ""},
        {"[cctv]\nother = 1\n", ""},
        {"[cctv]\njournal = a/b/c/j.jsonl\n", elsewhere.Path("a/b/c/j.jsonl")},
        {"[CCTV]\nJournal = " + root.Path("abs/j.jsonl") + "\n", root.Path("abs/j.jsonl")},
    };
    for (const auto& c : cases) {
        if (!c.ini.empty()) elsewhere.WriteFile("cfg/cctv.ini", c.ini);
        CScdCsi cctv;
        EXPECT_EQ(cctv.JournalPath(), c.journal) << c.ini;
        EXPECT_EQ(cctv.CCTV_Switch(), 1);
        if (c.journal.empty()) continue;
        std::vector<std::string> lines = zevra_test::SplitLines(root.ReadFile(c.journal.substr(root.root().size() + 1)));
        if (c.journal.compare(0, elsewhere.root().size(), elsewhere.root()) == 0) {
            lines = zevra_test::SplitLines(elsewhere.ReadFile(c.journal.substr(elsewhere.root().size() + 1)));
        }
        ASSERT_EQ(lines.size(), 1u) << c.journal;
        EXPECT_EQ(zevra_test::WithoutJournalStamp(lines[0]), R"({"op":"Switch"})") << c.journal;
    }
}

}  // namespace
