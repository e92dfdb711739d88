#include "engine/render/SampleKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

#include "tests/common/PrivateHeapScope.h"
#include "tests/render/KernelTestChannel.h"

namespace {

using notara::test::KernelTestChannel;
using notara::test::PrivateHeapScope;
using notara::test::SameBits;

constexpr float kSentinel = -777.0f;

template <class Buffer>
class UnityCopyTest : public ::testing::Test
{
protected:
    PrivateHeapScope heap;
    std::unique_ptr<KernelTestChannel<Buffer>> channel = std::make_unique<KernelTestChannel<Buffer>>(128);
};

using BufferTypes = ::testing::Types<SampleBuffer16, SampleBuffer24, SampleBufferFloat>;
TYPED_TEST_SUITE(UnityCopyTest, BufferTypes);

// Every alignment, count and limit: the plain copy gives the stored frames from the position
// up to the count or the limit, and the vector copy the same frames, position and count. Its
// aligning head stops at the limit too, so it never copies past a loop end.
TYPED_TEST(UnityCopyTest, ForwardCopiesAgreeForEveryAlignmentCountAndLimit)
{
    auto& ch = *this->channel;
    ch.FillRandom(41);
    ch.Put(12, ch.RawMin());
    const auto view = ForwardView(ch.buffer, 10);
    for (int alignment = 0; alignment < 4; ++alignment)
        for (int32_t start : {1, 2, 5})
            for (int32_t count = 0; count <= 24; ++count)
                for (int32_t limit = start - 2; limit <= start + 26; ++limit) {
                    alignas(16) std::array<float, 40> plain, vector;
                    plain.fill(kSentinel);
                    vector.fill(kSentinel);
                    int32_t pp = start, cp = count, pv = start, cv = count;
                    CopyForward(view, plain.data() + 4 + alignment, pp, cp, limit);
                    CopyForwardVector(view, vector.data() + 4 + alignment, pv, cv, limit);
                    const int32_t expected = std::max(0, std::min(count, limit - start));
                    ASSERT_EQ(count - cp, expected) << alignment << " " << start << " " << count << " " << limit;
                    ASSERT_EQ(pp, start + expected);
                    ASSERT_EQ(pv, pp) << alignment << " " << start << " " << count << " " << limit;
                    ASSERT_EQ(cv, cp);
                    for (size_t k = 0; k < plain.size(); ++k)
                        ASSERT_TRUE(SameBits(plain[k], vector[k])) << k;
                    for (int32_t k = 0; k < expected; ++k)
                        ASSERT_TRUE(SameBits(plain[size_t(4 + alignment + k)], ch.At(10 + start - 1 + k)));
                    ASSERT_TRUE(SameBits(plain[size_t(4 + alignment + expected)], kSentinel));
                }
    // The most negative stored integer copies as exactly -1.0.
    float out[4];
    int32_t p = 3, c = 1;
    CopyForwardVector(view, out, p, c, 100);
    EXPECT_EQ(out[0], -1.0f);
}

TYPED_TEST(UnityCopyTest, ReverseCopyWalksDownFromTheView)
{
    auto& ch = *this->channel;
    ch.FillRandom(43);
    const auto view = ForwardView(ch.buffer, 60);
    std::array<float, 8> out;
    out.fill(kSentinel);
    int32_t p = 1, c = 5;
    CopyReverse(view, out.data(), p, c, 4);
    EXPECT_EQ(p, 4);
    EXPECT_EQ(c, 2);
    EXPECT_TRUE(SameBits(out[0], ch.At(60)));
    EXPECT_TRUE(SameBits(out[1], ch.At(59)));
    EXPECT_TRUE(SameBits(out[2], ch.At(58)));
    EXPECT_TRUE(SameBits(out[3], kSentinel));

    // A limit at the position and a count of 0 copy nothing.
    p = 4;
    c = 3;
    CopyReverse(view, out.data(), p, c, 4);
    CopyForward(view, out.data(), p, c, 4);
    EXPECT_EQ(p, 4);
    EXPECT_EQ(c, 3);
    c = 0;
    CopyReverse(view, out.data(), p, c, 100);
    EXPECT_EQ(p, 4);
    EXPECT_TRUE(SameBits(out[0], ch.At(60)));

    // A reverse view of direction position 0 starts at the first guard sample past the end.
    const auto end = ReverseView(ch.buffer, 0);
    p = 1;
    c = 2;
    CopyReverse(end, out.data(), p, c, 10);
    EXPECT_TRUE(SameBits(out[0], ch.At(128)));
    EXPECT_TRUE(SameBits(out[1], ch.At(127)));
}

} // namespace
