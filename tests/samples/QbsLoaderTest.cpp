#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "samples/QbsExtension.h"
#include "tests/common/ScriptedPresenter.h"

namespace {

using notara::test::ScriptedPresenter;

TEST(QbsLoader, FileVersionIsCutAtItsThirdSeparator)
{
    const struct
    {
        std::string text;
        bool accepted;
    } cases[] = {
        {"1, 2, 9, 0", true},
        {"1, 2, 9", true},
        {"1, 2, 9.77 beta", true},
        {"1.2.9.0", false},
        {"1,2,9,0", false},
        {"1, 2, 10, 0", false},
        {"", false},
        {"1, 2, 9" + std::string(293, ' '), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptedQbsFileVersion(c.text.c_str()), c.accepted) << '"' << c.text << '"';
    EXPECT_FALSE(IsAcceptedQbsFileVersion(nullptr));
}

TEST(QbsLoader, VersionRecordIsReadOnlyWithinItsLimit)
{
    static const char german[] = "a=b\0\\StringFileInfo\\040704b0\\FileVersion=1, 2, 9, 0\0";
    ASSERT_NE(FindQbsFileVersion(german), nullptr);
    EXPECT_STREQ(FindQbsFileVersion(german), "1, 2, 9, 0");
    static const char english[] = "\\StringFileInfo\\040904b0\\FileVersion=1, 2, 9, 0\0";
    EXPECT_EQ(FindQbsFileVersion(english), nullptr);
    std::string endless = std::string("\\StringFileInfo\\040704b0\\FileVersion=1, 2, 9, 0") + '\0';
    endless += std::string(5000, 'x');
    EXPECT_EQ(FindQbsFileVersion(endless.c_str()), nullptr) << "no end within 4096 bytes";
}

bool IsLoaded(const std::string& folder)
{
    void* module = dlopen((folder + "/VT_QBS_1_2_9.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr)
        dlclose(module);
    return module != nullptr;
}

bool TableIsEmpty()
{
    const QbsExtension& t = qbsExtension;
    return t.module == nullptr && t.GetNumClients == nullptr && t.GetSegment == nullptr &&
           t.LoadSegment == nullptr && t.SetBufferSize == nullptr && t.Terminate == nullptr &&
           t.Initialize == nullptr;
}

class QbsLoaderLibraries : public testing::Test
{
protected:
    void TearDown() override
    {
        UnloadQbsExtension();
        qbsExtension = QbsExtension{};
        SetQbsExtensionFolder(nullptr);
    }

    ScriptedPresenter presenter;
};

TEST_F(QbsLoaderLibraries, RejectedAndHalfBoundLibrariesAreUnloaded)
{
    const struct
    {
        const char* variant;
        bool message;
    } cases[] = {
        {"dotted", true},
        {"newer", true},
        {"english", true},
        {"noversion", true},
        {"nogetsegment", false},
        {"missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const std::string folder = std::string(NOTARA_QBS_VARIANTS) + "/" + c.variant;
        SetQbsExtensionFolder(folder.c_str());
        presenter.shown.clear();
        EXPECT_FALSE(LoadQbsExtension());
        EXPECT_TRUE(TableIsEmpty());
        EXPECT_FALSE(IsLoaded(folder));
        int major = 0;
        EXPECT_FALSE(GetQbsExtensionVersion(&major, nullptr, nullptr));
        if (!c.message) {
            EXPECT_TRUE(presenter.shown.empty());
            continue;
        }
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_EQ(presenter.shown[0].text,
                  "the QBS extension currently installed does not match\nyour program version! "
                  "Please get a QBS extension\nv1.2.9 or upgrade your product!");
        EXPECT_EQ(presenter.shown[0].icon, os::MessageIcon::Information);
    }
}

TEST_F(QbsLoaderLibraries, TheBuiltExtensionBindsOnceAndIsFreedWithoutClients)
{
    SetQbsExtensionFolder(NOTARA_QBS_FOLDER);
    ASSERT_TRUE(LoadQbsExtension());
    EXPECT_TRUE(presenter.shown.empty());
    const QbsExtension bound = qbsExtension;
    EXPECT_NE(bound.GetSegment, nullptr);
    int major = 0, minor = 0, build = 0;
    ASSERT_TRUE(GetQbsExtensionVersion(&major, &minor, &build));
    EXPECT_EQ(major * 10000 + minor * 100 + build, 10209);

    EXPECT_FALSE(LoadQbsExtension()) << "bound already";
    EXPECT_EQ(qbsExtension.module, bound.module);
    EXPECT_EQ(qbsExtension.Initialize, bound.Initialize);

    UnloadQbsExtension();
    EXPECT_TRUE(TableIsEmpty());
    EXPECT_FALSE(IsLoaded(NOTARA_QBS_FOLDER));
    EXPECT_FALSE(GetQbsExtensionVersion(&major, &minor, &build));
}

TEST_F(QbsLoaderLibraries, AClientLeftKeepsTheLibraryAndItsEntryPoints)
{
    SetQbsExtensionFolder(NOTARA_QBS_FOLDER);
    ASSERT_TRUE(LoadQbsExtension());
    void* module = qbsExtension.module;
    const int32_t client = qbsExtension.Initialize();
    qbsExtension.SetBufferSize(client, 0, 0);

    UnloadQbsExtension();
    EXPECT_EQ(qbsExtension.module, nullptr);
    ASSERT_NE(qbsExtension.Terminate, nullptr);
    EXPECT_TRUE(IsLoaded(NOTARA_QBS_FOLDER));
    EXPECT_EQ(qbsExtension.GetNumClients(), 1);

    qbsExtension.Terminate(client);
    dlclose(module);
    EXPECT_FALSE(IsLoaded(NOTARA_QBS_FOLDER));
}

// Run by CTest a second time with the built extension's folder on LD_LIBRARY_PATH: nothing loads,
// since nothing lies beside this program.
TEST(QbsLoader, NeverSearchesTheLibraryPath)
{
    SetQbsExtensionFolder(nullptr);
    EXPECT_FALSE(LoadQbsExtension());
    EXPECT_TRUE(TableIsEmpty());
}

} // namespace
