#include "aio/DriverManager.h"

#include <cstring>
#include <new>

#include "aio/AudioDriver.h"
#include "aio/DriverErrors.h"
#include "aio/DriverLayer.h"
#include "aio/MmeDriver.h"
#include "aio/drivers/AsioDriver.h"
#include "aio/drivers/DirectSoundDriver.h"
#include "aio/drivers/WinMidiDriver.h"
#include "os/DeviceFamilies.h"
#include "os/audio/AudioDevices.h"

namespace {

constinit DriverManager* g_manager = nullptr;

struct ManagerPropertyEntry
{
    const char* name;
    int32_t kind;
    bool active;
};

constexpr ManagerPropertyEntry kManagerProperties[] = {
    {"AudioDeviceList", 0, false},
    {"MIDIDeviceList", 1, false},
    {"ActiveAudioDevice", 0, true},
    {"ActiveMIDIDevice", 1, true},
};

} // namespace

DriverManager* GetDriverManager()
{
    return g_manager;
}

DriverManager::DriverManager(void* reference) : systemReference(reference)
{
    for (const auto& p : kManagerProperties) {
        void* entry = const_cast<ManagerPropertyEntry*>(&p);
        infoTable_.Insert(p.name, entry);
        getTable_.Insert(p.name, entry);
    }
}

DriverManager::~DriverManager()
{
    for (AudioDriver* driver : drivers)
        delete driver;
    drivers.clear();
}

void DriverManager::Enumerate()
{
    // Every family lists the endpoints of one enumeration, made fresh at each creation.
    os::audio::EnumerateAudioDevices();
    // 1. ASIO-style drivers (JACK, the test double): the first becomes the default device.
    EnumerateAsioDrivers(*this);
    // 2. The MIDI driver.
    EnumerateMidiDriver();
    // 3. DirectSound-style drivers: the first becomes the default when there is no ASIO driver.
    if (os::IsDeviceFamilyEnabled(os::DeviceFamily::DirectSound))
        EnumerateDirectSoundDrivers(*this);
    // 4. MME drivers, which never become the default.
    EnumerateMmeDrivers(*this);
}

void DriverManager::EnumerateMidiDriver()
{
    // The MIDI driver registers itself here (kind 1, remembered as midiDriver).
    EnumerateWinMidiDriver(*this);
}

void DriverManager::Register(AudioDriver* driver)
{
    driver->id = uint16_t(nextId_++);
    driver->ring = &ring;
    drivers.push_back(driver);
}

AudioDriver* DriverManager::Find(int32_t device) const
{
    for (AudioDriver* driver : drivers)
        if (int32_t(driver->id) == device)
            return driver;
    return nullptr;
}

int32_t DriverManager::CountOfKind(int32_t kind) const
{
    int32_t n = 0;
    for (AudioDriver* driver : drivers)
        n += driver->Kind() == kind;
    return n;
}

int32_t DriverManager::GetManagerPropertyInfo(const char* name, int32_t* size, int32_t* kind)
{
    auto* p = static_cast<const ManagerPropertyEntry*>(infoTable_.Find(name));
    if (!p)
        return kDrvErrUnknownProperty;
    int32_t s = 0, k = 0;
    if (p->active) {
        for (AudioDriver* driver : drivers)
            if (driver->Kind() == p->kind && driver->IsAcquired()) {
                s = 4;
                break;
            }
        k = 1;
    } else {
        s = 4 * CountOfKind(p->kind);
    }
    if (size)
        *size = s;
    if (kind)
        *kind = k;
    return 0;
}

int32_t DriverManager::GetManagerProperty(const char* name, void* buffer, int32_t* size)
{
    auto* p = static_cast<const ManagerPropertyEntry*>(getTable_.Find(name));
    if (!p)
        return kDrvErrUnknownProperty;
    if (p->active) {
        int32_t id = 0;
        int32_t used = 0;
        for (AudioDriver* driver : drivers)
            if (driver->Kind() == p->kind && driver->IsAcquired()) {
                id = driver->id;
                used = 4;
                break;
            }
        if (buffer && size && *size >= 4)
            std::memcpy(buffer, &id, 4);
        if (size)
            *size = used;
        return 0;
    }
    if (!size || !buffer)
        return 0;
    const int32_t room = *size / 4;
    if (room > int32_t(drivers.size()))
        return 0;
    int32_t written = 0;
    for (AudioDriver* driver : drivers) {
        if (written >= room)
            break;
        if (driver->Kind() != p->kind)
            continue;
        const int32_t id = driver->id;
        std::memcpy(static_cast<char*>(buffer) + 4 * written, &id, 4);
        ++written;
    }
    return 0;
}

// ---- The flat interface ---------------------------------------------------------------------

int32_t DrvCreate(int32_t, void* systemReference)
{
    if (g_manager)
        return kDrvErrManagerExists;
    auto* manager = new (std::nothrow) DriverManager(systemReference);
    if (!manager || !manager->ring.events.IsValid()) {
        delete manager;
        return kDrvErrNotAvailable;
    }
    g_manager = manager;
    manager->Enumerate();
    return 0;
}

int32_t DrvDestroy()
{
    delete g_manager;
    g_manager = nullptr;
    return 0;
}

int32_t DrvSetOwner(DriverOwner* owner)
{
    if (!g_manager)
        return 0;
    g_manager->owner = owner;
    for (AudioDriver* driver : g_manager->drivers)
        if (driver->Kind() == 0 && driver->IsAcquired())
            if (AudioDriver* found = g_manager->Find(driver->id))
                found->SetOwner(owner);
    return 0;
}

int32_t DrvGetPropertyInfo(const char* name, int32_t device, int32_t* size, int32_t* kind)
{
    if (!g_manager)
        return 0;
    AudioDriver* driver = g_manager->Find(device);
    return driver ? driver->GetPropertyInfo(name, size, kind) : kDrvErrUnknownDevice;
}

int32_t DrvGetProperty(const char* name, int32_t device, void* buffer, int32_t* size)
{
    if (!g_manager)
        return 0;
    AudioDriver* driver = g_manager->Find(device);
    return driver ? driver->GetProperty(name, buffer, size) : kDrvErrUnknownDevice;
}

int32_t DrvSetProperty(const char* name, int32_t device, const void* value, int32_t size)
{
    if (!g_manager)
        return 0;
    AudioDriver* driver = g_manager->Find(device);
    return driver ? driver->SetProperty(name, value, size) : 0;
}

int32_t DrvGetManagerPropertyInfo(const char* name, int32_t* size, int32_t* kind)
{
    return g_manager ? g_manager->GetManagerPropertyInfo(name, size, kind) : 0;
}

int32_t DrvGetManagerProperty(const char* name, void* buffer, int32_t* size)
{
    return g_manager ? g_manager->GetManagerProperty(name, buffer, size) : 0;
}

int32_t DrvAcquire(int32_t device, int32_t on)
{
    if (!g_manager)
        return 0;
    AudioDriver* driver = g_manager->Find(device);
    if (!driver)
        return kDrvErrUnknownDevice;
    driver->SetOwner(g_manager->owner);
    return driver->Acquire(on != 0);
}

int32_t DrvIsAcquired(int32_t device)
{
    if (!g_manager)
        return 0;
    AudioDriver* driver = g_manager->Find(device);
    return driver ? int32_t(driver->IsAcquired()) : kDrvErrUnknownDevice;
}

int32_t DrvPrime(int32_t device, int32_t on)
{
    if (!g_manager)
        return 0;
    AudioDriver* driver = g_manager->Find(device);
    return driver ? driver->Prime(on != 0) : kDrvErrUnknownDevice;
}

int32_t DrvIsPrimed(int32_t device)
{
    if (!g_manager)
        return 0;
    AudioDriver* driver = g_manager->Find(device);
    return driver ? int32_t(driver->IsPrimed()) : kDrvErrUnknownDevice;
}

int32_t DrvSendMidi(const void* record)
{
    if (!g_manager)
        return 0;
    return g_manager->midiDriver ? g_manager->midiDriver->SendMidi(record)
                                 : kDrvErrUnknownDevice;
}

int32_t DrvSetMidiInputCallback(MidiInputCallback callback)
{
    if (g_manager)
        g_manager->midiInputCallback = callback;
    return 0;
}

int32_t DrvSetProcessCallback(int32_t device, ProcessCallback callback, void* context1,
                              void* context2)
{
    if (!g_manager)
        return 0;
    if (AudioDriver* driver = g_manager->Find(device)) {
        driver->callback = callback;
        driver->context1 = context1;
        driver->context2 = context2;
    }
    return 0;
}

int32_t DrvGetDefaultDevice(int32_t* device)
{
    if (!g_manager)
        return 0;
    if (device)
        *device = g_manager->defaultDevice;
    return 0;
}
