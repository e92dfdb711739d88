#pragma once

#include <cstddef>

#include "patch/NameValueList.h"
#include "patch/PatchReadContext.h"

// Element kinds of SetElementParameter: the element whose current object receives the list.
namespace PatchElementKind {
enum : int
{
    Group = 0,
    Zone = 1,
    Program = 2,
    Bank = 3,
    Preset = 4,     // the module of a module preset
    Automation = 5, // an automation object
};
}

// Parameter codes of SetElementParameter: which module or value set the list describes.
namespace PatchParameterCode {
enum : int
{
    OwnValues = 0, // the element's own Parameters, or the automation object's values
    SendLevels = 1,
    Sample = 2,
    Loop = 3,
    PlayPosOffset = 4,
    LoopOffset = 5,
    Filter = 6,
    Grain = 7,
    StartCriteria = 8,
    FXCompressor = 9,
    FXInverter = 10,
    FXLoFi = 11,
    FXShaper = 12,
    FXStereo = 13,
    FXDistortion = 14,
    FXFilter = 15, // joined with its Filter child's values
    FXDelay = 16,
    FXChorus = 17,
    FXFlanger = 18,
    FXPhaser = 19,
    FXReverb = 20,
    IntMod = 21, // joined with its modulator kind element's values
    ExtMod = 22,
    StatMod = 23,
    VoiceGroup = 24,
    ModTable = 25,
};
}

// What the patch parser calls as it recognises the constructs of a patch text, in document
// order: a start operation when an element's start tag has been read, SetElementParameter right
// after each value-carrying child, an end operation at the end tag.
//
// Attribute values reach the builder through the string stack of the read's PatchReadContext:
// each operation pops what its element's tag pushed, last pushed on top:
//   BeginBankElement     version, name
//   BeginProgramElement  version, name, index
//   BeginGroupElement    version, name, index
//   BeginZoneElement     version, groupIdx, index
//   BeginPreset          version
//   BeginKit             version, then volume (withVolume 1 only), then name
//   BeginKitSlot         index
//   AddKitSample         layerVolume, highVelo, lowVelo, file
//   SetElementParameter  the element's version, then its index where it has one. Exceptions:
//                        FXFilter leaves its Filter's version ("0.0" without a Filter child)
//                        above its own; StartCriteria leaves its version above its index ("0"
//                        without one); VuRU_IntMod leaves, from the top, the kind's version,
//                        the kind's type, the kind keyword ("LFO", "Envelope", "Arpegg",
//                        "EnvFollow", "Glide", "XSync"), the modulator's version and its index.
// The parser itself pushes and makes pairs through the context; a builder never pushes.
class PatchBuilder
{
public:
    virtual ~PatchBuilder() = default;

    // VuRU_Bank (a multi).
    virtual void BeginBankElement() = 0;
    virtual void EndBankElement() = 0;
    // VuRU_Program; its end tag completes the instrument.
    virtual void BeginProgramElement() = 0;
    virtual void FinishLoadedInstrument() = 0;
    // VuRU_Group and VuRU_Zone.
    virtual void BeginGroupElement() = 0;
    virtual void EndGroupElement() = 0;
    virtual void BeginZoneElement() = 0;
    virtual void EndZoneElement() = 0;
    // VuRU_Preset, the root of a module preset.
    virtual void BeginPreset() = 0;
    virtual void EndPreset() = 0;
    // TamboraPatch, a drum kit: withVolume is 1 when the root tag carries a volume. Each drum
    // slot (SampleSlot) hands its attribute list to BeginKitSlot, which owns it from that call
    // on (null for none); AddKitSample follows each sample layer, EndKitSlot the slot's end tag.
    virtual void BeginKit(int withVolume) = 0;
    virtual void BeginKitSlot(NameValueList* list) = 0;
    virtual void AddKitSample() = 0;
    virtual void EndKitSlot() = 0;
    virtual void EndKit() = 0;

    // Applies `list` (null for an element written without values) to the current element of
    // `kind` (PatchElementKind) as the value set `code` (PatchParameterCode). The builder owns
    // the list from this call on and frees it exactly once (DeleteNameValueList), or keeps it.
    virtual void SetElementParameter(int kind, int code, NameValueList* list) = 0;

    // The scanner's input: places at most `capacity` bytes (never more than 32768) of text
    // into `buffer` and returns their count, 0 at the end of the text. Once it has returned 0
    // it must keep doing so: the scanner may ask again.
    virtual std::size_t ReadPatchInput(char* buffer, std::size_t capacity) = 0;
    // Called for every line feed outside quotes, after the context's lineNumber has grown.
    virtual void UpdateLoadProgress() = 0;
    // Every error the parse reports: "parse error" or "parser stack overflow". The context's
    // lineNumber is the line of the offending token.
    virtual void OnParseError(const char* message) = 0;
};

// Parses one document from the scanner's current position, calling `builder` as it goes.
// Returns 0 when the document was accepted, 1 when the parse was abandoned after a syntax
// error, 2 after "parser stack overflow". An error from which the parse recovers is reported
// but still gives 0: readers judge a read by the reports, not by this result.
int RunPatchParser(PatchBuilder& builder, PatchReadContext& context);

// Reads and discards the rest of the text after the parse (line feeds still count and still
// reach UpdateLoadProgress), until the scanner gives 0.
void DrainPatchScanner(PatchBuilder& builder, PatchReadContext& context);

// The next token of the text: 0 at the end of the input (also for a NUL byte in markup), a
// single markup byte as a signed 8-bit number, 258 for a quoted value (its text in
// context.tokenValue), 259-381 for the keywords and punctuation. A fatal scanner condition (a
// value beyond kMaxValueLength, exhausted memory) ends the text: this and every later call
// return 0, and RunPatchParser or DrainPatchScanner report it once as "parse error".
int PatchScanner(PatchBuilder& builder, PatchReadContext& context);
