// Role-based access and area-of-jurisdiction components over
// <QXROOT>/cfg/rbac.ini and the environment variable QX_ROLE.
#pragma once

#include <cstdint>

int RBAC_Initialize();
int AOJ_Initialize();
// Fills the 256-byte role with QX_ROLE when set and not empty, else with key
// role of [session] in rbac.ini, else "".
int RBAC_GetUserRoleDescription(const char* user, const char* host, int flags, char* role);
// out[0] 1 when [roles] has a key named role, else 0; out[1] its value or -1.
int RBAC_GetRolePLevel(const char* role, int32_t* out);
