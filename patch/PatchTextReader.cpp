#include "patch/PatchTextReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "patch/NameValueList.h"
#include "patch/PatchValueTally.h"
#include "platform/files/CompressedMemoryStream.h"
#include "platform/files/CompressedStream.h"
#include "platform/files/DiskFile.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/MessageBox.h"
#include "platform/text/FormatString.h"
#include "platform/pxl/ProgressReport.h"
#include "samples/MonolithPatch.h"

constinit std::atomic<bool> PatchTextReader::readBusy{false};

namespace {

// The last whole percentage shown by any read; a read whose first percentage equals the last
// one of the read before shows nothing until it changes.
constinit int lastPercentShown = -1;

constexpr uint32_t kFileTypeAny = 0x58585858; // "XXXX"

uint32_t ReadU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

uint16_t ReadU16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Holds the process-wide busy flag for one read, released on every way out.
class BusyScope
{
public:
    explicit BusyScope(std::atomic<bool>& flag) : m_flag(flag)
    {
        bool expected = false;
        m_owned = m_flag.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
    }
    ~BusyScope()
    {
        if (m_owned)
            m_flag.store(false, std::memory_order_release);
    }
    bool Owned() const { return m_owned; }

private:
    std::atomic<bool>& m_flag;
    bool m_owned = false;
};

} // namespace

PatchTextReader::PatchTextReader(SamplerEngine* engineToFill) : engine(engineToFill) {}

PatchTextReader::~PatchTextReader()
{
    CloseStream();
    DeleteNameValueList(pendingModTable);
}

void PatchTextReader::SwapHeader(uint8_t* header)
{
    static constexpr int k32[] = {0, 4, 12, 16, 24, 28, 32};
    static constexpr int k16[] = {8, 10, 20, 22};
    for (int offset : k32) {
        std::swap(header[offset], header[offset + 3]);
        std::swap(header[offset + 1], header[offset + 2]);
    }
    for (int offset : k16)
        std::swap(header[offset], header[offset + 1]);
}

int32_t PatchTextReader::CheckHeader(uint8_t* header, uint32_t headerBytes, bool isMulti)
{
    // A shorter header holds no magic to compare: reading on would use bytes that are not there.
    if (headerBytes < kHeaderSize)
        return kReadWrongMagic;
    const uint32_t first = isMulti ? kMultiMagic : kInstrumentMagic;
    const uint32_t second = isMulti ? kMultiMagicAlt : kInstrumentMagicAlt;
    uint32_t magic = ReadU32(header);
    if (magic != first && magic != second) {
        byteOrder = 1;
        SwapHeader(header);
        magic = ReadU32(header);
        if (magic != first && magic != second)
            return kReadWrongMagic;
    }
    if (ReadU16(header + 8) > kHighestVersion)
        return kReadNewerVersion;
    return kReadOk;
}

void PatchTextReader::CloseStream()
{
    if (stream == nullptr)
        return;
    stream->Close();
    delete stream;
    stream = nullptr;
}

int32_t PatchTextReader::ReadFromFile(const ContentPath& path, bool isMulti, int32_t slot,
                                      bool report)
{
    BusyScope busy(readBusy);
    if (!busy.Owned())
        return kReadBusyOrParseError;
    fromMemory = false;
    byteOrder = 2;
    folder = path.GetFolder();
    fileName = path.GetFileName().WithoutExtension().GetElementName(0);
    targetSlot = slot;
    reportErrors = report;
    DeleteNameValueList(pendingModTable);
    pendingModTable = nullptr;
    aborted = false;
    readFailed = false;
    firstSample = true;
    filterModWarnings = 0;
    m_inputEnded = false;

    HeapString extension = path.GetExtension();
    extension.MakeUpper();
    const bool textMode = extension.GetText() != nullptr && std::string(extension.GetText()) == "KIT";
    int64_t memberOffset = 0;
    ContentPath filePath = path;

    if (path.GetLocationKind() == kMonolithLocation) {
        // A text stream would start at the container's first byte, not at the member.
        if (textMode)
            return kReadOpenFailed;
        ContentPath container;
        ContentPath member;
        if (!path.SplitMonolithLocation(container, member))
            return kReadOpenFailed;
        DiskFile containerFile;
        if (containerFile.Open(container, false, false, false, kFileTypeAny) != kFileOk)
            return kReadOpenFailed;
        const bool found = FindMonolithPatch(nullptr, containerFile, member, &memberOffset);
        containerFile.Close();
        if (!found)
            return kReadOpenFailed;
        filePath = container;
    }

    auto* compressed = new CompressedStream();
    stream = compressed;
    if (compressed->Open(filePath, false, false, false, kFileTypeAny) != kFileOk) {
        CloseStream();
        return kReadOpenFailed;
    }
    compressed->Seek(memberOffset, false);
    uint8_t header[kHeaderSize] = {};
    const uint32_t headerBytes = compressed->ReadRaw(header, kHeaderSize);
    int32_t check = CheckHeader(header, headerBytes, isMulti);
    int64_t textOffset = kHeaderSize + memberOffset;
    if (check == kReadWrongMagic) {
        CloseStream();
        if (!textMode || isMulti)
            return kReadWrongMagic;
        // A drum-kit text: plain bytes from the first one, without header or version.
        byteOrder = 2;
        stream = new DiskFile();
        if (stream->Open(filePath, false, false, false, kFileTypeAny) != kFileOk) {
            CloseStream();
            return kReadOpenFailed;
        }
        textOffset = 0;
        check = kReadOk;
    }
    if (check != kReadOk) {
        CloseStream();
        return check;
    }
    const int32_t result = RunParse(textOffset, true);
    return aborted ? kReadCancelled : result;
}

int32_t PatchTextReader::ReadFromMemory(const void* data, int64_t size, int32_t slot, bool report)
{
    BusyScope busy(readBusy);
    if (!busy.Owned())
        return kReadBusyOrParseError;
    fromMemory = true;
    fileName.Clear();
    byteOrder = 2;
    targetSlot = slot;
    reportErrors = report;
    DeleteNameValueList(pendingModTable);
    pendingModTable = nullptr;
    aborted = false;
    readFailed = false;
    firstSample = true;
    filterModWarnings = 0;
    m_inputEnded = false;

    if (data == nullptr || size <= 0 || size > INT32_MAX)
        return kReadOpenFailed;
    auto* memory = new CompressedMemoryStream();
    stream = memory;
    if (memory->OpenMemory(data, static_cast<uint32_t>(size), false) != kFileOk) {
        CloseStream();
        return kReadOpenFailed;
    }
    uint8_t header[kHeaderSize] = {};
    const uint32_t headerBytes = memory->ReadRaw(header, kHeaderSize);
    const int32_t check = CheckHeader(header, headerBytes, slot == -1);
    if (check != kReadOk) {
        CloseStream();
        return check;
    }
    const int32_t result = RunParse(kHeaderSize, false);
    // A cancel is not a success: the caller must know the multi is incomplete.
    return aborted ? kReadCancelled : result;
}

int32_t PatchTextReader::RunParse(int64_t textOffset, bool resetCancel)
{
    // Values clamped or skipped, and modules kept but not played, are logged once per read.
    PatchValueTallyScope tally;
    totalLines = HoldText(textOffset);
    if (progress != nullptr) {
        if (resetCancel)
            progress->cancelled = false;
        progress->scale = 1.0f;
    }
    context.lineNumber = 1;
    context.aborted = false;
    context.ClearStringStack();
    parseError = false;
    RunPatchParser(*this, context);
    // Whatever the parse left on the stack belongs to no element; the scanner gives up the rest
    // of the text so that nothing of it is left behind.
    context.aborted = false;
    context.ClearStringStack();
    context.aborted = Inert();
    DrainPatchScanner(*this, context);
    FinishRead();
    CloseStream();
    m_textBlocks.clear();
    m_textSize = 0;
    m_textHeld = false;
    return parseError ? kReadBusyOrParseError : kReadOk;
}

int32_t PatchTextReader::HoldText(int64_t textOffset)
{
    // Pieces as the scanner asks for them, into blocks that are never moved or cleared; the
    // text ends at the first read that gives nothing.
    constexpr std::size_t kPiece = 32768;
    static_assert(kHeldTextLimit % kTextBlock == 0);
    m_textBlocks.clear();
    m_textSize = 0;
    m_textTaken = 0;
    m_textHeld = false;
    int32_t lines = 0;
    while (m_textSize < kHeldTextLimit) {
        if (m_textSize % kTextBlock == 0) {
            m_textBlocks.emplace_back(new (std::nothrow) char[kTextBlock]);
            if (m_textBlocks.back() == nullptr)
                break;
        }
        const std::size_t used = m_textSize % kTextBlock;
        char* at = m_textBlocks.back().get() + used;
        const uint32_t got = stream->Read(at, static_cast<uint32_t>(std::min(kPiece, kTextBlock - used)), 0);
        // The stream's own count stops after 0x7FFFFFF bytes, far beyond what is held.
        lines += static_cast<int32_t>(std::count(at, at + got, '\n'));
        m_textSize += got;
        if (got == 0) {
            m_textHeld = true;
            return lines;
        }
    }
    // Too long to hold (or no memory for it): counted by the stream, which the parse then reads
    // from the start of the text again.
    m_textBlocks.clear();
    m_textSize = 0;
    stream->Seek(textOffset, false);
    return stream->CountLines(textOffset, 0);
}

void PatchTextReader::FinishRead()
{
    context.aborted = false;
    context.ClearStringStack();
    DeleteNameValueList(pendingModTable);
    pendingModTable = nullptr;
    currentGroup = nullptr;
    currentZone = nullptr;
    currentInstrument = nullptr;
    WriteSkippedLine();
    if (ignoredElements > 0)
        VT::PXL::DebugPrintf("%d patch elements with an index outside their table ignored\n", ignoredElements);
    if (skippedKitSlots > 0 || skippedKitLayers > 0)
        VT::PXL::DebugPrintf("drum kit: %d slots and %d layers skipped, the instrument was full\n",
                             skippedKitSlots, skippedKitLayers);
}

std::size_t PatchTextReader::ReadPatchInput(char* buffer, std::size_t capacity)
{
    if (m_inputEnded || stream == nullptr || buffer == nullptr)
        return 0;
    if (m_textHeld) {
        const std::size_t inBlock = kTextBlock - m_textTaken % kTextBlock;
        const std::size_t count = std::min({capacity, std::size_t{32768}, inBlock, m_textSize - m_textTaken});
        if (count > 0)
            std::memcpy(buffer, m_textBlocks[m_textTaken / kTextBlock].get() + m_textTaken % kTextBlock, count);
        m_textTaken += count;
        if (count == 0)
            m_inputEnded = true;
        return count;
    }
    const uint32_t count = static_cast<uint32_t>(std::min<std::size_t>(capacity, 32768));
    const uint32_t delivered = stream->Read(buffer, count, 0);
    if (delivered == 0)
        m_inputEnded = true;
    return delivered;
}

void PatchTextReader::UpdateLoadProgress()
{
    if (progress == nullptr || aborted || totalLines <= 0)
        return;
    const int64_t line = context.lineNumber;
    const int percent = static_cast<int>(std::min<int64_t>(line * 100 / totalLines, 100));
    if (percent == lastPercentShown)
        return;
    lastPercentShown = percent;
    HeapString text;
    FormatString(text, "loading... (%d%% finished)", percent);
    const float fraction =
        static_cast<float>(std::min(static_cast<double>(line) * (1.0 / totalLines), 1.0));
    if (progress->Update(text.GetText(), fraction, 0.0f, true, nullptr))
        SetAborted();
}

void PatchTextReader::SetAborted()
{
    aborted = true;
    context.aborted = true;
}

void PatchTextReader::OnParseError(const char* message)
{
    parseError = true;
    if (reportErrors) {
        HeapString text;
        FormatString(text, "ERROR parsing input file at line %d:\n<%s>.\nThe loaded patch might be corrupt.",
                     context.lineNumber, message != nullptr ? message : "");
        VT::PXL::MessageBox box;
        box.Show(text.GetText(), VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconError);
    }
    SuspendAudio(engine);
    {
        // The audio side reads the published slots: none of its entries may be using one.
        EditGateHold hold(engine->renderGate);
        if (loadingMulti) {
            for (int32_t slot = 0; slot < Multi::kSlots; ++slot)
                engine->multi.RemoveInstrument(slot);
        } else if (currentSlot >= 0 && currentSlot < Multi::kSlots) {
            engine->multi.RemoveInstrument(currentSlot);
        }
    }
    ResumeAudio(engine);
    // What was open may be gone: nothing the parse still builds may touch it.
    currentInstrument = nullptr;
    currentGroup = nullptr;
    currentZone = nullptr;
    readFailed = true;
    context.aborted = true;
}

void PatchTextReader::CountSkipped(const char* name)
{
    for (SkippedElement& skipped : skippedElements) {
        if (skipped.name == name) {
            ++skipped.count;
            return;
        }
    }
    skippedElements.push_back({name, 1});
}

void PatchTextReader::WriteSkippedLine()
{
    if (skippedElements.empty())
        return;
    int total = 0;
    std::string line;
    for (const SkippedElement& skipped : skippedElements) {
        total += skipped.count;
        line += line.empty() ? "" : ", ";
        line += skipped.name + " " + std::to_string(skipped.count);
    }
    VT::PXL::DebugPrintf("%d module elements not applied: %s\n", total, line.c_str());
}
