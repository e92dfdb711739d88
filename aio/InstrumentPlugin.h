#pragma once

// The plug-in base of the sampler engine. It carries nothing yet: constructing it allocates
// nothing, and the engine derives from it so that the audio library can hold the engine as its
// plug-in instance.
class InstrumentPlugin
{
public:
    InstrumentPlugin() = default;
    virtual ~InstrumentPlugin() = default;

    InstrumentPlugin(const InstrumentPlugin&) = delete;
    InstrumentPlugin& operator=(const InstrumentPlugin&) = delete;
};
