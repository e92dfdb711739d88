#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/SampleProvider.h"
#include "os/FileSystem.h"
#include "platform/text/ContentPath.h"
#include "samples/SampleData.h"

namespace notara::test {

// A sample pool for model tests. A location loads when its file exists on disk (or always, with
// fromDisk off), unless failures names its Windows text with a reader code. Loaded samples are
// mono float samples of `frames` frames at 44100 Hz, then passed to prepare. With shareLoads on,
// a location loaded before gives that sample back, not newly loaded, as the pool does.
class FakeSampleProvider : public SampleProvider
{
public:
    struct Call
    {
        std::string location;
        bool toFloat;
        int32_t preloadBytes;
        int32_t preloadStart;
        bool loadData;
    };

    SampleData* Acquire(const ContentPath& location, bool toFloat, int32_t preloadBytes,
                        int32_t preloadStart, bool* newlyLoaded, bool loadData) override
    {
        HeapString text;
        location.ToWindowsText(text);
        const std::string name = text.GetText() != nullptr ? text.GetText() : "";
        calls.push_back({name, toFloat, preloadBytes, preloadStart, loadData});
        if (newlyLoaded != nullptr)
            *newlyLoaded = false;
        if (auto failure = failures.find(name); failure != failures.end()) {
            last = failure->second;
            return nullptr;
        }
        if (fromDisk && !os::PathExists(name.c_str())) {
            last = 1;
            return nullptr;
        }
        if (shareLoads) {
            for (const auto& held : samples) {
                HeapString heldText;
                held->location.ToWindowsText(heldText);
                if (heldText.GetText() != nullptr && name == heldText.GetText()) {
                    last = 0;
                    return held.get();
                }
            }
        }
        auto sample = std::make_unique<SampleData>();
        sample->frames = frames;
        sample->channels = 1;
        sample->fileRate = 44100;
        sample->bitsPerSample = 32;
        sample->formatCode = kSampleFormatFloat;
        sample->buffersFloat[0].Allocate(frames);
        sample->location = location;
        if (prepare)
            prepare(*sample);
        if (newlyLoaded != nullptr)
            *newlyLoaded = true;
        last = 0;
        samples.push_back(std::move(sample));
        return samples.back().get();
    }

    void Release(SampleData*, bool purge) override
    {
        ++releases;
        purges += purge ? 1 : 0;
    }

    int32_t LastLoadResult() const override { return last; }

    bool fromDisk = true;
    bool shareLoads = false;
    int32_t frames = 1000;
    std::map<std::string, int32_t> failures;
    std::function<void(SampleData&)> prepare;
    std::vector<Call> calls;
    std::vector<std::unique_ptr<SampleData>> samples;
    int releases = 0;
    int purges = 0;
    int32_t last = 0;
};

} // namespace notara::test
