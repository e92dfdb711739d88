// Speed of the platform library's hot paths: the fixed-block pool against the
// general heap, the event operations the audio thread performs, an event
// hand-over between two threads, and an uncontended lock.

#include "platform/pxl/CriticalSection.h"
#include "platform/pxl/MemoryPool.h"
#include "platform/pxl/PxlPool.h"
#include "platform/pxl/Win32Event.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace VT::PXL;

// The size of a CriticalSection lock block, the PXL pool's block.
constexpr int32_t kBlockSize = static_cast<int32_t>(sizeof(CriticalSectionBlock));
constexpr int kBurst = 10000;

struct Block {
    char bytes[kBlockSize];
};

void BM_PoolAllocFreePair(benchmark::State& state) {
    LockedMemoryPool pool;
    pool.Init(kBlockSize, 40, 640 * (kBlockSize + 8), 0);
    for (auto _ : state) {
        void* block = pool.Alloc();
        benchmark::DoNotOptimize(block);
        pool.Free(block);
    }
    pool.Shutdown();
}
BENCHMARK(BM_PoolAllocFreePair);

void BM_NewDeletePair(benchmark::State& state) {
    for (auto _ : state) {
        auto* block = new Block;
        benchmark::DoNotOptimize(block);
        delete block;
    }
}
BENCHMARK(BM_NewDeletePair);

// 10,000 blocks out, then all back: includes growing and releasing chunks.
void BM_PoolBurst(benchmark::State& state) {
    LockedMemoryPool pool;
    pool.Init(kBlockSize, 40, 640 * (kBlockSize + 8), 0);
    std::vector<void*> blocks(kBurst);
    for (auto _ : state) {
        for (void*& block : blocks) block = pool.Alloc();
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks) pool.Free(block);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    pool.Shutdown();
}
BENCHMARK(BM_PoolBurst);

void BM_NewDeleteBurst(benchmark::State& state) {
    std::vector<Block*> blocks(kBurst);
    for (auto _ : state) {
        for (Block*& block : blocks) block = new Block;
        benchmark::DoNotOptimize(blocks.data());
        for (Block* block : blocks) delete block;
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_NewDeleteBurst);

// What the audio thread pays: no waiter, so no system call.
void BM_EventSetResetNoWaiter(benchmark::State& state) {
    Win32Event event;
    event.Create(true, false);
    for (auto _ : state) {
        event.Set();
        event.Reset();
    }
}
BENCHMARK(BM_EventSetResetNoWaiter);

// One round trip per iteration: wake the partner, sleep until it answers.
void BM_EventPingPong(benchmark::State& state) {
    Win32Event ping;
    Win32Event pong;
    ping.Create(false, false);
    pong.Create(false, false);
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ping.Wait();
            if (stop.load(std::memory_order_acquire)) break;
            pong.Set();
        }
    });
    for (auto _ : state) {
        ping.Set();
        pong.Wait();
    }
    stop.store(true, std::memory_order_release);
    ping.Set();
    partner.join();
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_CriticalSectionUncontended(benchmark::State& state) {
    InitPxlPool();
    CriticalSection section;
    section.Create();
    for (auto _ : state) {
        section.Enter();
        section.Leave();
    }
    section.Destroy();
    ShutdownPxlPool();
}
BENCHMARK(BM_CriticalSectionUncontended);

}  // namespace

// ---------------------------------------------------------------------------
// Further platform benchmarks (registry preferences, arrays) follow below.
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// VirtualArray: appending one element at a time, as callers without their own
// capacity do (an exact-size reallocation per element).
// ---------------------------------------------------------------------------

#include "platform/memory/PrivateHeap.h"
#include "platform/memory/VirtualArray.h"

namespace {

void BM_VirtualArrayAppend4096(benchmark::State& state) {
    const bool ownHeap = PrivateHeap::Create() == 0;
    for (auto _ : state) {
        UInt32Array array(true);
        for (std::uint32_t i = 0; i < 4096; ++i) {
            if (array.SetCount(i + 1) != kMemoryOk)
                state.SkipWithError("out of memory");
            *array.At(i) = i;
        }
        benchmark::DoNotOptimize(array.GetData());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
    if (ownHeap)
        PrivateHeap::Destroy();
}
BENCHMARK(BM_VirtualArrayAppend4096);

}  // namespace

// ---- Registry store ----------------------------------------------------------------------------
// The player's start-up reads about 140 preferences with scope 2 (user key first, then the
// machine key); its exit writes values back and flushes. Half the names here live only in the
// machine hive, so half the reads fall through; each round ends with a dirty flush (one atomic
// rewrite of the user hive file).

#include <cstdio>
#include <filesystem>
#include <stdlib.h>
#include <string>

#include "os/Registry.h"
#include "platform/pxl/RegistryStore.h"
#include "platform/text/HeapString.h"

namespace {

// Points both hives at a fresh temporary folder for the benchmark's lifetime.
class BenchHiveFolder {
public:
    BenchHiveFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "notara-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            folder_ = pattern;
        os::SetRegistryFiles((folder_ + "/user.reg").c_str(), (folder_ + "/machine.reg").c_str(),
                             false);
    }
    ~BenchHiveFolder()
    {
        os::SetRegistryFiles(nullptr, nullptr, false);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string folder_;
};

} // namespace

static void BM_RegistryStoreReadPreferencesAndFlush(benchmark::State& state)
{
    constexpr int kPreferences = 140;
    BenchHiveFolder folder;
    char names[kPreferences][32];
    {
        VT::PXL::RegistryStore store;
        store.Open("NotaraLib");
        for (int i = 0; i < kPreferences; ++i) {
            std::snprintf(names[i], sizeof names[i], "preference%03d", i);
            const int scope = i % 2 == 0 ? VT::PXL::kScopeUser : VT::PXL::kScopeMachine;
            if (i % 7 == 0)
                store.WriteString(names[i], "C:\\Program Files\\Veltrane\\Content", scope);
            else
                store.WriteInt(names[i], i, scope);
        }
    } // closing writes both hives
    VT::PXL::RegistryStore store;
    store.Open("NotaraLib");
    HeapString text;
    int round = 0;
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kPreferences; ++i) {
            if (i % 7 == 0) {
                store.ReadString(names[i], "", &text, VT::PXL::kScopeUserThenMachine);
            } else {
                int value = 0;
                store.ReadInt(names[i], 0, &value, VT::PXL::kScopeUserThenMachine);
                sum += value;
            }
        }
        benchmark::DoNotOptimize(sum);
        store.WriteInt("globalVoiceLimit", ++round, VT::PXL::kScopeUser);
        store.Flush();
    }
}
BENCHMARK(BM_RegistryStoreReadPreferencesAndFlush)->Unit(benchmark::kMicrosecond);

// Loading a hive file: the first key opened reads and parses the whole file, the last one closed
// drops it again. Arguments: entries in the file, and how they are laid out (0: values of one
// key, 1: keys of one parent, each with one value). The counter gives the time per 10,000 entries,
// which stays flat as the file grows.
static void BM_RegistryHiveLoad(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const bool manyKeys = state.range(1) != 0;
    BenchHiveFolder folder;
    {
        os::RegistryHandle root = nullptr;
        if (os::CreateRegistryKey(os::RegistryHive::User, "Software\\Veltrane\\Bench", &root) !=
            os::RegistryStatus::Ok) {
            state.SkipWithError("no hive");
            return;
        }
        char name[48];
        for (int i = 0; i < entries; ++i) {
            os::RegistryHandle holder = root;
            if (manyKeys) {
                std::snprintf(name, sizeof name, "Key%06d", i);
                os::CreateRegistryKey(root, name, &holder);
            }
            std::snprintf(name, sizeof name, "Value%06d", i);
            const std::uint32_t data = static_cast<std::uint32_t>(i);
            os::SetRegistryValue(holder, name, os::RegistryValueType::Dword, &data, sizeof data);
            if (holder != root)
                os::CloseRegistryKey(holder);
        }
        os::CloseRegistryKey(root); // writes the hive file
    }
    for (auto _ : state) {
        os::RegistryHandle key = nullptr;
        if (os::OpenRegistryKey(os::RegistryHive::User, "Software\\Veltrane\\Bench",
                                os::RegistryAccess::Read, &key) != os::RegistryStatus::Ok) {
            state.SkipWithError("hive did not load");
            break;
        }
        os::CloseRegistryKey(key);
    }
    state.SetItemsProcessed(state.iterations() * entries);
    state.counters["per_10k_entries"] =
        benchmark::Counter(double(entries) / 10000.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RegistryHiveLoad)
    ->ArgsProduct({{10000, 40000}, {0, 1}})
    ->ArgNames({"entries", "keys"})
    ->Unit(benchmark::kMillisecond);
