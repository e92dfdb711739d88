#include "platform/pxl/FilePath.h"
#include "platform/pxl/FileType.h"

#include "os/HostPath.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace VT::PXL;

namespace {

class FilePathTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(InitFileTypes()); }
    void TearDown() override { DeInitFileTypes(); }

    // The Windows text of a file in the test's folder.
    std::string WindowsText(const std::string& name) const
    {
        return os::ToWindowsPath(m_dir.File(name).c_str());
    }

    notara::test::TempDir m_dir;
};

std::string RunPython(const std::string& script, const std::string& input, const std::string& folder)
{
    const std::string inputFile = folder + "/python-input.txt";
    const std::string scriptFile = folder + "/script.py";
    std::ofstream(inputFile, std::ios::binary) << input;
    std::ofstream(scriptFile, std::ios::binary) << script;
    std::string output;
    FILE* pipe = popen(("python3 '" + scriptFile + "' < '" + inputFile + "'").c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    if (pclose(pipe) != 0)
        output.clear();
    return output;
}

std::vector<std::string> SplitFields(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;)
    {
        const size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

std::string WithoutTrailingSeparators(std::string text)
{
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}

// Drive, folder, name and extension agree with python's ntpath, the reference for Windows path
// splitting: splitdrive gives the drive, split the folder (without its trailing separators) and
// the final component, splitext the name and extension.
TEST_F(FilePathTest, PartsAgreeWithNtpath)
{
    const std::vector<std::string> texts = {
        "C:\\a\\b.wav",        "C:/data/kick.WAV",  "\\\\srv\\share\\a\\b.wav", "\\\\srv\\share",
        "//srv/share/dir/x.y", "C:",                "C:\\",                     ".profile",
        "C:\\dir\\.profile",   "a.b.c",             "folder\\name.",            "\\rooted\\file",
        "rel\\path\\x.tar.gz", "C:x.wav",           "C:\\dir.d\\noext",         "a.b\\c",
        "C:\\a\\b\\",          "D:\\Samples\\Kick 01.aif"};
    std::string input;
    for (const std::string& text : texts)
        input += text + "\n";
    const std::string script = "import ntpath, sys\n"
                               "for p in sys.stdin.read().split('\\n')[:-1]:\n"
                               "    d = ntpath.splitdrive(p)[0]\n"
                               "    head, tail = ntpath.split(p)\n"
                               "    root, ext = ntpath.splitext(tail)\n"
                               "    print('|'.join(x.replace('/', '\\\\') for x in (d, head, root, ext)))\n";
    const std::string output = RunPython(script, input, m_dir.Path().string());
    ASSERT_FALSE(output.empty()) << "python3 is not available";
    const std::vector<std::string> lines = SplitFields(output, '\n');
    ASSERT_GE(lines.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE(texts[i]);
        const std::vector<std::string> expected = SplitFields(lines[i], '|');
        ASSERT_EQ(expected.size(), 4u);
        const FilePath path(texts[i].c_str());
        EXPECT_EQ(path.GetDrive(), expected[0]);
        EXPECT_EQ(WithoutTrailingSeparators(path.GetDrive() + std::string(path.GetFolder())),
                  WithoutTrailingSeparators(expected[1]));
        EXPECT_EQ(path.GetName(), expected[2]);
        EXPECT_EQ(path.GetExtension(), expected[3]);
        EXPECT_EQ(std::string(path.GetDrive()) + path.GetFolder() + path.GetName() + path.GetExtension(),
                  path.GetFullText());
    }
}

struct KindCase
{
    const char* text;
    int32_t kindBefore;
    bool strictAnswer;
    int32_t kindAfter;
    const char* full;
};

TEST_F(FilePathTest, KindsAndStrictParses)
{
    const KindCase cases[] = {
        {"C:", FilePath::kUndetermined, true, FilePath::kVolume, "C:"},
        {"C:\\data", FilePath::kUndetermined, true, FilePath::kFile, "C:\\data"},
        {"C:\\data\\", FilePath::kUndetermined, true, FilePath::kFolder, "C:\\data\\"},
        {"C:/data/kick.WAV", FilePath::kUndetermined, true, FilePath::kFile, "C:\\data\\kick.WAV"},
        {"C:/data", FilePath::kFolder, true, FilePath::kFolder, "C:\\data\\"},
        {"C:", FilePath::kFolder, false, FilePath::kFolder, "C:"},
        {"C:\\x.wav", FilePath::kVolume, false, FilePath::kVolume, "C:\\x.wav"},
        {"C:", FilePath::kFile, false, FilePath::kFile, "C:"},
        {"C:\\a\\", FilePath::kFile, false, FilePath::kFile, "C:\\a\\"},
        {"x.wav", FilePath::kFile, false, FilePath::kFile, "x.wav"},
        {"\\\\srv\\share", FilePath::kUndetermined, true, FilePath::kVolume, "\\\\srv\\share"},
        {"C:\\a\\.profile", FilePath::kUndetermined, true, FilePath::kFile, "C:\\a\\.profile"},
    };
    for (const KindCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " kind " + std::to_string(c.kindBefore));
        FilePath path;
        path.SetKind(c.kindBefore);
        EXPECT_EQ(path.SetChecked(c.text), c.strictAnswer);
        EXPECT_EQ(path.GetKind(), c.kindAfter);
        EXPECT_STREQ(path.GetFullText(), c.full);
        if (c.kindAfter == FilePath::kFolder)
        {
            EXPECT_EQ(path.GetFileType(), GetStandardFileType(kFileTypeDirectory));
        }
        if (c.kindAfter == FilePath::kVolume)
        {
            EXPECT_EQ(path.GetFileType(), GetStandardFileType(kFileTypeVolume));
        }
    }

    FilePath empty("");
    EXPECT_TRUE(empty.Parse(true));
    EXPECT_EQ(empty.GetKind(), FilePath::kUndetermined);
}

TEST_F(FilePathTest, SettersRebuildTheText)
{
    FilePath path("C:\\a\\b.wav");
    path.SetFileType(GetStandardFileType(kFileTypeWav));
    path.SetExtension("aif", false);
    EXPECT_STREQ(path.GetFullText(), "C:\\a\\b.aif");
    path.SetExtension(".txt", true);
    EXPECT_STREQ(path.GetFullText(), "C:\\a\\b.txt");
    path.SetFileName("c.mid");
    EXPECT_STREQ(path.GetFullText(), "C:\\a\\c.mid");
    EXPECT_EQ(path.GetFileType(), GetStandardFileType(kFileTypeWav));
    path.SetDrive("D:");
    EXPECT_STREQ(path.GetFullText(), "D:\\a\\c.mid");
    EXPECT_STREQ(path.GetFolderText().GetText(), "D:\\a\\");
    path.SetFolder("E:/x/y");
    EXPECT_STREQ(path.GetFullText(), "E:\\x\\y\\c.mid");

    FilePath folder;
    folder.SetFolder("C:\\Samples");
    EXPECT_EQ(folder.GetKind(), FilePath::kFolder);
    EXPECT_EQ(folder.GetFileType(), GetStandardFileType(kFileTypeDirectory));
    // A folder given a file name becomes a file and drops the folder type.
    folder.SetFileName("kick.wav");
    EXPECT_EQ(folder.GetKind(), FilePath::kFile);
    EXPECT_EQ(folder.GetFileType(), nullptr);
    EXPECT_STREQ(folder.GetFullText(), "C:\\Samples\\kick.wav");

    FilePath copy;
    copy = folder;
    EXPECT_STREQ(copy.GetName(), "kick");
    copy.Clear();
    EXPECT_STREQ(copy.GetFullText(), "");
    EXPECT_EQ(copy.GetKind(), FilePath::kUndetermined);
}

TEST_F(FilePathTest, ApplyDefaultExtensionTakesTheTypesFirstExtension)
{
    FilePath path("C:\\a\\b");
    path.SetFileType(GetStandardFileType(kFileTypeAiff));
    EXPECT_TRUE(path.ApplyDefaultExtension());
    EXPECT_STREQ(path.GetFullText(), "C:\\a\\b.aif");

    path.Set("C:\\a\\b.txt");
    EXPECT_FALSE(path.ApplyDefaultExtension());
    EXPECT_STREQ(path.GetFullText(), "C:\\a\\b.aif");

    FilePath untyped("C:\\a\\b");
    EXPECT_TRUE(untyped.ApplyDefaultExtension());
    EXPECT_STREQ(untyped.GetFullText(), "C:\\a\\b.*");
}

TEST_F(FilePathTest, DetectFileTypeOnExistingFiles)
{
    std::ofstream(m_dir.File("KICK.WAV")) << "RIFF";
    std::string text = WindowsText("KICK.WAV");
    ASSERT_FALSE(text.empty());
    for (char& c : text)
        if (c == '\\')
            c = '/';
    FilePath kick(text.c_str());
    EXPECT_EQ(kick.GetFullText()[2], '\\');
    EXPECT_TRUE(kick.Exists());
    EXPECT_TRUE(kick.DetectFileType());
    EXPECT_EQ(kick.GetFileType(), GetStandardFileType(kFileTypeWav));
    EXPECT_FALSE(kick.DetectFileType()); // unchanged

    FilePath missing(WindowsText("missing.wav").c_str());
    EXPECT_FALSE(missing.DetectFileType());
    EXPECT_EQ(missing.GetFileType(), nullptr);

    std::ofstream(m_dir.File("notes.xyz")) << "?";
    FilePath unknown(WindowsText("notes.xyz").c_str());
    EXPECT_TRUE(unknown.DetectFileType());
    EXPECT_EQ(unknown.GetFileType(), GetStandardFileType(kFileTypeUnknown));

    // A second type claiming "wav" makes it ambiguous: the type stays as it was.
    const FileTypeBatch batch = BeginFileTypeBatch();
    ASSERT_NE(RegisterFileType("Wave Alias", "Wave Aliases", "WAV", "WAVE"), nullptr);
    EndFileTypeBatch(batch);
    EXPECT_EQ(FindFileTypeByExtension("wav"), nullptr);
    FilePath again(text.c_str());
    again.SetFileType(GetStandardFileType(kFileTypeMidi));
    EXPECT_FALSE(again.DetectFileType());
    EXPECT_EQ(again.GetFileType(), GetStandardFileType(kFileTypeMidi));
    RollbackFileTypeBatch(batch);
    EXPECT_EQ(FindFileTypeByExtension("wav"), GetStandardFileType(kFileTypeWav));
}

TEST_F(FilePathTest, CreateEmptyFileNeedsAFileWithAType)
{
    FilePath untyped(WindowsText("new.wav").c_str());
    EXPECT_FALSE(untyped.CreateEmptyFile());
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("new.wav")));

    FilePath typed(WindowsText("new.wav").c_str());
    typed.SetFileType(GetStandardFileType(kFileTypeWav));
    EXPECT_TRUE(typed.CreateEmptyFile());
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("new.wav")));
    EXPECT_EQ(std::filesystem::file_size(m_dir.File("new.wav")), 0u);
    EXPECT_TRUE(typed.CreateEmptyFile()); // exists already

    EXPECT_TRUE(DeleteFileAtPath(typed.GetFullText()));
    EXPECT_FALSE(typed.Exists());
    EXPECT_FALSE(DeleteFileAtPath(typed.GetFullText()));
}

TEST_F(FilePathTest, StandardRegistry)
{
    EXPECT_EQ(GetFileTypeCount(), 12);
    EXPECT_EQ(GetFileTypeFilterCount(), 16); // one per type, and four more
    const FileType* aiff = GetStandardFileType(kFileTypeAiff);
    ASSERT_NE(aiff, nullptr);
    EXPECT_STREQ(aiff->name.GetText(), "AIFF File");
    ASSERT_EQ(aiff->extensions.size(), 2u);
    EXPECT_STREQ(aiff->extensions[1].GetText(), "aiff");
    EXPECT_STREQ(GetStandardFileType(kFileTypeExecutable)->extensions[1].GetText(), "com");
    EXPECT_STREQ(GetStandardFileType(kFileTypeLibrary)->pluralName.GetText(), "Dynamic Link Libraries");
    EXPECT_EQ(GetStandardFileType(12), nullptr);

    const FileTypeFilter* audio = GetStandardFileTypeFilter(kFilterAudioFiles);
    ASSERT_NE(audio, nullptr);
    EXPECT_STREQ(audio->pluralName.GetText(), "Audio Files");
    ASSERT_EQ(audio->members.size(), 2u);
    EXPECT_EQ(audio->members[0], GetStandardFileType(kFileTypeWav));
    EXPECT_EQ(GetStandardFileTypeFilter(kFilterAllFiles), GetStandardFileType(kFileTypeUnknown)->filter);
    EXPECT_TRUE(GetStandardFileTypeFilter(kFilterSampleFiles)->members.empty());

    EXPECT_EQ(FindFileTypeByExtension("AIFF"), aiff);
    EXPECT_EQ(FindFileTypeByExtension("aif"), aiff);
    EXPECT_EQ(FindFileTypeByExtension("flac"), GetStandardFileType(kFileTypeUnknown));
    EXPECT_EQ(FindFileTypeByExtension("*"), nullptr); // the three generic types share it
    EXPECT_EQ(GetFileTypeOrUnknown(nullptr), GetStandardFileType(kFileTypeUnknown));

    // A second initialisation changes nothing.
    FileType* wav = GetStandardFileType(kFileTypeWav);
    EXPECT_TRUE(InitFileTypes());
    EXPECT_EQ(GetStandardFileType(kFileTypeWav), wav);
    EXPECT_EQ(GetFileTypeCount(), 12);

    EXPECT_FALSE(DeInitFileTypes());
    EXPECT_EQ(GetFileTypeCount(), 0);
    EXPECT_EQ(GetStandardFileType(kFileTypeWav), nullptr);
    EXPECT_EQ(FindFileTypeByExtension("wav"), nullptr);
    EXPECT_TRUE(InitFileTypes());
    EXPECT_EQ(FindFileTypeByExtension("wav"), GetStandardFileType(kFileTypeWav));
}

TEST_F(FilePathTest, BatchesBeginEndAndRollBackLastInFirstOut)
{
    EXPECT_FALSE(IsFileTypeBatchOpen());
    EXPECT_EQ(RegisterFileType("Outside", "Outsides", "out", "????"), nullptr);
    EXPECT_EQ(CreateFileTypeFilter("Outside", "Outsides"), nullptr);

    const FileTypeBatch first = BeginFileTypeBatch();
    EXPECT_GE(first.id, 0);
    EXPECT_EQ(first.typeCount, 12);
    EXPECT_EQ(first.filterCount, 16);
    const FileTypeBatch nested = BeginFileTypeBatch();
    EXPECT_EQ(nested.id, -1);
    EXPECT_EQ(nested.typeCount, -1);
    EXPECT_EQ(nested.filterCount, -1);
    FileType* sfz = RegisterFileType("SFZ File", "SFZ Files", "sfz", "????");
    ASSERT_NE(sfz, nullptr);
    AddFileTypeToFilter(sfz, GetStandardFileTypeFilter(kFilterSampleFiles));
    EndFileTypeBatch({first.id, first.typeCount + 1, first.filterCount}); // not what Begin answered
    EXPECT_TRUE(IsFileTypeBatchOpen());
    EndFileTypeBatch(first);
    EXPECT_FALSE(IsFileTypeBatchOpen());

    const FileTypeBatch second = BeginFileTypeBatch();
    EXPECT_EQ(second.id, first.id + 1);
    EXPECT_EQ(second.typeCount, 13);
    ASSERT_NE(RegisterFileType("Patch", "Patches", "vpi", "????"), nullptr);
    EndFileTypeBatch(second);
    EXPECT_NE(FindFileTypeByExtension("vpi"), GetStandardFileType(kFileTypeUnknown));

    RollbackFileTypeBatch(first); // not the last one: nothing happens
    EXPECT_EQ(FindFileTypeByExtension("sfz"), sfz);
    RollbackFileTypeBatch(second);
    EXPECT_EQ(FindFileTypeByExtension("vpi"), GetStandardFileType(kFileTypeUnknown));
    EXPECT_EQ(FindFileTypeByExtension("sfz"), sfz);
    RollbackFileTypeBatch(first);
    EXPECT_EQ(FindFileTypeByExtension("sfz"), GetStandardFileType(kFileTypeUnknown));
    // The standard filter that offered the type no longer points to it.
    EXPECT_TRUE(GetStandardFileTypeFilter(kFilterSampleFiles)->members.empty());

    const FileTypeBatch again = BeginFileTypeBatch();
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.typeCount, 12);
    EndFileTypeBatch(again);
    RollbackFileTypeBatch(again);
}

} // namespace
