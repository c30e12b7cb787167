// The wall's lasting key: the secret of the wall's address, which stays
// valid across the host's restarts until it is revoked. It is kept in
// <QXROOT>/cfg/wall.key, a file that only its owner may read; the panel
// reads it at every wall request, so a revocation or a new key counts at once.
#pragma once

#include <string>

namespace zevrauid {

// <root>/cfg/wall.key; "" for no root.
std::string WallKeyFile(const std::string& root);

struct WallKeyRead {
    std::string key;      // "" when there is none or it cannot be used
    bool exists = false;  // the file is there
    std::string problem;  // why an existing file cannot be used, or why making one failed
};

// The key of the file, refused when the file is not a regular file of its
// own, can be read or written by others than its owner, or holds no key.
WallKeyRead ReadWallKey(const std::string& file);
// The file's key, made (64 hex digits, mode 0600) when there is none.
WallKeyRead MakeWallKey(const std::string& file);
// Removes the key: every wall address made with it is refused from then on.
// True when there was one; problem says why it could not be removed.
bool RevokeWallKey(const std::string& file, std::string* problem);

// http://127.0.0.1:PORT/wall?monitor=N&key=KEY
std::string WallAddress(int port, int monitor, const std::string& key);

}  // namespace zevrauid
