#include "importers/soundfont/Sf2Records.h"

#include <cstring>

#include "importers/soundfont/Sf2Bytes.h"

Sf2PresetHeader ParsePresetHeader(const uint8_t* bytes)
{
    Sf2PresetHeader h;
    std::memcpy(h.name, bytes, 20);
    h.preset = Sf2Le16(bytes + 20);
    h.bank = Sf2Le16(bytes + 22);
    h.presetBagIndex = Sf2Le16(bytes + 24);
    h.library = Sf2Le32(bytes + 26);
    h.genre = Sf2Le32(bytes + 30);
    h.morphology = Sf2Le32(bytes + 34);
    return h;
}

Sf2Bag ParseBag(const uint8_t* bytes)
{
    return Sf2Bag{Sf2Le16(bytes), Sf2Le16(bytes + 2)};
}

Sf2Generator ParseGenerator(const uint8_t* bytes)
{
    return Sf2Generator{Sf2Le16(bytes), int16_t(Sf2Le16(bytes + 2))};
}

Sf2InstrumentHeader ParseInstrumentHeader(const uint8_t* bytes)
{
    Sf2InstrumentHeader h;
    std::memcpy(h.name, bytes, 20);
    h.instrumentBagIndex = Sf2Le16(bytes + 20);
    return h;
}
