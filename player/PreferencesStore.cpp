// Reading and writing the library's settings in the registry store, and the search list of
// folders where missing samples were found.

#include "player/Preferences.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "model/MissingSampleSearch.h"
#include "os/HostPath.h"
#include "platform/files/DiskFile.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/pxl/RegistryStore.h"
#include "platform/text/HeapString.h"

constinit ContentPath Preferences::lastLoadSavePath;

namespace {

using VT::PXL::kScopeUser;
using VT::PXL::kScopeUserThenMachine;

// Index 0 is the most recent; the first empty entry ends the list.
constinit std::array<HeapString, Preferences::kSearchListSize> searchList{};
constinit WindowPosition windowPosition{};

// The atomic kinds are the settings the audio thread reads.
enum class Kind : uint8_t { kBool, kByte, kInt, kFloat, kAtomicBool, kAtomicInt };

// A plain setting: its key, how it is stored and the variable that holds it.
struct Setting
{
    const char* key;
    Kind kind;
    void* variable;
    int32_t defaultValue;
    float defaultFloat = 0.0f;
};

// In reading order. The text keys, masterTune, the streaming sizes and switches, the output
// counts and the window position need more than a copy and are handled on their own.
const Setting kSettings[] = {
    {"showBrowser", Kind::kBool, &showBrowser, 1},
    {"showRack", Kind::kBool, &showRack, 1},
    {"localOff", Kind::kByte, &localOff, 0},
    {"useStdCCs", Kind::kBool, &useStdCCs, 0},
    {"disableMemoryPaging", Kind::kBool, &disableMemoryPaging, 1},
    {"disableOSDiskCache", Kind::kBool, &disableOSDiskCache, 0},
    {"autoSearchNonInteractive", Kind::kBool, &MissingSampleSearch::nonInteractive, 0},
    {"showSampleNames", Kind::kBool, &showSampleNames, 1},
    {"autoSelectGroups", Kind::kBool, &autoSelectGroups, 1},
    {"showCrossfades", Kind::kBool, &showCrossfades, 1},
    {"catchHostKeyboard", Kind::kBool, &catchHostKeyboard, 0},
    {"catchHostMouseWheel", Kind::kBool, &catchHostMouseWheel, 0},
    {"lockEditor", Kind::kBool, &lockEditor, 0},
    {"showWAV", Kind::kBool, &showWAV, 1},
    {"showSD2", Kind::kBool, &showSD2, 1},
    {"showAIFF", Kind::kBool, &showAIFF, 1},
    {"showREX", Kind::kBool, &showREX, 1},
    {"showSND", Kind::kBool, &showSND, 0},
    {"showVPI", Kind::kBool, &showVPI, 1},
    {"showVPM", Kind::kBool, &showVPM, 1},
    {"showKIT", Kind::kBool, &showKIT, 1},
    {"showLM4", Kind::kBool, &showLM4, 0},
    {"showEXS", Kind::kBool, &showEXS, 1},
    {"showFXP", Kind::kBool, &showFXP, 1},
    {"showINS", Kind::kBool, &showINS, 1},
    {"showBNK", Kind::kBool, &showBNK, 1},
    {"showUnknown", Kind::kBool, &showUnknown, 0},
    {"safetyChecks", Kind::kBool, &safetyChecks, 1},
    {"enableDefaultClick", Kind::kBool, &enableDefaultClick, 1},
    {"useLog2Zoom", Kind::kBool, &useLog2Zoom, 0},
    {"useLargeBrowserFont", Kind::kBool, &useLargeBrowserFont, 0},
    {"showNetworkDrivesInBrowser", Kind::kBool, &showNetworkDrivesInBrowser, 0},
    {"startWithStructureView", Kind::kBool, &startWithStructureView, 0},
    {"seekRemovableMedia", Kind::kBool, &seekRemovableMedia, 0},
    {"inflateSamplesTo32Bit", Kind::kBool, &inflateSamplesTo32Bit, 0},
    {"autoCombineImportedSamples", Kind::kBool, &autoCombineImportedSamples, 1},
    {"doubleClickOnSampleCreatesInstrument", Kind::kBool, &doubleClickOnSampleCreatesInstrument, 1},
    {"useSampleIconForAudition", Kind::kBool, &useSampleIconForAudition, 0},
    {"bypassFilterGiga", Kind::kBool, &bypassFilterGiga, 1},
    {"ignoreDuplicateChunks", Kind::kBool, &ignoreDuplicateChunks, 1},
    {"autoMuteNewInstrument", Kind::kBool, &autoMuteNewInstrument, 0},
    {"autoEnableFX", Kind::kBool, &autoEnableFX, 1},
    {"useGroupOutput", Kind::kBool, &useGroupOutput, 0},
    {"showKeyboardMapping", Kind::kBool, &showKeyboardMapping, 1},
    {"saveDlgAbsolutePaths", Kind::kBool, &saveDlgAbsolutePaths, 1},
    {"saveDlgMode", Kind::kInt, &saveDlgMode, 1},
    {"sliceDlgCreateEnv", Kind::kBool, &sliceDlgCreateEnv, 1},
    {"sliceDlgSaveMIDI", Kind::kBool, &sliceDlgSaveMIDI, 1},
    {"sliceDlgSetStartCtit", Kind::kBool, &sliceDlgSetStartCtit, 0},
    {"sliceDlgSetIntOnly", Kind::kBool, &sliceDlgSetIntOnly, 0},
    {"sliceDlgMappingBaseKey", Kind::kInt, &sliceDlgMappingBaseKey, 36},
    {"sliceDlgMeasureNom", Kind::kInt, &sliceDlgMeasureNom, 4},
    {"sliceDlgMeasureDenom", Kind::kInt, &sliceDlgMeasureDenom, 4},
    {"ignoreHostTempo", Kind::kAtomicBool, &ignoreHostTempo, 0},
    {"idxCurOptionPane", Kind::kInt, &idxCurOptionPane, 1},
    {"cellDisplayLockMode", Kind::kInt, &cellDisplayLockMode, 0},
    {"triggerCellOnSelect", Kind::kBool, &triggerCellOnSelect, 1},
    {"triggerSampleOnVelocityMap", Kind::kBool, &triggerSampleOnVelocityMap, 1},
    {"inkitPreview", Kind::kBool, &inkitPreview, 0},
    {"tiggerCellVelocity", Kind::kInt, &tiggerCellVelocity, 121},
    {"showSamplePath", Kind::kBool, &showSamplePath, 1},
    {"widthFBColumn1", Kind::kInt, &widthFBColumn1, 113},
    {"widthFBColumn2", Kind::kInt, &widthFBColumn2, 52},
    {"widthFBColumn3", Kind::kInt, &widthFBColumn3, 36},
    {"widthGLColumn1", Kind::kInt, &widthGLColumn1, 113},
    {"widthGLColumn2", Kind::kInt, &widthGLColumn2, 52},
    {"widthZLColumn1", Kind::kInt, &widthZLColumn1, 95},
    {"widthZLColumn2", Kind::kInt, &widthZLColumn2, 36},
    {"widthZLColumn3", Kind::kInt, &widthZLColumn3, 36},
    {"widthZLColumn4", Kind::kInt, &widthZLColumn4, 36},
    {"widthMLColumn1", Kind::kInt, &widthMLColumn1, 100},
    {"widthMLColumn2", Kind::kInt, &widthMLColumn2, 50},
    {"widthMLColumn3", Kind::kInt, &widthMLColumn3, 40},
    {"widthVLColumn1", Kind::kInt, &widthVLColumn1, 80},
    {"widthVLColumn2", Kind::kInt, &widthVLColumn2, 40},
    {"widthVLColumn3", Kind::kInt, &widthVLColumn3, 40},
    {"widthVLColumn4", Kind::kInt, &widthVLColumn4, 40},
    {"widthVLColumn5", Kind::kInt, &widthVLColumn5, 40},
    {"widthVLColumn6", Kind::kInt, &widthVLColumn6, 40},
    {"defaultRootKey", Kind::kInt, &defaultRootKey, 60},
    {"lastViewSize", Kind::kInt, &lastViewSize, 1},
    {"width_A", Kind::kInt, &width_A, 800},
    {"height_A", Kind::kInt, &height_A, 600},
    {"width_B", Kind::kInt, &width_B, 908},
    {"height_B", Kind::kInt, &height_B, 640},
    {"width_C", Kind::kInt, &width_C, 1020},
    {"height_C", Kind::kInt, &height_C, 706},
    {"cpuThrottleThreshold", Kind::kAtomicInt, &cpuThrottleThreshold, 100},
    {"pedalMode", Kind::kAtomicInt, &pedalMode, 4},
    {"soloMode", Kind::kInt, &soloMode, 0},
    {"previewVolume", Kind::kInt, &previewVolume, 0},
    {"globalVelocity", Kind::kFloat, &globalVelocity, 0, 0.5f},
    {"globalVoiceLimit", Kind::kInt, &globalVoiceLimit, 256},
    {"globalKeyrangeMin", Kind::kInt, &globalKeyrangeMin, 0},
    {"globalKeyrangeMax", Kind::kInt, &globalKeyrangeMax, 127},
    {"globalMidiChannel", Kind::kInt, &globalMidiChannel, 0},
    {"globalTranspose", Kind::kInt, &globalTranspose, 0},
    {"showSystemInfos", Kind::kBool, &showSystemInfos, 1},
    {"pitchBendRange", Kind::kInt, &pitchBendRange, 2},
    {"activateQBSOnLoad_Plexon", Kind::kBool, &activateQBSOnLoad_Plexon, 1},
    {"activateQBSOnLoad_Tambora", Kind::kBool, &activateQBSOnLoad_Tambora, 0},
    {"controlerA", Kind::kInt, &controlerA, 0},
    {"controlerB", Kind::kInt, &controlerB, 1},
    {"controlerC", Kind::kInt, &controlerC, 2},
    {"controlerD", Kind::kInt, &controlerD, 3},
    {"controlerE", Kind::kInt, &controlerE, 4},
    {"controlerF", Kind::kInt, &controlerF, 5},
    {"controlerG", Kind::kInt, &controlerG, 6},
    {"controlerH", Kind::kInt, &controlerH, 7},
    {"activateQBSOnLoad_AKAI", Kind::kBool, &activateQBSOnLoad_AKAI, 0},
    {"activateQBSOnLoad_Giga", Kind::kBool, &activateQBSOnLoad_Giga, 1},
    {"activateQBSOnLoad_SF2", Kind::kBool, &activateQBSOnLoad_SF2, 0},
    {"activateQBSOnLoad_LM4", Kind::kBool, &activateQBSOnLoad_LM4, 0},
    {"activateQBSOnLoad_EXS", Kind::kBool, &activateQBSOnLoad_EXS, 0},
    {"activateQBSOnLoad_Halion", Kind::kBool, &activateQBSOnLoad_Halion, 1},
    {"activateComputerKeyboard", Kind::kBool, &activateComputerKeyboard, 1},
    {"cloneNewGroup", Kind::kBool, &cloneNewGroup, 1},
    {"latchMidiMode", Kind::kBool, &latchMidiMode, 0},
    {"keyFollow", Kind::kBool, &keyFollow, 1},
    {"midiClockOut", Kind::kBool, &midiClockOut, 0},
    {"midiClockIn", Kind::kBool, &midiClockIn, 0},
    {"plexonSavesPatchesAsV070", Kind::kBool, &plexonSavesPatchesAsV070, 0},
    {"keepOldInstrumentSettings", Kind::kBool, &keepOldInstrumentSettings, 1},
};

void ReadSetting(VT::PXL::RegistryStore& store, const Setting& s)
{
    switch (s.kind) {
    case Kind::kBool:
    case Kind::kByte:
    case Kind::kAtomicBool: {
        int value = 0;
        store.ReadBool(s.key, s.defaultValue, &value, kScopeUserThenMachine);
        if (s.kind == Kind::kBool)
            *static_cast<bool*>(s.variable) = value != 0;
        else if (s.kind == Kind::kByte)
            *static_cast<uint8_t*>(s.variable) = value != 0 ? 1 : 0;
        else
            static_cast<std::atomic<bool>*>(s.variable)->store(value != 0,
                                                               std::memory_order_relaxed);
        break;
    }
    case Kind::kInt:
    case Kind::kAtomicInt: {
        int value = 0;
        store.ReadInt(s.key, s.defaultValue, &value, kScopeUserThenMachine);
        if (s.kind == Kind::kInt)
            *static_cast<int32_t*>(s.variable) = value;
        else
            static_cast<std::atomic<int32_t>*>(s.variable)->store(value, std::memory_order_relaxed);
        break;
    }
    case Kind::kFloat: {
        float value = 0.0f;
        store.ReadFloat(s.key, s.defaultFloat, &value, kScopeUserThenMachine);
        *static_cast<float*>(s.variable) = value;
        break;
    }
    }
}

void CopyText(char (&buffer)[kPreferenceTextSize], const char* text)
{
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    // A text that does not fit is not a usable path; the store itself refuses such values.
    if (length >= kPreferenceTextSize)
        length = 0;
    if (length > 0)
        std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

void ReadText(VT::PXL::RegistryStore& store, const char* key, const char* defaultText,
              char (&buffer)[kPreferenceTextSize])
{
    HeapString value;
    store.ReadString(key, defaultText, &value, kScopeUserThenMachine);
    CopyText(buffer, value.IsNull() ? "" : value.GetText());
}

void ClampToRange(int32_t& value, int32_t low, int32_t high, int32_t fallback)
{
    if (value < low || value > high)
        value = fallback;
}

// masterTune is stored in tenths of a cent offset by 2000; the engine multiplies by the factor.
float TuningFactorFromStored(int32_t stored)
{
    return static_cast<float>(std::exp2((static_cast<double>(stored) - 2000.0) / 12000.0));
}

int32_t StoredFromTuningFactor(float factor)
{
    double cents = std::log2(static_cast<double>(factor)) * 12000.0;
    if (!std::isfinite(cents))
        cents = cents > 0 ? 2000.0 : -2000.0;
    // Half away from zero, then limited to +-200 cents.
    double rounded = cents >= 0 ? std::trunc(cents + 0.5) : std::trunc(cents - 0.5);
    if (rounded > 2000.0)
        rounded = 2000.0;
    if (rounded < -2000.0)
        rounded = -2000.0;
    return static_cast<int32_t>(rounded) + 2000;
}

// A setting as it goes into the user key: a dword or a text.
struct StoredForm
{
    const char* key = "";
    bool isText = false;
    uint32_t number = 0;
    std::string text;
    bool written = true; // false: this run leaves the stored value as it is
    bool operator==(const StoredForm&) const = default;
};

StoredForm Number(const char* key, int32_t value, bool written = true)
{
    return {key, false, static_cast<uint32_t>(value), std::string(), written};
}

StoredForm Text(const char* key, const char* text)
{
    return {key, true, 0, text != nullptr ? text : "", true};
}

// Every setting the library writes back, as it would be written now, always in the same order.
std::vector<StoredForm> CurrentForms()
{
    std::vector<StoredForm> forms;
    forms.push_back(Text("InstallDir", InstallDir));
    forms.push_back(Text("ContentDir", ContentDir));
    forms.push_back(Text("waveEditorAppPath", waveEditorAppPath));
    HeapString coded = Preferences::lastLoadSavePath.ToCodedText();
    forms.push_back(Text("lastLoadSavePath", coded.IsNull() ? "@" : coded.GetText()));
    forms.push_back(Text("DefaultInstrument", DefaultInstrument));
    for (const Setting& s : kSettings) {
        int32_t value = 0;
        switch (s.kind) {
        case Kind::kBool: value = *static_cast<bool*>(s.variable) ? 1 : 0; break;
        case Kind::kByte: value = *static_cast<uint8_t*>(s.variable) != 0 ? 1 : 0; break;
        case Kind::kInt: value = *static_cast<int32_t*>(s.variable); break;
        case Kind::kFloat: std::memcpy(&value, s.variable, sizeof value); break;
        case Kind::kAtomicBool:
            value = static_cast<std::atomic<bool>*>(s.variable)->load(std::memory_order_relaxed) ? 1 : 0;
            break;
        case Kind::kAtomicInt:
            value = static_cast<std::atomic<int32_t>*>(s.variable)->load(std::memory_order_relaxed);
            break;
        }
        forms.push_back(Number(s.key, value));
    }
    forms.push_back(Number("masterTune", StoredFromTuningFactor(masterTuningFactor.load(std::memory_order_relaxed))));
    forms.push_back(Number("numOutStereo", configuredOutStereo.load(std::memory_order_relaxed)));
    forms.push_back(Number("numOutMono", configuredOutMono.load(std::memory_order_relaxed)));
    forms.push_back(Number("numVoicesQBS", numVoicesQBS.load(std::memory_order_relaxed)));
    forms.push_back(Number("bufferSizeQBS", bufferSizeQBS));
    forms.push_back(Number("bufferSizeVoiceQBS", bufferSizeVoiceQBS));
    // A stored choice survives a run without streaming.
    forms.push_back(Number("enableQBS", enableQBS.load(std::memory_order_relaxed) ? 1 : 0, qbsUnavailable == 0));
    forms.push_back(Number("Window.PositionX", windowPosition.x));
    forms.push_back(Number("Window.PositionY", windowPosition.y));
    return forms;
}

// Whether the user key holds the setting as the form has it.
bool UserKeyHolds(VT::PXL::RegistryStore& store, const StoredForm& form)
{
    if (form.isText) {
        HeapString value;
        return store.ReadString(form.key, "", &value, kScopeUser) && !value.IsNull() &&
               form.text == value.GetText();
    }
    int value = 0;
    return store.ReadInt(form.key, 0, &value, kScopeUser) && static_cast<uint32_t>(value) == form.number;
}

void WriteForm(VT::PXL::RegistryStore& store, const StoredForm& form)
{
    if (form.isText)
        store.WriteString(form.key, form.text.c_str(), kScopeUser);
    else
        store.WriteInt(form.key, static_cast<int>(form.number), kScopeUser);
}

// The settings as ReadAll took them: WriteAll writes only those that changed since.
std::vector<StoredForm> formsAsRead;

constexpr int32_t kFirstStartBufferSize = 0x30000;      // 196608 bytes
constexpr int32_t kFirstStartVoiceBufferSize = 0x60000; // 393216 bytes
constexpr int32_t kFirstStartVoiceCount = 64;

} // namespace

std::string Preferences::DefaultContentDir()
{
    std::string dataHome;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        dataHome = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeText = home != nullptr ? home : "";
        if (homeText.empty()) {
            // No HOME (a service, a bare environment): the account's own folder.
            struct passwd entry{};
            struct passwd* found = nullptr;
            char buffer[4096];
            if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
                found->pw_dir != nullptr)
                homeText = found->pw_dir;
        }
        dataHome = homeText + "/.local/share";
    }
    std::string folder = dataHome + "/NotaraLib/Content";
    std::string windowsText = os::ToWindowsPath(folder.c_str());
    // Outside every mapped drive the POSIX text is kept: a text without a drive is a host path.
    return windowsText.empty() ? folder : windowsText;
}

void Preferences::ReadAll()
{
    VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore();
    if (store == nullptr)
        return;

    ReadText(*store, "InstallDir", "", InstallDir);
    ReadText(*store, "ContentDir", DefaultContentDir().c_str(), ContentDir);
    ReadText(*store, "waveEditorAppPath", "", waveEditorAppPath);

    HeapString lastPath;
    store->ReadString("lastLoadSavePath", "@", &lastPath, kScopeUserThenMachine);
    if (!lastPath.IsNull() && lastPath.GetText()[0] == '@')
        lastLoadSavePath.FromCodedText(lastPath);
    else if (!lastPath.IsNull())
        lastLoadSavePath.ParseNative(lastPath, kWindowsSyntax);
    else
        lastLoadSavePath.Clear();

    ReadText(*store, "DefaultInstrument", "", DefaultInstrument);
    for (const Setting& s : kSettings)
        ReadSetting(*store, s);

    // The view sizes fall back to 800 x 600 for all three, not to each key's own default.
    ClampToRange(lastViewSize, 1, 3, 1);
    ClampToRange(width_A, 800, 1600, 800);
    ClampToRange(width_B, 800, 1600, 800);
    ClampToRange(width_C, 800, 1600, 800);
    ClampToRange(height_A, 600, 1200, 600);
    ClampToRange(height_B, 600, 1200, 600);
    ClampToRange(height_C, 600, 1200, 600);

    int tune = 2000;
    store->ReadInt("masterTune", 2000, &tune, kScopeUserThenMachine);
    masterTuningFactor.store(TuningFactorFromStored(tune), std::memory_order_relaxed);

    configuredOutStereo.store(8, std::memory_order_relaxed);
    configuredOutMono.store(0, std::memory_order_relaxed);
    numOutStereo.store(8, std::memory_order_relaxed);
    numOutMono.store(0, std::memory_order_relaxed);
    numAutomatableParameters = 0;

    int value = 0;
    store->ReadInt("numVoicesQBS", 32, &value, kScopeUserThenMachine);
    numVoicesQBS.store(value, std::memory_order_relaxed);
    store->ReadInt("bufferSizeQBS", kFirstStartBufferSize, &value, kScopeUserThenMachine);
    bufferSizeQBS = value;
    store->ReadInt("bufferSizeVoiceQBS", 0, &value, kScopeUserThenMachine);
    bufferSizeVoiceQBS = value;
    if (bufferSizeVoiceQBS == 0) {
        bufferSizeQBS = kFirstStartBufferSize;
        bufferSizeVoiceQBS = kFirstStartVoiceBufferSize;
        numVoicesQBS.store(kFirstStartVoiceCount, std::memory_order_relaxed);
    }
    if (qbsUnavailable != 0) {
        enableQBS.store(false, std::memory_order_relaxed);
    } else {
        store->ReadBool("enableQBS", 1, &value, kScopeUserThenMachine);
        enableQBS.store(value != 0, std::memory_order_relaxed);
    }

    // A negative coordinate is ignored: the window keeps its previous place.
    store->ReadInt("Window.PositionX", 0, &value, kScopeUserThenMachine);
    if (value >= 0)
        windowPosition.x = value;
    store->ReadInt("Window.PositionY", 0, &value, kScopeUserThenMachine);
    if (value >= 0)
        windowPosition.y = value;

    // Several players may share the store, and each writes at its end only the settings it
    // changed. What the user key lacks, or holds otherwise than it was taken (out of its range, a
    // plain path, a machine value), is written now, so that the store holds every setting.
    formsAsRead = CurrentForms();
    bool filled = false;
    for (const StoredForm& form : formsAsRead) {
        if (form.written && !UserKeyHolds(*store, form)) {
            WriteForm(*store, form);
            filled = true;
        }
    }
    if (filled)
        store->Flush();
}

void Preferences::WriteAll()
{
    VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore();
    if (store == nullptr)
        return;
    // Only what changed in this run: a setting another player changed and this one did not keeps
    // the other's value (the registry puts these writes into the file as the other left it).
    const std::vector<StoredForm> forms = CurrentForms();
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (forms[i].written && (i >= formsAsRead.size() || forms[i] != formsAsRead[i]))
            WriteForm(*store, forms[i]);
    }
    formsAsRead = forms;
}

void Preferences::ReleaseLists()
{
    for (HeapString& entry : searchList)
        entry.Clear();
    lastLoadSavePath.Clear();
    formsAsRead.clear();
}

void Preferences::AddSearchPath(const ContentPath& folder)
{
    HeapString text = folder.ToCodedText();
    const char* coded = text.IsNull() ? "" : text.GetText();

    int match = -1;
    int firstEmpty = kSearchListSize;
    for (int i = 0; i < kSearchListSize; ++i) {
        if (searchList[i].IsNull() || searchList[i].GetText()[0] == '\0') {
            firstEmpty = i;
            break;
        }
        if (std::strcmp(searchList[i].GetText(), coded) == 0) {
            match = i;
            break;
        }
    }

    if (match >= 0) {
        HeapString moved = searchList[match];
        for (int i = match; i > 0; --i)
            searchList[i] = searchList[i - 1];
        searchList[0] = moved;
        return;
    }
    // With a full list the entry at 99 falls off the end.
    int last = firstEmpty < kSearchListSize ? firstEmpty : kSearchListSize - 1;
    for (int i = last; i > 0; --i)
        searchList[i] = searchList[i - 1];
    searchList[0] = text;
}

void Preferences::GetSearchPath(int32_t index, ContentPath& out)
{
    out.Clear();
    if (index < 0 || index >= kSearchListSize || searchList[index].IsNull())
        return;
    out.FromCodedText(searchList[index]);
}

void Preferences::GetContentDirPath(ContentPath& out)
{
    out.ParseNative(HeapString(ContentDir), kWindowsSyntax);
    out.FileToFolder();
}

void GetWindowPosition(WindowPosition& out)
{
    out = windowPosition;
}

void SetWindowPosition(const WindowPosition& position)
{
    windowPosition = position;
}
