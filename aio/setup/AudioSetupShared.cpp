#include "aio/setup/AudioSetupShared.h"

AudioSetupShared& SetupShared()
{
    static AudioSetupShared shared;
    return shared;
}
