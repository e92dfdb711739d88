#pragma once

#include <cstdint>
#include <vector>

#include "aio/EventRing.h"
#include "aio/NameTable.h"
#include "aio/StreamBlock.h"

class AudioDriver;
class DriverOwner;

// The process-wide owner of every driver: gives each an id, answers the manager properties and
// owns the event ring. Created and destroyed through DrvCreate/DrvDestroy.
class DriverManager
{
public:
    explicit DriverManager(void* systemReference);
    ~DriverManager();
    DriverManager(const DriverManager&) = delete;
    DriverManager& operator=(const DriverManager&) = delete;

    // Registration order is the order of the device lists: ASIO, MIDI, DirectSound, MME. The
    // default device is the first ASIO driver, else the first DirectSound driver, else none.
    void Enumerate();
    void Register(AudioDriver* driver);
    AudioDriver* Find(int32_t device) const;

    int32_t GetManagerPropertyInfo(const char* name, int32_t* size, int32_t* kind);
    int32_t GetManagerProperty(const char* name, void* buffer, int32_t* size);

    MidiInputCallback midiInputCallback = nullptr;
    int32_t defaultDevice = 0;
    EventRing ring;
    AudioDriver* midiDriver = nullptr;
    void* systemReference = nullptr;
    std::vector<AudioDriver*> drivers;
    DriverOwner* owner = nullptr;

private:
    void EnumerateMidiDriver();
    int32_t CountOfKind(int32_t kind) const;

    NameTable infoTable_;
    NameTable getTable_;
    uint32_t nextId_ = 1; // ids from a counter: distinct and non-zero for the manager's life
};

// The manager between DrvCreate and DrvDestroy, else null.
DriverManager* GetDriverManager();
