#pragma once

#include <cstdint>

class SamplerEngine;

// What the player's windows and dialogs need of their player, passed down by the player that
// owns them (the player lies above this layer).
class PlayerLink
{
public:
    virtual ~PlayerLink() = default;
    virtual SamplerEngine* GetEngine() const = 0;
    virtual int32_t Notify(int32_t event, intptr_t value) = 0;
    virtual bool UsesEcoSet() const = 0;
    virtual bool AnimatesKeyboard() const = 0;
};
