// GUI thread: writing an instrument or the multi as a patch file.
#include "engine/core/SamplerEngine.h"

#include <cstring>
#include <ctime>

#include "patch/ContainerXml.h"
#include "patch/PatchHeader.h"
#include "patch/PatchTextReader.h"
#include "platform/files/CompressedStream.h"
#include "settings/Preferences.h"

namespace {

constexpr uint16_t kFormatMarker = 17;

} // namespace

void BuildPatchHeader(uint8_t* header, uint32_t magic, uint16_t storageKind, uint32_t time,
                      uint32_t sampleMemory)
{
    std::memset(header, 0, kPatchHeaderSize);
    auto put32 = [header](int offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            header[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    auto put16 = [header](int offset, uint16_t value) {
        header[offset] = static_cast<uint8_t>(value);
        header[offset + 1] = static_cast<uint8_t>(value >> 8);
    };
    put32(0, magic);
    put32(4, kPatchHeaderSize);
    put16(8, 0);
    put16(10, storageKind);
    put16(20, kFormatMarker);
    put32(24, time);
    put32(28, sampleMemory);
}

int32_t SamplerEngine::ImportedSampleExport(int32_t slot, const ContentPath& patchPath,
                                            const ContentPath&, int32_t saveMode)
{
    // Modes 1 and 2 also write the samples beside the patch; their sample writer is not part of
    // this engine yet, so they write nothing rather than a patch pointing at missing files.
    if (saveMode != 0)
        return 1;
    if (slot < -1 || slot >= Multi::kSlots || (slot >= 0 && multi.GetInstrument(slot) == nullptr))
        return 1;

    int64_t memory = 0;
    for (int32_t s = 0; s < Multi::kSlots; ++s) {
        if (slot >= 0 && s != slot)
            continue;
        if (const Instrument* instrument = multi.GetInstrument(s))
            memory += instrument->GetSampleMemory(false, false);
    }
    if (memory > INT32_MAX)
        memory = INT32_MAX;

    // The patch is written beside the file it replaces and renamed over it once whole.
    CompressedStream stream;
    if (stream.OpenReplacing(patchPath, false, 0) != 0)
        return 1;
    uint8_t header[kPatchHeaderSize];
    const uint32_t time =
        patchClock != nullptr ? patchClock() : static_cast<uint32_t>(std::time(nullptr));
    BuildPatchHeader(header, slot < 0 ? PatchTextReader::kMultiMagic : PatchTextReader::kInstrumentMagic,
                     uint16_t(saveMode + 1), time, uint32_t(memory));
    stream.WriteRaw(header, kPatchHeaderSize);
    WriteXmlDeclaration(&stream);
    const ContentPath noBasePath;
    if (slot < 0) {
        multi.numOutStereo = numOutStereo.load(std::memory_order_relaxed);
        multi.numOutMono = numOutMono.load(std::memory_order_relaxed);
        WriteBankXml(&stream, multi, 0, 0, noBasePath, tempo);
    } else {
        WriteProgramXml(&stream, multi, slot, 0, 0, noBasePath, tempo, -1);
    }
    stream.Close();
    if (stream.HasWriteFailed()) {
        stream.DiscardReplacement();
        return 1;
    }
    return stream.CommitReplacement() ? 0 : 1;
}
