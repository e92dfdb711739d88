// The audio drivers' per-block work: the DirectSound-style tick on the scripted backend and the
// ASIO-style buffer switch on the scripted double, with no-op process callbacks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "aio/AudioDriver.h"
#include "aio/DriverLayer.h"
#include "aio/DriverManager.h"
#include "aio/drivers/AsioDriver.h"
#include "aio/drivers/DirectSoundDriver.h"
#include "os/DeviceFamilies.h"
#include "os/asio/Asio.h"
#include "os/audio/AudioDevices.h"
#include "os/dsound/DirectSound.h"

namespace {

int32_t NoOp(StreamBlock*, int32_t, void*, void*)
{
    return 0;
}

void OnlyFamily(os::DeviceFamily on)
{
    os::audio::SetAlsaProbing(false);
    for (os::DeviceFamily f : {os::DeviceFamily::DirectSound, os::DeviceFamily::AsioJack,
                               os::DeviceFamily::AsioTest, os::DeviceFamily::MidiAlsa,
                               os::DeviceFamily::MidiLoopback})
        os::EnableDeviceFamily(f, f == on);
}

void EnableAllPorts(int32_t device)
{
    int32_t size = 0, kind = 0;
    DrvGetPropertyInfo("PortDescription", device, &size, &kind);
    std::vector<char> list(size_t(size), 0);
    DrvGetProperty("PortDescription", device, list.data(), &size);
    int32_t count = 0;
    std::memcpy(&count, list.data(), 4);
    for (int32_t i = 0; i < count; ++i) {
        auto* r = reinterpret_cast<PortRecord*>(list.data() + 4 + 76 * i);
        r->active = r->enabled = 1;
    }
    DrvSetProperty("PortDescription", device, list.data(), size);
}

// One tick that exchanges one 1408-frame block (30 ms at 44100 Hz, stereo).
void BM_DirectSoundTick(benchmark::State& state)
{
    OnlyFamily(os::DeviceFamily::DirectSound);
    os::dsound::Options options;
    options.scripted = true;
    options.timer = false;
    os::dsound::SetOptions(options);
    DrvCreate(0x10001, nullptr);
    int32_t device = 0;
    DrvGetDefaultDevice(&device);
    DrvAcquire(device, 1);
    DrvSetProcessCallback(device, &NoOp, nullptr, nullptr);
    DrvPrime(device, 1);
    auto* driver = static_cast<DirectSoundDriver*>(GetDriverManager()->Find(device));
    os::dsound::PlayBuffer* buffer = os::dsound::LastPlayBuffer();
    uint32_t bytes = 0;
    buffer->GetSize(&bytes);
    uint32_t write = 0;
    for (auto _ : state) {
        write = (write + 1408 * 4) % bytes;
        buffer->ScriptPositions(write, write);
        driver->Tick();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1408);
    DrvDestroy();
    os::dsound::SetOptions(os::dsound::Options{});
}
BENCHMARK(BM_DirectSoundTick);

// One buffer switch of 256 frames: conversion in, the callback, conversion out.
void BM_AsioBufferSwitch(benchmark::State& state)
{
    OnlyFamily(os::DeviceFamily::AsioTest);
    os::asio::TestDriverSetup setup;
    setup.inputs = setup.outputs = int32_t(state.range(0));
    setup.inputType = setup.outputType = int32_t(state.range(1));
    setup.bufferSize = 256;
    os::asio::SetTestDriverSetup(setup);
    DrvCreate(0x10001, nullptr);
    int32_t device = 0;
    DrvGetDefaultDevice(&device);
    DrvAcquire(device, 1);
    DrvSetProcessCallback(device, &NoOp, nullptr, nullptr);
    EnableAllPorts(device);
    DrvPrime(device, 1);
    const os::asio::TestDriverState driver = os::asio::GetTestDriverState();
    int32_t index = 0;
    for (auto _ : state) {
        driver.callbacks.bufferSwitch(index, true);
        index ^= 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
    DrvDestroy();
    os::asio::SetTestDriverSetup(os::asio::TestDriverSetup{});
}
BENCHMARK(BM_AsioBufferSwitch)
    ->ArgNames({"channels", "type"})
    ->ArgsProduct({{2, 32},
                   {os::asio::kInt16LSB, os::asio::kInt24LSB, os::asio::kInt32LSB,
                    os::asio::kFloat32LSB}});

} // namespace
