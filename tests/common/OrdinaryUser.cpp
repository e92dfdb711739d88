#include "tests/common/OrdinaryUser.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace notara::test {

bool FindOrdinaryUser(OrdinaryUser& user)
{
    user = {geteuid(), getegid(), false};
    if (user.uid != 0)
        return true;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0)
        return false;
    user = {nobody->pw_uid, nobody->pw_gid, true};
    return true;
}

bool BecomeUser(const OrdinaryUser& user)
{
    return !user.other || (setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
                           setresuid(user.uid, user.uid, user.uid) == 0);
}

} // namespace notara::test
