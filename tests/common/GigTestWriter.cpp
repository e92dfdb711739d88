#include "tests/common/GigTestWriter.h"

#include <gig.h>

#include <algorithm>
#include <exception>

namespace notara::test {

namespace {

// Sample bytes of a wave as the file holds them: little-endian, 2 or 3 bytes each.
std::vector<uint8_t> WaveBytes(const GigTestWave& wave)
{
    std::vector<uint8_t> bytes;
    const int width = wave.bits / 8;
    for (int32_t value : wave.samples)
        for (int i = 0; i < width; ++i)
            bytes.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    return bytes;
}

void SetFormat(DLS::Sample* sample, const GigTestWave& wave)
{
    sample->pInfo->Name = wave.name;
    sample->Channels = wave.channels;
    sample->BitDepth = wave.bits;
    sample->SamplesPerSecond = wave.rate;
    sample->FrameSize = uint(wave.channels * wave.bits / 8);
    sample->BlockAlign = uint16_t(sample->FrameSize);
    sample->AverageBytesPerSecond = wave.rate * sample->FrameSize;
    sample->Resize(wave.samples.size() / wave.channels);
}

// The "wsmp" values of a region or dimension region.
template <typename Sampler>
void SetWaveSample(Sampler* sampler, const GigTestWave& wave)
{
    sampler->UnityNote = wave.unityNote;
    if (wave.loopLength > 0) {
        DLS::sample_loop_t loop{};
        loop.Size = 16;
        loop.LoopType = 0;
        loop.LoopStart = wave.loopStart;
        loop.LoopLength = wave.loopLength;
        sampler->AddSampleLoop(&loop);
    }
}

// Writes the sample data of every wave after the file's first save.
template <typename SampleType>
void WriteWaveData(const std::vector<SampleType*>& samples, const GigTestContent& content)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        std::vector<uint8_t> bytes = WaveBytes(content.waves[i]);
        samples[i]->Write(bytes.data(), content.waves[i].samples.size() / content.waves[i].channels);
    }
}

void SetCell(gig::DimensionRegion* cell, const GigTestDimensionRegion& settings,
             const std::vector<gig::Sample*>& samples, const GigTestContent& content)
{
    if (settings.wave >= 0 && size_t(settings.wave) < samples.size()) {
        cell->pSample = samples[size_t(settings.wave)];
        SetWaveSample(cell, content.waves[size_t(settings.wave)]);
    }
    cell->EG1Attack = settings.attack;
    cell->EG1Decay1 = settings.decay1;
    cell->EG1Release = settings.release;
    cell->EG1Sustain = settings.sustain;
    cell->LFO1Frequency = settings.lfo1Frequency;
    cell->LFO1InternalDepth = settings.lfo1Depth;
    cell->VCFEnabled = settings.filterEnabled;
    cell->VCFType = gig::vcf_type_t(settings.filterType);
    cell->VCFCutoff = settings.cutoff;
    cell->VCFResonance = settings.resonance;
    cell->SetVelocityResponseCurve(gig::curve_type_t(settings.velocityCurve));
    cell->SetVelocityResponseDepth(settings.velocityDepth);
    cell->Pan = settings.pan;
    cell->VelocityUpperLimit = settings.velocityUpperLimit;
}

}  // namespace

bool WriteGigTestFile(const std::string& path, const GigTestContent& content)
{
    try {
        gig::File file;
        // The older layout: a 172-byte "3lnk", a 140-byte "3ewa" and no dimension name list.
        // Version 3 is what libgig writes unasked.
        if (content.version == 2)
            *file.pVersion = gig::File::VERSION_2;
        else if (content.version == 4)
            *file.pVersion = gig::File::VERSION_4;
        else if (content.version != 3)
            return false;
        std::vector<gig::Sample*> samples;
        for (const GigTestWave& wave : content.waves) {
            gig::Sample* sample = file.AddSample();
            SetFormat(sample, wave);
            // The wave's own "smpl" values.
            sample->MIDIUnityNote = wave.unityNote;
            if (wave.loopLength > 0) {
                sample->Loops = 1;
                sample->LoopStart = wave.loopStart;
                sample->LoopSize = wave.loopLength;
                sample->LoopEnd = wave.loopStart + wave.loopLength - 1;
            }
            samples.push_back(sample);
        }
        for (const GigTestInstrument& instrument : content.instruments) {
            gig::Instrument* added = file.AddInstrument();
            added->pInfo->Name = instrument.name;
            added->DimensionKeyRange.low = instrument.keySwitchLow;
            added->DimensionKeyRange.high = instrument.keySwitchHigh;
            for (const GigTestRegion& region : instrument.regions) {
                gig::Region* r = added->AddRegion();
                r->SetKeyRange(region.keyLow, region.keyHigh);
                for (const GigTestDimension& dimension : region.dimensions) {
                    gig::dimension_def_t definition{};
                    definition.dimension = gig::dimension_t(dimension.type);
                    definition.bits = dimension.bits;
                    definition.zones = uint8_t(1u << dimension.bits);
                    r->AddDimension(&definition);
                }
                for (uint32_t i = 0; i < r->DimensionRegions; ++i) {
                    const size_t cell = std::min<size_t>(i, region.cells.size() - 1);
                    SetCell(r->pDimensionRegions[i], region.cells[cell], samples, content);
                }
            }
        }
        file.Save(path);
        WriteWaveData(samples, content);
        return true;
    } catch (const RIFF::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool WriteDlsTestFile(const std::string& path, const GigTestContent& content)
{
    try {
        DLS::File file;
        std::vector<DLS::Sample*> samples;
        for (const GigTestWave& wave : content.waves) {
            DLS::Sample* sample = file.AddSample();
            SetFormat(sample, wave);
            samples.push_back(sample);
        }
        for (const GigTestInstrument& instrument : content.instruments) {
            DLS::Instrument* added = file.AddInstrument();
            added->pInfo->Name = instrument.name;
            for (const GigTestRegion& region : instrument.regions) {
                DLS::Region* r = added->AddRegion();
                r->SetKeyRange(region.keyLow, region.keyHigh);
                const int32_t wave = region.cells.front().wave;
                if (wave >= 0 && size_t(wave) < samples.size()) {
                    r->SetSample(samples[size_t(wave)]);
                    SetWaveSample(r, content.waves[size_t(wave)]);
                }
            }
        }
        file.Save(path);
        WriteWaveData(samples, content);
        return true;
    } catch (const RIFF::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace notara::test
