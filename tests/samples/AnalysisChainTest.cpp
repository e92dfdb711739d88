#include "samples/analysis/BlockSummer.h"
#include "samples/analysis/AnalysisChain.h"
#include "samples/analysis/PitchMarkStage.h"
#include "tests/common/AllocationAudit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Mark
{
    int32_t position;
    float value;
    bool operator==(const Mark&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Mark& mark)
{
    return out << "{" << mark.position << ", " << mark.value << "}";
}

// Runs a stage of frame size w over the channels, fed blockFrames at a time, and finishes it.
std::vector<Mark> Analyze(const std::vector<std::vector<float>>& channels, int32_t w, int32_t blockFrames = 4096)
{
    std::unique_ptr<SpectralChain, void (*)(SpectralChain*)> chain(CreateSpectralChain(), DeleteSpectralChain);
    EXPECT_EQ(chain->Reserve(8192), 0);
    std::unique_ptr<SpectralNode, void (*)(SpectralNode*)> node(
        CreateSpectralStage(chain.get(), w, 0, int32_t(channels.size())), DeleteSpectralNode);
    auto* stage = static_cast<SpectralStage*>(node.get());
    const int32_t frames = int32_t(channels[0].size());
    for (int32_t start = 0; start < frames; start += blockFrames) {
        const float* pointers[2] = {};
        for (size_t c = 0; c < channels.size(); ++c)
            pointers[c] = channels[c].data() + start;
        EXPECT_EQ(stage->Process(pointers, std::min(blockFrames, frames - start)), 0);
    }
    stage->Finish();
    std::vector<Mark> marks;
    const SpectralChain::Record* records = nullptr;
    chain->GetItems(&records);
    for (int32_t i = 0; i < chain->Count(); ++i) {
        EXPECT_EQ(records[i].reserved, 0);
        marks.push_back({records[i].position, records[i].value});
    }
    return marks;
}

std::vector<Mark> AnalyzeMono(const std::vector<float>& x, int32_t w, int32_t blockFrames = 4096)
{
    return Analyze({x}, w, blockFrames);
}

class SpectralChainTest : public ::testing::TestWithParam<int32_t>
{
};

TEST_P(SpectralChainTest, SilenceMarksEveryHalfFrameWithValueZero)
{
    const int32_t w = GetParam();
    const int32_t frames = 20000;
    const auto marks = AnalyzeMono(std::vector<float>(frames, 0.0f), w);
    ASSERT_EQ(marks.size(), size_t(frames / (w / 2) + 1));
    for (size_t i = 0; i < marks.size(); ++i)
        EXPECT_EQ(marks[i], (Mark{int32_t(i) * (w / 2), 0.0f})) << i;
}

TEST_P(SpectralChainTest, PeriodicSignalStepsByWholePeriodsNearHalfAFrame)
{
    const int32_t w = GetParam();
    // A period below w/2 that does not divide it.
    const int32_t period = w / 2 * 2 / 5 + 1;
    const int32_t frames = 30000;
    std::vector<float> x(frames);
    for (int32_t i = 0; i < frames; ++i)
        x[size_t(i)] = float(0.5 * std::sin(2.0 * M_PI * i / period) + 0.2 * std::sin(6.0 * M_PI * i / period));
    const auto marks = AnalyzeMono(x, w);
    ASSERT_GT(marks.size(), 10u);
    for (size_t i = 1; i < marks.size(); ++i) {
        // Steps measured on frames past the end of the signal are not periodic.
        if (marks[i - 1].position + 3 * w / 2 > frames)
            break;
        const int32_t step = marks[i].position - marks[i - 1].position;
        EXPECT_EQ(step % period, 0) << i << " step " << step;
        EXPECT_LE(std::abs(step - w / 2), period) << i << " step " << step;
    }
}

TEST_P(SpectralChainTest, AStepBelowTheMinimumDistanceRepeatsThePreviousStep)
{
    const int32_t w = GetParam();
    const int32_t s = w / 256;
    // The first window matches pulses 250s apart (step 250s); the second best matches two
    // stronger pulses 10 frames apart, a step below the minimum distance, so it repeats 250s.
    std::vector<float> x(size_t(4096 * 2), 0.0f);
    x[size_t(5 * s)] = 1.0f;
    x[size_t(255 * s)] = 1.0f;
    x[size_t(390 * s)] = 2.0f;
    x[size_t(390 * s + 10)] = 2.0f;
    const auto marks = AnalyzeMono(x, w);
    ASSERT_GE(marks.size(), 3u);
    EXPECT_EQ(marks[1].position, 250 * s);
    EXPECT_EQ(marks[2].position, 500 * s);
}

TEST_P(SpectralChainTest, ALevelJumpRatesNearOneThenTwoZeros)
{
    const int32_t w = GetParam();
    const int32_t jump = 10000;
    const int32_t frames = 20000;
    std::vector<float> x(size_t(frames), 0.0f);
    for (int32_t i = jump; i < frames; ++i)
        x[size_t(i)] = float(0.5 * std::sin(2.0 * M_PI * i / 50.0));
    const auto marks = AnalyzeMono(x, w);
    size_t first = 0;
    while (first < marks.size() && marks[first].position <= jump)
        ++first;
    ASSERT_LT(first + 2, marks.size());
    for (size_t i = 0; i < first; ++i)
        EXPECT_EQ(marks[i].value, 0.0f) << i;
    EXPECT_GT(marks[first].value, 0.99f);
    EXPECT_EQ(marks[first + 1].value, 0.0f);
    EXPECT_EQ(marks[first + 2].value, 0.0f);
    for (const Mark& mark : marks) {
        EXPECT_GE(mark.value, 0.0f);
        EXPECT_LE(mark.value, 1.0f);
    }
}

TEST_P(SpectralChainTest, FinishEndsAtOrBeforeTheEndOfTheInput)
{
    const int32_t w = GetParam();
    for (int32_t frames : {0, 1, w / 2, 5000, 4096 * 3 + 17}) {
        std::vector<float> x(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i)
            x[size_t(i)] = float(std::sin(0.05 * i));
        const auto marks = AnalyzeMono(x, w);
        ASSERT_FALSE(marks.empty());
        EXPECT_EQ(marks.front(), (Mark{0, 0.0f}));
        EXPECT_LE(marks.back().position, frames) << frames;
        EXPECT_GT(marks.back().position + w, frames) << frames;
        for (size_t i = 1; i < marks.size(); ++i)
            EXPECT_GT(marks[i].position, marks[i - 1].position);
    }
}

TEST_P(SpectralChainTest, IdenticalStereoChannelsAnalyseAsTwiceTheMonoSignal)
{
    const int32_t w = GetParam();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
    std::vector<float> x(12000), doubled(12000);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = uniform(random) * (i > 6000 ? 4.0f : 1.0f);
        doubled[i] = 2.0f * x[i];
    }
    EXPECT_EQ(Analyze({x, x}, w), AnalyzeMono(doubled, w));
    EXPECT_NE(AnalyzeMono(x, w), AnalyzeMono(doubled, w)); // the thresholds see the level
}

// Fault: a call with more frames than the input buffer's room wrote past it. Any cut of the input
// gives the marks of 4096-frame calls.
TEST_P(SpectralChainTest, MarksDoNotDependOnTheCallSize)
{
    const int32_t w = GetParam();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(100000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = uniform(random) * float(0.1 + 0.9 * ((i / 7000) % 2)) * float(std::sin(0.01 * double(i)));
    const auto reference = AnalyzeMono(x, w, 4096);
    EXPECT_GT(reference.size(), 50u);
    for (int32_t block : {1, 777, 40000, 100000})
        EXPECT_EQ(AnalyzeMono(x, w, block), reference) << block;
}

INSTANTIATE_TEST_SUITE_P(FrameSizes, SpectralChainTest, ::testing::Values(256, 512, 2048));

TEST(SpectralChain, RatingAgainstADoublePrecisionReference)
{
    // A sine of period 64 steps by exactly 128 frames at w = 256; its amplitude changes at mark
    // boundaries. The reference runs both filters in double and rates each step's peaks.
    const int32_t w = 256;
    const double amplitudes[] = {0.1, 0.1, 0.4, 0.4, 0.4, 0.4, 0.6, 0.5, 0.9, 0.9, 0.9, 0.9, 0.9};
    const int32_t segments = int32_t(std::size(amplitudes));
    std::vector<float> x(size_t(128 * segments));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(amplitudes[i / 128] * std::sin(2.0 * M_PI * double(i) / 64.0));
    const auto marks = AnalyzeMono(x, w);

    double previousInput = 0.0, smoothed = 0.0, previous1 = 0.0, previous2 = 0.0;
    bool newer = false, older = false;
    auto rating = [&](double p, double previous, double threshold) {
        const double e = 1e-31;
        return p > previous && p > threshold && !newer && !older
                   ? std::tanh(((p - previous) * ((e + p) / (e + previous)) + e) / (e + p + previous))
                   : 0.0;
    };
    int rated = 0;
    // Marks whose correlation window lies inside the signal.
    for (int32_t k = 1; (k + 1) * 128 + w <= int32_t(x.size()); ++k) {
        ASSERT_EQ(marks[size_t(k)].position, 128 * k);
        double p1 = 0.0, p2 = 0.0;
        for (int32_t i = 128 * (k - 1); i < 128 * k; ++i) {
            const double input = x[size_t(i)];
            p1 = std::max(p1, std::fabs(-0.5 * previousInput + 0.5 * input));
            previousInput = input;
            smoothed = 0.9 * smoothed + 0.1 * input;
            p2 = std::max(p2, std::fabs(smoothed));
        }
        const double value = std::max(rating(p1, previous1, 0.01), rating(p2, previous2, 0.1));
        previous1 = p1;
        previous2 = p2;
        EXPECT_NEAR(marks[size_t(k)].value, value, 1e-4) << k;
        rated += value > 0.0 && value < 0.7;
        older = newer;
        newer = marks[size_t(k)].value > 0.7f;
    }
    EXPECT_GT(rated, 0); // some value between the extremes was checked
}

TEST(SpectralChain, ReserveCodesAndAnEmptyChain)
{
    SpectralChain chain;
    EXPECT_EQ(chain.LastPosition(), -1);
    chain.PopLast();
    EXPECT_EQ(chain.Count(), 0);
    {
        notara::test::AllocationAuditScope failFirst(1);
        EXPECT_EQ(chain.Reserve(100), SpectralChain::kOutOfMemory);
    }
    EXPECT_EQ(chain.Reserve(8192), 0);
    EXPECT_EQ(chain.Reserve(8192), SpectralChain::kReserveAlreadyDone);
    chain.Push(5, 0, 0.5f);
    EXPECT_EQ(chain.LastPosition(), 5);
    chain.PopLast();
    EXPECT_EQ(chain.LastPosition(), -1);

    // Pushing within the reserve allocates nothing; past it the records grow and stay.
    int64_t allocations = 0;
    {
        notara::test::AllocationAuditScope audit;
        for (int32_t i = 0; i < 8192; ++i)
            chain.Push(i, 0, 0.0f);
        allocations = audit.Stop();
    }
    EXPECT_EQ(allocations, 0);
    for (int32_t i = 8192; i < 20000; ++i)
        chain.Push(i, 0, float(i));
    ASSERT_EQ(chain.Count(), 20000);
    EXPECT_EQ(chain.Items()[19999].value, 19999.0f);
    EXPECT_EQ(chain.Items()[100].position, 100);
}

TEST(SpectralChain, ProcessAllocatesNothing)
{
    SpectralChain chain;
    ASSERT_EQ(chain.Reserve(8192), 0);
    SpectralStage stage(&chain, 512, 0, 2);
    BlockSummer summer(2);
    std::vector<float> left(40000), right(40000);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = float(std::sin(0.03 * double(i)));
        right[i] = float(std::cos(0.05 * double(i)));
    }
    const float* channels[2] = {left.data(), right.data()};
    int64_t allocations = 0;
    {
        notara::test::AllocationAuditScope audit;
        stage.Process(channels, 40000);
        summer.Push(channels, 40000);
        stage.Finish();
        allocations = audit.Stop();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(chain.Count(), 100);
}

// Fault: lags below 2 took the logarithm of 0 or less, and the ratio of logarithms could round
// an exact power of two down.
TEST(SpectralChain, FrameSizeForLag)
{
    const struct
    {
        int32_t lag;
        int32_t frameSize;
    } cases[] = {{0, 128}, {1, 128}, {2, 128}, {100, 128}, {128, 128}, {129, 256}, {256, 256},
                 {257, 512}, {300, 512}, {1024, 1024}, {2048, 2048}, {2049, 2048}, {4095, 2048}};
    for (const auto& c : cases)
        EXPECT_EQ(BlockSummer::FrameSizeForLag(c.lag), c.frameSize) << c.lag;
}

std::vector<float> Echoes(int32_t frames, const std::vector<std::pair<int32_t, float>>& taps)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(static_cast<size_t>(frames)), x(size_t(frames), 0.0f);
    for (float& v : noise)
        v = uniform(random);
    for (int32_t i = 0; i < frames; ++i)
        for (const auto& [delay, gain] : taps)
            if (i >= delay)
                x[size_t(i)] += gain * noise[size_t(i - delay)];
    return x;
}

int32_t SummedFrameSize(const std::vector<float>& x, int32_t blockFrames)
{
    BlockSummer summer(1);
    for (size_t start = 0; start < x.size(); start += size_t(blockFrames)) {
        const float* channels[1] = {x.data() + start};
        summer.Push(channels, int32_t(std::min(x.size() - start, size_t(blockFrames))));
    }
    return summer.GetFrameSize();
}

TEST(SpectralChain, BlockSummerFrameSizes)
{
    // All zero: 128.
    EXPECT_EQ(SummedFrameSize(std::vector<float>(50000, 0.0f), 4096), 128);
    // Pulses every 300 frames: the strongest lag is 300.
    std::vector<float> pulses(60000, 0.0f);
    for (size_t i = 0; i < pulses.size(); i += 300)
        pulses[i] = 1.0f;
    EXPECT_EQ(SummedFrameSize(pulses, 4096), 512);
    // A strong echo at 40 frames lies below the lags searched; the weaker one at 300 decides.
    const std::vector<float> echoes = Echoes(60000, {{0, 1.0f}, {40, 0.9f}, {300, 0.5f}});
    EXPECT_EQ(SummedFrameSize(echoes, 4096), 512);
    // Fault: pushes larger than the buffer's room wrote past it; any cut gives the same size.
    for (int32_t block : {1, 777, 40000, 60000})
        EXPECT_EQ(SummedFrameSize(echoes, block), 512) << block;
}

} // namespace
