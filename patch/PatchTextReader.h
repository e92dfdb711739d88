#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "patch/PatchBuilder.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"

class DiskFile;
class Group;
class Instrument;
class ProgressReport;
class SamplerEngine;
class Zone;

// Reads one stored patch into the engine's multi: an instrument (vpi) or multi (vpm) file, a
// drum-kit text file (extension KIT, read as text from its first byte) or a multi held in
// memory (the state chunk). It checks the 36-byte header, counts the text's lines for the
// progress window, runs the scanner and parser, and builds multis, instruments, groups and
// zones from the parser's actions.
//
// Header (little-endian): u32 magic, u32 header length, u16 format version, u16, u32, u32, u16,
// u16, u32 time, u32, u32; only magic and version are looked at. The zlib text follows at 36.
//
// A reader serves one read: construct it, set `progress` when wanted, call one entry point.
// Only one read of either kind runs at a time in the process; another gets result 1.
class PatchTextReader : public PatchBuilder
{
public:
    // Results of both entry points.
    static constexpr int32_t kReadOk = 0;
    static constexpr int32_t kReadBusyOrParseError = 1;
    static constexpr int32_t kReadOpenFailed = 2;
    static constexpr int32_t kReadWrongMagic = 3;
    static constexpr int32_t kReadNewerVersion = 4;
    static constexpr int32_t kReadCancelled = 7;

    static constexpr uint32_t kInstrumentMagic = 0x7FA89012;
    static constexpr uint32_t kInstrumentMagicAlt = 0xB36EE55E;
    static constexpr uint32_t kMultiMagic = 0xAB85EF01;
    static constexpr uint32_t kMultiMagicAlt = 0xA4D6E55A;
    static constexpr uint16_t kHighestVersion = 0x80;
    static constexpr uint32_t kHeaderSize = 36;
    // The longest text a read holds in memory, inflated once; a longer one is inflated twice,
    // once to count its lines for the progress window and once as it is parsed.
    static constexpr std::size_t kHeldTextLimit = std::size_t{32} << 20;

    explicit PatchTextReader(SamplerEngine* engine);
    ~PatchTextReader() override;
    PatchTextReader(const PatchTextReader&) = delete;
    PatchTextReader& operator=(const PatchTextReader&) = delete;

    // isMulti selects the expected magic pair; targetSlot is the slot of an instrument, -1 for
    // a multi or for the slot the file names. reportErrors shows parse errors in a message box.
    int32_t ReadFromFile(const ContentPath& path, bool isMulti, int32_t targetSlot, bool reportErrors);
    // A complete patch in memory: targetSlot -1 expects a multi, any other value an instrument.
    int32_t ReadFromMemory(const void* data, int64_t size, int32_t targetSlot, bool reportErrors);

    // Reverses every header field by its own width: u32 at 0, 4, 12, 16, 24, 28, 32 and u16 at
    // 8, 10, 20, 22.
    static void SwapHeader(uint8_t* header);

    // Whether a read of either kind is running in this process.
    static bool IsBusy() { return readBusy.load(std::memory_order_acquire); }

    // The string stack of the read, for the actions.
    void PopString(HeapString& out) { context.PopString(out); }
    uint16_t PopVersion() { return context.PopVersion(); }
    int32_t PopInteger() { return context.PopInteger(); }

    // PatchBuilder: the parser's actions.
    void BeginBankElement() override;
    void EndBankElement() override;
    void BeginProgramElement() override;
    void FinishLoadedInstrument() override;
    void BeginGroupElement() override;
    void EndGroupElement() override;
    void BeginZoneElement() override;
    void EndZoneElement() override;
    void BeginPreset() override;
    void EndPreset() override;
    void BeginKit(int withVolume) override;
    void BeginKitSlot(NameValueList* list) override;
    void AddKitSample() override;
    void EndKitSlot() override;
    void EndKit() override;
    void SetElementParameter(int kind, int code, NameValueList* list) override;
    std::size_t ReadPatchInput(char* buffer, std::size_t capacity) override;
    void UpdateLoadProgress() override;
    void OnParseError(const char* message) override;

    // The open elements.
    Group* currentGroup = nullptr;
    Zone* currentZone = nullptr;
    Instrument* currentInstrument = nullptr;
    bool loadingMulti = false;
    // The user cancelled (progress window, or the missing-sample question); building stops.
    bool aborted = false;
    bool firstSample = true;
    int16_t filterModWarnings = 0;
    int16_t byteOrder = 0; // 2 header as stored, 1 after SwapHeader
    uint32_t groupVersion = 0;
    uint32_t zoneVersion = 0;
    uint32_t programVersion = 0;
    uint32_t bankVersion = 0;
    int32_t currentGroupIndex = -1;
    int32_t currentZoneIndex = -1;
    int32_t currentSlot = -1;
    // A ModTable's values, kept until the VuRU_ExtMod element around it has been applied.
    NameValueList* pendingModTable = nullptr;
    uint16_t pendingModTableVersion = 0;
    int32_t targetSlot = -1;
    HeapString fileName; // without folder and extension; empty for a read from memory
    ProgressReport* progress = nullptr;
    DiskFile* stream = nullptr;
    bool reportErrors = false;
    bool parseError = false;
    bool fromMemory = false;
    int32_t totalLines = 0;
    SamplerEngine* engine = nullptr;
    ContentPath folder; // sample paths without a root are resolved against it

    // After a parse error has removed what was being built, every later action is inert.
    bool readFailed = false;
    // Elements dropped for an index outside their table, or a program outside the 32 slots.
    int32_t ignoredElements = 0;

    // Module elements that were parsed but not applied, by name (with its level where an
    // element exists at both), in order of first appearance.
    struct SkippedElement
    {
        std::string name;
        int count;
    };
    std::vector<SkippedElement> skippedElements;

    // What a drum slot of a kit gives each of its sample layers; reset for every slot that gets
    // a group.
    struct KitSlotState
    {
        int32_t lowKey = 60;
        int32_t highKey = 60;
        int32_t rootKey = 60;
        float pan = 0.5f;
        float pitch = 1.0f;
        int32_t startOffset = 0;    // frames of the layer's sample
        int32_t slotLoopStart = 0;  // frames
        int32_t slotLoopLength = 0; // frames
        int32_t slotLoopCount = 0;
        bool clearLoops = false;
        bool ignoreNoteOff = false;
        bool velocityCrossfade = false;
        bool snapStartToZero = false;
    };
    KitSlotState kitSlot;
    // The kit's MIDI channel bookkeeping across its slots: the last channel a slot named (-1
    // none yet), and whether two slots named different ones.
    int32_t lastMidiChannel = -1;
    bool mixedMidiChannels = false;
    // Slots and layers of a kit dropped because the instrument was full.
    int32_t skippedKitSlots = 0;
    int32_t skippedKitLayers = 0;

    // The scanner's line counter and the string stack of this read.
    PatchReadContext context;

private:
    // Shared tail of both entry points once the stream is open and checked: line count,
    // progress reset, parse, drain. Closes and deletes the stream.
    int32_t RunParse(int64_t textOffset, bool resetCancel);
    // Reads the whole text from the stream into m_textBlocks, so that it is inflated once for both
    // the line count and the parse, and returns its line count. A text longer than
    // kHeldTextLimit is not held: its lines are counted by the stream, which is then read
    // again from textOffset as the parse goes.
    int32_t HoldText(int64_t textOffset);
    // Checks the magic (with one swap retry) and the version; kReadOk or the failing result.
    int32_t CheckHeader(uint8_t* header, uint32_t headerBytes, bool isMulti);
    void CloseStream();
    // Ends a read: the stack emptied, a pending ModTable freed, the log line written.
    void FinishRead();
    // True while actions must not build (cancelled, or failed after a parse error).
    bool Inert() const { return aborted || readFailed; }
    void SetAborted();
    void CountSkipped(const char* name);
    void WriteSkippedLine();

    // Pieces of SetElementParameter.
    void SetGroupElement(int code, NameValueList*& list);
    void SetZoneElement(int code, NameValueList*& list);
    void SetProgramElement(int code, NameValueList*& list);
    void ApplyStreamingAdjustment(Group& group);
    void ConvertLegacyArpeggiator(Group& group, int32_t slot, uint16_t kindVersion);
    void LoadZoneSampleStep(const NameValueList* list);
    // Pops what the element of `code` pushed inside a module preset; nothing is applied there.
    void PopPresetElement(int code);

    // The instrument of `slot`, cleared when the slot held one, as the new current instrument
    // (not playable until its build ends); null when none could be made.
    Instrument* TakeSlotInstrument(int32_t slot, const HeapString& name);
    // Removes the current instrument after a cancel, under the edit lock and the render gate.
    void RemoveAbortedInstrument();
    // Pieces of the drum-kit import.
    void ApplyKitSlotAttribute(Group& group, const NameValuePair& pair, bool& loopEnabled);
    void BindKitLayer(Zone& zone, Group& group);

    // Pieces of FinishLoadedInstrument.
    void FinishGroups(Instrument& instrument);
    void LeaveStreaming(Instrument& instrument, int32_t groupIndex);

    bool m_inputEnded = false;
    // The text when HoldText held it (m_textHeld): blocks of kTextBlock bytes, every one full
    // but the last, m_textSize bytes in all, of which the scanner has taken m_textTaken.
    static constexpr std::size_t kTextBlock = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> m_textBlocks;
    std::size_t m_textSize = 0;
    std::size_t m_textTaken = 0;
    bool m_textHeld = false;

    static std::atomic<bool> readBusy;
};

// The texts a streaming group gets appended to its name when it has to play from memory.
extern const char* const kNoQbsNonFileSamples;
extern const char* const kNoQbsLoopModulation;
extern const char* const kNoQbsLoopCrossfades;
// Whether a modulator slot of the group in use targets the loop start, the loop length or the
// play position, which keeps the group out of streaming.
bool HasLoopModulation(const Group& group);
