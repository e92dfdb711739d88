#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/text/ContentPath.h"
#include "tests/common/ContentPathDescription.h"
#include "tests/common/FakeAkaiAccess.h"

using notara::test::DescribeContentPath;
using notara::test::FakeAkaiAccess;

namespace {

ContentPath Parse(const char* text)
{
    ContentPath path;
    path.ParseNative(HeapString(text), kWindowsSyntax);
    return path;
}

ContentPath FromCoded(const char* text)
{
    ContentPath path = Parse("C:\\previous.wav");
    path.FromCodedText(HeapString(text));
    return path;
}

TEST(ContentPathTextTest, CodedTextReading)
{
    struct Case {
        const char* text;
        const char* elements;
    };
    const Case cases[] = {
        {"@", ""},
        {"", ""},
        {"v001C", ""}, // no leading "@"
        {"@v001Cd007Samplesf005000a.wav", "R:C D:Samples F:a.wav"},
        {"@v000", "R"},     // a root without name stays absent
        {"@d000", "D:"},    // a folder's empty name is present
        {"@v000d000b", "R D: P"},
        {"@x00012f003000abcd001z", "F:abc#12 D:z"},
        {"@d001aQd001b", "D:a ? D:b"}, // an unknown letter costs one character
        {"@ad001E", "A1:E"},
        {"@as005PIONE", "A2:PIONE"},
        {"@ai002XY", "A3:XY"},
        {"@aq001E", "A:E"},
        {"@F00042003003abcdef", "F:abc/def#42"},
        {"@s006gm.sf2m005b.vpsg009piano.gig", "S:gm.sf2 M:b.vps G:piano.gig"},
        // Truncated fields: a short name takes what is there, a short digit field the digits present.
        {"@d005ab", "D:ab"},
        {"@f002003ab", "F:ab/"},
        {"@f00", "F:"},
        {"@v0", "R"},
        {"@x000", "?#0"},
        {"@a", "A:"},
        // A non-digit in a digit field ends reading; the elements before it stay.
        {"@d001ad0x5b", "D:a"},
        {"@d001af 01000a", "D:a"},
        {"@d-01a", ""},
        {"@x0001Af003000abc", ""},
        {"@F0004200a003abcdef", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DescribeContentPath(FromCoded(c.text)), c.elements);
    }
    ContentPath path = Parse("a");
    path.FromCodedText(HeapString());
    EXPECT_TRUE(path.IsEmpty());

    // The text may live in the path it replaces.
    path = ContentPath::ContentPathFromName("@d001af001000b", false);
    path.FromCodedText(path.GetElement(0).name);
    EXPECT_EQ(DescribeContentPath(path), "D:a F:b");
    path = ContentPath::ContentPathFromName("C:\\x\\y.wav", false);
    path.ParseNative(path.GetElement(0).name, kWindowsSyntax);
    EXPECT_EQ(DescribeContentPath(path), "R:C D:x F:y.wav");
    path = ContentPath::ContentPathFromName(":::m004C:\\ab.wav", false);
    EXPECT_TRUE(path.SetFromText(path.GetElement(0).name, kWindowsSyntax));
    EXPECT_EQ(DescribeContentPath(path), "R:C M:a F:b.wav");
}

TEST(ContentPathTextTest, CodedTextWritingAndReadingBack)
{
    ContentPath samples = Parse("C:\\Samples\\a.wav");
    EXPECT_STREQ(samples.ToCodedText().GetText(), "@v001Cd007Samplesf005000a.wav");
    EXPECT_TRUE(FromCoded("@v001Cd007Samplesf005000a.wav").Equals(samples, true));
    EXPECT_STREQ(ContentPath().ToCodedText().GetText(), "@");
    HeapString target("old");
    EXPECT_STREQ(samples.ToCodedText(target).GetText(), "@v001Cd007Samplesf005000a.wav");

    struct Case {
        const char* label;
        ContentPathElement element;
        const char* coded;
    };
    ContentPathElement emptyRoot(kRootElement, "");
    ContentPathElement indexed(kFileElement, "abc");
    indexed.index = 12;
    ContentPathElement paired(kFileElement, "abc");
    paired.secondName = HeapString("def");
    ContentPathElement scsi(kAkaiSourceElement, "PIONE");
    scsi.subtype = kAkaiScsiDevice;
    ContentPathElement lettered(kAkaiSourceElement, "E");
    lettered.subtype = kAkaiLetterDrive;
    ContentPathElement sourceI(kAkaiSourceElement, "XY");
    sourceI.subtype = kAkaiSourceI;
    ContentPathElement unknownSource(kAkaiSourceElement, "E");
    const Case cases[] = {
        {"root without name", ContentPathElement(kRootElement, HeapString()), "v000"},
        {"root with empty name", emptyRoot, "v000"},
        {"folder", ContentPathElement(kFolderElement, "Piano"), "d005Piano"},
        {"folder with empty name", ContentPathElement(kFolderElement, ""), "d000"},
        {"parent", ContentPathElement(kParentElement, HeapString()), "b"},
        {"file index not written", indexed, "f003000abc"},
        {"file with second name", paired, "f003003abcdef"},
        {"SoundFont bank", ContentPathElement(kSoundFontElement, "gm.sf2"), "s006gm.sf2"},
        {"monolith", ContentPathElement(kMonolithElement, "b.vps"), "m005b.vps"},
        {"Giga", ContentPathElement(kGigaElement, "piano.gig"), "g009piano.gig"},
        {"AKAI SCSI", scsi, "as005PIONE"},
        {"AKAI letter", lettered, "ad001E"},
        {"AKAI i", sourceI, "ai002XY"},
        {"AKAI without kind", unknownSource, "aX001E"},
        {"untyped", ContentPathElement(kUntypedElement, "x"), ""},
        {"unused type 5", ContentPathElement(kUnusedElement, "x"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_STREQ(c.element.ToCodedText().GetText(), c.coded);
    }

    // Reading back: the index does not survive, everything else does.
    const ContentPath back = FromCoded(("@" + std::string(indexed.ToCodedText().GetText()) +
                                        scsi.ToCodedText().GetText() + paired.ToCodedText().GetText()).c_str());
    EXPECT_EQ(DescribeContentPath(back), "F:abc A2:PIONE F:abc/def");

    // A name of 1000 bytes or more is cut to 999 so the text still reads back.
    ContentPath longName = ContentPath::ContentPathFromName(std::string(1200, 'n').c_str(), true);
    longName.AppendElement(ContentPathElement(kFileElement, "x.wav"));
    const HeapString coded = longName.ToCodedText();
    EXPECT_EQ(std::string(coded.GetText(), 5), "@d999");
    EXPECT_EQ(DescribeContentPath(FromCoded(coded.GetText())), "D:" + std::string(999, 'n') + " F:x.wav");
}

class ContentPathLocationTextTest : public testing::Test {
protected:
    static std::string Scsi() { return "PIONEER CD-ROM DR-U06S1.04"; }
    FakeAkaiAccess akai{{"dE", "s" + Scsi()}};

    // ":::", the form letter, the container text's length in 3 digits, the container, the inner text.
    static std::string Loc(char form, const std::string& container, const std::string& inner)
    {
        char length[8];
        std::snprintf(length, sizeof length, "%03zu", container.size());
        return std::string(":::") + form + length + container + inner;
    }

    struct Result {
        bool set;
        std::string elements;
    };
    static Result Set(const std::string& text)
    {
        ContentPath path = Parse("C:\\previous.wav");
        const bool set = path.SetFromText(HeapString(text.c_str()), kWindowsSyntax);
        return {set, DescribeContentPath(path)};
    }
};

TEST_F(ContentPathLocationTextTest, Forms)
{
    const std::string scsiText = Loc('s', Scsi(), "");
    struct Case {
        std::string text;
        bool set;
        const char* elements;
    };
    const Case cases[] = {
        {":::m010C:\\a\\b.vpssub\\x.wav", true, "R:C D:a M:b.vps D:sub F:x.wav"},
        {":::m010C:\\a\\b.vps\\sub\\x.wav", true, "R:C D:a M:b.vps D:sub F:x.wav"}, // absolute inner: root dropped
        {Loc('e', "C:\\Banks\\gm.sf2", ""), true, "R:C D:Banks S:gm.sf2"},
        {Loc('e', "C:\\Banks\\gm.sf2", "s"), true, "R:C D:Banks S:gm.sf2"},
        {Loc('e', "C:\\Banks\\gm.sf2", "s\\Piano L"), true, "R:C D:Banks S:gm.sf2 D:s F:Piano L"},
        {Loc('e', "C:\\Banks\\gm.sf2", "s\\Piano L\\Piano R"), true, "R:C D:Banks S:gm.sf2 D:s F:Piano L/Piano R"},
        {Loc('e', "C:\\Banks\\gm.sf2", "p\\Piano"), true, "R:C D:Banks S:gm.sf2 D:p F:Piano"},
        {Loc('e', "C:\\x\\..\\Banks\\gm.sf2", "p\\Piano"), true, "R:C D:Banks S:gm.sf2 D:p F:Piano"},
        {Loc('e', "C:\\Banks\\gm.sf2", "x\\Piano"), false, "R:C F:previous.wav"},
        {Loc('e', "C:\\Banks\\gm.sf2", "s\\a\\b\\c"), false, "R:C F:previous.wav"},
        {Loc('g', "C:\\Gig\\piano.gig", "s\\00012C4"), true, "R:C D:Gig G:piano.gig D:s F:C4#12"},
        {Loc('g', "C:\\Gig\\piano.gig", "p\\00003Grand"), true, "R:C D:Gig G:piano.gig D:p F:Grand#3"},
        {Loc('g', "C:\\Gig\\piano.gig", ""), true, "R:C D:Gig G:piano.gig"},
        {Loc('g', "C:\\Gig\\piano.gig", "x\\00001a"), false, "R:C F:previous.wav"},
        {":::dEA\\003\\s\\KICK", true, "A1:E D:A D:003 D:s F:KICK"},
        {":::dE\\B\\012\\p\\PIANO", true, "A1:E D:B D:012 D:p F:PIANO"},
        {":::dEA\\003\\s\\L\\R", true, "A1:E D:A D:003 D:s F:L/R"},
        {":::dEA\\3", true, "A1:E D:A D:003"},
        {":::dE", true, "A1:E"},
        {":::dEA\\003\\x\\y", false, "R:C F:previous.wav"},
        {":::dQA\\001", true, "A1:E D:A D:001"},             // unknown drive: drive 0
        {":::i123A\\001", true, "A1:E D:A D:001"},           // "i" sources are never found
        {scsiText + "C\\005\\s\\L\\R", true, "A2:PIONEER CD-ROM DR-U06S1.04 D:C D:005 D:s F:L/R"},
        {":::dEa\\003", false, "A1:E"},                      // builder refuses partition 'a' - 'A'
        {Loc('q', "C:\\Banks\\gm.sf2", ""), false, "R:C F:previous.wav"},
        {"C:\\Samples\\a.wav", true, "R:C D:Samples F:a.wav"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Result result = Set(c.text);
        EXPECT_EQ(result.set, c.set);
        EXPECT_EQ(result.elements, c.elements);
    }

    ContentPath path = Parse("a");
    EXPECT_FALSE(path.SetFromText(HeapString(), kWindowsSyntax));
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_TRUE(path.SetFromText("Disk:a:b", kColonSyntax));
    EXPECT_EQ(DescribeContentPath(path), "R:Disk D:a F:b");
}

// Texts cut short or holding non-digits where digits belong leave the path unchanged. Run under
// AddressSanitizer, each text sits in a buffer of exactly its size, so a read past the end shows.
TEST_F(ContentPathLocationTextTest, TruncatedAndMalformedTextsLeaveThePathUnchanged)
{
    const char* texts[] = {
        ":::",
        ":::m",
        ":::m01",
        ":::m0a0abcdefghij",
        ":::m-10abcdefghij",
        ":::m010C:\\a",
        ":::e999",
        ":::g",
        ":::d",
        ":::i",
        ":::i12",
        ":::s",
        ":::s00",
        ":::s005ab",
        ":::sx05abcde",
        ":::g005a.gigs\\0012",
        ":::g005a.gigs\\\\",
        ":::g005a.gigs\\0a012x",
        ":::g005a.gigp\\ 0012x",
        ":::dEA\\x1\\s\\KICK",
        ":::dEA\\\\s\\KICK",
        ":::dEA\\-01",
        ":::dEA\\0000000000001",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Result result = Set(text);
        EXPECT_FALSE(result.set);
        EXPECT_EQ(result.elements, "R:C F:previous.wav");
    }
}

} // namespace
