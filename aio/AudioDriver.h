#pragma once

#include <cstdint>

#include "aio/NameTable.h"
#include "aio/StreamBlock.h"

class DriverOwner;
struct EventRing;
struct MidiMessage;

// Binary records exchanged through the property buffers (32-bit little-endian integers,
// NUL-terminated strings).
struct PortRecord // 76 bytes
{
    int32_t index;
    uint8_t direction; // 0 input, 1 output
    uint8_t active;
    uint8_t enabled;
    uint8_t reserved[5];
    char name[64];
};
static_assert(sizeof(PortRecord) == 76);

struct DeviceListEntry // 68 bytes
{
    int32_t index; // -1: no device
    char name[64];
};
static_assert(sizeof(DeviceListEntry) == 68);

constexpr int32_t kPortRecordStride = 76;
constexpr int32_t kPortListEntrySize = 80; // what audio drivers count per port in a full list

// The base of every driver the driver manager owns: the open/start protocol (Acquire, Prime)
// and the named-property protocol. Concrete drivers register one handler per property and
// operation; an operation without a handler answers kDrvErrUnknownProperty.
class AudioDriver
{
public:
    using InfoHandler = int32_t (*)(AudioDriver& driver, int32_t* size, int32_t* kind);
    using GetHandler = int32_t (*)(AudioDriver& driver, void* buffer, int32_t* size);
    using SetHandler = int32_t (*)(AudioDriver& driver, const void* value, int32_t size);

    struct PropertyHandlers
    {
        const char* name;
        InfoHandler info;
        GetHandler get;
        SetHandler set;
    };

    explicit AudioDriver(int32_t kind);
    // Concrete drivers stop and close themselves in their own destructors (the base cannot call
    // their overrides any more).
    virtual ~AudioDriver() = default;
    AudioDriver(const AudioDriver&) = delete;
    AudioDriver& operator=(const AudioDriver&) = delete;

    virtual int32_t SendMidi(const void* record);
    virtual int32_t Acquire(bool on) = 0;
    virtual bool IsAcquired() const = 0;
    virtual int32_t Prime(bool on) = 0;
    virtual bool IsPrimed() const = 0;
    virtual int32_t GetPropertyInfo(const char* name, int32_t* size, int32_t* kind);
    virtual int32_t SetProperty(const char* name, const void* value, int32_t size);
    virtual int32_t GetProperty(const char* name, void* buffer, int32_t* size);
    virtual int32_t SetOwner(DriverOwner* newOwner);

    int32_t Kind() const { return kind_; }

    uint16_t id = 0;
    EventRing* ring = nullptr;
    ProcessCallback callback = nullptr;
    void* context1 = nullptr;
    void* context2 = nullptr;
    StreamBlock block;
    DriverOwner* owner = nullptr;

protected:
    // Registers each handler under its name in the table of every operation it has; the array
    // must outlive the driver.
    void RegisterProperties(const PropertyHandlers* handlers, int count);

private:
    int32_t kind_;
    NameTable infoTable_;
    NameTable getTable_;
    NameTable setTable_;
};
