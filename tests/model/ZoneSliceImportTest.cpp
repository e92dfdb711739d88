#include "model/ZoneSliceImport.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/Zone.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/model/FakeSampleProvider.h"

namespace {

using notara::test::FakeSampleProvider;
using notara::test::PrivateHeapScope;

// A provider whose sample files list the given slice lengths (none when listed is false).
class SlicingProvider : public FakeSampleProvider
{
public:
    bool ReadSampleFileSlices(const SampleData&, const ContentPath&, std::vector<uint32_t>& out) override
    {
        ++reads;
        if (listed)
            out.insert(out.end(), lengths.begin(), lengths.end());
        return listed;
    }
    bool listed = true;
    std::vector<uint32_t> lengths;
    int reads = 0;
};

std::vector<int32_t> Positions(const SliceList& list)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < list.Count(); ++i)
        out.push_back(list.Position(i));
    return out;
}

// Lengths in file order become slice boundaries; empty slices are left out, the last cut at the
// sample's end, and a sample converted to another rate gets the boundaries at its own rate.
TEST(ZoneSliceImport, LengthsBecomeBoundaries)
{
    PrivateHeapScope heap;
    struct Case
    {
        const char* name;
        std::vector<uint32_t> lengths;
        double rateRatio;
        bool imported;
        std::vector<int32_t> positions;
    };
    const Case cases[] = {
        {"four", {250, 250, 250, 250}, 1.0, true, {0, 250, 500, 750, 1000}},
        {"closing record", {300, 300, 0}, 1.0, true, {0, 300, 600}},
        {"past the end", {600, 600, 600}, 1.0, true, {0, 600, 1000}},
        {"converted", {400, 400}, 2.0, true, {0, 200, 400}},
        {"only empty", {0, 0}, 1.0, false, {}},
        {"none", {}, 1.0, false, {}},
    };
    for (const Case& c : cases) {
        SampleData sample;
        sample.frames = 1000;
        sample.rateRatio = c.rateRatio;
        Zone zone;
        EXPECT_EQ(ImportZoneSlices(zone, sample, c.lengths), c.imported) << c.name;
        EXPECT_EQ(Positions(zone.slices), c.positions) << c.name;
        if (c.imported) {
            EXPECT_EQ(zone.slices.HeaderValue(), 1000) << c.name;
        }
    }
}

// The zone's own slices and a sample's REX slices win over the file's list; a file without a
// list leaves the zone as it was.
TEST(ZoneSliceImport, OwnSlicesWin)
{
    PrivateHeapScope heap;
    SlicingProvider provider;
    provider.lengths = {100, 100};
    SampleData sample;
    sample.frames = 1000;
    const ContentPath location;

    Zone own;
    ASSERT_TRUE(own.slices.Resize(3, 0));
    own.slices.SetPosition(1, 7);
    own.slices.SetPosition(2, 9);
    EXPECT_FALSE(ImportZoneSlicesFromSampleFile(own, sample, location, provider));
    EXPECT_EQ(Positions(own.slices), (std::vector<int32_t>{0, 7, 9}));

    ASSERT_TRUE(sample.rexSlices.Resize(2, 1000));
    Zone rex;
    EXPECT_FALSE(ImportZoneSlicesFromSampleFile(rex, sample, location, provider));
    EXPECT_FALSE(rex.slices.IsAllocated());
    EXPECT_EQ(provider.reads, 0);
    sample.rexSlices.Release();

    provider.listed = false;
    Zone plain;
    EXPECT_FALSE(ImportZoneSlicesFromSampleFile(plain, sample, location, provider));
    EXPECT_FALSE(plain.slices.IsAllocated());

    provider.listed = true;
    Zone fresh;
    EXPECT_TRUE(ImportZoneSlicesFromSampleFile(fresh, sample, location, provider));
    EXPECT_EQ(Positions(fresh.slices), (std::vector<int32_t>{0, 100, 200}));
    EXPECT_EQ(provider.reads, 2);
}

} // namespace
