#include <gtest/gtest.h>

#include <string>

#include "platform/text/AkaiAccess.h"
#include "platform/text/ContentPath.h"
#include "tests/common/ContentPathDescription.h"
#include "tests/common/FakeAkaiAccess.h"

using notara::test::DescribeContentPath;
using notara::test::FakeAkaiAccess;

namespace {

ContentPath Parse(const char* text, int16_t syntax = kWindowsSyntax)
{
    ContentPath path;
    path.ParseNative(HeapString(text), syntax);
    return path;
}

std::string Text(const ContentPath& path, int16_t syntax = kWindowsSyntax)
{
    HeapString text;
    path.ToText(text, syntax);
    return text.GetText() != nullptr ? text.GetText() : "<null>";
}

// Native text -> elements -> native text, in every syntax.
TEST(ContentPathTest, NativeTextRoundTrip)
{
    struct Case {
        int16_t syntax;
        const char* text;
        const char* elements;
        const char* written;
    };
    const Case cases[] = {
        {kWindowsSyntax, "C:\\Samples\\Piano\\A4.wav", "R:C D:Samples D:Piano F:A4.wav", "C:\\Samples\\Piano\\A4.wav"},
        {kWindowsSyntax, "c:\\x", "R:C F:x", "C:\\x"},
        {kWindowsSyntax, "\\Samples\\a.wav", "R D:Samples F:a.wav", "C:\\Samples\\a.wav"},
        {kWindowsSyntax, "Samples\\Piano\\", "D:Samples D:Piano", "Samples\\Piano\\"},
        {kWindowsSyntax, "a\\\\b", "D:a D: F:b", "a\\\\b"},
        {kWindowsSyntax, "a\\..", "D:a F:..", "a\\.."},  // a final ".." is a file name
        {kWindowsSyntax, "..\\..\\a", "P P F:a", "..\\..\\a"},
        {kWindowsSyntax, ".\\a\\.\\b", "D:a D:. F:b", "a\\.\\b"}, // ".\" only counts at the start
        {kWindowsSyntax, "C:x", "F:C:x", "C:x"},        // no backslash: not a root
        {kWindowsSyntax, "C:/x", "F:C:/x", "C:/x"},
        {kWindowsSyntax, "", "", ""},
        {kColonSyntax, "Disk:Folder::File", "R:Disk D:Folder P F:File", "C::Folder::File"},
        {kColonSyntax, ":Folder:File", "D:Folder F:File", "Folder:File"},
        {kColonSyntax, "Disk", "R:Disk", "C::"},
        {kSlashSyntax, "/Samples/a.wav", "R D:Samples F:a.wav", "C:/Samples/a.wav"},
        {kSlashSyntax, "./a/../b", "D:a P F:b", "a/../b"},
        {kSlashSyntax, "C:/x", "D:C: F:x", "C:/x"},
        {'|', "a|b|c", "D:a D:b F:c", "a|b|c"},
        {'|', "|../x", "D: F:../x", "|../x"},       // other separators have no root or parents
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in syntax " + std::to_string(c.syntax));
        const ContentPath path = Parse(c.text, c.syntax);
        EXPECT_EQ(DescribeContentPath(path), c.elements);
        EXPECT_EQ(Text(path, c.syntax), c.written);
    }

    const ContentPath piano = Parse("C:\\Samples\\Piano\\A4.wav");
    EXPECT_EQ(Text(piano, kSlashSyntax), "C:/Samples/Piano/A4.wav");
    HeapString windows;
    EXPECT_STREQ(piano.ToWindowsText(windows).GetText(), "C:\\Samples\\Piano\\A4.wav");

    // Container elements are written for display only.
    ContentPath bank;
    ASSERT_TRUE(bank.MakeSoundFontLocation(Parse("C:\\Banks\\gm.sf2"), "Piano L", "", ""));
    EXPECT_EQ(Text(bank), "C:\\Banks\\<gm.sf2>\\s\\Piano L");
}

TEST(ContentPathTest, Queries)
{
    const ContentPath disk = Parse("Disk:Folder:File.Ext.wav", kColonSyntax);
    EXPECT_STREQ(disk.GetRootName(false).GetText(), "Disk");
    EXPECT_STREQ(disk.GetRootName(true).GetText(), "C");
    EXPECT_EQ(DescribeContentPath(disk.GetRoot(true)), "R:C");
    EXPECT_STREQ(disk.GetExtension().GetText(), "wav");
    EXPECT_EQ(DescribeContentPath(disk.GetFileName()), "F:File.Ext.wav");
    EXPECT_EQ(DescribeContentPath(disk.GetFolder()), "R:Disk D:Folder");
    EXPECT_EQ(DescribeContentPath(disk.WithoutExtension()), "R:Disk D:Folder F:File.Ext");
    EXPECT_TRUE(disk.IsAbsolute());
    EXPECT_TRUE(disk.IsFile());

    const ContentPath noRoot = Parse("\\a\\");
    EXPECT_STREQ(noRoot.GetRootName(true).GetText(), "");
    EXPECT_TRUE(noRoot.GetRoot(true).IsEmpty());
    EXPECT_FALSE(noRoot.IsFile());
    EXPECT_STREQ(noRoot.GetExtension().GetText(), "");
    EXPECT_TRUE(noRoot.GetFileName().IsEmpty());
    EXPECT_TRUE(noRoot.WithoutExtension().IsEmpty());
    EXPECT_STREQ(Parse("a\\b").GetRootName(false).GetText(), "");
    EXPECT_STREQ(Parse("x.wav").GetElementName(5).GetText(), "");

    EXPECT_EQ(DescribeContentPath(Parse(".profile").WithoutExtension()), "F:");
    EXPECT_EQ(DescribeContentPath(Parse("noext").WithoutExtension()), "F:noext");

    const ContentPath abc = Parse("a\\b\\c\\");
    EXPECT_EQ(DescribeContentPath(abc.WithoutFirst(1)), "D:b D:c");
    EXPECT_EQ(DescribeContentPath(abc.WithoutFirst(-1)), "D:a D:b D:c");
    EXPECT_TRUE(abc.WithoutFirst(3).IsEmpty());
    EXPECT_EQ(DescribeContentPath(abc.FirstElements(2)), "D:a D:b");
    EXPECT_EQ(DescribeContentPath(abc.FirstElements(9)), "D:a D:b D:c");
    EXPECT_TRUE(abc.FirstElements(-1).IsEmpty());

    ContentPath removing = abc;
    removing.RemoveLast(2);
    EXPECT_EQ(DescribeContentPath(removing), "D:a");
    removing = Parse("a\\f.wav");
    removing.RemoveLast(1); // a path ending with a file is left alone
    EXPECT_EQ(DescribeContentPath(removing), "D:a F:f.wav");
    removing.FileToFolder();
    EXPECT_EQ(DescribeContentPath(removing), "D:a D:f.wav");
    removing.RemoveLast(2);
    EXPECT_TRUE(removing.IsEmpty());
}

TEST(ContentPathTest, FromNameAndAppend)
{
    EXPECT_EQ(DescribeContentPath(ContentPath::ContentPathFromName("Kit Samples", true)), "D:Kit Samples");
    EXPECT_EQ(DescribeContentPath(ContentPath::ContentPathFromName("a.wav", false)), "F:a.wav");
    EXPECT_TRUE(ContentPath::ContentPathFromName("", true).IsEmpty());
    EXPECT_TRUE(ContentPath::ContentPathFromName(HeapString(), false).IsEmpty());

    ContentPath folder = Parse("C:\\Kits\\");
    EXPECT_FALSE(folder.Append(Parse("\\abs.wav")));
    EXPECT_TRUE(folder.Append(Parse("Kit\\a.wav")));
    EXPECT_EQ(Text(folder), "C:\\Kits\\Kit\\a.wav");
    EXPECT_FALSE(folder.Append(Parse("more.wav"))); // already ends with a file
    EXPECT_EQ(Text(folder), "C:\\Kits\\Kit\\a.wav");

    ContentPath twice = Parse("a\\");
    EXPECT_TRUE(twice.Append(twice));
    EXPECT_EQ(Text(twice), "a\\a\\");
}

TEST(ContentPathTest, Equals)
{
    const ContentPath lower = Parse("C:\\samples\\a.wav");
    const ContentPath upper = Parse("C:\\SAMPLES\\A.WAV");
    EXPECT_TRUE(lower.Equals(upper, false));
    EXPECT_FALSE(lower.Equals(upper, true));
    EXPECT_TRUE(lower.Equals(Parse("C:\\samples\\a.wav"), true));
    EXPECT_FALSE(lower.Equals(Parse("C:\\samples\\a.wa"), false));
    EXPECT_FALSE(lower.Equals(Parse("C:\\samples\\"), false));
    EXPECT_TRUE(ContentPath().Equals(ContentPath(), true));

    // An absent root name (leading separator) never equals an empty one.
    ContentPath absent = Parse("\\x");
    ContentPath empty = absent;
    empty.GetElement(0).name = HeapString("");
    EXPECT_FALSE(absent.Equals(empty, false));
    EXPECT_FALSE(empty.Equals(absent, true));

    // Index, subtype and second name count as well.
    ContentPath indexed = lower;
    indexed.GetElement(2).index = 3;
    EXPECT_FALSE(lower.Equals(indexed, false));
    ContentPath paired = lower;
    paired.GetElement(2).secondName = HeapString("b.wav");
    EXPECT_FALSE(lower.Equals(paired, false));
}

TEST(ContentPathTest, ResolveParents)
{
    struct Case {
        const char* text;
        const char* resolved;
    };
    const Case cases[] = {
        {"C:\\a\\b\\..\\c", "R:C D:a F:c"},
        {"C:\\..\\a", "R:C F:a"},          // a parent right after the root is dropped alone
        {"C:\\a\\..\\..\\b", "R:C F:b"},
        {"..\\..\\a", "P P F:a"},          // a parent after a parent stays
        {"a\\..\\..\\b", "P F:b"},
        {"a\\b\\..\\..\\c", "F:c"},
        {"a\\..", "D:a F:.."},             // a final ".." is a file, not a parent
        {"..\\a\\..\\b", "P F:b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ContentPath path = Parse(c.text);
        path.ResolveParents();
        EXPECT_EQ(DescribeContentPath(path), c.resolved);
    }
    ContentPath cancelled = Parse("a\\..\\");
    cancelled.ResolveParents();
    EXPECT_TRUE(cancelled.IsEmpty());
}

TEST(ContentPathTest, MakeRelativeTo)
{
    struct Case {
        const char* path;
        const char* base;
        const char* result;
    };
    const Case cases[] = {
        {"C:\\a\\b\\f.wav", "C:\\a\\c\\", "..\\b\\f.wav"},
        {"C:\\a\\", "C:\\a\\b\\", "..\\"},
        {"C:\\a\\b\\f.wav", "C:\\a\\", "b\\f.wav"},
        {"C:\\a\\f.wav", "C:\\a\\f.wav", ""},
        {"C:\\a\\f.wav", "D:\\a\\", "C:\\a\\f.wav"},   // other drive: unchanged
        {"C:\\a\\f.wav", "a\\", "C:\\a\\f.wav"},       // relative base: unchanged
        {"a\\f.wav", "C:\\a\\", "a\\f.wav"},           // relative path: unchanged
        {"C:\\A\\f.wav", "C:\\a\\", "..\\A\\f.wav"},   // names compare case-sensitively
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " to " + c.base);
        ContentPath path = Parse(c.path);
        path.MakeRelativeTo(Parse(c.base));
        EXPECT_EQ(Text(path), c.result);
    }
}

TEST(ContentPathTest, AppendExtensionLimits)
{
    struct Case {
        const char* name;
        const char* extension;
        int32_t maximum;
        bool result;
        const char* written;
    };
    const Case cases[] = {
        {"x", "wav", 0, true, "x.wav"},
        {"x", ".wav", 0, true, "x.wav"},
        {"x", "wav", -1, true, "x.wav"},
        {"abcdefghij", "wav", 8, true, "abc~.wav"},
        {"abcdefghij", ".wav", 8, true, "ab~.wav"},
        {"abcd", "wav", 8, true, "abcd.wav"},     // fits: not cut
        {"abcde", "wav", 8, true, "abc~.wav"},
        {"abcdefghij", "wav", 5, true, "~.wav"},  // limit 1, nothing kept
        {"abcdefghij", "wav", 4, false, "abcdefghij"},
        {"x", "", 0, true, "x."},
        {"a.b", "wav", 0, true, "a.b.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " + " + c.extension + " max " + std::to_string(c.maximum));
        ContentPath path = ContentPath::ContentPathFromName(c.name, false);
        EXPECT_EQ(path.AppendExtension(c.extension, c.maximum), c.result);
        EXPECT_EQ(Text(path), c.written);
    }

    // The second name is shortened alike but never gets the extension.
    ContentPath pair = ContentPath::ContentPathFromName("Strings Left", false);
    pair.GetElement(0).secondName = HeapString("Strings Right");
    ASSERT_TRUE(pair.AppendExtension("wav", 8));
    EXPECT_EQ(DescribeContentPath(pair), "F:Str~.wav/Str~");

    ContentPath folder = Parse("a\\");
    EXPECT_FALSE(folder.AppendExtension("wav", 0));
    EXPECT_EQ(Text(folder), "a\\");

    ContentPath replaced = Parse("C:\\a\\kick.aif");
    EXPECT_TRUE(replaced.ReplaceExtension("wav", -1));
    EXPECT_EQ(Text(replaced), "C:\\a\\kick.wav");
    EXPECT_FALSE(folder.ReplaceExtension("wav", -1));
    EXPECT_TRUE(folder.IsEmpty());
}

TEST(ContentPathTest, SoundFontLocations)
{
    const ContentPath bankFile = Parse("C:\\Banks\\gm.sf2");
    struct Case {
        const char* sample;
        const char* partner;
        const char* preset;
        bool result;
        const char* elements;
    };
    const Case cases[] = {
        {"", "", "", true, "R:C D:Banks S:gm.sf2"},
        {"Piano L", "Piano R", "", true, "R:C D:Banks S:gm.sf2 D:s F:Piano L/Piano R"},
        {"Piano L", "", "", true, "R:C D:Banks S:gm.sf2 D:s F:Piano L"},
        {"", "", "Grand", true, "R:C D:Banks S:gm.sf2 D:p F:Grand"},
        {"", "Piano R", "", false, "R:C D:Banks S:gm.sf2"}, // a partner needs its sample
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        ContentPath location = Parse("old\\path");
        EXPECT_EQ(location.MakeSoundFontLocation(bankFile, c.sample, c.partner, c.preset), c.result);
        EXPECT_EQ(DescribeContentPath(location), c.elements);
        EXPECT_EQ(location.GetLocationKind(), kSoundFontLocation);
    }

    ContentPath location;
    EXPECT_FALSE(location.MakeSoundFontLocation(ContentPath(), "a", "", ""));
    EXPECT_TRUE(location.IsEmpty());

    // Splitting gives back what was built.
    ASSERT_TRUE(location.MakeSoundFontLocation(bankFile, "Piano L", "Piano R", ""));
    ContentPath container;
    char letter = 'x';
    HeapString sample, partner, preset("old");
    ASSERT_TRUE(location.ParseSoundFontLocation(container, letter, sample, partner, preset));
    EXPECT_TRUE(container.Equals(bankFile, true));
    EXPECT_EQ(letter, 's');
    EXPECT_STREQ(sample.GetText(), "Piano L");
    EXPECT_STREQ(partner.GetText(), "Piano R");
    EXPECT_EQ(preset.GetLength(), 0);

    ASSERT_TRUE(location.MakeSoundFontLocation(bankFile, "", "", "Grand"));
    ASSERT_TRUE(location.ParseSoundFontLocation(container, letter, sample, partner, preset));
    EXPECT_EQ(letter, 'p');
    EXPECT_STREQ(preset.GetText(), "Grand");
    EXPECT_EQ(sample.GetLength(), 0);

    // Wrong kind, an empty element name, or an unknown folder letter.
    EXPECT_FALSE(bankFile.ParseSoundFontLocation(container, letter, sample, partner, preset));
    EXPECT_TRUE(container.IsEmpty());
    EXPECT_EQ(letter, 0);
    ContentPath odd = location;
    odd.GetElement(odd.GetCount() - 1).name = HeapString("");
    EXPECT_FALSE(odd.ParseSoundFontLocation(container, letter, sample, partner, preset));
    odd = location;
    odd.GetElement(odd.GetCount() - 2).name = HeapString("x");
    EXPECT_FALSE(odd.ParseSoundFontLocation(container, letter, sample, partner, preset));
}

TEST(ContentPathTest, GigaAndMonolithLocations)
{
    const ContentPath gigFile = Parse("C:\\Gig\\piano.gig");
    ContentPath location;
    ASSERT_TRUE(location.MakeGigaLocation(gigFile, "C4", "", 12, 7));
    EXPECT_EQ(DescribeContentPath(location), "R:C D:Gig G:piano.gig D:s F:C4#12");
    EXPECT_EQ(location.GetFileIndex(), 12);

    ContentPath container;
    char letter = 0;
    HeapString sample, instrument;
    int32_t sampleNumber = 0, instrumentNumber = 0;
    ASSERT_TRUE(location.ParseGigaLocation(container, letter, sample, instrument, sampleNumber, instrumentNumber));
    EXPECT_TRUE(container.Equals(gigFile, true));
    EXPECT_EQ(letter, 's');
    EXPECT_STREQ(sample.GetText(), "C4");
    EXPECT_EQ(sampleNumber, 12);
    EXPECT_EQ(instrumentNumber, -1);

    ASSERT_TRUE(location.MakeGigaLocation(gigFile, "", "Grand", 12, 7));
    EXPECT_EQ(DescribeContentPath(location), "R:C D:Gig G:piano.gig D:p F:Grand#7");
    ASSERT_TRUE(location.ParseGigaLocation(container, letter, sample, instrument, sampleNumber, instrumentNumber));
    EXPECT_EQ(letter, 'p');
    EXPECT_STREQ(instrument.GetText(), "Grand");
    EXPECT_EQ(instrumentNumber, 7);
    EXPECT_EQ(sampleNumber, -1);

    ASSERT_TRUE(location.MakeGigaLocation(gigFile, "", "", 1, 2));
    EXPECT_EQ(DescribeContentPath(location), "R:C D:Gig G:piano.gig");
    EXPECT_FALSE(location.MakeGigaLocation(ContentPath(), "a", "", 0, 0));
    EXPECT_FALSE(gigFile.ParseGigaLocation(container, letter, sample, instrument, sampleNumber, instrumentNumber));

    // Monolith: any relative path inside; an absolute inner path is left out.
    const ContentPath monoFile = Parse("C:\\a\\b.vps");
    ASSERT_TRUE(location.MakeMonolithLocation(monoFile, Parse("sub\\x.wav")));
    EXPECT_EQ(DescribeContentPath(location), "R:C D:a M:b.vps D:sub F:x.wav");
    ContentPath inner;
    ASSERT_TRUE(location.SplitMonolithLocation(container, inner));
    EXPECT_TRUE(container.Equals(monoFile, true));
    EXPECT_EQ(DescribeContentPath(inner), "D:sub F:x.wav");
    EXPECT_FALSE(monoFile.SplitMonolithLocation(container, inner));
    EXPECT_TRUE(container.IsEmpty() && inner.IsEmpty());
    ASSERT_TRUE(location.MakeMonolithLocation(monoFile, Parse("\\abs\\x.wav")));
    EXPECT_EQ(DescribeContentPath(location), "R:C D:a M:b.vps");

    // A path may be built from its own parts.
    location = Parse("C:\\a\\b.vps");
    ASSERT_TRUE(location.MakeContainerLocation(location, Parse("c.wav"), kMonolithLocation));
    EXPECT_EQ(DescribeContentPath(location), "R:C D:a M:b.vps F:c.wav");
    EXPECT_FALSE(location.MakeContainerLocation(monoFile, inner, kAkaiLocation));
    EXPECT_EQ(DescribeContentPath(location), "R:C D:a M:b.vps F:c.wav");
    EXPECT_FALSE(location.MakeContainerLocation(ContentPath(), inner, kGigaLocation));
    EXPECT_TRUE(location.IsEmpty());
}

TEST(ContentPathTest, LocationKindAndContainerParts)
{
    ContentPath mixed = Parse("C:\\x.gig\\inner.vps\\s\\a");
    mixed.GetElement(1).type = kGigaElement;
    mixed.GetElement(2).type = kMonolithElement;
    EXPECT_EQ(mixed.GetLocationKind(), kGigaLocation);
    EXPECT_EQ(DescribeContentPath(mixed.GetContainerFile()), "R:C F:x.gig");
    EXPECT_EQ(DescribeContentPath(mixed.GetInnerPath()), "M:inner.vps D:s F:a");

    EXPECT_EQ(ContentPath().GetLocationKind(), kEmptyLocation);
    EXPECT_EQ(Parse("C:\\a.wav").GetLocationKind(), kFileSystemLocation);
    EXPECT_TRUE(Parse("C:\\a.wav").GetContainerFile().IsEmpty());
    EXPECT_TRUE(Parse("C:\\a.wav").GetInnerPath().IsEmpty());

    // An unknown type above 9 ends the scan as a plain location.
    ContentPath unknown = mixed;
    unknown.GetElement(1).type = 12;
    EXPECT_EQ(unknown.GetLocationKind(), kFileSystemLocation);
}

class ContentPathAkaiTest : public testing::Test {
protected:
    // Drive 0 is lettered, drive 1 a SCSI device.
    FakeAkaiAccess akai{{"dE", "sPIONEER CD-ROM DR-U06S1.04"}, 4, 8};
};

TEST_F(ContentPathAkaiTest, MakeAkaiLocation)
{
    struct Case {
        int32_t drive, partition, volume;
        const char* sample;
        const char* partner;
        const char* program;
        bool result;
        const char* elements;
    };
    const Case cases[] = {
        {0, 0, 3, "KICK", nullptr, nullptr, true, "A1:E D:A D:003 D:s F:KICK"},
        {1, 2, 5, "STR L", "STR R", nullptr, true, "A2:PIONEER CD-ROM DR-U06S1.04 D:C D:005 D:s F:STR L/STR R"},
        {0, 1, 12, nullptr, nullptr, "PIANO", true, "A1:E D:B D:012 D:p F:PIANO"},
        {0, -1, 3, "KICK", nullptr, nullptr, true, "A1:E"},
        {0, 25, -1, "KICK", nullptr, nullptr, true, "A1:E D:Z"},
        {0, 1, 2, nullptr, nullptr, nullptr, true, "A1:E D:B D:002"},
        {0, 26, 3, nullptr, nullptr, nullptr, false, "A1:E"},
        {0, -2, 3, nullptr, nullptr, nullptr, false, "A1:E"},
        {0, 0, 3, "KICK", nullptr, "PIANO", false, "A1:E D:A D:003"},
        {0, 0, 3, nullptr, "STR R", nullptr, false, "A1:E D:A D:003"},
        {-1, 0, 3, "KICK", nullptr, nullptr, false, ""},
        {2, 0, 3, "KICK", nullptr, nullptr, false, ""}, // the layer has no drive 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        ContentPath path = Parse("C:\\old.wav");
        EXPECT_EQ(path.MakeAkaiLocation(c.drive, c.partition, c.volume, c.sample, c.partner, c.program), c.result);
        EXPECT_EQ(DescribeContentPath(path), c.elements);
    }
}

TEST_F(ContentPathAkaiTest, ResolveSampleLocation)
{
    ContentPath path;
    ASSERT_TRUE(path.MakeAkaiLocation(1, 2, 5, "STRINGS LEFT SIDE", "STR R", nullptr));

    for (bool query : {true, false}) {
        SCOPED_TRACE(query ? "query" : "no query");
        akai.calls.clear();
        int32_t drive = -5;
        AkaiVolumeRecord volume;
        char letter = 'x';
        AkaiSampleRecord sample, partner;
        AkaiProgramRecord program;
        program.second = 3;
        ASSERT_TRUE(path.ResolveAkaiLocation(drive, volume, letter, &sample, &partner, &program, query));
        EXPECT_EQ(drive, 1);
        EXPECT_EQ(volume.partition, 2);
        EXPECT_EQ(volume.volume, 5);
        EXPECT_EQ(letter, 's');
        EXPECT_STREQ(sample.name, "STRINGS LEFT"); // 12 characters at most
        EXPECT_STREQ(partner.name, "STR R");
        EXPECT_EQ(program.second, -1);              // reset even when unused
        std::vector<std::string> expected = {"find sPIONEER CD-ROM DR-U06S1.04", "select 1"};
        if (query) {
            expected.insert(expected.end(), {"volume 2 5", "sample 2 5 STRINGS LEFT", "sample 2 5 STR R"});
            EXPECT_EQ(sample.second, 0);
        } else {
            EXPECT_EQ(sample.second, -1);
        }
        EXPECT_EQ(akai.calls, expected);
    }
}

TEST_F(ContentPathAkaiTest, ResolveProgramAndShortLocations)
{
    ContentPath path;
    ASSERT_TRUE(path.MakeAkaiLocation(0, 1, 7, nullptr, nullptr, "PIANO"));
    int32_t drive = -5;
    AkaiVolumeRecord volume;
    char letter = 0;
    AkaiProgramRecord program;
    ASSERT_TRUE(path.ResolveAkaiLocation(drive, volume, letter, nullptr, nullptr, &program, true));
    EXPECT_EQ(drive, 0);
    EXPECT_EQ(letter, 'p');
    EXPECT_EQ(program.second, 0);
    EXPECT_EQ(akai.calls.back(), "program 1 7 PIANO");

    // The source alone resolves without selecting the drive.
    ASSERT_TRUE(path.MakeAkaiLocation(0, -1, -1, nullptr, nullptr, nullptr));
    akai.calls.clear();
    ASSERT_TRUE(path.ResolveAkaiLocation(drive, volume, letter, nullptr, nullptr, nullptr, true));
    EXPECT_EQ(akai.calls, std::vector<std::string>{"find dE"});
    EXPECT_EQ(volume.partition, -1);
    EXPECT_EQ(letter, 0);

    // A lower-case partition letter is accepted.
    ASSERT_TRUE(path.MakeAkaiLocation(0, 2, 3, nullptr, nullptr, nullptr));
    path.GetElement(1).name = HeapString("c");
    ASSERT_TRUE(path.ResolveAkaiLocation(drive, volume, letter, nullptr, nullptr, nullptr, true));
    EXPECT_EQ(volume.partition, 2);
    EXPECT_EQ(volume.volume, 3);
}

TEST_F(ContentPathAkaiTest, ResolveFailures)
{
    ContentPath sample;
    ASSERT_TRUE(sample.MakeAkaiLocation(0, 0, 3, "KICK", nullptr, nullptr));
    ContentPath program;
    ASSERT_TRUE(program.MakeAkaiLocation(0, 0, 3, nullptr, nullptr, "PIANO"));

    struct Case {
        const char* label;
        ContentPath path;
        bool withSamples;
        bool withProgram;
        bool query;
    };
    std::vector<Case> cases;
    cases.push_back({"not an AKAI location", Parse("C:\\a.wav"), true, true, true});
    ContentPath unknownDrive = sample;
    unknownDrive.GetElement(0).name = HeapString("Z");
    cases.push_back({"drive not found", unknownDrive, true, true, true});
    cases.push_back({"no sample records", sample, false, true, true});
    ContentPath missing = sample;
    missing.GetElement(4).name = HeapString("MISSING");
    cases.push_back({"sample cannot be read", missing, true, true, true});
    ContentPath badPartition = sample;
    badPartition.GetElement(1).name = HeapString("1");
    cases.push_back({"partition not a letter", badPartition, true, true, false});
    ContentPath badVolume = sample;
    badVolume.GetElement(2).name = HeapString("009");
    cases.push_back({"volume out of range", badVolume, true, true, true});
    ContentPath emptyName = sample;
    emptyName.GetElement(3).name = HeapString("");
    cases.push_back({"empty element name", emptyName, true, true, false});
    ContentPath otherLetter = sample;
    otherLetter.GetElement(3).name = HeapString("x");
    cases.push_back({"unknown folder letter", otherLetter, true, true, false});
    cases.push_back({"no program record", program, true, false, false});
    ContentPath missingProgram = program;
    missingProgram.GetElement(4).name = HeapString("MISSING");
    cases.push_back({"program cannot be read", missingProgram, true, true, true});
    ContentPath twoSamples = sample;
    twoSamples.AppendElement(ContentPathElement(kFileElement, "SNARE"));
    cases.push_back({"second sample into a filled record", twoSamples, true, true, true});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int32_t drive = 0;
        AkaiVolumeRecord volume;
        char letter = 0;
        AkaiSampleRecord left, right;
        AkaiProgramRecord programRecord;
        EXPECT_FALSE(c.path.ResolveAkaiLocation(drive, volume, letter, c.withSamples ? &left : nullptr,
                                                c.withSamples ? &right : nullptr,
                                                c.withProgram ? &programRecord : nullptr, c.query));
    }

    // Without the query flag nothing is read, so a missing sample still resolves.
    int32_t drive = 0;
    AkaiVolumeRecord volume;
    char letter = 0;
    AkaiSampleRecord left, right;
    EXPECT_TRUE(missing.ResolveAkaiLocation(drive, volume, letter, &left, &right, nullptr, false));
}

TEST(ContentPathAkaiDefaultsTest, NoLayerInstalled)
{
    ASSERT_EQ(GetAkaiAccess(), nullptr);
    EXPECT_EQ(AkaiFindDrive("dE"), -1);
    char name[8] = "junk";
    EXPECT_EQ(AkaiGetDriveName(name, sizeof name, -1), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(AkaiGetDriveName(name, sizeof name, 0), 5);
    EXPECT_EQ(AkaiSelectDrive(0), 5);
    AkaiVolumeRecord volume;
    AkaiSampleRecord sample;
    AkaiProgramRecord program;
    EXPECT_EQ(AkaiGetVolumeInfo(0, 0, &volume), 8);
    EXPECT_EQ(AkaiGetSampleInfo(&volume, "KICK", &sample), 8);
    EXPECT_EQ(AkaiReadProgram(&volume, "PIANO", &program), 8);

    ContentPath path = Parse("C:\\a.wav");
    EXPECT_FALSE(path.MakeAkaiLocation(0, 0, 0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(path.IsEmpty());
}

} // namespace
