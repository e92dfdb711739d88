#include "aio/AudioDriver.h"

#include "aio/DriverErrors.h"

AudioDriver::AudioDriver(int32_t kind) : kind_(kind) {}

int32_t AudioDriver::SendMidi(const void*)
{
    return 0;
}

int32_t AudioDriver::SetOwner(DriverOwner* newOwner)
{
    owner = newOwner;
    return 0;
}

void AudioDriver::RegisterProperties(const PropertyHandlers* handlers, int count)
{
    for (int i = 0; i < count; ++i) {
        void* entry = const_cast<PropertyHandlers*>(&handlers[i]);
        if (handlers[i].info)
            infoTable_.Insert(handlers[i].name, entry);
        if (handlers[i].get)
            getTable_.Insert(handlers[i].name, entry);
        if (handlers[i].set)
            setTable_.Insert(handlers[i].name, entry);
    }
}

int32_t AudioDriver::GetPropertyInfo(const char* name, int32_t* size, int32_t* kind)
{
    auto* h = static_cast<const PropertyHandlers*>(infoTable_.Find(name));
    if (!h)
        return kDrvErrUnknownProperty;
    int32_t s = 0, k = 0;
    const int32_t result = h->info(*this, &s, &k);
    if (size)
        *size = s;
    if (kind)
        *kind = k;
    return result;
}

int32_t AudioDriver::GetProperty(const char* name, void* buffer, int32_t* size)
{
    auto* h = static_cast<const PropertyHandlers*>(getTable_.Find(name));
    if (!h)
        return kDrvErrUnknownProperty;
    int32_t dummy = 0;
    return h->get(*this, buffer, size ? size : &dummy);
}

int32_t AudioDriver::SetProperty(const char* name, const void* value, int32_t size)
{
    auto* h = static_cast<const PropertyHandlers*>(setTable_.Find(name));
    if (!h)
        return kDrvErrUnknownProperty;
    return h->set(*this, value, size);
}
