#include "os/audio/AudioDevices.h"

#include "os/DebugOutput.h"
#include "os/DeviceFamilies.h"
#include "os/DeviceProbe.h"
#include "os/MessagePresenter.h"
#include "os/audio/AlsaStream.h"
#include "os/audio/AlsaSupport.h"
#include "os/audio/AudioStream.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

namespace os::audio {
namespace {

// "default" plus one PCM per card (ALSA allows 32 cards) plus the null device.
constexpr std::size_t kMaxDevices = 40;

// The rates a device's formats are learnt at; a rate outside them is asked of the device itself.
constexpr uint32_t kKnownRates[] = {8000,  11025, 16000, 22050, 24000, 32000, 44100,
                                    48000, 64000, 88200, 96000, 176400, 192000};
static_assert(std::size(kKnownRates) <= 32);
constexpr uint32_t kMostChannels = 32;

// What one open of an ALSA PCM learnt of the formats it takes (16-bit interleaved), so that a
// driver's many format queries are answered without opening it again: a sound server behind the
// PCM is connected to at each open.
struct AlsaFormats
{
    bool known = false;
    bool anyRate = false;   // the test stand-in: every rate of 8000..192000
    uint32_t channels = 0;  // bit n - 1: n channels
    uint32_t rates = 0;     // bit i: kKnownRates[i]
};

struct DeviceList
{
    DeviceInfo devices[kMaxDevices];
    AlsaFormats formats[kMaxDevices];
    // Why a device whose formats were asked after the listing did not open (a negative errno).
    int openErrors[kMaxDevices] = {};
    std::size_t count = 0;
    // Why "default" did not open in this direction (a negative errno; 0: it opened, or was not
    // asked).
    int defaultError = 0;
};

constinit DeviceList outputList;
constinit DeviceList inputList;
constinit bool enumerated = false;
constinit std::atomic<bool> alsaProbing{true};

constinit std::mutex nullOptionsMutex;
constinit NullDeviceOptions nullOptions;
constinit std::atomic<bool> nullFreewheel{false};
constinit std::atomic<AudioClock*> nullClock{nullptr};

void CopyName(char (&target)[32], const char* prefix, const char* name)
{
    std::snprintf(target, sizeof target, "%s%s", prefix, name);
}

// Appends an entry, or puts it in the place of entry `at`: its index (kMaxDevices when the list
// is full).
std::size_t Add(DeviceList& list, DeviceKind kind, Direction direction, const char* product,
                const char* pcm, std::size_t at = kMaxDevices)
{
    if (at >= list.count && list.count >= kMaxDevices)
        return kMaxDevices;
    const std::size_t index = at < list.count ? at : list.count++;
    DeviceInfo& info = list.devices[index];
    info = DeviceInfo{};
    list.formats[index] = AlsaFormats{};
    list.openErrors[index] = 0;
    CopyName(info.productName, kind == DeviceKind::Alsa ? "ALSA " : "", product);
    CopyName(info.pcmName, "", pcm);
    info.kind = kind;
    info.direction = direction;
    return index;
}

// What an open PCM takes: interleaved 16-bit frames at which channel counts and known rates.
void LearnFormats(snd_pcm_t* pcm, AlsaFormats& formats)
{
    formats = AlsaFormats{};
    formats.known = true;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    if (snd_pcm_hw_params_any(pcm, params) < 0 ||
        snd_pcm_hw_params_test_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_test_format(pcm, params, SND_PCM_FORMAT_S16_LE) < 0)
        return;
    for (uint32_t n = 1; n <= kMostChannels; ++n)
        if (snd_pcm_hw_params_test_channels(pcm, params, n) == 0)
            formats.channels |= 1u << (n - 1);
    for (std::size_t i = 0; i < std::size(kKnownRates); ++i)
        if (snd_pcm_hw_params_test_rate(pcm, params, kKnownRates[i], 0) == 0)
            formats.rates |= 1u << i;
}

// What a PCM that the test stand-in opens takes: mono or stereo at any rate.
AlsaFormats StandInFormats()
{
    AlsaFormats formats;
    formats.known = true;
    formats.anyRate = true;
    formats.channels = 3;
    return formats;
}

constinit std::atomic<AlsaPcmProbe> testPcmProbe{nullptr};

// The question put to ALSA: every PCM that opens and the formats each takes (a listing), whether
// "default" opens in one direction (an entry of an ALSA that did not answer, chosen: asked again),
// the formats of one device whose listing did not learn them, or the open of one device for a
// stream or a format query. Each PCM is opened once for what the listing and the driver's format
// queries learn of it. A sound server behind "default" (PulseAudio's or
// PipeWire's plugin) that does not answer holds snd_pcm_open up, even without blocking mode, and
// so does a card that another program holds for a blocking open.
struct AlsaQuestion final : os::DeviceQuestion
{
    enum class Kind { Listing, DefaultOpens, Formats, Device };
    Kind kind = Kind::Listing;
    Direction direction = Direction::Output;
    DeviceList outputs;
    DeviceList inputs;
    bool defaultOpens = false;
    // Kind::DefaultOpens and Kind::Formats: what the PCM takes, or why it did not open.
    AlsaFormats formats;
    int openError = 0;
    // Kind::Formats and Kind::Device: the PCM. Kind::Device: what opens it, and what closes what
    // that opened should the question return once it is left behind.
    char device[32] = {};
    std::function<void()> open;
    std::function<void()> close;

    // What the question waits on now, and the type of "default" where ALSA's configuration names
    // it: the line that says ALSA did not answer names them.
    std::mutex mutex;
    char waitingOn[32] = {};
    char defaultType[32] = {};

    void Ask() override
    {
        InstallAlsaErrorHandler();
        LearnDefaultType();
        switch (kind) {
        case Kind::Listing:
            List(outputs, Direction::Output);
            List(inputs, Direction::Input);
            break;
        case Kind::DefaultOpens:
            defaultOpens = Opens("default", direction, &formats, &openError);
            break;
        case Kind::Formats:
            Opens(device, direction, &formats, &openError);
            break;
        case Kind::Device:
            WaitOn(device);
            if (open)
                open();
            WaitOn("");
            break;
        }
    }

    void Abandon() override
    {
        if (kind == Kind::Device && close)
            close();
    }

    void WaitOn(const char* pcm)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::snprintf(waitingOn, sizeof waitingOn, "%s", pcm);
    }

    // A PCM exists for a direction when it opens without blocking; what it takes is learnt in the
    // same open, and it is closed again at once. `error`: why it did not open.
    bool Opens(const char* pcm, Direction way, AlsaFormats* learnt, int* error)
    {
        WaitOn(pcm);
        bool opens = false;
        *learnt = AlsaFormats{};
        *error = 0;
        if (AlsaPcmProbe probe = testPcmProbe.load()) {
            opens = probe(pcm, way);
            if (opens)
                *learnt = StandInFormats();
            else
                *error = -ENOENT;
        } else {
            snd_pcm_t* handle = nullptr;
            const int result = snd_pcm_open(&handle, pcm,
                                            way == Direction::Output ? SND_PCM_STREAM_PLAYBACK
                                                                     : SND_PCM_STREAM_CAPTURE,
                                            SND_PCM_NONBLOCK);
            opens = result >= 0;
            if (opens) {
                LearnFormats(handle, *learnt);
                snd_pcm_close(handle);
            } else {
                *error = result;
            }
        }
        WaitOn("");
        return opens;
    }

    // Appends the PCM when it opens, with what it takes.
    bool ListIfOpens(DeviceList& list, Direction way, const char* product, const char* pcm)
    {
        AlsaFormats learnt;
        int error = 0;
        if (!Opens(pcm, way, &learnt, &error)) {
            if (std::strcmp(pcm, "default") == 0)
                list.defaultError = error;
            return false;
        }
        const std::size_t index = Add(list, DeviceKind::Alsa, way, product, pcm);
        if (index < kMaxDevices)
            list.formats[index] = learnt;
        return true;
    }

    void List(DeviceList& list, Direction way)
    {
        ListIfOpens(list, way, "default", "default");
        int card = -1;
        while (snd_card_next(&card) == 0 && card >= 0) {
            char pcm[32];
            std::snprintf(pcm, sizeof pcm, "plughw:%d,0", card);
            char* name = nullptr;
            const bool named = snd_card_get_name(card, &name) == 0 && name != nullptr;
            ListIfOpens(list, way, named ? name : pcm, pcm);
            if (named)
                std::free(name);
        }
    }

    // The plugin type of "default" ("pulse", "pipewire", "hw", ...), from ALSA's configuration.
    void LearnDefaultType()
    {
        snd_config_t* top = nullptr;
        if (snd_config_update_ref(&top) < 0)
            return;
        snd_config_t* pcm = nullptr;
        if (snd_config_search_definition(top, "pcm", "default", &pcm) >= 0) {
            snd_config_t* type = nullptr;
            const char* text = nullptr;
            if (snd_config_search(pcm, "type", &type) >= 0 && snd_config_get_string(type, &text) >= 0 &&
                text != nullptr) {
                std::lock_guard<std::mutex> lock(mutex);
                std::snprintf(defaultType, sizeof defaultType, "%s", text);
            }
            snd_config_delete(pcm);
        }
        snd_config_unref(top);
    }
};

// Says what ALSA's silence cost (the family left out of the lists, or the device a stream or a
// query opens left unopened), what held it up where that is known, and what clears it.
void ReportSilentAlsa(AlsaQuestion& question)
{
    char waitingOn[32], type[32];
    {
        std::lock_guard<std::mutex> lock(question.mutex);
        std::snprintf(waitingOn, sizeof waitingOn, "%s", question.waitingOn);
        std::snprintf(type, sizeof type, "%s", question.defaultType);
    }
    char head[128];
    std::snprintf(head, sizeof head,
                  question.kind == AlsaQuestion::Kind::Device || question.kind == AlsaQuestion::Kind::Formats
                      ? "ALSA did not answer within %d s and the audio device is not opened"
                      : "ALSA did not answer within %d s and is left out of the audio devices",
                  int(os::kDeviceAnswerLimit.count()));
    char line[512];
    if (std::strcmp(waitingOn, "default") == 0 && type[0] != '\0') {
        const char* server = std::strcmp(type, "pulse") == 0      ? "PulseAudio (or PipeWire's pipewire-pulse)"
                             : std::strcmp(type, "pipewire") == 0 ? "PipeWire"
                             : std::strcmp(type, "jack") == 0     ? "JACK"
                                                                  : nullptr;
        if (server != nullptr)
            std::snprintf(line, sizeof line,
                          "%s; its \"default\" device goes through the %s plugin, whose sound server %s "
                          "does not answer: restart that sound server",
                          head, type, server);
        else
            std::snprintf(line, sizeof line,
                          "%s; its \"default\" device (of type %s) does not answer: restart the sound "
                          "server or program behind it",
                          head, type);
    } else if (waitingOn[0] != '\0') {
        std::snprintf(line, sizeof line,
                      "%s; its device \"%s\" does not answer: close the program that holds it, or "
                      "restart the sound server behind it",
                      head, waitingOn);
    } else {
        std::snprintf(line, sizeof line, "%s; a sound server that does not answer holds it up: restart it", head);
    }
    ReportToUser(line);
}

os::DeviceProbe& AlsaProbe()
{
    return os::DeviceProbeOf(os::DeviceFamily::AlsaPcm);
}

// Whether the last enumeration began a listing (the family's probe holds it) that is not yet
// taken into the lists, and until when it is waited for.
constinit bool listingBegun = false;
constinit os::DeviceDeadline listingDeadline;

// Until when ALSA, asked again for the entry of an ALSA that did not answer or asked to open a
// device, and silent, is taken as silent without asking once more (a driver queries a device's
// formats many times in a row).
constinit os::DeviceDeadline silentAgainUntil;

// The question last said on stderr to hang: within one start, ALSA is said once to not answer.
std::shared_ptr<AlsaQuestion> reportedSilent;

// The question of ALSA's family that a late answer hands back, as the line that says so reads it:
// a stream's stop or close left behind is not a question of this file's, and stands here as one
// that waits on nothing known (the same stand-in for as long as it hangs, so said once).
std::shared_ptr<AlsaQuestion> AsAlsaQuestion(const std::shared_ptr<os::DeviceQuestion>& question,
                                             AlsaQuestion::Kind kind)
{
    if (auto own = std::dynamic_pointer_cast<AlsaQuestion>(question))
        return own;
    if (question == nullptr)
        return nullptr;
    static auto* const standsFor = new std::weak_ptr<os::DeviceQuestion>;
    static auto* const standIn = new std::shared_ptr<AlsaQuestion>;
    if (*standIn == nullptr || standsFor->lock() != question) {
        *standIn = std::make_shared<AlsaQuestion>();
        *standsFor = question;
    }
    (*standIn)->kind = kind;
    return *standIn;
}

void ReportSilentAlsaOnce(const std::shared_ptr<AlsaQuestion>& question)
{
    if (question == reportedSilent && os::InDeviceStart())
        return;
    reportedSilent = question;
    ReportSilentAlsa(*question);
}

// Takes the listing's answer into the lists, or the entries of an ALSA that did not answer, then
// the null devices.
void TakeListing()
{
    outputList.count = 0;
    inputList.count = 0;
    outputList.defaultError = 0;
    inputList.defaultError = 0;
    if (listingBegun) {
        listingBegun = false;
        os::DeviceAnswer answer = os::DeviceAnswer::Answered;
        const auto question = AsAlsaQuestion(AlsaProbe().Finish(listingDeadline, answer), AlsaQuestion::Kind::Listing);
        switch (answer) {
        case os::DeviceAnswer::Answered:
            if (question != nullptr) {
                outputList = question->outputs;
                inputList = question->inputs;
            }
            break;
        case os::DeviceAnswer::Late:
            Add(outputList, DeviceKind::AlsaSilent, Direction::Output, kAlsaSilentName, "default");
            Add(inputList, DeviceKind::AlsaSilent, Direction::Input, kAlsaSilentName, "default");
            ReportSilentAlsaOnce(question);
            break;
        case os::DeviceAnswer::NoThread:
            WriteDebugOutput("ALSA: not asked: no thread could be started for the question\n");
            break;
        case os::DeviceAnswer::NotAsked:
            WriteDebugOutput("ALSA: not asked: the start's time was up\n");
            break;
        }
    }
    if (IsDeviceFamilyEnabled(DeviceFamily::Null)) {
        Add(outputList, DeviceKind::Null, Direction::Output, "Null Output", "");
        Add(inputList, DeviceKind::Null, Direction::Input, "Null Input", "");
    }
    enumerated = true;
}

void EnsureEnumerated()
{
    if (listingBegun)
        TakeListing();
    else if (!enumerated)
        EnumerateAudioDevices();
}

const DeviceList& ListFor(Direction direction)
{
    return direction == Direction::Output ? outputList : inputList;
}

} // namespace

void EnumerateAudioDevices()
{
    // A listing begun and never looked at is taken (and reported) before the next is begun.
    if (listingBegun)
        TakeListing();
    enumerated = false;
    if (alsaProbing.load(std::memory_order_acquire)) {
        listingBegun = true;
        listingDeadline = os::DeviceAnswerDeadline();
        AlsaProbe().Begin(std::make_shared<AlsaQuestion>());
        return;
    }
    TakeListing();
}

bool AskSilentAlsaAgain(Direction direction, std::size_t index)
{
    EnsureEnumerated();
    DeviceList& list = direction == Direction::Output ? outputList : inputList;
    if (index >= list.count || list.devices[index].kind != DeviceKind::AlsaSilent)
        return false;
    if (std::chrono::steady_clock::now() < silentAgainUntil)
        return false;
    auto ask = std::make_shared<AlsaQuestion>();
    ask->kind = AlsaQuestion::Kind::DefaultOpens;
    ask->direction = direction;
    AlsaProbe().Begin(std::move(ask));
    os::DeviceAnswer answer = os::DeviceAnswer::Answered;
    const auto question = AsAlsaQuestion(AlsaProbe().Finish(os::DeviceAnswerDeadline(), answer),
                                         AlsaQuestion::Kind::DefaultOpens);
    switch (answer) {
    case os::DeviceAnswer::Answered:
        if (!question->defaultOpens)
            return false;
        // ALSA answers again: the entry is "default"'s own again (its name is what a store keeps),
        // with what the same open learnt it takes.
        Add(list, DeviceKind::Alsa, direction, "default", "default", index);
        list.formats[index] = question->formats;
        return true;
    case os::DeviceAnswer::Late:
        ReportSilentAlsaOnce(question);
        break;
    case os::DeviceAnswer::NoThread:
    case os::DeviceAnswer::NotAsked:
        break;
    }
    silentAgainUntil = os::DeviceAnswerDeadline();
    return false;
}

namespace {

// Puts a question of one device (its open for a stream or a format query, or its formats) within
// the time limit: true when it answered. One that does not answer is said once, and the device
// counts as absent meanwhile.
bool AskAboutDevice(std::shared_ptr<AlsaQuestion> ask)
{
    // A listing begun is taken first: beginning this question would finish it unread.
    EnsureEnumerated();
    if (std::chrono::steady_clock::now() < silentAgainUntil && AlsaProbe().LeftBehind())
        return false;
    AlsaProbe().Begin(std::move(ask));
    os::DeviceAnswer answer = os::DeviceAnswer::Answered;
    // The question that still hangs when late: this one, or one left behind earlier.
    const auto question = AsAlsaQuestion(AlsaProbe().Finish(os::DeviceAnswerDeadline(), answer), AlsaQuestion::Kind::Device);
    switch (answer) {
    case os::DeviceAnswer::Answered:
        // ALSA answers again.
        silentAgainUntil = {};
        return true;
    case os::DeviceAnswer::Late:
        ReportSilentAlsaOnce(question);
        // The whole limit, even late in a start: the dialog a start opens then queries at once.
        silentAgainUntil = std::chrono::steady_clock::now() + os::kDeviceAnswerLimit;
        return false;
    case os::DeviceAnswer::NoThread:
        WriteDebugOutput("ALSA: not asked: no thread could be started for the question\n");
        break;
    case os::DeviceAnswer::NotAsked:
        WriteDebugOutput("ALSA: not asked: the start's time was up\n");
        break;
    }
    return false;
}

StreamResult FromAlsaError(int error)
{
    return {error == -EBUSY ? StreamError::Busy : StreamError::Alsa, error};
}

} // namespace

bool AskAlsaDevice(const char* pcm, std::function<void()> open, std::function<void()> close)
{
    auto ask = std::make_shared<AlsaQuestion>();
    ask->kind = AlsaQuestion::Kind::Device;
    std::snprintf(ask->device, sizeof ask->device, "%s", pcm);
    ask->open = std::move(open);
    ask->close = std::move(close);
    return AskAboutDevice(std::move(ask));
}

StreamResult QueryAlsaFormat(Direction direction, std::size_t index, const StreamFormat& format)
{
    EnsureEnumerated();
    DeviceList& list = direction == Direction::Output ? outputList : inputList;
    if (index >= list.count || list.devices[index].kind != DeviceKind::Alsa)
        return {StreamError::BadDevice, 0};
    // What the listing learnt, or else what one question learns for the rest of the listing's life
    // (a device that did not open then answers so until the next listing).
    if (!list.formats[index].known) {
        auto ask = std::make_shared<AlsaQuestion>();
        ask->kind = AlsaQuestion::Kind::Formats;
        ask->direction = direction;
        std::snprintf(ask->device, sizeof ask->device, "%s", list.devices[index].pcmName);
        if (!AskAboutDevice(ask))
            return {StreamError::NotAnswering, 0};
        list.formats[index] = ask->formats;
        list.formats[index].known = true;
        list.openErrors[index] = ask->openError;
    }
    if (list.openErrors[index] < 0)
        return FromAlsaError(list.openErrors[index]);
    const AlsaFormats& formats = list.formats[index];
    if (format.channels == 0 || format.channels > kMostChannels || (formats.channels >> (format.channels - 1) & 1) == 0)
        return {StreamError::BadFormat, 0};
    if (formats.anyRate)
        return format.rate >= 8000 && format.rate <= 192000 ? StreamResult{} : StreamResult{StreamError::BadFormat, 0};
    for (std::size_t i = 0; i < std::size(kKnownRates); ++i)
        if (kKnownRates[i] == format.rate)
            return (formats.rates >> i & 1) != 0 ? StreamResult{} : StreamResult{StreamError::BadFormat, 0};
    // A rate of its own: the device is asked.
    return AlsaStream::QueryFormat(list.devices[index].pcmName, direction, format);
}

std::size_t AudioDeviceCount(Direction direction)
{
    EnsureEnumerated();
    return ListFor(direction).count;
}

const DeviceInfo* GetAudioDevice(Direction direction, std::size_t index)
{
    EnsureEnumerated();
    const DeviceList& list = ListFor(direction);
    return index < list.count ? &list.devices[index] : nullptr;
}

std::size_t PreferredOutputDevice()
{
    EnsureEnumerated();
    StreamFormat format;
    format.rate = 44100;
    format.channels = 2;
    for (std::size_t i = 0; i < outputList.count; ++i)
        if (outputList.devices[i].kind == DeviceKind::Alsa &&
            AudioStream::QueryFormat(Direction::Output, i, format))
            return i;
    for (std::size_t i = 0; i < outputList.count; ++i)
        if (outputList.devices[i].kind == DeviceKind::Null)
            return i;
    return 0;
}

std::string DefaultOutputProblem()
{
    EnsureEnumerated();
    for (std::size_t i = 0; i < outputList.count; ++i) {
        const DeviceInfo& device = outputList.devices[i];
        if (device.kind == DeviceKind::AlsaSilent)
            return "did not answer within " + std::to_string(os::kDeviceAnswerLimit.count()) + " s";
        if (device.kind != DeviceKind::Alsa || std::strcmp(device.pcmName, "default") != 0)
            continue;
        StreamFormat format;
        format.rate = 44100;
        format.channels = 2;
        const StreamResult result = QueryAlsaFormat(Direction::Output, i, format);
        switch (result.error) {
        case StreamError::None:
            return "";
        case StreamError::BadFormat:
            return "does not take 16-bit stereo at 44100 Hz";
        case StreamError::NotAnswering:
            return "did not answer within " + std::to_string(os::kDeviceAnswerLimit.count()) + " s";
        default:
            return std::string("does not open (") + snd_strerror(result.alsaError) + ")";
        }
    }
    if (outputList.defaultError < 0)
        return std::string("does not open (") + snd_strerror(outputList.defaultError) + ")";
    return "";
}

AlsaPcmProbe TestPcmProbe()
{
    return testPcmProbe.load();
}

void SetAlsaPcmProbe(AlsaPcmProbe probe)
{
    testPcmProbe.store(probe);
}

void SetAlsaProbing(bool enabled)
{
    alsaProbing.store(enabled, std::memory_order_release);
}

bool IsAlsaProbing()
{
    return alsaProbing.load(std::memory_order_acquire);
}

void SetNullDeviceOptions(const NullDeviceOptions& options)
{
    std::lock_guard<std::mutex> lock(nullOptionsMutex);
    nullOptions = options;
}

NullDeviceOptions GetNullDeviceOptions()
{
    std::lock_guard<std::mutex> lock(nullOptionsMutex);
    return nullOptions;
}

void SetNullFreewheel(bool freewheel)
{
    nullFreewheel.store(freewheel, std::memory_order_release);
}

bool IsNullFreewheel()
{
    return nullFreewheel.load(std::memory_order_acquire);
}

void SetNullDeviceClock(AudioClock* clock)
{
    nullClock.store(clock, std::memory_order_release);
}

AudioClock* GetNullDeviceClock()
{
    return nullClock.load(std::memory_order_acquire);
}

} // namespace os::audio
