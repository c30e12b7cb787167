// Request heads as the simulator's listeners read them: complete,
// incomplete, and each way a hostile client may pass a limit.
#include <gtest/gtest.h>

#include "tools/zevra-camsim/Http.h"

namespace camsim {
namespace {

// The limits are set small so that short rows can cross them: 300 letters against 256 head bytes,
// five headers against four, and a declared body of 101 against 100.
TEST(CamsimHttpHead, ReadsOrRefusesEachKindOfHead) {
  HeadLimits limits;
  limits.maxHeadBytes = 256;
  limits.maxHeaders = 4;
  limits.maxBodyBytes = 100;
  // A head past its limit is TooLarge even without its blank line, so a listener need not go on
  // buffering it as Incomplete. The body row is refused on the declared length, before a body byte
  // has arrived. The 20-digit length does not fit in 64 bits and is Bad, not TooLarge.
  struct Case { const char* name; std::string bytes; HeadStatus expected; } cases[] = {
      {"post", "POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", HeadStatus::Complete},
      {"get, http 1.0", "GET /status HTTP/1.0\r\n\r\n", HeadStatus::Complete},
      {"no blank line yet", "GET /status HTTP/1.1\r\nHost: x\r\n", HeadStatus::Incomplete},
      {"head past its limit", "GET /" + std::string(300, 'a') + " HTTP/1.1\r\n", HeadStatus::TooLarge},
      {"whole head past its limit", "GET /" + std::string(300, 'a') + " HTTP/1.1\r\n\r\n", HeadStatus::TooLarge},
      {"too many headers", "GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\ne: 5\r\n\r\n", HeadStatus::TooLarge},
      {"body past its limit", "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", HeadStatus::TooLarge},
      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HeadStatus::Unsupported},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", HeadStatus::Bad},
      {"signed length", "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", HeadStatus::Bad},
      {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", HeadStatus::Bad},
      {"folded header", "GET / HTTP/1.1\r\na: 1\r\n b\r\n\r\n", HeadStatus::Bad},
      {"no colon", "GET / HTTP/1.1\r\nnocolon\r\n\r\n", HeadStatus::Bad},
      {"space in name", "GET / HTTP/1.1\r\nbad name: 1\r\n\r\n", HeadStatus::Bad},
      {"control in value", "GET / HTTP/1.1\r\na: 1\x01\r\n\r\n", HeadStatus::Bad},
      {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", HeadStatus::Bad},
      {"no version", "GET /\r\n\r\n", HeadStatus::Bad},
      {"http 2", "GET / HTTP/2\r\n\r\n", HeadStatus::Bad},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    size_t headBytes = 0;
    std::string error;
    EXPECT_EQ(ParseRequestHead(c.bytes, limits, request, headBytes, error), c.expected) << c.name << ": " << error;
  }
}

// Header names match in any letter case, and the spaces around the length 12 are dropped. Complete
// speaks of the head alone: only 4 of the 12 body bytes are present here.
TEST(CamsimHttpHead, KeepsMethodTargetHeadersAndLength) {
  std::string bytes = "POST /onvif/ptz_service?x=1 HTTP/1.1\r\nHOST: 127.0.0.1:80\r\ncontent-length:  12 \r\n\r\nbody";
  HttpRequest r;
  size_t headBytes = 0;
  std::string error;
  ASSERT_EQ(ParseRequestHead(bytes, HeadLimits{}, r, headBytes, error), HeadStatus::Complete);
  EXPECT_EQ(r.method, "POST");
  // Path leaves out the query, so routing does not depend on it.
  EXPECT_EQ(r.Path(), "/onvif/ptz_service");
  EXPECT_EQ(r.contentLength, 12u);
  // The head's size includes its closing blank line; the 4 subtracted are the bytes of "body",
  // which begins at that offset.
  EXPECT_EQ(headBytes, bytes.size() - 4);
  // An absent header gives a null pointer, so this check must stop the test before the dereference
  // below.
  ASSERT_NE(r.Header("host"), nullptr);
  EXPECT_EQ(*r.Header("host"), "127.0.0.1:80");
  EXPECT_EQ(r.Header("authorization"), nullptr);
}

TEST(CamsimHttpReply, CarriesLengthAndClosesTheConnection) {
  std::string reply = BuildResponse(401, "text/plain", "no", {{"WWW-Authenticate", "Digest realm=\"r\""}});
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(reply.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u);
  EXPECT_NE(reply.find("\r\nWWW-Authenticate: Digest realm=\"r\"\r\n"), std::string::npos);
  // The length is that of the two-byte body "no", and the blank line must stand directly before
  // it.
  EXPECT_NE(reply.find("\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno"), std::string::npos);
}

}  // namespace
}  // namespace camsim
