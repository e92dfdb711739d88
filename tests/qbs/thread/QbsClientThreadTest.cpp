#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "extension/QbsClientTable.h"
#include "extension/VT_QBS.h"

namespace {

// Counting runs beside claims and releases; claiming itself (Initialize, then SetBufferSize) is
// one caller's step at a time, as NotaraLib's loading thread does it.
TEST(QbsClientThreads, CountingRacesWithClaimsAndReleases)
{
    constexpr int kClaimers = 4;
    constexpr int kHeld = 8;
    std::mutex claimTurn;
    std::atomic<bool> done{false};
    std::atomic<int> worstCount{0};

    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            while (!done.load()) {
                const int count = GetNumClients();
                int worst = worstCount.load();
                while (count > worst && !worstCount.compare_exchange_weak(worst, count)) {
                }
            }
        });
    }
    std::vector<std::thread> claimers;
    for (int i = 0; i < kClaimers; ++i) {
        claimers.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                int32_t held[kHeld];
                for (int32_t& client : held) {
                    std::lock_guard<std::mutex> turn(claimTurn);
                    client = Initialize();
                    ASSERT_GE(client, 0);
                    SetBufferSize(client, 256, 0);
                }
                for (int32_t client : held)
                    Terminate(client);
            }
        });
    }
    for (std::thread& t : claimers)
        t.join();
    done.store(true);
    for (std::thread& t : threads)
        t.join();
    EXPECT_LE(worstCount.load(), kClaimers * kHeld);
    EXPECT_EQ(GetNumClients(), 0);
}

} // namespace
