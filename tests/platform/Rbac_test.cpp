// Role and PTZ level from QX_ROLE and cfg/rbac.ini.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/Rbac.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::TempQxRoot;

struct RoleCase {
    const char* env;  // nullptr: QX_ROLE unset
    const char* ini;  // nullptr: no rbac.ini
    std::string role;
    int32_t present;
    int32_t level;
};

TEST(Rbac, RoleAndLevel) {
    const std::string longRole(400, 'r');
    const RoleCase cases[] = {
        {nullptr, "[session]\nrole = dispatcher\n[roles]\ndispatcher = 3\n", "dispatcher", 1, 3},
        {"chief", "[session]\nrole = dispatcher\n[roles]\ndispatcher = 3\nChief = 9\n", "chief", 1, 9},
        {"", "[session]\nrole = dispatcher\n[roles]\ndispatcher = 3\n", "dispatcher", 1, 3},
        {nullptr, "[session]\nrole = guest\n[roles]\ndispatcher = 3\n", "guest", 0, -1},
        {nullptr, "[session]\nrole = odd\n[roles]\nodd = high\n", "odd", 1, 0},
        {nullptr, "[roles]\ndispatcher = 3\n", "", 0, -1},
        {nullptr, nullptr, "", 0, -1},
        {longRole.c_str(), nullptr, std::string(255, 'r'), 0, -1},
    };
    for (const RoleCase& c : cases) {
        TempQxRoot root;
        if (c.ini != nullptr) root.WriteFile("cfg/rbac.ini", c.ini);
        if (c.env != nullptr) {
            setenv("QX_ROLE", c.env, 1);
        } else {
            unsetenv("QX_ROLE");
        }
        EXPECT_EQ(RBAC_Initialize(), c.ini != nullptr ? 1 : 0);
        EXPECT_EQ(AOJ_Initialize(), c.ini != nullptr ? 1 : 0);
        char role[256 + 8];
        std::memset(role, '#', sizeof role);
        RBAC_GetUserRoleDescription(nullptr, nullptr, 0, role);
        EXPECT_EQ(std::string(role), c.role) << (c.ini ? c.ini : "-");
        EXPECT_EQ(std::string(role + 256, 8), "########") << "wrote past the 256-byte role";
        int32_t out[2] = {77, 77};
        RBAC_GetRolePLevel(role, out);
        EXPECT_EQ(out[0], c.present) << c.role;
        EXPECT_EQ(out[1], c.level) << c.role;
        unsetenv("QX_ROLE");
    }
}

TEST(Rbac, NullArgumentsAreRefused) {
    TempQxRoot root;
    root.SetRoleLevel(4);
    EXPECT_EQ(RBAC_GetUserRoleDescription(nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(RBAC_GetRolePLevel("dispatcher", nullptr), 0);
    int32_t out[2] = {0, 0};
    RBAC_GetRolePLevel(nullptr, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], -1);
    RBAC_GetRolePLevel("dispatcher", out);
    EXPECT_EQ(out[1], 4);
}

}  // namespace
