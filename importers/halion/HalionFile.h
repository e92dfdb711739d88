#pragma once

// The HALion program file: a VST program file ("CcnK", "FPCh", plug-in "VsSr") whose opaque chunk
// holds one program chunk ("HaPa": sample-chunk count, sixteen voice counts, the program name) and
// one sample chunk ("HaSm") per zone (the sample's path, a second text and a 1320-byte parameter
// block). Every number in the file is big-endian. The reader copies the records out of the file
// image with clipped, zero-filling copies and reverses their numeric fields into host order; the
// fields are then read by their byte offsets.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/ContentPath.h"

class MemoryBlock;

// A record of the file in host order, read by byte offset.
template <int Size>
struct HalionBytes
{
    static constexpr int kSize = Size;
    uint8_t bytes[Size] = {};

    int32_t Int(int offset) const
    {
        int32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    }
    float Float(int offset) const
    {
        float v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    }
    double Double(int offset) const
    {
        double v;
        std::memcpy(&v, bytes + offset, 8);
        return v;
    }
};

// The eight slope values of one envelope, one per stage.
struct HalionCurveRecord
{
    double values[8] = {};
};

// One envelope: its point count, seven points (time and level) and its sustain point.
struct HalionEnvelopeRecord : HalionBytes<160>
{
    int32_t pointCount() const { return Int(0x04); }
    double time(int point) const { return Double(0x10 + 16 * point); }
    double level(int point) const { return Double(0x18 + 16 * point); }
    int32_t sustainPoint() const { return Int(0x90); }
};

// One row of the modulation matrix.
struct HalionModRow
{
    int32_t source = 0;         // 1..21
    int32_t depthParameter = 0; // 22..33: names the float holding the row's depth
    int32_t destination = 0;    // 1..5
};

// The 1320-byte parameter block of a sample chunk, in host order.
struct HalionParameterBlock : HalionBytes<1320>
{
    // Loop 0 is the file's first loop (at 0x00), loop 1 its second (at 0x30).
    double loopStart(int loop) const { return Double(0x30 * loop + 0x00); }
    double loopEnd(int loop) const { return Double(0x30 * loop + 0x08); }
    float loopTune(int loop) const { return Float(0x30 * loop + 0x10); }
    int32_t loopCrossfade(int loop) const { return Int(0x30 * loop + 0x28); }
    int32_t loopMode(int loop) const { return Int(0x30 * loop + 0x2c); }

    // Envelope 1 is the filter envelope, envelope 2 the amplitude envelope.
    HalionEnvelopeRecord Envelope(int envelope) const;
    HalionCurveRecord Curve(int envelope) const;
    // Rows 0..11 (0..5 at 0x200, 6..11 at 0x3c0).
    HalionModRow Row(int row) const;
    // The float a depth parameter names (22..25 at 0x2dc.., 26..33 at 0x3a0..); 0 for others.
    float DepthParameterValue(int32_t parameter) const;

    double zoneVolume() const { return Double(0x248); }
    double zonePan() const { return Double(0x250); }
    float fineTune() const { return Float(0x268); }
    float velocityToVolume() const { return Float(0x26c); }
    float filterCutoff() const { return Float(0x270); }
    float filterResonance() const { return Float(0x274); }
    float filterEnvelopeDepth() const { return Float(0x278); }
    float amplitudeEnvelopeDepth() const { return Float(0x27c); }
    double sampleStart() const { return Double(0x288); }
    double sampleEnd() const { return Double(0x290); }
    int32_t voiceGroup() const { return Int(0x298); }
    float glideTime() const { return Float(0x29c); }
    int32_t output() const { return Int(0x2a4); }
    uint8_t lowKey() const { return bytes[0x2ac]; }
    uint8_t highKey() const { return bytes[0x2b0]; }
    uint8_t lowVelocity() const { return bytes[0x2b4]; }
    uint8_t highVelocity() const { return bytes[0x2b8]; }
    int32_t filterMode() const { return Int(0x2c0); }
    uint8_t rootKey() const { return bytes[0x2c8]; }
    // LFO 0 is the file's first LFO, LFO 1 its second.
    float lfoRate(int lfo) const { return Float(0x2cc + 4 * lfo); }
    int32_t lfoWaveform(int lfo) const { return Int(0x2d4 + 4 * lfo); }
    float lfoDelay(int lfo) const { return Float(0x2ec + 4 * lfo); }
    float lfoSync(int lfo) const { return Float(0x2f4 + 4 * lfo); }
    int32_t fixedPitch() const { return Int(0x2fc); }
    float filterSlope() const { return Float(0x300); }
    int32_t coarseTune() const { return Int(0x304); }
    // The controller number of modulation sources 7..10.
    int32_t controllerOfSource(int32_t source) const { return Int(0x308 + 4 * (source - 7)); }
    int32_t filterEnvelopeOff() const { return Int(0x31c); }
    int32_t amplitudeEnvelopeOff() const { return Int(0x320); }
    bool wantsKeyCrossfade() const { return Int(0x330) > 0 || Int(0x334) > 0; }
    bool wantsVelocityCrossfade() const { return Int(0x338) > 0 || Int(0x33c) > 0; }
    float velocityToCutoff() const { return Float(0x408); }
};

// The first 1248 bytes of a program chunk, in host order.
struct HalionProgramRecord : HalionBytes<1248>
{
    uint32_t identifier() const { return uint32_t(Int(0)); }
    int32_t size() const { return Int(4); }
    int32_t sampleCount() const { return Int(16); }
    // Voice groups 1..16.
    int32_t voiceCount(int voiceGroup) const { return Int(304 + 4 * (voiceGroup - 1)); }
    // The text from byte 368 up to its first zero byte or the end of the record.
    std::string name() const;
};

// One sample chunk: its 16-byte head, its two texts (absent when not ended inside the image) and
// its parameter block.
struct HalionSampleRecord
{
    uint8_t head[16] = {};
    bool hasPath = false;
    std::string path;
    bool hasSecondText = false;
    std::string secondText;
    HalionParameterBlock block;

    uint32_t identifier() const;
    int32_t size() const;
};

struct HalionProgramFile
{
    HalionProgramRecord program;
    // Every sample chunk of the file, in file order, whatever program chunk it followed.
    std::vector<HalionSampleRecord> samples;
    // The folder of the file, where the samples are looked for.
    ContentPath folder;
};

// Outcomes of the reader in the loader's numbering.
constexpr int32_t kHalionRead = 0;
constexpr int32_t kHalionNotAProgram = 8;
constexpr int32_t kHalionCannotRead = 10;

// Reads the file whole: 0 read, 8 not a HALion program, 10 cannot be read.
int32_t ReadHalionProgramFile(const ContentPath& location, HalionProgramFile& file);
// The same on a file image already in memory (the folder stays empty).
int32_t ReadHalionImage(const MemoryBlock& image, HalionProgramFile& file);
// Fills the record from the sample chunk at the offset; the bytes consumed.
int32_t ReadHalionSampleChunk(HalionSampleRecord& record, const MemoryBlock& image, int32_t offset);

// Byte-order reversals in place.
void SwapFxpHeader(uint8_t* header);
void SwapHalionProgramRecord(uint8_t* record);
void SwapHalionSampleHead(uint8_t* head);
void SwapHalionParameterBlock(uint8_t* block);
// Zeroes the 1320 bytes, copies what the image holds at the offset (at most size bytes, the
// whole block when size is 0); the bytes copied.
int32_t CopyHalionParameterBlock(uint8_t* block, const MemoryBlock& image, int32_t offset, int32_t size = 0);
