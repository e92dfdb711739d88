#pragma once

#include <cstdint>

// Root of the audio-file library's interfaces. Interfaces derive from it virtually, so one
// object that shows several interfaces has one IBase, and it is released through any of them.
class IBase
{
public:
    // Deletes the whole object; null is ignored.
    static void Release(IBase* object)
    {
        if (object != nullptr)
            delete object;
    }
    virtual int32_t Query() = 0;
    virtual ~IBase() = default;
    virtual void Notify(int32_t argument) = 0;
    virtual int32_t Control(int32_t first, int32_t second) = 0;
};

class TBase : public virtual IBase
{
public:
    int32_t Query() override { return 1; }
    void Notify(int32_t) override {}
    int32_t Control(int32_t, int32_t) override { return 0; }
};
