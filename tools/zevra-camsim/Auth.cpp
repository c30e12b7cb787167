// WS-Security UsernameToken and HTTP digest checks.
#include "tools/zevra-camsim/Auth.h"

#include "tools/zevra-camsim/Crypto.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace camsim {
namespace {

// Requires exactly count digits, so signs and spaces that atoi would accept are refused. On
// failure value may hold part of a number; use it only when the result is true.
bool Digits(std::string_view s, size_t pos, size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

const char kPasswordDigestType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";

}  // namespace

const char* AuthResultText(AuthResult result) {
  switch (result) {
    case AuthResult::Ok: return "ok";
    case AuthResult::Missing: return "no credentials";
    case AuthResult::WrongUser: return "unknown user";
    case AuthResult::WrongPassword: return "wrong password";
    case AuthResult::BadToken: return "malformed credentials";
    case AuthResult::Stale: return "credentials out of date";
    case AuthResult::Replayed: return "credentials used before";
  }
  // The switch has no default, which lets a compiler warn when a new result has no text. This line
  // answers only a value outside the enum.
  return "?";
}

bool ParseXsDateTime(std::string_view s, double& seconds) {
  int year, month, day, hour, minute, second;
  // The fixed part is 19 characters, as in 2026-12-25T04:35:18. The length test has to come before
  // the separators are indexed; the first Digits call may precede it because it checks its own
  // bounds.
  if (!Digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, month) || s[7] != '-' ||
      !Digits(s, 8, 2, day) || s[10] != 'T' || !Digits(s, 11, 2, hour) || s[13] != ':' || !Digits(s, 14, 2, minute) ||
      s[16] != ':' || !Digits(s, 17, 2, second))
    return false;
  // Second 60 admits a leap second, which timegm carries into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  size_t pos = 19;
  double fraction = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    // Each digit weighs a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
    double scale = 0.1;
    size_t start = pos;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      fraction += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    // A dot needs at least one digit after it and may have at most twelve.
    if (pos == start || pos - start > 12) return false;
  }
  int offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !Digits(s, pos + 4, 2, om) ||
        oh > 14 || om > 59)
      return false;
    // The offset is how far the written time is ahead of UTC, so it is subtracted at the end.
    // "+08:00" gives 28800, and 04:35:18+08:00 becomes 20:35:18 UTC on the day before.
    offset = (oh * 60 + om) * 60 * (s[pos] == '+' ? 1 : -1);
    pos += 6;
  } else {
    return false;  // a local time names no instant
  }
  // Anything after the zone makes the whole text malformed.
  if (pos != s.size()) return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC; mktime would apply the machine's own time zone.
  seconds = static_cast<double>(timegm(&tm)) - offset + fraction;
  return true;
}

bool NonceCache::Remember(const std::string& nonce, double now) {
  // The lock spans both the lookup and the insert, so two requests with the same nonce arriving
  // together cannot both be accepted.
  std::lock_guard<std::mutex> lock(mutex_);
  // Entries are kept for twice the window because Created may lie ahead of the clock. A token
  // created for 1300 and used at 1000 stays fresh until 1600, and its entry is dropped only after
  // 1600.
  while (!order_.empty() && order_.front().first < now - 2 * kTokenFreshnessSeconds) {
    seen_.erase(order_.front().second);
    order_.pop_front();
  }
  if (seen_.count(nonce)) return false;
  // A full cache gives up its oldest nonce even if that one is still within the window. order_ and
  // seen_ must change together, or a nonce would be refused forever or forgotten early.
  if (order_.size() >= capacity_) {
    seen_.erase(order_.front().second);
    order_.pop_front();
  }
  seen_.insert(nonce);
  order_.emplace_back(now, nonce);
  return true;
}

AuthResult CheckUsernameToken(const UsernameToken& token, std::string_view user, std::string_view password, double now,
                              NonceCache* nonces) {
  if (!token.present) return AuthResult::Missing;
  if (token.passwordType != kPasswordDigestType) return AuthResult::BadToken;  // no clear-text passwords
  std::string nonce, digest;
  double created = 0;
  // Format comes before identity, so a malformed token is BadToken whichever user it names. The
  // nonce is limited to 256 bytes after decoding.
  if (token.nonce.empty() || !Base64Decode(token.nonce, nonce) || nonce.size() > 256 ||
      !Base64Decode(token.password, digest) || !ParseXsDateTime(token.created, created))
    return AuthResult::BadToken;
  if (token.username != user) return AuthResult::WrongUser;
  // The hash takes the nonce as decoded bytes but Created as the exact text received; writing the
  // parsed time out again could change the digest.
  std::string expected = Sha1(nonce + token.created + std::string(password));
  if (!SameSecret(digest, expected)) return AuthResult::WrongPassword;
  // The window reaches both ways, so a client clock running 300 seconds ahead or behind still
  // passes.
  if (std::fabs(created - now) > kTokenFreshnessSeconds) return AuthResult::Stale;
  // The nonce is remembered last, so requests with a wrong password or an old time neither use up
  // a nonce nor push others out of the cache.
  if (nonces && !nonces->Remember(token.nonce, now)) return AuthResult::Replayed;
  return AuthResult::Ok;
}

std::string MakeDigestNonce(std::string_view secret, double now) {
  char stamp[24];
  // The time becomes 16 hex digits with its fraction dropped: 1000.7 gives 00000000000003e8. With
  // 16 bytes of the HMAC as 32 more digits, the nonce has the 48 characters that CheckDigestNonce
  // expects. now must not be negative.
  std::snprintf(stamp, sizeof stamp, "%016llx", static_cast<unsigned long long>(now));
  return std::string(stamp) + HexEncode(HmacSha256(secret, stamp).substr(0, 16));
}

bool CheckDigestNonce(std::string_view nonce, std::string_view secret, double now, double maxAgeSeconds, bool& stale) {
  stale = false;
  if (nonce.size() != 48) return false;
  std::string stamp(nonce.substr(0, 16));
  // Checking each character here means stoull below cannot throw: sixteen hex digits always fit in
  // 64 bits.
  for (char c : stamp)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  // The HMAC is compared before the age, so stale is set only for a nonce made with this secret.
  if (!SameSecret(nonce.substr(16), HexEncode(HmacSha256(secret, stamp).substr(0, 16)))) return false;
  double issued = static_cast<double>(std::stoull(stamp, nullptr, 16));
  // One second of slack covers a clock that stepped back slightly. A nonce dated further ahead is
  // reported as stale too.
  if (issued > now + 1 || now - issued > maxAgeSeconds) {
    stale = true;
    return false;
  }
  return true;
}

std::string DigestChallenge(std::string_view realm, std::string_view nonce, bool stale) {
  std::string out = "Digest realm=\"" + std::string(realm) + "\", qop=\"auth\", algorithm=MD5, nonce=\"" +
                    std::string(nonce) + "\"";
  if (stale) out += ", stale=true";
  return out;
}

bool ParseDigestAuthorization(std::string_view h, std::map<std::string, std::string>& fields) {
  fields.clear();
  // Seven characters are the scheme name and the space after it, the least needed before the loop
  // below may index them.
  if (h.size() < 7) return false;
  for (size_t i = 0; i < 6; ++i)
    if (std::tolower(static_cast<unsigned char>(h[i])) != "digest"[i]) return false;
  if (h[6] != ' ') return false;
  size_t pos = 7;
  while (pos < h.size()) {
    while (pos < h.size() && (h[pos] == ' ' || h[pos] == ',')) ++pos;
    if (pos >= h.size()) break;
    size_t eq = h.find('=', pos);
    if (eq == std::string_view::npos) return false;
    std::string key;
    for (size_t i = pos; i < eq; ++i) {
      char c = h[i];
      // Spaces are dropped from the key, so "nc = 1" still yields the key nc. Its unquoted value,
      // however, ends at the space straight after the '=' and is empty.
      if (c == ' ') continue;
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (key.empty()) return false;
    pos = eq + 1;
    std::string value;
    if (pos < h.size() && h[pos] == '"') {
      ++pos;
      while (pos < h.size() && h[pos] != '"') {
        // A backslash makes the next character literal, so an escaped quote stays in the value
        // instead of ending it.
        if (h[pos] == '\\' && pos + 1 < h.size()) ++pos;
        value += h[pos++];
      }
      if (pos >= h.size()) return false;  // no closing quote
      ++pos;
    } else {
      while (pos < h.size() && h[pos] != ',' && h[pos] != ' ') value += h[pos++];
    }
    if (fields.count(key)) return false;  // a field named twice is ambiguous
    fields[key] = value;
  }
  return !fields.empty();
}

std::string DigestResponse(std::string_view user, std::string_view realm, std::string_view password,
                           std::string_view method, std::string_view uri, std::string_view nonce, std::string_view nc,
                           std::string_view cnonce) {
  std::string ha1 = Md5Hex(std::string(user) + ":" + std::string(realm) + ":" + std::string(password));
  std::string ha2 = Md5Hex(std::string(method) + ":" + std::string(uri));
  // Without a client nonce the older form applies, which has no count or qop.
  // CheckDigestAuthorization insists on a cnonce, so this branch serves other callers.
  if (cnonce.empty()) return Md5Hex(ha1 + ":" + std::string(nonce) + ":" + ha2);
  return Md5Hex(ha1 + ":" + std::string(nonce) + ":" + std::string(nc) + ":" + std::string(cnonce) + ":auth:" + ha2);
}

AuthResult CheckDigestAuthorization(std::string_view header, const DigestCheck& c, bool& stale) {
  stale = false;
  std::map<std::string, std::string> f;
  if (!ParseDigestAuthorization(header, f)) return AuthResult::BadToken;
  auto get = [&](const char* key) -> std::string {
    auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
  };
  std::string algorithm = get("algorithm");
  // A missing algorithm counts as MD5.
  if (!algorithm.empty() && algorithm != "MD5" && algorithm != "md5") return AuthResult::BadToken;
  std::string qop = get("qop");
  if (qop != "auth") return AuthResult::BadToken;  // qop=auth binds the client's nonce and count
  // The uri must equal the target actually requested, or an answer computed for one path would
  // pass for another. An MD5 in hex has 32 characters.
  if (get("realm") != c.realm || get("uri") != c.target || get("nc").empty() || get("cnonce").empty() ||
      get("response").size() != 32)
    return AuthResult::BadToken;
  bool nonceStale = false;
  bool nonceOk = CheckDigestNonce(get("nonce"), c.secret, c.now, kTokenFreshnessSeconds, nonceStale);
  // An expired nonce does not end the check here, because Stale is meant only for a client that
  // also got the password right. A nonce that fails for another reason stops at once.
  if (!nonceOk && !nonceStale) return AuthResult::BadToken;
  if (get("username") != c.user) return AuthResult::WrongUser;
  // User, realm, password and method come from the check itself; only the values the client chose
  // or echoed are taken from the header.
  std::string expected =
      DigestResponse(c.user, c.realm, c.password, c.method, get("uri"), get("nonce"), get("nc"), get("cnonce"));
  std::string given = get("response");
  // The client may send its hex digits in either case, so they are lowered before the comparison.
  for (char& ch : given) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (!SameSecret(given, expected)) return AuthResult::WrongPassword;
  if (nonceStale) {
    stale = true;  // the right answer to an old nonce: the client may answer a new one at once
    return AuthResult::Stale;
  }
  return AuthResult::Ok;
}

}  // namespace camsim
