// The request bytes the panel's server parses, without a socket: heads,
// body framing and chunked bodies in tables; and the hand-written snapshot
// JSON against the translation layer's JSON of the same records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/zevrauid/HttpParse.h"
#include "tools/zevrauid/RecordJson.h"
#include "tools/zevrauid/SnapshotText.h"

namespace {

using zevrauid::BodyFraming;
using zevrauid::CChunkedBody;
using zevrauid::HttpRequest;
using zevrauid::Json;

// Feeds byte strings to the panel's HTTP parsing and checks the result or the refusal status. A
// request goes through it in steps: ParseRequestHead fills the request, FramingOf decides from its
// headers how the body is delimited, and CChunkedBody decodes a chunked body piece by piece. The
// last test is about the snapshot instead: it writes records with the text writers, parses the
// text and compares it with the JSON built by the matching functions.
struct HeadCase {
    const char* name;
    std::string head;  // without the blank line
    int status;        // 0: parsed
};

TEST(HttpHead, HeadsAreParsedOrRefusedWithTheirStatus) {
    using namespace std::string_literals;  // "..."s keeps a NUL inside
    // Host, Origin, Cookie and Content-Length may appear once only: a second line is refused even
    // when its value is the same, and names are compared without regard to case. Accept may
    // repeat. A missing Host is accepted for HTTP/1.0 but gives 400 for HTTP/1.1.
    const HeadCase cases[] = {
        {"plain", "GET /api/state HTTP/1.1\r\nHost: h\r\n", 0},
        {"bare LF lines", "GET / HTTP/1.1\nHost: h\n", 0},
        {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\n", 0},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n", 400},
        {"HTTP/2", "GET / HTTP/2.0\r\nHost: h\r\n", 505},
        {"absolute target", "GET http://evil/ HTTP/1.1\r\nHost: h\r\n", 400},
        {"two spaces", "GET  / HTTP/1.1\r\nHost: h\r\n", 400},
        {"no version", "GET /\r\nHost: h\r\n", 400},
        {"control byte in the target", "GET /a\x01 HTTP/1.1\r\nHost: h\r\n", 400},
        {"duplicate host, other case", "GET / HTTP/1.1\r\nHost: h\r\nhOST: h\r\n", 400},
        {"duplicate origin", "GET / HTTP/1.1\r\nHost: h\r\nOrigin: a\r\nOrigin: a\r\n", 400},
        {"duplicate cookie", "GET / HTTP/1.1\r\nHost: h\r\nCookie: a=1\r\nCookie: b=2\r\n", 400},
        {"duplicate content-length", "GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: 1\r\n", 400},
        {"two Accept are fine", "GET / HTTP/1.1\r\nHost: h\r\nAccept: a\r\nAccept: b\r\n", 0},
        {"folded line", "GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n b\r\n", 400},
        {"space before colon", "GET / HTTP/1.1\r\nHost : h\r\n", 400},
        {"no colon", "GET / HTTP/1.1\r\nHost h\r\n", 400},
        {"stray CR", "GET / HTTP/1.1\r\nHost: h\rX: 1\r\n", 400},
        {"NUL in a value", "GET / HTTP/1.1\r\nHost: h\r\nX: a\0b\r\n"s, 400},
        {"blank line inside", "GET / HTTP/1.1\r\n\r\nHost: h\r\n", 400},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        // The length is passed along with the bytes, so the head with a NUL reaches the parser
        // whole instead of ending there.
        zevrauid::HttpProblem problem = zevrauid::ParseRequestHead(c.head.data(), c.head.size(), request);
        EXPECT_EQ(problem.status, c.status) << problem.message;
        if (c.status != 0) {
            EXPECT_FALSE(problem.message.empty());
        }
    }
}

TEST(HttpHead, TheRequestKeepsItsPathQueryAndTrimmedHeaders) {
    // The escape %63 is "c", so the token reads "abcd". The "x" without "=" still counts as
    // present, the blanks and the tab around the Host value are dropped, and a header with no
    // value is found as an empty string, not as missing.
    std::string head = "GET /?token=ab%63d&x HTTP/1.1\r\nHost:   127.0.0.1:8750 \t\r\nX-Empty:\r\n";
    HttpRequest request;
    ASSERT_EQ(zevrauid::ParseRequestHead(head.data(), head.size(), request).status, 0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/");
    EXPECT_EQ(request.Param("token"), "abcd");
    EXPECT_TRUE(request.HasParam("x"));
    EXPECT_FALSE(request.HasParam("tok"));
    EXPECT_EQ(request.HeaderValue("host"), "127.0.0.1:8750");
    ASSERT_NE(request.Header("x-empty"), nullptr);
    EXPECT_EQ(*request.Header("x-empty"), "");
}

TEST(HttpHead, TheBodyFramingComesFromTheHeadersAndTheLimit) {
    // The limit is 16384 bytes: that length passes and 16385 gives 413. Twenty nines do not fit in
    // 64 bits and give 400, as does any length that is not a plain number. A length of 0 counts as
    // no body, and chunked together with Content-Length is refused, since the two could disagree
    // on where the body ends.
    struct {
        const char* headers;
        BodyFraming::Kind kind;
        size_t length;
        int status;
    } cases[] = {
        {"", BodyFraming::kNone, 0, 0},
        {"Content-Length: 0\r\n", BodyFraming::kNone, 0, 0},
        {"Content-Length: 16384\r\n", BodyFraming::kLength, 16384, 0},
        {"Content-Length: 16385\r\n", BodyFraming::kNone, 0, 413},
        {"Content-Length: 99999999999999999999\r\n", BodyFraming::kNone, 0, 400},
        {"Content-Length: -1\r\n", BodyFraming::kNone, 0, 400},
        {"Content-Length: 1 2\r\n", BodyFraming::kNone, 0, 400},
        {"Transfer-Encoding: chunked\r\n", BodyFraming::kChunked, 0, 0},
        {"Transfer-Encoding: Chunked\r\n", BodyFraming::kChunked, 0, 0},
        {"Transfer-Encoding: gzip, chunked\r\n", BodyFraming::kNone, 0, 400},
        {"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", BodyFraming::kNone, 0, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        std::string head = std::string("POST /api/x HTTP/1.1\r\nHost: h\r\n") + c.headers;
        HttpRequest request;
        // Each of these heads must parse, so that a refusal in the table can come only from the
        // framing step.
        ASSERT_EQ(zevrauid::ParseRequestHead(head.data(), head.size(), request).status, 0);
        BodyFraming framing = zevrauid::FramingOf(request, 16384);
        EXPECT_EQ(framing.problem.status, c.status) << framing.problem.message;
        // For a refused request only the status counts; its kind and length are not compared.
        if (c.status != 0) continue;
        EXPECT_EQ(framing.kind, c.kind);
        EXPECT_EQ(framing.length, c.length);
    }
}

// Sizes are hexadecimal, so "10" announces 16 bytes, just the decoder's limit here. A chunk that
// would pass the limit is refused at its size line, before its data: "ffffffff" leaves the body
// empty, and a further chunk of 1 leaves the 16 bytes already joined. Data decoded before an error
// stays in the body, as "ab" does when "c" stands where the line end should be.
TEST(HttpChunkedBody, ChunksAreJoinedAndBrokenOnesRefused) {
    struct {
        const char* name;
        std::string bytes;
        CChunkedBody::Step step;
        std::string body;
    } cases[] = {
        {"two chunks", "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n", CChunkedBody::Step::kDone, "abcde"},
        {"trailers", "1\r\nx\r\n0\r\nX-T: 1\r\n\r\n", CChunkedBody::Step::kDone, "x"},
        {"upper-case hex", "A\r\n0123456789\r\n0\r\n\r\n", CChunkedBody::Step::kDone, "0123456789"},
        {"not ended yet", "3\r\nab", CChunkedBody::Step::kMore, "ab"},
        {"not hex", "g\r\n", CChunkedBody::Step::kBad, ""},
        {"no size", "\r\n", CChunkedBody::Step::kBad, ""},
        {"data longer than its size", "2\r\nabc\r\n", CChunkedBody::Step::kBad, "ab"},
        {"a size line without end", "1" + std::string(300, ' '), CChunkedBody::Step::kBad, ""},
        {"just at the limit", "10\r\n0123456789abcdef\r\n0\r\n\r\n", CChunkedBody::Step::kDone, "0123456789abcdef"},
        {"one byte past the limit", "10\r\n0123456789abcdef\r\n1\r\n", CChunkedBody::Step::kTooLarge,
         "0123456789abcdef"},
        {"a huge size", "ffffffff\r\n", CChunkedBody::Step::kTooLarge, ""},
        {"endless trailers", "0\r\n" + std::string(5000, 'x'), CChunkedBody::Step::kBad, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // whole, and one byte at a time: the same outcome
        for (size_t piece : {c.bytes.size(), size_t(1)}) {
            CChunkedBody decoder(16);
            std::string body;
            CChunkedBody::Step step = CChunkedBody::Step::kMore;
            // Stops at the first step other than kMore, so a finished or refused body is fed
            // nothing more. The position moves by what the decoder reports as used, which may be
            // less than the piece offered.
            for (size_t at = 0; at < c.bytes.size() && step == CChunkedBody::Step::kMore;) {
                size_t used = 0;
                step = decoder.Feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at), used, body);
                at += used;
            }
            EXPECT_EQ(step, c.step) << "piece " << piece;
            EXPECT_EQ(body, c.body) << "piece " << piece;
        }
    }
}

// ---- the snapshot's JSON ------------------------------------------------------------

void SetText(char* field, size_t size, const std::string& text) {
    // Text that fills the field leaves no terminator, and longer text is cut at the field's size,
    // possibly within a character. The zeroing ends shorter text and clears what the field held
    // before.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}

// Returns the parsed value rather than the text, so the comparison ignores spacing while bad
// escaping or a missing comma still fails the test.
template <typename Write>
Json Written(Write write) {
    std::string text;
    zevrauid::CJsonText json(text);
    write(json);
    return Json::parse(text);  // throws on anything that is not JSON
}

// Each record is written twice from the same data, once as text and once as a JSON value, and the
// two must be equal. The position passed in differs from the record's own number, 2 against 7 and
// 4 against 9, so mixing them up would show.
TEST(SnapshotText, RecordsAreWrittenAsTheTranslationLayerHasThem) {
    // quotes, backslashes, control bytes, GBK Chinese, a cut GBK character
    // and a field without a terminator
    const std::string texts[] = {"plain", "a\"b\\c", "tab\there\nline\x01\x1f", "\xB6\xAB\xC3\xC5",
                                 "cut \xB6", std::string(39, 'z') + "!"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        FavoriteInfo favorite;
        Reset(favorite);
        favorite.no = 7;
        SetText(favorite.desc, sizeof favorite.desc, text);
        favorite.slot.groupIndex = -5;
        SetText(favorite.slot.camera.pointCode, sizeof favorite.slot.camera.pointCode, "CAM\"1");
        SetText(favorite.slot.camera.pointDesc, sizeof favorite.slot.camera.pointDesc, text);
        SetText(favorite.slot.camera.devNo, sizeof favorite.slot.camera.devNo, text);
        favorite.slot.camera.bayAreaNo = 3;
        EXPECT_EQ(Written([&](zevrauid::CJsonText& j) { zevrauid::WriteFavorite(j, 2, favorite); }),
                  zevrauid::FavoriteJson(2, favorite));

        DisplayModeInfo mode;
        Reset(mode);
        mode.no = 9;
        mode.monitor.screenNum = 5;
        SetText(mode.desc, sizeof mode.desc, text);
        for (int s = 0; s < kScreenCount; ++s) {
            mode.monitor.screens[s] = favorite.slot;
            // The groups run from -1 upwards, so every screen has a different one and a writer
            // that repeats or shifts screens fails.
            mode.monitor.screens[s].groupIndex = s - 1;
        }
        EXPECT_EQ(Written([&](zevrauid::CJsonText& j) { zevrauid::WriteMode(j, 4, mode); }),
                  zevrauid::ModeJson(4, mode));

        CurDisplayInfo layout;
        Reset(layout);
        layout.monitor = mode.monitor;
        // The active screens and the two screen counts, 4 here and 5 in the monitor, all differ,
        // so a value written under the wrong key cannot go unnoticed.
        layout.activeScreen1 = 2;
        layout.activeScreen2 = 6;
        layout.curScreenNum = 4;
        EXPECT_EQ(Written([&](zevrauid::CJsonText& j) { zevrauid::WriteLayout(j, layout); }),
                  zevrauid::LayoutJson(layout));
    }
}

}  // namespace
