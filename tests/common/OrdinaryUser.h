#pragma once

#include <sys/types.h>

namespace notara::test {

// The user a test of permissions acts as, in a child process: "nobody" where the tests run as
// root (for whom permissions do not hold), else the user who runs them.
struct OrdinaryUser {
    uid_t uid = 0;
    gid_t gid = 0;
    bool other = false; // not the user who runs the tests: the child becomes it
};

// False where the tests run as root and there is no user "nobody" (other than root) to be.
bool FindOrdinaryUser(OrdinaryUser& user);

// In the child: becomes the user where it is another one (its group alone, real, effective and
// saved ids); false when that fails.
bool BecomeUser(const OrdinaryUser& user);

} // namespace notara::test
