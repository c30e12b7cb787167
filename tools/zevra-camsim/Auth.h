// The simulated cameras' sign-in checks: WS-Security UsernameToken with a
// password digest, and HTTP digest authentication (RFC 7616, MD5, qop=auth).
// Pure functions of their inputs; the clock comes in as a parameter.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace camsim {

struct UsernameToken {
  bool present = false;
  std::string username;
  std::string password;      // the digest, Base64, as sent
  std::string passwordType;  // the Type attribute as sent
  std::string nonce;         // Base64, as sent
  std::string created;       // xs:dateTime, as sent
};

enum class AuthResult { Ok, Missing, WrongUser, WrongPassword, BadToken, Stale, Replayed };
const char* AuthResultText(AuthResult result);

// Parses an xs:dateTime in UTC or with an offset ("2026-12-25T04:35:18Z",
// "...18.123Z", "...18+08:00") into seconds since 1970; false when malformed.
bool ParseXsDateTime(std::string_view text, double& seconds);

// Remembers the nonces seen within the freshness window so a captured
// request cannot be sent again; holds at most `capacity` of them.
class NonceCache {
 public:
  explicit NonceCache(size_t capacity = 4096) : capacity_(capacity) {}
  // True when the nonce is new (and now remembered), false when seen before.
  bool Remember(const std::string& nonce, double now);

 private:
  std::mutex mutex_;
  size_t capacity_;
  std::deque<std::pair<double, std::string>> order_;
  std::set<std::string> seen_;
};

constexpr double kTokenFreshnessSeconds = 300;

// Checks a UsernameToken: the user name, the PasswordDigest type, the digest
// Base64(SHA-1(nonce + created + password)), Created within the freshness
// window of `now`, and the nonce not used before (when `nonces` is given).
AuthResult CheckUsernameToken(const UsernameToken& token, std::string_view user, std::string_view password, double now,
                              NonceCache* nonces);

// HTTP digest: the server's nonce carries its issue time and an HMAC of it
// under the server's secret, so any listener can check it without state.
std::string MakeDigestNonce(std::string_view secret, double now);
// True when the nonce was made with `secret` within `maxAgeSeconds` of now;
// `stale` is set when it was genuine but too old.
bool CheckDigestNonce(std::string_view nonce, std::string_view secret, double now, double maxAgeSeconds, bool& stale);
std::string DigestChallenge(std::string_view realm, std::string_view nonce, bool stale);

// Splits `Digest k=v, k="v", ...` into its fields (keys in lower case);
// false when it is not a digest header or does not parse.
bool ParseDigestAuthorization(std::string_view header, std::map<std::string, std::string>& fields);

struct DigestCheck {
  std::string_view method;
  std::string_view target;  // the request target, which the uri field must name
  std::string_view user;
  std::string_view password;
  std::string_view realm;
  std::string_view secret;
  double now = 0;
};
// Checks an Authorization header against the check's user, password, realm
// and nonce secret. `stale` is set for a right answer to an expired nonce.
AuthResult CheckDigestAuthorization(std::string_view header, const DigestCheck& check, bool& stale);

// The client side of a digest answer, for tests and tools: the response
// field for the given values (qop "auth" when `cnonce` is not empty).
std::string DigestResponse(std::string_view user, std::string_view realm, std::string_view password,
                           std::string_view method, std::string_view uri, std::string_view nonce, std::string_view nc,
                           std::string_view cnonce);

}  // namespace camsim
