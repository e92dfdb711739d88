#include "engine/render/SampleKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tests/common/PrivateHeapScope.h"
#include "tests/render/KernelTestChannel.h"

namespace {

using notara::test::KernelTestChannel;
using notara::test::PrivateHeapScope;
using notara::test::SameBits;

constexpr float kSentinel = -12345.0f;

// A 16-byte-aligned output area with sentinels, so that writes past the outputs made show.
struct Output
{
    alignas(16) std::array<float, 160> data;
    Output() { data.fill(kSentinel); }
    float* At(int alignment) { return data.data() + 4 + alignment; }
};

// Independent evaluation of the cubic through (-1, a), (0, b), (1, c), (2, d) in double.
double CubicDouble(double a, double b, double c, double d, double f)
{
    return -a * f * (f - 1) * (f - 2) / 6 + b * (f + 1) * (f - 1) * (f - 2) / 2 -
           c * (f + 1) * f * (f - 2) / 2 + d * (f + 1) * f * (f - 1) / 6;
}

TEST(InterpolatorLagrange4, ReproducesCubicsAndEndPointsExactly)
{
    // Integer weights and points: every fraction of 1/8 is exact in the formula except 1/6.
    const double coef[4] = {0.25, -0.5, 0.125, 0.0625};
    const auto poly = [&](double x) { return coef[0] + x * (coef[1] + x * (coef[2] + x * coef[3])); };
    for (int step = 0; step < 16; ++step) {
        const float f = float(step) / 16.0f;
        const float v = Lagrange4(float(poly(-1)), float(poly(0)), float(poly(1)), float(poly(2)), f + 1.0f);
        EXPECT_NEAR(v, poly(f), 1e-6) << "f " << f;
    }
    // Fraction 0 gives y1 exactly, whatever the other taps.
    for (float y1 : {0.123456f, -1.0f, 0.99999988f, 3.1e-5f})
        EXPECT_TRUE(SameBits(Lagrange4(7.0f, y1, -3.0f, 1e6f, 1.0f), y1)) << y1;
    // Against the double formula on random taps: within single-precision rounding.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int k = 0; k < 1000; ++k) {
        const float a = u(rng), b = u(rng), c = u(rng), d = u(rng);
        const float f = (u(rng) + 1.0f) / 2.0f;
        EXPECT_NEAR(Lagrange4(a, b, c, d, f + 1.0f), CubicDouble(a, b, c, d, f), 4e-6);
    }
}

template <class Buffer>
class InterpolatorTest : public ::testing::Test
{
protected:
    PrivateHeapScope heap;
    std::unique_ptr<KernelTestChannel<Buffer>> channel = std::make_unique<KernelTestChannel<Buffer>>(256);

    // The expected forward output at position p of a view at sample `offset`.
    float Expect(int32_t offset, float p) const
    {
        const int32_t i = int32_t(p);
        const float f = p - float(i);
        const auto& s = *channel;
        return Lagrange4(s.At(offset + i - 2), s.At(offset + i - 1), s.At(offset + i), s.At(offset + i + 1),
                         f + 1.0f);
    }

    // Runs the fixed-step forward read in the given form.
    static void Fixed(KernelForm form, SampleView<Buffer> view, float* out, float& p, float step, int32_t& count,
                      int32_t limit)
    {
        switch (form) {
        case KernelForm::Generic: InterpolateCubicFixed<KernelForm::Generic>(view, out, p, step, count, limit); break;
        case KernelForm::Vector: InterpolateCubicFixed<KernelForm::Vector>(view, out, p, step, count, limit); break;
        case KernelForm::Vector4: InterpolateCubicFixed<KernelForm::Vector4>(view, out, p, step, count, limit); break;
        case KernelForm::Vector8: InterpolateCubicFixed<KernelForm::Vector8>(view, out, p, step, count, limit); break;
        }
    }
    static void Pitched(KernelForm form, SampleView<Buffer> view, float* out, const float* pitch, float& p,
                        float scale, int32_t& count, int32_t limit)
    {
        switch (form) {
        case KernelForm::Generic:
            InterpolateCubic<KernelForm::Generic>(view, out, pitch, p, scale, count, limit);
            break;
        case KernelForm::Vector: InterpolateCubic<KernelForm::Vector>(view, out, pitch, p, scale, count, limit); break;
        case KernelForm::Vector4:
            InterpolateCubic<KernelForm::Vector4>(view, out, pitch, p, scale, count, limit);
            break;
        case KernelForm::Vector8:
            InterpolateCubic<KernelForm::Vector8>(view, out, pitch, p, scale, count, limit);
            break;
        }
    }
    // The bodies of the two vector-against-generic tests, for one vector form.
    void VectorEqualsGenericIn(KernelForm form);
    void WholeBlocksIn(KernelForm form);

    static void Pair(KernelForm form, SampleView<Buffer> view0, SampleView<Buffer> view1, float* out0, float* out1,
                     const float* pitch, float& p, float step, int32_t& count, int32_t limit)
    {
        switch (form) {
        case KernelForm::Generic:
            InterpolateCubicPair<KernelForm::Generic>(view0, view1, out0, out1, pitch, p, step, count, limit);
            break;
        case KernelForm::Vector:
            InterpolateCubicPair<KernelForm::Vector>(view0, view1, out0, out1, pitch, p, step, count, limit);
            break;
        case KernelForm::Vector4:
            InterpolateCubicPair<KernelForm::Vector4>(view0, view1, out0, out1, pitch, p, step, count, limit);
            break;
        case KernelForm::Vector8:
            InterpolateCubicPair<KernelForm::Vector8>(view0, view1, out0, out1, pitch, p, step, count, limit);
            break;
        }
    }
};

using BufferTypes = ::testing::Types<SampleBuffer16, SampleBuffer24, SampleBufferFloat>;
TYPED_TEST_SUITE(InterpolatorTest, BufferTypes);

const char* FormName(KernelForm form)
{
    switch (form) {
    case KernelForm::Generic: return "generic";
    case KernelForm::Vector: return "vector";
    case KernelForm::Vector4: return "four lanes";
    case KernelForm::Vector8: return "eight lanes";
    }
    return "?";
}

// The forms this processor runs: the eight-lane form needs AVX2.
std::vector<KernelForm> FormsHere()
{
    std::vector<KernelForm> forms = {KernelForm::Generic, KernelForm::Vector4};
    if (Avx2Usable())
        forms.push_back(KernelForm::Vector8);
    return forms;
}

// The vector forms to set against the generic one; where AVX2 is missing the eight-lane rows
// are left out and the test says so once it has run the others.
const KernelForm kVectorForms[] = {KernelForm::Vector4, KernelForm::Vector8};

#define NOTARA_SKIP_WITHOUT_AVX2(form)                    \
    if ((form) == KernelForm::Vector8 && !Avx2Usable()) \
    GTEST_SKIP() << "this processor has no AVX2: the eight-lane rows are not run"

// The fixed cases of the forward reads, for every form and both step kinds (the pitch form with
// a pitch array of ones and the step as its scale).
TYPED_TEST(InterpolatorTest, ForwardFixedCases)
{
    auto& ch = *this->channel;
    ch.FillRandom(11);
    const std::vector<float> ones(64, 1.0f);
    struct Case
    {
        const char* name;
        int32_t offset;
        float position;
        float step;
        int32_t count;
        int32_t limit;
        int32_t made;
        float endPosition;
    };
    const Case cases[] = {
        {"quarter steps to the limit", 20, 9.5f, 0.25f, 10, 11, 6, 11.0f},
        {"count 0", 20, 1.5f, 1.0f, 0, 100, 0, 1.5f},
        {"negative count", 20, 1.5f, 1.0f, -3, 100, 0, 1.5f},
        {"limit below the position", 20, 5.25f, 1.0f, 8, 4, 0, 5.25f},
        {"limit 1 at position 1", 20, 1.0f, 1.0f, 8, 1, 0, 1.0f},
        {"step 0 ends by the count", 20, 3.75f, 0.0f, 40, 4, 40, 3.75f},
        {"speed 1 from the view", 0, 1.0f, 1.0f, 33, 200, 33, 34.0f},
        {"speed 2 every second frame", 5, 1.0f, 2.0f, 30, 200, 30, 61.0f},
        {"speed 1.5 from fraction 0.5", 40, 1.5f, 1.5f, 9, 200, 9, 15.0f},
        {"view in the front guard", -16, 2.0f, 0.7f, 25, 30, 25, 19.5f},
        {"reads into the end guard", 200, 1.0f, 3.3f, 30, 70, 21, 70.3f},
    };
    for (KernelForm form : FormsHere())
        for (bool pitched : {false, true})
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << c.name << " " << FormName(form)
                                                  << (pitched ? " pitched" : " fixed"));
                Output out;
                float p = c.position;
                int32_t count = c.count;
                const auto view = ForwardView(ch.buffer, c.offset);
                if (pitched)
                    this->Pitched(form, view, out.At(1), ones.data(), p, c.step, count, c.limit);
                else
                    this->Fixed(form, view, out.At(1), p, c.step, count, c.limit);
                const int32_t made = c.count < 0 ? 0 : c.count - count;
                EXPECT_EQ(made, c.made);
                EXPECT_EQ(count, c.count - c.made);
                EXPECT_NEAR(p, c.endPosition, 1e-4);
                float q = c.position;
                for (int32_t k = 0; k < made; ++k) {
                    EXPECT_TRUE(SameBits(out.At(1)[k], this->Expect(c.offset, q))) << "output " << k;
                    q = q + c.step;
                }
                EXPECT_TRUE(SameBits(out.At(1)[made], kSentinel));
                EXPECT_TRUE(SameBits(out.At(1)[-1], kSentinel));
            }
}

// Integer read positions return the stored frames exactly; the most negative integers are -1.0.
TYPED_TEST(InterpolatorTest, WholePositionsReturnStoredFramesAndFullScaleIsMinusOne)
{
    auto& ch = *this->channel;
    ch.FillRandom(5);
    ch.Put(30, ch.RawMin());
    ch.Put(32, ch.RawMin());
    for (KernelForm form : FormsHere()) {
        Output out;
        float p = 1.0f;
        int32_t count = 20;
        this->Fixed(form, ForwardView(ch.buffer, 25), out.At(0), p, 1.0f, count, 100);
        for (int k = 0; k < 20; ++k)
            EXPECT_TRUE(SameBits(out.At(0)[k], ch.At(25 + k))) << k;
        EXPECT_EQ(out.At(0)[5], -1.0f);
        EXPECT_EQ(out.At(0)[7], -1.0f);
        // Speed 1.5 from fraction 0.5: the second output sits on a whole position (3.0).
        p = 1.5f;
        count = 2;
        this->Fixed(form, ForwardView(ch.buffer, 28), out.At(0), p, 1.5f, count, 100);
        EXPECT_TRUE(SameBits(out.At(0)[1], ch.At(30)));
        EXPECT_EQ(out.At(0)[1], -1.0f);
        EXPECT_TRUE(SameBits(out.At(0)[0], this->Expect(28, 1.5f)));
    }
}

TYPED_TEST(InterpolatorTest, ConstantSignalStaysConstant)
{
    auto& ch = *this->channel;
    const int32_t raw = ch.RawMax() / 3;
    ch.FillConstant(raw);
    const float level = ch.At(0);
    std::vector<float> pitch(200);
    for (size_t k = 0; k < pitch.size(); ++k)
        pitch[k] = 0.5f + float(k % 7) * 0.21f;
    for (KernelForm form : FormsHere()) {
        Output out;
        float p = 1.37f;
        int32_t count = 120;
        this->Pitched(form, ForwardView(ch.buffer, 3), out.At(2), pitch.data(), p, 1.13f, count, 230);
        EXPECT_EQ(count, 0);
        for (int k = 0; k < 120; ++k)
            EXPECT_NEAR(out.At(2)[k], level, 2e-7) << k;
    }
}

TYPED_TEST(InterpolatorTest, ReverseReadsMirrorTheView)
{
    auto& ch = *this->channel;
    ch.FillRandom(7);
    const auto view = ForwardView(ch.buffer, 100);
    Output out;
    float p = 1.0f;
    int32_t count = 3;
    InterpolateCubicReverseFixed(view, out.At(0), p, 0.5f, count, 10);
    EXPECT_TRUE(SameBits(out.At(0)[0], ch.At(100)));
    EXPECT_TRUE(SameBits(out.At(0)[1], Lagrange4(ch.At(101), ch.At(100), ch.At(99), ch.At(98), 1.5f)));
    EXPECT_TRUE(SameBits(out.At(0)[2], ch.At(99)));
    EXPECT_EQ(p, 2.5f);

    // The pitched member steps by scale x pitch and stops at the limit (reads down to -limit).
    const float pitch[8] = {1.0f, 2.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    p = 1.25f;
    count = 8;
    InterpolateCubicReverse(view, out.At(0), pitch, p, 2.0f, count, 8);
    // Positions 1.25, 3.25, 7.25, 8.25 (stop).
    EXPECT_EQ(count, 5);
    EXPECT_EQ(p, 8.25f);
    const float positions[3] = {1.25f, 3.25f, 7.25f};
    for (int k = 0; k < 3; ++k) {
        const int32_t i = int32_t(positions[k]);
        const float f = positions[k] - float(i);
        EXPECT_TRUE(SameBits(out.At(0)[k], Lagrange4(ch.At(100 + 2 - i), ch.At(100 + 1 - i), ch.At(100 - i),
                                                     ch.At(100 - i - 1), f + 1.0f)))
            << k;
    }
    EXPECT_TRUE(SameBits(out.At(0)[3], kSentinel));

    // Reverse views address frame frameCount - offset.
    const auto reverse = ReverseView(ch.buffer, 6);
    p = 1.0f;
    count = 2;
    InterpolateCubicReverseFixed(reverse, out.At(0), p, 1.0f, count, 10);
    EXPECT_TRUE(SameBits(out.At(0)[0], ch.At(256 - 6)));
    EXPECT_TRUE(SameBits(out.At(0)[1], ch.At(256 - 7)));
}

// Each vector form gives the generic form's bits, positions and counts for every alignment,
// count and step, with the limit inside or outside the read (inside a group of four or of
// eight), fixed and pitched; falling steps too, from starts below, at and above the limit (a
// group whose first lane lies at the limit makes nothing, as the generic form's first output
// does not).
TYPED_TEST(InterpolatorTest, VectorEqualsGeneric)
{
    for (KernelForm form : kVectorForms) {
        NOTARA_SKIP_WITHOUT_AVX2(form);
        SCOPED_TRACE(FormName(form));
        this->VectorEqualsGenericIn(form);
        if (this->HasFatalFailure())
            return;
    }
}

template <class Buffer>
void InterpolatorTest<Buffer>::VectorEqualsGenericIn(KernelForm form)
{
    auto& ch = *this->channel;
    ch.FillRandom(13);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> bend(0.3f, 2.2f);
    std::vector<float> pitch(64);
    for (float& v : pitch)
        v = bend(rng);
    int compared = 0;
    const auto compare = [&](float step, float start, int32_t limit) {
        for (int alignment = 0; alignment < 4; ++alignment)
            for (int32_t n = 0; n <= 40; ++n)
                for (bool pitched : {false, true}) {
                    Output generic, vector;
                    float pg = start, pv = start;
                    int32_t cg = n, cv = n;
                    const auto view = ForwardView(ch.buffer, 2);
                    if (pitched) {
                        this->Pitched(KernelForm::Generic, view, generic.At(alignment), pitch.data(), pg, step, cg,
                                      limit);
                        this->Pitched(form, view, vector.At(alignment), pitch.data(), pv, step, cv, limit);
                    } else {
                        this->Fixed(KernelForm::Generic, view, generic.At(alignment), pg, step, cg, limit);
                        this->Fixed(form, view, vector.At(alignment), pv, step, cv, limit);
                    }
                    ASSERT_EQ(cg, cv) << step << " " << start << " " << limit << " " << alignment << " " << n;
                    ASSERT_TRUE(SameBits(pg, pv)) << step << " " << start << " " << limit;
                    for (size_t k = 0; k < generic.data.size(); ++k)
                        ASSERT_TRUE(SameBits(generic.data[k], vector.data[k]))
                            << "output " << k << " step " << step << " start " << start << " limit " << limit
                            << " n " << n << " align " << alignment << " pitched " << pitched;
                    ++compared;
                }
    };
    for (float step : {0.0f, 0.25f, 1.0f, 1.0001f, 1.5f, 2.37f, 7.9f})
        for (float start : {1.0f, 1.3f, 6.8125f})
            for (int32_t limit : {3, 12, 40, 200}) {
                compare(step, start, limit);
                if (this->HasFatalFailure())
                    return;
            }
    // 40 falling steps of at most 2.37 x 2.2 frames from the limits 200 and 230 stay inside the
    // channel and its guard.
    for (float step : {-0.25f, -1.0f, -2.37f})
        for (float above : {-0.5f, 0.0f, 0.25f, 1.0f, 3.0f})
            for (int32_t limit : {200, 230}) {
                compare(step, float(limit) + above, limit);
                if (this->HasFatalFailure())
                    return;
            }
    EXPECT_GT(compared, 0);
}

// Whole blocks at a fixed step: the vector form's positions come from a guessed increment
// checked add by add, so runs that cross many powers of two (where float adds change their
// rounding), steps whose last bit falls between the positions' grid points (ties, rounded to
// even), tiny and huge steps and limits inside a group all give the sequential adds' outputs,
// positions and counts.
TYPED_TEST(InterpolatorTest, VectorEqualsGenericOverWholeBlocksAtAFixedStep)
{
    for (KernelForm form : kVectorForms) {
        NOTARA_SKIP_WITHOUT_AVX2(form);
        SCOPED_TRACE(FormName(form));
        this->WholeBlocksIn(form);
        if (this->HasFatalFailure())
            return;
    }
}

template <class Buffer>
void InterpolatorTest<Buffer>::WholeBlocksIn(KernelForm form)
{
    KernelTestChannel<Buffer> ch(8192);
    ch.FillRandom(31);
    const auto view = ForwardView(ch.buffer, 0);
    // 0.7f, 1.0001f and 1.4983f end in a set bit; 0.99999994f lies just under 1; 2^-24 and
    // 3 x 2^-24 are a half and one and a half grid steps between 1 and 2 (ties on every add); a
    // negative step walks down through the powers of two from 400.
    const float steps[] = {0.7f,        1.0001f,   1.4983f, 0.99999994f, 1.0f / 1024.0f, 3.0f / 7.0f,
                           5.9999995f,  15.3f,     0x1p-24f, 0x1.8p-23f,  0.0f,           -0.7f};
    const float starts[] = {1.0f, 1.0000001f, 1.5f, 1.9999999f, 7.3f, 400.0f};
    for (float step : steps)
        for (float start : starts)
            for (int32_t limit : {8190, 300}) {
                if (step < 0.0f && start < 400.0f)
                    continue; // would read before the buffer
                std::vector<float> generic(516, kSentinel), vector(516, kSentinel);
                float pg = start, pv = start;
                int32_t cg = 512, cv = 512;
                InterpolateCubicFixed<KernelForm::Generic>(view, generic.data() + 4, pg, step, cg, limit);
                this->Fixed(form, view, vector.data() + 4, pv, step, cv, limit);
                ASSERT_EQ(cg, cv) << step << " " << start << " " << limit;
                ASSERT_TRUE(SameBits(pg, pv)) << step << " " << start << " " << limit;
                for (size_t k = 0; k < generic.size(); ++k)
                    ASSERT_TRUE(SameBits(generic[k], vector[k]))
                        << "output " << k << " step " << step << " start " << start;
                // The sequential adds themselves, as the model.
                float q = start;
                for (int32_t k = 0; k < 512 - cg; ++k)
                    q = q + step;
                EXPECT_TRUE(SameBits(q, pv)) << step << " " << start;
            }
}

// The pair read gives each view what the single read gives it, in every form, fixed and
// pitched, for every alignment, with the limit inside or outside the read.
TYPED_TEST(InterpolatorTest, PairReadsEqualSingleReads)
{
    auto& first = *this->channel;
    first.FillRandom(37);
    KernelTestChannel<TypeParam> second(256);
    second.FillRandom(41);
    std::vector<float> pitch(64);
    for (size_t k = 0; k < pitch.size(); ++k)
        pitch[k] = 0.45f + 0.11f * float(k % 13);
    for (KernelForm form : FormsHere())
        for (bool pitched : {false, true})
            for (float step : {0.7f, 1.4983f, 3.3f})
                for (int32_t limit : {9, 200})
                    for (int alignment = 0; alignment < 4; ++alignment)
                        for (int32_t n : {0, 1, 3, 4, 7, 33, 60}) {
                            SCOPED_TRACE(::testing::Message() << FormName(form)
                                                              << " pitched " << pitched << " step " << step << " limit "
                                                              << limit << " align " << alignment << " n " << n);
                            const auto view0 = ForwardView(first.buffer, 5);
                            const auto view1 = ForwardView(second.buffer, 5);
                            const float* bend = pitched ? pitch.data() : nullptr;
                            Output single[2], pair[2];
                            float ps = 1.3f, pp = 1.3f;
                            int32_t cs = n, cp = n;
                            for (int c = 0; c < 2; ++c) {
                                ps = 1.3f;
                                cs = n;
                                if (pitched)
                                    this->Pitched(form, c == 0 ? view0 : view1, single[c].At(alignment), bend, ps, step,
                                                  cs, limit);
                                else
                                    this->Fixed(form, c == 0 ? view0 : view1, single[c].At(alignment), ps, step, cs,
                                                limit);
                            }
                            float* const out0 = pair[0].At(alignment);
                            float* const out1 = pair[1].At(alignment);
                            this->Pair(form, view0, view1, out0, out1, bend, pp, step, cp, limit);
                            ASSERT_EQ(cs, cp);
                            ASSERT_TRUE(SameBits(ps, pp));
                            for (int c = 0; c < 2; ++c)
                                for (size_t k = 0; k < single[c].data.size(); ++k)
                                    ASSERT_TRUE(SameBits(single[c].data[k], pair[c].data[k]))
                                        << "channel " << c << " output " << k;
                        }
}

// Ring reads: modulo taps at both ends, direct reads between, and no seam across the ring end.
TYPED_TEST(InterpolatorTest, RingReads)
{
    auto& ch = *this->channel;
    ch.FillRandom(23);
    const int32_t r = ch.Frames();
    const auto ringValue = [&](int64_t k) { return ch.At(int32_t(((k % r) + r) % r)); };

    // O = 0 at position 1.0: taps R-1, 0, 1, 2, or guard sample -1 with noWrapAtStart.
    for (bool vector : {false, true}) {
        RingView<TypeParam> ring = RingOf(ch.buffer);
        ring.ringOffset = 0;
        Output out;
        float p = 1.5f;
        int32_t count = 1;
        InterpolateCubicRingFixed(ring, out.At(0), p, 1.0f, count, 10, vector);
        EXPECT_TRUE(SameBits(out.At(0)[0], Lagrange4(ch.At(r - 1), ch.At(0), ch.At(1), ch.At(2), 1.5f)));
        ring.noWrapAtStart = true;
        p = 1.5f;
        count = 1;
        InterpolateCubicRingFixed(ring, out.At(0), p, 1.0f, count, 10, vector);
        EXPECT_TRUE(SameBits(out.At(0)[0], Lagrange4(ch.At(-1), ch.At(0), ch.At(1), ch.At(2), 1.5f)));
    }

    // Across the end: every output equals the cubic over the ring taken modulo R, so the read
    // runs through ring index 0 without a seam, in both forms and for both step kinds.
    std::vector<float> pitch(300);
    for (size_t k = 0; k < pitch.size(); ++k)
        pitch[k] = 0.6f + float(k % 5) * 0.17f;
    for (bool vector : {false, true})
        for (bool pitched : {false, true})
            for (int32_t offset : {-5, 0, 3, 200, 250}) {
                SCOPED_TRACE(::testing::Message() << "offset " << offset << " vector " << vector << " pitched " << pitched);
                RingView<TypeParam> ring = RingOf(ch.buffer);
                ring.ringOffset = offset;
                std::vector<float> out(120, kSentinel);
                const float start = 1.375f;
                const float scale = 1.7f;
                const int32_t limit = 150;
                float p = start;
                int32_t count = 110;
                if (pitched)
                    InterpolateCubicRing(ring, out.data(), pitch.data(), p, scale, count, limit, vector);
                else
                    InterpolateCubicRingFixed(ring, out.data(), p, scale, count, limit, vector);
                float q = start;
                int32_t k = 0;
                for (; k < 110 && int32_t(q) < limit; ++k) {
                    const int32_t i = int32_t(q);
                    const float f = q - float(i);
                    const int64_t base = int64_t(offset) + i;
                    const auto tap = [&](int64_t j) { return ringValue(base + j); };
                    ASSERT_TRUE(SameBits(out[size_t(k)], Lagrange4(tap(-2), tap(-1), tap(0), tap(1), f + 1.0f)))
                        << "output " << k;
                    q = q + (pitched ? scale * pitch[size_t(k)] : scale);
                }
                EXPECT_EQ(count, 110 - k);
                EXPECT_TRUE(SameBits(p, q));
                EXPECT_TRUE(SameBits(out[size_t(k)], kSentinel));
                // The ring read leaves the buffer's own view alone.
                EXPECT_EQ(ch.buffer.viewOffset, 0);
                EXPECT_EQ(ch.buffer.readView, ch.buffer.DataStart());
            }
}

// The buffer overloads read through the buffer's own readView.
TYPED_TEST(InterpolatorTest, BufferOverloadsUseTheBuffersView)
{
    auto& ch = *this->channel;
    ch.FillRandom(29);
    ch.buffer.viewOffset = 40;
    ch.buffer.readView = ch.buffer.DataStart() + 40 * TypeParam::kBytesPerSample;
    Output out;
    float p = 1.25f;
    int32_t count = 4;
    InterpolateCubicFixed<KernelForm::Vector>(ch.buffer, out.At(0), p, 1.0f, count, 100);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(SameBits(out.At(0)[k], this->Expect(40, 1.25f + float(k))));
}

} // namespace
