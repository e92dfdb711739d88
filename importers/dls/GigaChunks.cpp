// The hooks of the Giga extension chunks: dimension tables and names, dimension region
// articulation, instrument articulation, sample groups and the compressed-wave marker.

#include <algorithm>
#include <cstring>

#include "importers/dls/DlsReader.h"
#include "importers/records/ImportRecords.h"

namespace {

constexpr uint32_t kLinksBodyBytes = 172;
// The later layout's table: eight dimension definitions and 256 wave pool indices.
constexpr uint32_t kLaterLinksBodyBytes = 1092;
constexpr uint32_t kArticulationBodyBytes = 140;
constexpr uint32_t kMaxDimensionRegions = 32;

int32_t Bit(uint8_t byte, int bit) { return (byte >> bit) & 1; }

// A controller byte: bit 0 the flag, bits 1-6 and bit 7 the controller number.
void ReadControllerByte(uint8_t byte, int32_t& flag, int32_t& controller)
{
    flag = Bit(byte, 0);
    controller = Bit(byte, 7) * 128 + ((byte >> 1) & 0x3F);
}

void ReadInfluenceByte(uint8_t byte, GigaEnvelope& envelope)
{
    envelope.controllerInvert = Bit(byte, 0) * 255;
    envelope.attackInfluence = (byte >> 1) & 3;
    envelope.decayInfluence = (byte >> 3) & 3;
    envelope.releaseInfluence = (byte >> 5) & 3;
}

// Fills the articulation and the Giga values of the sample from a 140-byte "3ewa" body.
// Fixed-point values divide with truncation toward zero, as C++ does.
void ReadArticulation(const uint8_t* b, GigaArticulation& a, DlsWaveSample* sample)
{
    const auto s32 = [b](int offset) { return int32_t(LoadLe32(b + offset)); };
    const auto s8 = [b](int offset) { return int32_t(int8_t(b[offset])); };
    GigaLfo& lfo1 = a.lfos[0];
    GigaLfo& lfo2 = a.lfos[1];
    GigaLfo& lfo3 = a.lfos[2];
    GigaEnvelope& env1 = a.envelopes[0];
    GigaEnvelope& env2 = a.envelopes[1];
    GigaEnvelope& env3 = a.envelopes[2];

    lfo3.frequency = s32(4);
    env3.attack = s32(8);
    lfo1.depth = s32(12) / 65536;
    lfo3.depth = s32(16) / 65536;
    lfo1.controlDepth = s32(20) / 65536;
    env1.attack = s32(28);
    env1.decay1 = s32(32);
    env1.sustain = s32(36) / 65536 / 10;
    env1.release = s32(40);
    ReadControllerByte(b[44], env1.controllerFlag, env1.controller);
    ReadInfluenceByte(b[45], env1);
    ReadControllerByte(b[46], env2.controllerFlag, env2.controller);
    ReadInfluenceByte(b[47], env2);
    lfo1.frequency = s32(48);
    env2.attack = s32(52);
    env2.decay1 = s32(56);
    env2.sustain = s32(60) / 65536 / 10;
    env2.release = s32(64);
    lfo2.controlDepth = s32(68) / 65536;
    lfo2.frequency = s32(72);
    lfo2.depth = s32(76) / 65536;
    env1.decay2 = s32(80);
    env1.infiniteSustain = env1.decay2 == 0x7FFFFFFF ? 1 : 0;
    env1.preAttack = s32(84) / 65536 / 10;
    env2.decay2 = s32(88);
    env2.infiniteSustain = env2.decay2 == 0x7FFFFFFF ? 1 : 0;
    env2.preAttack = s32(92) / 65536 / 10;
    a.velocity.curve = s8(96) / 5;
    a.velocity.depth = s8(96) % 5;
    a.velocity.releaseCurve = s8(97) / 5;
    a.velocity.releaseDepth = s8(97) % 5;
    a.velocity.scaling = s8(98);
    a.filter.fourPoleLowPass = Bit(b[112], 6);
    lfo3.sync = Bit(b[112], 5);
    lfo3.controller = b[112] & 0x1F;
    lfo2.flipPhase = Bit(b[114], 7);
    lfo2.sync = Bit(b[114], 6);
    a.filter.ewa114Bit5 = Bit(b[114], 5);
    lfo2.controller = b[114] & 7;
    lfo1.flipPhase = Bit(b[115], 7);
    lfo1.sync = Bit(b[115], 6);
    a.filter.resonanceController = (b[115] >> 4) & 3;
    lfo1.controller = b[115] & 7;
    // A 12-bit two's-complement value in two bytes.
    env3.depth = b[116] + 256 * b[117];
    if (env3.depth & 0x800)
        env3.depth -= 4096;
    a.velocityUpperLimit = s32(124);
    a.velocity.releaseTriggerDecay = b[128] & 0x1F;
    env1.hold = Bit(b[131], 7);
    a.filter.enabled = Bit(b[132], 7);
    a.filter.cutoff = b[132] & 0x7F;
    a.filter.cutoffControllerFlag = Bit(b[133], 7);
    a.filter.cutoffController = b[133] & 0x7F;
    a.filter.cutoffControllerInvert = Bit(b[134], 7);
    a.filter.velocityScale = b[134] & 0x7F;
    a.filter.resonanceFlag = Bit(b[136], 7);
    a.filter.resonance = b[136] & 0x7F;
    a.filter.keyTracking = Bit(b[137], 7);
    a.filter.breakpoint = b[137] & 0x7F;
    a.filter.velocityCurve = (b[138] & 0x1F) / 5;
    a.filter.velocityRange = (b[138] & 0x1F) % 5;
    a.filter.type = b[139] & 3;

    if (sample == nullptr)
        return;
    sample->ewa99 = s8(99);
    sample->ewa104 = s32(104);
    sample->pitchTrackingOff = Bit(b[108], 0);
    sample->ewa108Bits45 = (b[108] >> 4) & 3;
    sample->pan = s8(109);
    sample->ewa110Bit0 = Bit(b[110], 0);
    sample->controllerInvert = Bit(b[112], 7);
    ReadControllerByte(b[113], sample->controllerFlag, sample->controller);
    sample->ewa120 = (b[120] & 0x3F) / 4;
    sample->ewa121Bit0 = Bit(b[121], 0);
    sample->ewa121Bit1 = Bit(b[121], 1);
}

}  // namespace

void DlsReader::Hook3prg()
{
    DlsRegion* region = CurrentRegion();
    if (region == nullptr || !region->dimensionLinks)
        return;  // the dimension table comes first
    if (!region->dimensionRegions)
        region->dimensionRegions.emplace();
    region->dimensionRegions->resize(region->dimensionLinks->dimensionRegionCount);
    region->currentDimensionRegion = 0;
}

void DlsReader::HookLart()
{
    DlsInstrument* instrument = CurrentInstrument();
    if (instrument != nullptr && !instrument->articulation)
        instrument->articulation.emplace();
}

void DlsReader::Hook3gri()
{
    if (!collection->groupNames)
        collection->groupNames.emplace();
}

void DlsReader::Hook3gnl()
{
    if (collection->groupNames)
        collection->groupNames->started = true;
    collection->groupCount = 0;
}

void DlsReader::Hook3lnk()
{
    // The file's version decides the table's layout; a table of the later layout's size names it
    // too, for a file whose "vers" says otherwise. Read as the older layout, the walk would fall
    // out of step and blame the file's kind.
    const uint32_t size = ReadU32();
    if (collection->fileVersion >= 3 || size == kLaterLinksBodyBytes) {
        collection->fileVersion = std::max<uint16_t>(collection->fileVersion, 3);
        laterLayout = true;
        return;
    }
    uint8_t body[kLinksBodyBytes];
    ReadExactly(body, kLinksBodyBytes);
    const uint32_t count = LoadLe32(body);
    DlsRegion* region = CurrentRegion();
    // More dimension regions than a region can have: the body is consumed, nothing is kept.
    if (region == nullptr || count > kMaxDimensionRegions)
        return;
    GigaDimensionLinks links;
    links.dimensionRegionCount = count;
    for (size_t d = 0; d < links.dimensions.size(); ++d) {
        const uint8_t* definition = body + 4 + 8 * d;
        GigaDimension& dimension = links.dimensions[d];
        dimension.type = definition[0];
        dimension.startBit = int8_t(definition[2]);
        if (dimension.type != 0) {
            dimension.bits = definition[1];
            dimension.mask = definition[3];
        }
    }
    links.waveIndices.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        links.waveIndices[i] = LoadLe32(body + 44 + 4 * i);
    // A second table in one region replaces the first.
    region->dimensionLinks = std::move(links);
}

void DlsReader::Hook3ewa()
{
    ReadU32();
    uint8_t body[kArticulationBodyBytes];
    ReadExactly(body, kArticulationBodyBytes);
    DlsRegion* region = CurrentRegion();
    if (region == nullptr)
        return;
    GigaDimensionRegion* dimensionRegion = CurrentDimensionRegion(*region);
    ++region->currentDimensionRegion;
    if (dimensionRegion == nullptr)
        return;  // more "3ewa" than dimension regions
    dimensionRegion->articulation.emplace();
    DlsWaveSample* sample = dimensionRegion->sample ? &*dimensionRegion->sample : nullptr;
    ReadArticulation(body, *dimensionRegion->articulation, sample);
}

void DlsReader::Hook3ddp()
{
    ReadU32();
    int32_t slots[5];
    for (int32_t& slot : slots)
        slot = int16_t(ReadU16());
    DlsRegion* region = CurrentRegion();
    if (region == nullptr || !region->dimensionLinks)
        return;
    for (size_t d = 0; d < 5; ++d)
        region->dimensionLinks->dimensions[d].slot = slots[d];
}

void DlsReader::Hook3ewg()
{
    ReadU32();
    uint8_t body[12];
    ReadExactly(body, sizeof body);
    DlsInstrument* instrument = CurrentInstrument();
    if (instrument == nullptr || !instrument->articulation)
        return;  // no "lart" list before it
    instrument->articulation->dimensionKeyLow = int8_t(body[10]) / 2;
    instrument->articulation->dimensionKeyHigh = int8_t(body[11]);
}

void DlsReader::Hook3gnm()
{
    const uint32_t size = ReadU32();
    const char* text = reinterpret_cast<const char*>(ReadBytes(size));
    if (!collection->groupNames || !collection->groupNames->started)
        return;  // no "3gri" and "3gnl" before it
    ++collection->groupCount;
    collection->groupNames->names.emplace_back(text);
}

void DlsReader::Hook3gix()
{
    ReadU32();
    const uint32_t index = ReadU32();
    if (DlsWave* wave = CurrentWave())
        wave->groupIndex = index;
}

void DlsReader::HookEwav()
{
    if (DlsWave* wave = CurrentWave())
        wave->compressed = true;
    SkipChunk();
}

void DlsReader::Hook3dnl()
{
    // Reached after the list type: go back to the list size and read the list as a whole.
    Skip(-8);
    const int64_t contentLength = int64_t(ReadU32()) - 4;
    char type[4];
    ReadId(type);
    DlsRegion* region = CurrentRegion();
    int64_t consumed = 0;
    while (consumed < contentLength) {
        char id[4];
        ReadId(id);
        const int digit = id[3] - '0';
        const uint32_t size = ReadU32();
        const uint8_t* data = ReadBytes(size);
        // The scratch buffer keeps at most 1023 bytes and a zero after them.
        const uint32_t length = std::min<uint32_t>(size, 1023);
        GigaDimension* dimension = nullptr;
        if (region != nullptr && region->dimensionLinks && digit >= 0 && digit <= 4)
            dimension = &region->dimensionLinks->dimensions[size_t(digit)];
        if (dimension != nullptr) {
            // Entry 0 names the dimension, entries 1 .. 2^bits its zones; the walk also ends
            // with the data.
            const uint64_t zoneCount = dimension->bits >= 32 ? UINT64_MAX : 1ull << dimension->bits;
            uint64_t entry = 0;
            uint32_t at = 0;
            while (entry <= zoneCount && at < length) {
                if (int8_t(data[at]) < 32) {
                    ++at;
                } else {
                    const char* text = reinterpret_cast<const char*>(data + at);
                    if (entry == 0)
                        dimension->name = text;
                    else if (entry - 1 < dimension->zoneNames.size())
                        dimension->zoneNames[entry - 1] = text;
                    at += uint32_t(std::strlen(text)) + 1;
                }
                ++entry;
            }
        }
        uint32_t pad = 0;
        if (size & 1) {
            ReadS8();
            pad = 1;
        }
        consumed += 8 + int64_t(size) + pad;
    }
}
