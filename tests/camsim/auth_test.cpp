// Sign-in checks of the simulated cameras: Base64, xs:dateTime, the
// UsernameToken digest and HTTP digest answers, against vectors made by
// other implementations (node's crypto module, RFC 2617's example).
#include <gtest/gtest.h>

#include "tools/zevra-camsim/Auth.h"
#include "tools/zevra-camsim/Crypto.h"

namespace camsim {
namespace {

// CheckUsernameToken is expected to accept this password type; the clear-text row below swaps it
// for another and must get BadToken.
const char kDigestType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const double kCreated = 1798171200;  // 2026-12-25T04:00:00Z

// Encodes and decodes each pair both ways. The texts cover no padding, one and two padding signs,
// and the empty string.
TEST(CamsimBase64, RoundTripsAndRefusesForeignCharacters) {
  // The last raw value is given its length of 2, because a string built from the literal alone
  // would end at its leading zero byte.
  struct Case { std::string raw, text; } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff", 2), "AP8="}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.raw), c.text);
    std::string back;
    ASSERT_TRUE(Base64Decode(c.text, back)) << c.text;
    EXPECT_EQ(back, c.raw);
  }
  std::string out;
  // A single character carries only six bits and cannot form a byte. Spaces and line breaks are
  // refused too, so callers must strip them before decoding.
  for (const char* bad : {"Zm9v!", "Z", "Zm 9v", "Zm9v\n"}) EXPECT_FALSE(Base64Decode(bad, out)) << bad;
}

// An offset is subtracted to reach UTC: 12:00 at +08:00 is 04:00Z, and 23:00 on the 24th at -05:00
// is 04:00Z on the 25th. A time without a zone is refused because its instant is unknown, and text
// after the Z is not ignored.
TEST(CamsimXsDateTime, ReadsUtcAndOffsetsAndRefusesLocalTimes) {
  struct Case { const char* text; bool ok; double seconds; } cases[] = {
      {"2026-12-25T04:00:00Z", true, kCreated},
      {"2026-12-25T04:00:00.250Z", true, kCreated + 0.25},
      {"2026-12-25T12:00:00+08:00", true, kCreated},
      {"2026-12-24T23:00:00-05:00", true, kCreated},
      {"2026-12-25T04:00:00", false, 0},
      {"2026-13-25T04:00:00Z", false, 0},
      {"2026-12-25 04:00:00Z", false, 0},
      {"2026-12-25T04:00:00Zjunk", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    double s = 0;
    EXPECT_EQ(ParseXsDateTime(c.text, s), c.ok) << c.text;
    // The seconds are compared only after a successful parse; a refused text promises nothing
    // about them.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(s, c.seconds) << c.text;
    }
  }
}

// Builds a token that passes for user admin with the password secret1. The digest covers nonce,
// created and password, so changing one of these here means computing t.password again.
UsernameToken GoodToken() {
  UsernameToken t;
  t.present = true;
  t.username = "admin";
  t.passwordType = kDigestType;
  t.nonce = "AAECAwQFBgcICQoLDA0ODw==";
  t.created = "2026-12-25T04:00:00Z";
  t.password = "iicNC/bpTdoINaCC24QSdK5D5dh=";  // Base64(SHA-1(nonce + created + "secret1")) by node's crypto
  return t;
}

// Each row changes a fresh good token in one respect or moves the clock. Moving created by one
// second gives WrongPassword and not Stale, because the timestamp is part of the digest. The
// clear-text row holds the right password and is still BadToken. A clock 60 seconds behind passes,
// while 301 seconds either way is Stale.
TEST(CamsimUsernameToken, ChecksEveryPartOfTheToken) {
  struct Case {
    const char* name;
    void (*change)(UsernameToken&);
    double now;
    AuthResult expected;
  } cases[] = {
      {"good", [](UsernameToken&) {}, kCreated + 2, AuthResult::Ok},
      {"clock a little behind", [](UsernameToken&) {}, kCreated - 60, AuthResult::Ok},
      {"absent", [](UsernameToken& t) { t.present = false; }, kCreated, AuthResult::Missing},
      {"other user", [](UsernameToken& t) { t.username = "root"; }, kCreated, AuthResult::WrongUser},
      {"wrong digest", [](UsernameToken& t) { t.password = "AAAAAAAAAAAAAAAAAAAAAAAAAAA="; }, kCreated,
       AuthResult::WrongPassword},
      {"created changed", [](UsernameToken& t) { t.created = "2026-12-25T04:00:01Z"; }, kCreated,
       AuthResult::WrongPassword},
      {"clear-text password", [](UsernameToken& t) { t.passwordType = "...#PasswordText"; t.password = "secret1"; },
       kCreated, AuthResult::BadToken},
      {"no nonce", [](UsernameToken& t) { t.nonce.clear(); }, kCreated, AuthResult::BadToken},
      {"nonce not Base64", [](UsernameToken& t) { t.nonce = "!!"; }, kCreated, AuthResult::BadToken},
      {"created malformed", [](UsernameToken& t) { t.created = "yesterday"; }, kCreated, AuthResult::BadToken},
      {"too old", [](UsernameToken&) {}, kCreated + 301, AuthResult::Stale},
      {"from the future", [](UsernameToken&) {}, kCreated - 301, AuthResult::Stale},
  };
  for (const Case& c : cases) {
    UsernameToken t = GoodToken();
    c.change(t);
    // With no nonce cache the replay check is left out, so the rows can share one nonce.
    EXPECT_EQ(CheckUsernameToken(t, "admin", "secret1", c.now, nullptr), c.expected) << c.name;
  }
}

// The second call comes one second later, well inside the accepted age, so only the remembered
// nonce can refuse it.
TEST(CamsimUsernameToken, RefusesANonceSentTwice) {
  NonceCache nonces;
  EXPECT_EQ(CheckUsernameToken(GoodToken(), "admin", "secret1", kCreated, &nonces), AuthResult::Ok);
  EXPECT_EQ(CheckUsernameToken(GoodToken(), "admin", "secret1", kCreated + 1, &nonces), AuthResult::Replayed);
  // a wrong password does not use up the nonce
  NonceCache other;
  // The nonce may be stored only after the digest has matched. Otherwise a mistyped password would
  // make the following correct token with that nonce fail as Replayed.
  EXPECT_EQ(CheckUsernameToken(GoodToken(), "admin", "other", kCreated, &other), AuthResult::WrongPassword);
  EXPECT_EQ(CheckUsernameToken(GoodToken(), "admin", "secret1", kCreated, &other), AuthResult::Ok);
}

// Remember returns true for a nonce it does not hold. With room for two, adding c drops a, so a
// counts as new again and drops b. c is still held, and the last call returns false.
TEST(CamsimNonceCache, ForgetsTheOldestPastItsCapacity) {
  NonceCache nonces(2);
  EXPECT_TRUE(nonces.Remember("a", 0));
  EXPECT_TRUE(nonces.Remember("b", 0));
  EXPECT_TRUE(nonces.Remember("c", 0));
  EXPECT_TRUE(nonces.Remember("a", 0));
  EXPECT_FALSE(nonces.Remember("c", 0));
}

// The arguments are user, realm, password, method, address, nonce, nonce count and client nonce.
// Swapping two of them changes the hash, which this published example would show.
TEST(CamsimHttpDigest, AnswersTheRfc2617Example) {
  EXPECT_EQ(DigestResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                           "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b"),
            "6629fae49393a05397450978507c4ef1");
}

// Builds the header a client would send. The nonce count and client nonce appear both in the hash
// and in the header text and must stay equal. The extra text is added after the response is
// computed, so it changes the fields without changing the hash.
std::string Authorization(const std::string& nonce, const std::string& password, const std::string& uri,
                          const std::string& extra = "") {
  std::string response = DigestResponse("admin", "zevra-camsim", password, "POST", uri, nonce, "00000001", "c0ffee");
  return "Digest username=\"admin\", realm=\"zevra-camsim\", nonce=\"" + nonce + "\", uri=\"" + uri +
         "\", qop=auth, nc=00000001, cnonce=\"c0ffee\", response=\"" + response + "\"" + extra;
}

// The expected address is the PTZ service, so an answer correctly computed for /snapshot.jpg is
// still refused. A nonce made with another secret is BadToken, while one from this secret that is
// 400 seconds old is Stale.
TEST(CamsimHttpDigest, ChecksTheAnswerItsNonceAndItsAddress) {
  const std::string secret = "server secret";
  const double now = kCreated;
  const std::string nonce = MakeDigestNonce(secret, now);
  const std::string forged = MakeDigestNonce("another secret", now);
  const std::string old = MakeDigestNonce(secret, now - 400);
  // The stale flag tells a client to retry with a new nonce and the same password, so it is set
  // only when the password was right: the old nonce with a wrong password gives WrongPassword and
  // no flag. A field named twice is refused instead of one of its values being picked.
  struct Case { const char* name; std::string header; AuthResult expected; bool stale; } cases[] = {
      {"good", Authorization(nonce, "secret1", "/onvif/ptz_service"), AuthResult::Ok, false},
      {"wrong password", Authorization(nonce, "nope", "/onvif/ptz_service"), AuthResult::WrongPassword, false},
      {"other address", Authorization(nonce, "secret1", "/snapshot.jpg"), AuthResult::BadToken, false},
      {"nonce of another server", Authorization(forged, "secret1", "/onvif/ptz_service"), AuthResult::BadToken, false},
      {"old nonce", Authorization(old, "secret1", "/onvif/ptz_service"), AuthResult::Stale, true},
      {"old nonce, wrong password", Authorization(old, "nope", "/onvif/ptz_service"), AuthResult::WrongPassword, false},
      {"sha-256 asked", Authorization(nonce, "secret1", "/onvif/ptz_service", ", algorithm=SHA-256"),
       AuthResult::BadToken, false},
      {"field named twice", Authorization(nonce, "secret1", "/onvif/ptz_service", ", nc=00000002"),
       AuthResult::BadToken, false},
      {"basic", "Basic YWRtaW46c2VjcmV0MQ==", AuthResult::BadToken, false},
      {"unclosed quote", "Digest username=\"admin", AuthResult::BadToken, false},
  };
  for (const Case& c : cases) {
    // The initialiser is positional: method, address, user, password, realm, nonce secret and
    // time. Several neighbours are strings, so a swapped pair would still compile.
    DigestCheck check{"POST", "/onvif/ptz_service", "admin", "secret1", "zevra-camsim", secret, now};
    bool stale = false;
    EXPECT_EQ(CheckDigestAuthorization(c.header, check, stale), c.expected) << c.name;
    EXPECT_EQ(stale, c.stale) << c.name;
  }
}

// The challenge has the same scheme word and name=value list as a client's answer, so the same
// parser can read it back.
TEST(CamsimHttpDigest, ChallengeNamesRealmNonceAndQop) {
  std::string c = DigestChallenge("zevra-camsim", "abc", true);
  std::map<std::string, std::string> fields;
  ASSERT_TRUE(ParseDigestAuthorization(c, fields));
  EXPECT_EQ(fields["realm"], "zevra-camsim");
  EXPECT_EQ(fields["nonce"], "abc");
  EXPECT_EQ(fields["qop"], "auth");
  EXPECT_EQ(fields["stale"], "true");
}

TEST(CamsimCrypto, HashesMatchOtherImplementations) {
  EXPECT_EQ(Md5Hex("a"), "0cc175b9c0f1b6a831c399e269772661");
  // Sha1 returns raw bytes, which is why the hex step is needed here, whereas Md5Hex returns text.
  EXPECT_EQ(HexEncode(Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_TRUE(SameSecret("abc", "abc"));
  EXPECT_FALSE(SameSecret("abc", "abd"));
  // Equal leading characters are not enough; a difference in length must also count as a mismatch.
  EXPECT_FALSE(SameSecret("abc", "abcd"));
}

}  // namespace
}  // namespace camsim
