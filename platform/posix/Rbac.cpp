// Role-based access and area-of-jurisdiction components over
// <QXROOT>/cfg/rbac.ini; the session's role may come from QX_ROLE instead.
#include "platform/Rbac.h"

#include <cstring>
#include <string>

#include "platform/FileSystem.h"
#include "platform/ReadConf.h"

namespace {

const size_t kRoleSize = 256;

std::string RbacIniPath() {
    const char* root = QX_GetEnv("QXROOT");
    if (root == nullptr || *root == '\0') return std::string();
    return std::string(root) + "/cfg/rbac.ini";
}

void CopyRole(const char* text, char* role) {
    size_t length = std::strlen(text);
    if (length > kRoleSize - 1) length = kRoleSize - 1;
    std::memcpy(role, text, length);
    role[length] = '\0';
}

// 1 when the settings file can be read, else 0.
int ReadableSettings() {
    std::string path = RbacIniPath();
    return !path.empty() && QX_PathKind(path.c_str()) == PathKind::File ? 1 : 0;
}

}  // namespace

int RBAC_Initialize() { return ReadableSettings(); }

int AOJ_Initialize() { return ReadableSettings(); }

int RBAC_GetUserRoleDescription(const char*, const char*, int, char* role) {
    if (role == nullptr) return 0;
    const char* fromEnv = QX_GetEnv("QX_ROLE");
    if (fromEnv != nullptr && *fromEnv != '\0') {
        CopyRole(fromEnv, role);
        return 1;
    }
    std::string path = RbacIniPath();
    CReadConf reader;
    reader.ReadString("session", "role", role, kRoleSize, path.c_str(), "");
    return role[0] != '\0' ? 1 : 0;
}

int RBAC_GetRolePLevel(const char* role, int32_t* out) {
    if (out == nullptr) return 0;
    out[0] = 0;
    out[1] = -1;
    if (role == nullptr || *role == '\0') return 0;
    std::string path = RbacIniPath();
    CReadConf reader;
    // A value that cannot occur as text tells a missing key from one present.
    const char* kMissing = "\x01";
    char value[32];
    reader.ReadString("roles", role, value, sizeof value, path.c_str(), kMissing);
    if (std::strcmp(value, kMissing) == 0) return 0;
    out[0] = 1;
    out[1] = reader.ReadLong("roles", role, path.c_str(), "-1");
    return 1;
}
