// Hashes and encodings the simulated cameras' sign-in checks need: SHA-1 and
// MD5 through libcrypto, Base64, hex, random bytes and a constant-time compare.
#pragma once

#include <string>
#include <string_view>

namespace camsim {

std::string Sha1(std::string_view data);          // 20 raw bytes
std::string Md5Hex(std::string_view data);        // 32 lower-case hex digits
std::string HmacSha256(std::string_view key, std::string_view data);  // 32 raw bytes
std::string Base64Encode(std::string_view raw);
// Decodes standard Base64 (padding optional, no whitespace); false on any
// character outside the alphabet or a bad length.
bool Base64Decode(std::string_view text, std::string& raw);
std::string HexEncode(std::string_view raw);
std::string RandomBytes(size_t count);
// Compares without an early exit, so the time does not tell how much matched.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace camsim
