#include <gtest/gtest.h>

#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/DeviceOwner.h"
#include "tests/aio/AioTestSupport.h"

namespace {

using notara::test::AioEnvironment;

// Records the restart steps the owner drives.
class RecordingManager : public AudioDeviceManager
{
public:
    RecordingManager() : AudioDeviceManager(nullptr) {}
    int32_t WritePreferences() override
    {
        steps.push_back("WritePreferences");
        return AudioDeviceManager::WritePreferences();
    }
    int32_t RestoreDevice() override
    {
        steps.push_back("RestoreDevice");
        return AudioDeviceManager::RestoreDevice();
    }
    std::vector<std::string> steps;
};

TEST(DeviceOwnerTest, RequestsRestartOnceInTwoTicksAndAgainLater)
{
    AioEnvironment env;
    auto* manager = new RecordingManager;
    AudioHost host(manager);
    manager->Init(nullptr);
    ASSERT_EQ(manager->RestoreDevice(), 1);
    manager->steps.clear();
    DeviceOwner* owner = manager->GetDeviceOwner();
    ASSERT_NE(owner, nullptr);

    EXPECT_FALSE(owner->HandleEvent(1, nullptr));
    EXPECT_TRUE(owner->HandleEvent(2, nullptr)); // nothing pending: nothing happens
    EXPECT_TRUE(manager->steps.empty());

    owner->RequestReset();
    owner->RequestReset(); // ignored while pending
    owner->HandleEvent(2, nullptr);
    EXPECT_EQ(manager->steps, std::vector<std::string>{"WritePreferences"});
    EXPECT_EQ(owner->Phase(), 1);
    EXPECT_FALSE(manager->IsRunning()); // streaming stopped in phase 0
    owner->HandleEvent(2, nullptr);
    EXPECT_EQ(manager->steps, (std::vector<std::string>{"WritePreferences", "RestoreDevice"}));
    EXPECT_FALSE(owner->IsResetPending());
    EXPECT_TRUE(manager->IsRunning());
    owner->HandleEvent(2, nullptr);
    EXPECT_EQ(manager->steps.size(), 2u);

    owner->RequestReset(); // a later request restarts again
    owner->HandleEvent(2, nullptr);
    owner->HandleEvent(2, nullptr);
    EXPECT_EQ(manager->steps.size(), 4u);
    EXPECT_TRUE(manager->IsRunning());

    // A rate notification is applied by the tick, and an equal rate changes nothing.
    owner->OnSampleRateChanged(48000);
    owner->HandleEvent(2, nullptr);
    EXPECT_EQ(manager->GetDeviceSampleRate(manager->GetAudioDevice()), 48000);
    const size_t before = manager->steps.size();
    owner->OnSampleRateChanged(48000);
    owner->HandleEvent(2, nullptr);
    EXPECT_EQ(manager->steps.size(), before);
    EXPECT_EQ(manager->GetDeviceSampleRate(), 48000);
    host.Stop();
}

} // namespace
