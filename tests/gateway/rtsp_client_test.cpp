// The RTSP client's pieces: RTP and H.264 depacketizing, the SPS and the
// fragmented MP4 (read back by ffprobe), the reply and SDP readers, and
// whole sessions against a camera of the test's own, in health and in
// every fault, each ending in its outcome within its limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/gateway/Fmp4.h"
#include "platform/posix/gateway/H264Rtp.h"
#include "platform/posix/gateway/RtspClient.h"
#include "tests/gateway/RtspTestServer.h"

namespace {

using zevra_test::CRtspTestServer;
using zevra_test::TestPictures;
using Clock = std::chrono::steady_clock;

std::string RtpBytes(uint16_t seq, uint32_t ts, bool marker, const std::string& payload, uint8_t first = 0x80) {
    std::string h(12, '\0');
    h[0] = static_cast<char>(first);
    h[1] = static_cast<char>((marker ? 0x80 : 0) | 96);
    h[2] = static_cast<char>(seq >> 8);
    h[3] = static_cast<char>(seq & 0xff);
    for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>((ts >> (24 - 8 * i)) & 0xff);
    return h + payload;
}

TEST(RtpHeader, ReadsOrRefuses) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        size_t payload;
    } cases[] = {
        {"plain", RtpBytes(1, 2, true, "abc"), true, 3},
        {"too short", std::string("\x80\x60", 2), false, 0},
        {"version 1", RtpBytes(1, 2, true, "abc", 0x40), false, 0},
        {"one CSRC", RtpBytes(1, 2, true, "CSRCabc", 0x81), true, 3},
        {"CSRC past the end", RtpBytes(1, 2, true, "ab", 0x8f), false, 0},
        {"padding of 2", RtpBytes(1, 2, true, std::string("abc\0\2", 5), 0xa0), true, 3},
        {"padding past the start", RtpBytes(1, 2, true, std::string("a\xff", 2), 0xa0), false, 0},
        {"extension", RtpBytes(1, 2, true, std::string("\0\0\0\1EXT!abc", 11), 0x90), true, 3},
        {"extension past the end", RtpBytes(1, 2, true, std::string("\0\0\0\x09", 4), 0x90), false, 0},
    };
    for (const Case& c : cases) {
        RtpPacket p;
        bool ok = RtpParse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &p);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (ok) {
            EXPECT_EQ(p.size, c.payload) << c.name;
        }
    }
}

// Feeds (seq, ts, marker, payload) packets and collects the pictures.
struct Fed {
    std::vector<H264AccessUnit> units;
    bool tooLarge = false;
};
Fed Feed(CH264Depacketizer& d, const std::vector<std::tuple<uint16_t, uint32_t, bool, std::string>>& packets) {
    Fed fed;
    for (const auto& p : packets) {
        std::string bytes = RtpBytes(std::get<0>(p), std::get<1>(p), std::get<2>(p), std::get<3>(p));
        RtpPacket packet;
        EXPECT_TRUE(RtpParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &packet));
        H264AccessUnit unit;
        CH264Depacketizer::Step step = d.Push(packet, &unit);
        if (step == CH264Depacketizer::Step::kUnit) fed.units.push_back(unit);
        if (step == CH264Depacketizer::Step::kTooLarge) fed.tooLarge = true;
    }
    return fed;
}

const std::string kIdr("\x65\x88\x84", 3);
const std::string kSlice("\x41\x9a\x02", 3);
const std::string kSps("\x67\x42\xc0\x16", 4);
const std::string kPps("\x68\xce\x0f", 3);

std::string Stap(const std::vector<std::string>& nals) {
    std::string s("\x18", 1);
    for (const std::string& n : nals) {
        s += static_cast<char>(n.size() >> 8);
        s += static_cast<char>(n.size() & 0xff);
        s += n;
    }
    return s;
}
std::string Fu(const std::string& nal, bool start, bool end, const std::string& part) {
    std::string s;
    s += static_cast<char>((nal[0] & 0xe0) | 28);
    s += static_cast<char>((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1f));
    return s + part;
}

TEST(H264Depacketizer, JoinsPacketsIntoPictures) {
    CH264Depacketizer d(1 << 20);
    Fed fed = Feed(d, {
                          {1, 100, false, Stap({kSps, kPps})},
                          {2, 100, false, Fu(kIdr, true, false, "\x88")},
                          {3, 100, true, Fu(kIdr, false, true, "\x84")},
                          {4, 200, true, kSlice},
                      });
    ASSERT_EQ(fed.units.size(), 2u);
    EXPECT_TRUE(fed.units[0].key);
    ASSERT_EQ(fed.units[0].nals.size(), 3u);
    EXPECT_EQ(fed.units[0].nals[2], kIdr);  // the fragments' header and bodies joined
    EXPECT_EQ(d.Sps(), kSps);
    EXPECT_EQ(d.Pps(), kPps);
    EXPECT_FALSE(fed.units[1].key);
    EXPECT_EQ(fed.units[1].timestamp, 200u);
}

TEST(H264Depacketizer, DropsDamagedPicturesUntilTheNextKeyFrame) {
    struct Case {
        const char* name;
        std::vector<std::tuple<uint16_t, uint32_t, bool, std::string>> packets;
        size_t pictures;  // whole pictures passed on
    } cases[] = {
        {"a picture before any key frame", {{1, 100, true, kSlice}, {2, 200, true, kIdr}}, 1},
        {"a lost packet", {{1, 100, true, kIdr}, {3, 200, true, kSlice}, {4, 300, true, kSlice}, {5, 400, true, kIdr}}, 2},
        {"a fragment without its start", {{1, 100, true, kIdr}, {2, 200, true, Fu(kSlice, false, true, "x")}, {3, 300, true, kSlice}}, 1},
        {"a STAP-A length past the packet", {{1, 100, true, kIdr}, {2, 200, true, std::string("\x18\x00\x09\x41", 4)}, {3, 300, true, kSlice}}, 1},
        {"a marker inside a fragment", {{1, 100, true, kIdr}, {2, 200, true, Fu(kSlice, true, false, "x")}, {3, 300, true, kSlice}}, 1},
        {"FU-B (interleaved mode)", {{1, 100, true, kIdr}, {2, 200, true, std::string("\x5d\x81\x00\x01x", 5)}}, 1},
        {"no marker: the timestamp ends a picture", {{1, 100, false, kIdr}, {2, 200, false, kSlice}, {3, 300, false, kSlice}}, 2},
    };
    for (const Case& c : cases) {
        CH264Depacketizer d(1 << 20);
        Fed fed = Feed(d, c.packets);
        EXPECT_EQ(fed.units.size(), c.pictures) << c.name;
        if (!fed.units.empty()) {
            EXPECT_TRUE(fed.units[0].key) << c.name;
        }
    }
}

TEST(H264Depacketizer, APictureLargerThanTheLimitEndsTheStream) {
    CH264Depacketizer d(4000);
    std::vector<std::tuple<uint16_t, uint32_t, bool, std::string>> packets;
    packets.emplace_back(1, 100, false, Fu(kIdr, true, false, std::string(1000, 'a')));
    for (uint16_t i = 2; i < 10; ++i) packets.emplace_back(i, 100, false, Fu(kIdr, false, false, std::string(1000, 'a')));
    EXPECT_TRUE(Feed(d, packets).tooLarge);
}

TEST(H264Sps, ReadsSizeProfileAndLevel) {
    const auto& pictures = TestPictures();
    if (pictures.empty()) GTEST_SKIP() << "ffmpeg with x264 is not installed";
    ASSERT_FALSE(pictures[0].empty());
    H264Format f;
    ASSERT_TRUE(H264ReadSps(pictures[0][0], &f));
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 360);  // cropped from 368
    EXPECT_EQ(f.profile, 66);
    EXPECT_EQ(H264CodecString(f).substr(0, 7), "avc1.42");
    // cut short at every length: refused before the size fields, never a
    // size read from past the end
    for (size_t n = 0; n < pictures[0][0].size(); ++n) {
        H264Format cut;
        bool ok = H264ReadSps(pictures[0][0].substr(0, n), &cut);
        EXPECT_TRUE(n >= 6 || !ok) << n;
        EXPECT_TRUE(!ok || (cut.width == 640 && cut.height == 360)) << n;
    }
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p)) out += line;
        ::pclose(p);
    }
    return out;
}

// ffprobe, a public reader, takes what the writer gives as H.264 at the
// stream's size, every picture, each at the decode time the writer said
// before it (the time a viewer is told), however the pictures' durations
// vary; and every picture's fragment is out before the next picture.
TEST(Fmp4, FfprobeReadsTheFragmentsAtTheirDecodeTimes) {
    const auto& pictures = TestPictures();
    if (pictures.empty()) GTEST_SKIP() << "ffmpeg with x264 is not installed";
    std::string sps, pps;
    for (const std::string& nal : pictures[0]) {
        if (H264NalType(nal) == 7) sps = nal;
        if (H264NalType(nal) == 8) pps = nal;
    }
    std::string why;
    const uint64_t start = 123456789012ull;  // the relay's time line starts at the host's clock
    std::unique_ptr<CFmp4Writer> writer = CFmp4Writer::Open(sps, pps, start, &why);
    ASSERT_TRUE(writer) << why;
    EXPECT_EQ(H264CodecString(writer->Format()).substr(0, 7), "avc1.42");
    std::string file = writer->InitSegment();
    std::string times;
    for (size_t i = 0; i < pictures.size(); ++i) {
        bool key = false;
        for (const std::string& nal : pictures[i]) key = key || H264NalType(nal) == 5;
        times += std::to_string(writer->NextDecodeTime()) + "\n";
        std::string fragment = writer->Fragment(i % 3 == 0 ? 6000 : 5000 + 700 * (i % 3), key, pictures[i]);
        ASSERT_FALSE(fragment.empty()) << i;
        EXPECT_EQ(fragment.compare(4, 4, "moof"), 0) << i;
        file += fragment;
    }
    char path[] = "/tmp/zevra-fmp4-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(fd);
    std::string probe = "ffprobe -v error -select_streams v:0 -of csv=p=0 ";
    EXPECT_EQ(Output(probe + "-count_frames -show_entries stream=codec_name,width,height,nb_read_frames " + path),
              "h264,640,360," + std::to_string(pictures.size()) + "\n");
    EXPECT_EQ(Output(probe + "-show_entries packet=dts " + path), times);
    ::unlink(path);
}

TEST(RtspReply, ReadsWithinItsBounds) {
    struct Case {
        const char* name;
        std::string bytes;
        RtspParse result;
        int status;
    } cases[] = {
        {"whole", "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 3\r\n\r\nabc", RtspParse::kDone, 200},
        {"body still coming", "RTSP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nabc", RtspParse::kNeedMore, 0},
        {"head still coming", "RTSP/1.0 200 OK\r\nCSeq: 1\r\n", RtspParse::kNeedMore, 0},
        {"head without end past the limit", "RTSP/1.0 200 OK\r\n" + std::string(2000, 'x'), RtspParse::kBad, 0},
        {"too many lines", "RTSP/1.0 200 OK\r\n" + [] { std::string s; for (int i = 0; i < 70; ++i) s += "A: b\r\n"; return s; }() + "\r\n", RtspParse::kBad, 0},
        {"a huge body", "RTSP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n", RtspParse::kBad, 0},
        {"a length that is no number", "RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", RtspParse::kBad, 0},
        {"HTTP, not RTSP", "HTTP/1.1 200 OK\r\n\r\n", RtspParse::kBad, 0},
        {"no status", "RTSP/1.0 abc\r\n\r\n", RtspParse::kBad, 0},
    };
    for (const Case& c : cases) {
        RtspReply reply;
        size_t used = 0;
        std::string why;
        RtspParse r = RtspParseReply(c.bytes.data(), c.bytes.size(), 1024, 4096, &reply, &used, &why);
        EXPECT_EQ(r, c.result) << c.name;
        if (r == RtspParse::kDone) {
            EXPECT_EQ(reply.status, c.status) << c.name;
            EXPECT_EQ(used, c.bytes.size()) << c.name;
        }
        if (r == RtspParse::kBad) {
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }
}

TEST(RtspSdp, FindsTheH264VideoAndItsControl) {
    const std::string head = "v=0\r\ns=x\r\nm=audio 0 RTP/AVP 0\r\na=control:audio\r\n";
    struct Case {
        const char* name;
        std::string media;
        bool ok;
        std::string control;
        bool sets;
    } cases[] = {
        {"relative control", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n", true,
         "rtsp://cam/live/stream=0", false},
        {"absolute control", "m=video 0 RTP/AVP 97\r\na=rtpmap:97 H264/90000\r\na=control:rtsp://cam/x/t1\r\n", true,
         "rtsp://cam/x/t1", false},
        {"control *", "m=video 0 RTP/AVP 96\r\na=control:*\r\na=rtpmap:96 H264/90000\r\n", true, "rtsp://cam/live", false},
        {"parameter sets", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAFg==,aM4P\r\n",
         true, "rtsp://cam/live", true},
        {"H.265 only", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n", false, "", false},
    };
    for (const Case& c : cases) {
        RtspVideo v;
        std::string why;
        bool ok = RtspReadSdp(head + c.media, "rtsp://cam/live", &v, &why);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << why;
        if (!ok) continue;
        EXPECT_EQ(v.control, c.control) << c.name;
        if (c.sets) {
            EXPECT_EQ(v.sps, kSps) << c.name;
            EXPECT_EQ(v.pps, kPps) << c.name;
        }
    }
}

TEST(RtspUrl, TakesRtspOnlyAndDropsTheUserPart) {
    RtspUrl u;
    ASSERT_TRUE(RtspParseUrl("rtsp://admin:secret@10.0.0.5:8554/live?x=1", &u));
    EXPECT_EQ(u.host, "10.0.0.5");
    EXPECT_EQ(u.port, 8554);
    EXPECT_EQ(u.path, "/live?x=1");
    EXPECT_EQ(RtspUrlText(u).find("secret"), std::string::npos);
    for (const char* bad : {"http://cam/", "rtsp://", "rtsp://cam:99999/", "rtsp://cam:12a/", "rtsp://ca m/"})
        EXPECT_FALSE(RtspParseUrl(bad, &u)) << bad;
}

// ---- sessions against the test's camera ----

struct Ran {
    CctvActionResult result;
    int pictures = 0;
    bool firstKey = false;
    int ms = 0;
};
Ran RunAgainst(const std::string& url, const std::string& user, const std::string& password, int stopAfterPictures,
               RtspLimits limits = RtspLimits()) {
    CctvCancel cancel{false};
    Ran ran;
    Clock::time_point start = Clock::now();
    ran.result = RtspRunSession(RtspSource{url, user, password}, limits, cancel, nullptr,
                                [&](H264AccessUnit& unit, const std::string&, const std::string&) {
                                    if (ran.pictures++ == 0) ran.firstKey = unit.key;
                                    if (ran.pictures >= stopAfterPictures) cancel = true;
                                });
    ran.ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    return ran;
}

TEST(RtspSession, PlaysWithDigestAndSendsNoPasswordInTheClear) {
    if (TestPictures().empty()) GTEST_SKIP() << "ffmpeg with x264 is not installed";
    CRtspTestServer camera(TestPictures(), 60);
    camera.RequireDigest("admin", "s3cret-pw");
    Ran ran = RunAgainst(camera.Url(), "admin", "s3cret-pw", 5);
    EXPECT_EQ(ran.result.result, CctvResult::Cancelled) << ran.result.reason;
    EXPECT_EQ(ran.pictures, 5);
    EXPECT_TRUE(ran.firstKey);
    EXPECT_EQ(camera.Requests().find("s3cret-pw"), std::string::npos);
    EXPECT_NE(camera.Requests().find("Authorization: Digest"), std::string::npos);
}

// Every fault of a camera ends the session in an outcome, by its limit.
TEST(RtspSession, EveryFaultEndsInAnOutcomeWithinItsLimit) {
    if (TestPictures().empty()) GTEST_SKIP() << "ffmpeg with x264 is not installed";
    using F = CRtspTestServer::Fault;
    struct Case {
        const char* name;
        F fault;
        int stopAfter;
        CctvResult result;
        const char* reason;  // a part of the reason
    } cases[] = {
        {"silent", F::kSilent, 0, CctvResult::TimedOut, "no answer"},
        {"endless head", F::kEndlessHead, 0, CctvResult::Refused, "header lines"},
        {"huge body", F::kHugeBody, 0, CctvResult::Refused, "larger than"},
        {"junk", F::kJunk, 0, CctvResult::Refused, "neither RTSP nor RTP"},
        {"huge picture", F::kHugePicture, 0, CctvResult::Refused, "a picture larger than"},
        {"wrong lengths", F::kWrongLengths, 0, CctvResult::TimedOut, "no picture"},
        {"short frame", F::kShortFrame, 0, CctvResult::TimedOut, "no picture"},
        {"stall", F::kStall, 3, CctvResult::TimedOut, "no picture"},
        {"drop", F::kDrop, 3, CctvResult::NotReachable, "closed the connection"},
        {"basic only", F::kBasicOnly, 0, CctvResult::AuthFailed, "other than digest"},
    };
    RtspLimits limits;
    limits.replyMs = 600;
    limits.frameMs = 500;
    limits.maxPicture = 256 * 1024;
    for (const Case& c : cases) {
        CRtspTestServer camera(TestPictures(), 30);
        camera.SetFault(c.fault, c.stopAfter);
        Ran ran = RunAgainst(camera.Url(), "admin", "pw", 1000, limits);
        EXPECT_EQ(ran.result.result, c.result) << c.name << ": " << ran.result.reason;
        EXPECT_NE(ran.result.reason.find(c.reason), std::string::npos) << c.name << ": " << ran.result.reason;
        EXPECT_EQ(ran.result.reason.find("127.0.0.1"), std::string::npos) << c.name << ": " << ran.result.reason;
        EXPECT_LT(ran.ms, 2000) << c.name;
    }
}

TEST(RtspSession, WrongPasswordAndNoCameraEndAtOnce) {
    if (TestPictures().empty()) GTEST_SKIP() << "ffmpeg with x264 is not installed";
    CRtspTestServer camera(TestPictures());
    camera.RequireDigest("admin", "right");
    Ran wrong = RunAgainst(camera.Url(), "admin", "wrong", 1);
    EXPECT_EQ(wrong.result.result, CctvResult::AuthFailed) << wrong.result.reason;
    EXPECT_EQ(camera.Plays(), 0);
    camera.SetDown(true);
    Ran down = RunAgainst(camera.Url(), "admin", "right", 1);
    EXPECT_NE(down.result.result, CctvResult::Done);
    EXPECT_LT(down.ms, 1000);
}

}  // namespace
