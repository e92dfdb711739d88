// Loading patches into the engine and saving its state as a patch: the 36-byte framing of
// every patch file and blob, and the order of a load around the patch reader. The engine
// declares these members; they live here, above it, with the reader and the writers.
#include <cstring>
#include <ctime>
#include <memory>

#include "engine/core/SamplerEngine.h"
#include "engine/core/ImporterTable.h"
#include "model/Instrument.h"
#include "model/MissingSampleSearch.h"
#include "platform/files/DiskFile.h"
#include "patch/ContainerXml.h"
#include "patch/PatchHeader.h"
#include "patch/PatchTextReader.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/MessageBox.h"
#include "platform/text/ContentPath.h"
#include "platform/pxl/ProgressReport.h"
#include "samples/EnergyEnvelope.h"
#include "samples/MonolithPatch.h"
#include "samples/SampleFileCache.h"
#include "settings/Preferences.h"

namespace {

constexpr uint32_t kHeaderSize = PatchTextReader::kHeaderSize;
constexpr uint16_t kStorageKindStateChunk = 1;

// Header, little-endian: magic u32, header size u32 (36), version u16, storage kind u16,
// two reserved u32, format marker u16 (17), reserved u16, time u32 (seconds since 1970),
// sample memory u32, reserved u32.
void BuildHeader(uint8_t* header, uint32_t magic, uint32_t time)
{
    BuildPatchHeader(header, magic, kStorageKindStateChunk, time, 0);
}

uint32_t ReadU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

bool MagicMatches(const uint8_t* header, bool isMulti)
{
    const uint32_t magic = ReadU32(header);
    return isMulti ? magic == PatchTextReader::kMultiMagic || magic == PatchTextReader::kMultiMagicAlt
                   : magic == PatchTextReader::kInstrumentMagic ||
                         magic == PatchTextReader::kInstrumentMagicAlt;
}

// The reader's header rules, applied before anything is cleared: at least 36 bytes, the magic of
// the expected kind (once more after swapping every field), a version up to 0x80. Reader results:
// 0, 3 wrong kind or too short, 4 newer version.
int CheckHeaderBytes(const void* data, int64_t size, bool isMulti)
{
    if (data == nullptr || size < PatchTextReader::kHeaderSize)
        return PatchTextReader::kReadWrongMagic;
    uint8_t header[PatchTextReader::kHeaderSize];
    std::memcpy(header, data, sizeof header);
    if (!MagicMatches(header, isMulti)) {
        PatchTextReader::SwapHeader(header);
        if (!MagicMatches(header, isMulti))
            return PatchTextReader::kReadWrongMagic;
    }
    const uint16_t version = static_cast<uint16_t>(header[8] | header[9] << 8);
    return version > PatchTextReader::kHighestVersion ? PatchTextReader::kReadNewerVersion
                                                      : PatchTextReader::kReadOk;
}

// The same for a file, or for a patch member of a container at its place there; 2 when it
// cannot be opened or found.
int CheckFileHeader(const ContentPath& path, bool isMulti)
{
    DiskFile file;
    if (path.GetLocationKind() == kMonolithLocation) {
        ContentPath container;
        ContentPath member;
        int64_t offset = 0;
        if (!path.SplitMonolithLocation(container, member) || file.Open(container, false, false, false, 0) != 0 ||
            !FindMonolithPatch(nullptr, file, member, &offset) || file.Seek(offset, false) != 0)
            return PatchTextReader::kReadOpenFailed;
    } else if (file.Open(path, false, false, false, 0) != 0) {
        return PatchTextReader::kReadOpenFailed;
    }
    uint8_t header[PatchTextReader::kHeaderSize];
    const uint32_t got = file.Read(header, sizeof header, 0);
    file.Close();
    return CheckHeaderBytes(header, got, isMulti);
}

uint32_t SystemClock()
{
    return static_cast<uint32_t>(std::time(nullptr));
}

// Clears loadingPatch on every way out of a load, exceptions included.
class LoadingFlag
{
public:
    explicit LoadingFlag(std::atomic<uint8_t>& flag) : m_flag(flag) { m_flag.store(1); }
    ~LoadingFlag() { m_flag.store(0); }
    LoadingFlag(const LoadingFlag&) = delete;
    LoadingFlag& operator=(const LoadingFlag&) = delete;

private:
    std::atomic<uint8_t>& m_flag;
};

// The missing-sample search starts and ends every load afresh.
class MissingSampleScope
{
public:
    MissingSampleScope() { MissingSampleSearch::Reset(); }
    ~MissingSampleScope() { MissingSampleSearch::Reset(); }
    MissingSampleScope(const MissingSampleScope&) = delete;
    MissingSampleScope& operator=(const MissingSampleScope&) = delete;
};

// The importer row of a location: by kind (AKAI, SoundFont, Giga) first, then by the upper-cased
// extension of a file or monolith member. Only the name decides; the content is not looked at.
struct ImporterRow
{
    bool foreign = false;
    bool bank = false;
    ImporterKind kind = ImporterKind::Akai;
};

ImporterRow PickImporterRow(ContentLocationKind location, const HeapString& upperExtension)
{
    switch (location) {
    case kAkaiLocation: return {true, false, ImporterKind::Akai};
    case kSoundFontLocation: return {true, false, ImporterKind::SoundFont};
    case kGigaLocation: return {true, false, ImporterKind::Giga};
    default: break;
    }
    static const struct
    {
        const char* extension;
        ImporterKind kind;
    } kByExtension[] = {{"TXT", ImporterKind::Lm4},
                        {"EXS", ImporterKind::Exs},
                        {"FXP", ImporterKind::Halion},
                        {"INS", ImporterKind::SampleCell}};
    const char* text = upperExtension.GetText();
    if (text == nullptr)
        return {};
    if (std::strcmp(text, "BNK") == 0)
        return {true, true, ImporterKind::SampleCellBank};
    for (const auto& row : kByExtension) {
        if (std::strcmp(text, row.extension) == 0)
            return {true, false, row.kind};
    }
    return {};
}

void ShowMessage(const char* text, int style)
{
    VT::PXL::MessageBox box;
    box.Show(text, style);
}

// Under the edit lock. The audio side reads the published slots: holding the render gate while
// the instruments go means none of its entries is between reading a slot and using it.
void ClearMulti(SamplerEngine& engine)
{
    EditGateHold hold(engine.renderGate);
    engine.multi.Clear();
    // The envelope may belong to a sample that just went.
    ResetEnergyEnvelope();
}

bool AnyInstrumentModulates(const Multi& multi)
{
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        const Instrument* instrument = multi.GetInstrument(slot);
        if (instrument != nullptr && instrument->HasActiveModulation(0))
            return true;
    }
    return false;
}

// The first slot without an instrument, -1 when all are taken.
int32_t FirstFreeSlot(const Multi& multi)
{
    for (int32_t i = 0; i < Multi::kSlots; ++i) {
        if (multi.GetInstrument(i) == nullptr)
            return i;
    }
    return -1;
}

// A foreign format through its importer row; a row without an importer changes nothing (10).
// After an import that succeeded, the loader's tail runs on the slot (for a bank on every slot);
// the importer's result is returned unchanged.
int32_t RunImporter(SamplerEngine& engine, bool bank, ImporterKind kind, int32_t slot,
                    const ContentPath& path, bool akaiOption)
{
    int32_t result = 0;
    int32_t target = slot;
    if (bank) {
        const BankImporterFn importer = GetBankImporter();
        if (importer == nullptr)
            return 10;
        SuspendAudio(&engine);
        ClearMulti(engine);
        ResumeAudio(&engine);
        result = importer(engine, path);
    } else {
        const InstrumentImporterFn importer = GetImporter(kind);
        if (importer == nullptr)
            return 10;
        if (target == -1) {
            target = FirstFreeSlot(engine.multi);
            if (target < 0)
                return 4;
        }
        ImportArgs args;
        args.akaiOption = akaiOption;
        result = importer(engine, target, path, args);
    }

    // A refused or failed import leaves the instrument that stays in the slot as it was. (A bank
    // cleared the whole multi first: what its slots hold now came from this import.)
    const bool imported = result == 0;
    Instrument* loaded = bank || !imported ? nullptr : engine.multi.GetInstrument(target);
    if (loaded != nullptr)
        loaded->sourcePath = path;
    engine.hasTimeDependentModulation = AnyInstrumentModulates(engine.multi) ? 1 : 0;
    engine.AdoptInstrumentTempo();
    if (loaded != nullptr) {
        EditGateHold hold(engine.renderGate);
        loaded->midiChannel = static_cast<int8_t>(target + 1);
    }
    if (bank) {
        for (int32_t i = 0; i < Multi::kSlots; ++i)
            engine.ApplyStdControllers(i);
    } else if (imported) {
        engine.ApplyStdControllers(target);
    }
    return result;
}

} // namespace

int32_t SamplerEngine::LoadPatch(int32_t slot, const ContentPath& path, bool akaiOption,
                                 bool /*variantOption*/, bool checkOutputs, bool noProgress)
{
    // A host slot outside the multi, or a load started from inside a running one (the progress
    // pump and message boxes run other code mid-read), touches nothing.
    if (slot < -1 || slot >= Multi::kSlots)
        return 10;
    if (loadingPatch.load() != 0)
        return 10;
    LoadingFlag loading(loadingPatch);
    PrivateHeap::ArmLowMemoryWarning();

    bool occupied = false;
    int8_t oldOutput = 0;
    int16_t oldMuteMode = 0;
    if (const Instrument* old = multi.GetInstrument(slot)) {
        occupied = true;
        oldOutput = old->output;
        oldMuteMode = old->muteMode;
    }
    MissingSampleScope missingSampleSearch;

    const ContentLocationKind kind = path.GetLocationKind();
    if (kind == kEmptyLocation)
        return 0;
    HeapString extension = path.GetExtension();
    extension.MakeUpper();
    const ImporterRow row = PickImporterRow(kind, extension);
    if (row.foreign)
        return RunImporter(*this, row.bank, row.kind, slot, path, akaiOption);
    if (kind != kFileSystemLocation && kind != kMonolithLocation)
        return 10;

    const bool isMulti = extension.GetText() != nullptr && std::strcmp(extension.GetText(), "VPM") == 0;
    int32_t target = slot;
    bool firstFreeSlot = false;
    if (isMulti) {
        // Check the file before the multi is cleared, so that a failed load leaves it whole.
        const int check = CheckFileHeader(path, true);
        if (check != 0) {
            if (check == 4) {
                ShowMessage("This patch was generated by a newer version of Plexon.\n"
                            "Please upgrade your copy to load the patch",
                            0x15);
                return 5;
            }
            return check == 3 ? 8 : 10;
        }
        SuspendAudio(this);
        ClearMulti(*this);
        ResumeAudio(this);
        occupied = false;
    } else if (slot == -1) {
        target = FirstFreeSlot(multi);
        if (target < 0)
            return 4;
        firstFreeSlot = true;
    }

    HeapString nativePath;
    path.ToNativeText(nativePath, kWindowsSyntax);
    std::unique_ptr<ProgressReport> progress;
    if (!noProgress)
        progress = MakeProgressReport(nativePath, true, HeapString("loading patch: "));

    int read = 0;
    {
        PatchTextReader reader(this);
        reader.progress = progress.get();
        // Container members of this patch share open container files while it reads.
        sampleFileCacheOn = 1;
        read = reader.ReadFromFile(path, isMulti, target, true);
        ResetSampleFileCache();
    }
    progress.reset();
    switch (read) {
    case 0:
        break;
    case 4:
        ShowMessage("This patch was generated by a newer version of Plexon.\n"
                    "Please upgrade your copy to load the patch",
                    0x15);
        return 5;
    case 3:
        return 8;
    case 7:
        return 1;
    default:
        return 10;
    }

    const int32_t stereoInUse = numOutStereo.load(std::memory_order_relaxed);
    const int32_t monoInUse = numOutMono.load(std::memory_order_relaxed);
    if (isMulti && checkOutputs &&
        (multi.numOutMono != monoInUse || multi.numOutStereo != stereoInUse) &&
        (multi.numOutMono < monoInUse || multi.numOutStereo < stereoInUse)) {
        ShowMessage("The outputs configured in the loaded Multi\n"
                    "differ from the current output configuration!",
                    0x15);
    }

    Instrument* loaded = isMulti ? nullptr : multi.GetInstrument(target);
    if (loaded != nullptr) {
        loaded->sourcePath = path;
        // The instrument is published and playable by now: the audio thread reads these.
        EditGateHold hold(renderGate);
        if (occupied && keepOldInstrumentSettings) {
            loaded->output = oldOutput;
            loaded->muteMode = oldMuteMode;
        }
        if (firstFreeSlot)
            loaded->muteMode = 0;
    }

    hasTimeDependentModulation = AnyInstrumentModulates(multi) ? 1 : 0;
    AdoptInstrumentTempo();

    if (loaded != nullptr) {
        EditGateHold hold(renderGate);
        loaded->midiChannel = static_cast<int8_t>(target + 1);
    }
    if (isMulti && target < 0) {
        for (int32_t i = 0; i < Multi::kSlots; ++i)
            ApplyStdControllers(i);
    } else {
        ApplyStdControllers(target);
    }
    return 0;
}

int32_t SamplerEngine::LoadProgram(int32_t slot, bool akaiOption, const ContentPath& path,
                                   bool variantOption, bool checkOutputs, bool noProgress)
{
    const int32_t result = LoadPatch(slot, path, akaiOption, variantOption, checkOutputs, noProgress);
    if (result == 0)
        UpdateSoloMutes();
    return result;
}

int32_t SamplerEngine::SaveStateChunk(int32_t slot, uint8_t** out)
{
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (slot < -1 || slot >= Multi::kSlots)
        return 0;
    if (patchStream.IsOpen())
        patchStream.Close();
    if (patchStream.OpenMemory(nullptr, 0, true) != 0)
        return 0;

    uint8_t header[kHeaderSize];
    BuildHeader(header, slot < 0 ? PatchTextReader::kMultiMagic : PatchTextReader::kInstrumentMagic,
                patchClock != nullptr ? patchClock() : SystemClock());
    patchStream.WriteRaw(header, kHeaderSize);
    WriteXmlDeclaration(&patchStream);
    const ContentPath noBasePath;
    if (slot < 0) {
        multi.numOutStereo = numOutStereo.load(std::memory_order_relaxed);
        multi.numOutMono = numOutMono.load(std::memory_order_relaxed);
        WriteBankXml(&patchStream, multi, 0, 0, noBasePath, tempo);
    } else {
        WriteProgramXml(&patchStream, multi, slot, 0, 0, noBasePath, tempo, -1);
    }
    patchStream.Close();
    if (patchStream.HasWriteFailed())
        return 0;
    *out = static_cast<uint8_t*>(const_cast<void*>(patchStream.GetData()));
    return static_cast<int32_t>(patchStream.GetDataSize());
}

void SamplerEngine::LoadStateChunk(const void* data, int32_t size)
{
    if (loadingPatch.load() != 0) {
        VT::PXL::DebugPrintf("LoadStateChunk: a patch load is running; the state chunk is not loaded\n");
        return;
    }
    // Check the framing before the multi is cleared: a damaged chunk keeps what is loaded.
    const int check = CheckHeaderBytes(data, size, true);
    if (check != 0) {
        VT::PXL::DebugPrintf("LoadStateChunk: not a multi patch (reader result %d); nothing loaded\n", check);
        return;
    }
    LoadingFlag loading(loadingPatch);
    MissingSampleScope missingSampleSearch;
    const std::unique_ptr<ProgressReport> progress =
        MakeProgressReport(HeapString("PlexonPlayer: loading patch..."), false, HeapString(""));

    SuspendAudio(this);
    ClearMulti(*this);
    ResumeAudio(this);

    int read = 0;
    {
        PatchTextReader reader(this);
        reader.progress = progress.get();
        read = reader.ReadFromMemory(data, size, -1, true);
    }
    if (read != 0)
        VT::PXL::DebugPrintf("LoadStateChunk: reader result %d\n", read);

    for (int32_t i = 0; i < Multi::kSlots; ++i) {
        if (multi.GetInstrument(i) != nullptr)
            ApplyStdControllers(i);
    }
    hasTimeDependentModulation = AnyInstrumentModulates(multi) ? 1 : 0;
    AdoptInstrumentTempo();
}
