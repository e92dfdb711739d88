#include "tests/wdg/ScrollControlsFixture.h"
#include "wdg/List.h"

#include <string>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

using ChangeList = std::vector<std::pair<int32_t, int32_t>>;

// Records the texts the list hands to its cell drawing, as a derived list type would draw them.
class RecordingList : public List
{
public:
    void PaintCellText(VT::AFW::Picture& picture, int32_t row, int32_t column, const VT::PXL::RegionRect& cell,
                       const std::string& text, bool highlighted) override
    {
        cells.push_back({row, column, text});
        List::PaintCellText(picture, row, column, cell, text, highlighted);
    }
    struct Cell
    {
        int32_t row;
        int32_t column;
        std::string text;
    };
    std::vector<Cell> cells;
};

using Notices = TypedListener<ListEvent>;

class ListTest : public ScrollControlsTest
{
protected:
    // A list with the 4-pixel test font: rows 8 pixels apart (6 drawn, 2 spacing) below an 8-pixel
    // header; columns 0 and 1 of 30 and 40 pixels with 3-pixel gaps; the view starts at (3, 3).
    RecordingList* MakeList(int32_t rows, uint32_t mode = 1, VT::PXL::RegionRect rect = {0, 0, 180, 100})
    {
        auto* list = new RecordingList();
        list->HeaderElement().Text().SetFontId(kFont4);
        list->CellElement().Text().SetFontId(kFont4);
        list->SetColumnWidth(0, 30);
        list->SetColumnWidth(1, 40);
        list->SetSelectionMode(mode);
        Add(list, rect);
        for (int32_t i = 0; i < rows; ++i) {
            list->AddRow();
            list->SetCell(i, 1, std::to_string(i).c_str(), nullptr);
        }
        list->AddListener(&notices);
        return list;
    }
    static int32_t RowY(int32_t row) { return 11 + 8 * row + 2; }
    std::vector<int32_t> Selected(const List& list) const
    {
        std::vector<int32_t> rows;
        for (int32_t i = 0; i < list.RowCount(); ++i)
            if (list.Row(i).selected)
                rows.push_back(i);
        return rows;
    }
    // (code, row) of every notice but the button notices.
    ChangeList Changes() const
    {
        ChangeList out;
        for (size_t i = 0; i < notices.codes.size(); ++i)
            if (notices.codes[i] != 100101)
                out.push_back({notices.codes[i], notices.records[i].row});
        return out;
    }

    Notices notices;
};


} // namespace

TEST_F(ListTest, CellsOutsideTheListAreRefused)
{
    List* list = MakeList(2);
    EXPECT_FALSE(list->SetCell(0, 24, "x", nullptr));
    EXPECT_FALSE(list->SetCell(2, 0, "x", nullptr));
    EXPECT_FALSE(list->SetCell(-1, 0, "x", nullptr));
    EXPECT_TRUE(list->SetCell(1, 23, "x", "k"));
    EXPECT_EQ(list->Row(1).texts[23], "x");
    EXPECT_EQ(list->Row(1).keys[23], "k");
    list->SortByColumn(24); // does nothing
    EXPECT_EQ(list->Row(0).texts[1], "0");
}

TEST_F(ListTest, SelectionModesNotifyInOrder)
{
    struct Case
    {
        uint32_t mode;
        std::vector<int32_t> picks;
        std::vector<int32_t> selected;
        ChangeList changes;
    };
    const Case cases[] = {
        {0, {0, 1}, {}, {}},
        {1, {0, 1, 1}, {1}, {{100105, 0}, {100106, 0}, {100105, 1}, {100106, 1}, {100105, 1}}},
        {2, {0, 1, 1}, {0, 1}, {{100105, 0}, {100105, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        List* list = MakeList(3, c.mode);
        notices.Clear();
        for (int32_t row : c.picks)
            list->SelectRow(row, true, true, 0);
        EXPECT_EQ(Selected(*list), c.selected);
        EXPECT_EQ(Changes(), c.changes);
        list->RemoveListener(&notices);
        delete form.RemoveControl(1);
    }
}

TEST_F(ListTest, HeaderClicksSortDescendingFirstAndKeepEqualRowsInOrder)
{
    List* list = MakeList(5);
    const char* texts[] = {"b", "a", "b", "c", "k"};
    const char* keys[] = {nullptr, nullptr, nullptr, nullptr, "a"};
    for (int32_t i = 0; i < 5; ++i)
        list->SetCell(i, 0, texts[i], keys[i]);
    auto order = [&] {
        std::string s;
        for (int32_t i = 0; i < list->RowCount(); ++i)
            s += list->Row(i).texts[1];
        return s;
    };
    Click(10, 6); // header of column 0
    // "k" has a key but is compared by its text: the other rows have none.
    EXPECT_EQ(order(), "43021");
    ASSERT_FALSE(notices.codes.empty());
    EXPECT_EQ(notices.codes[1], 100111);
    EXPECT_EQ(notices.records[1].column, 0);
    Click(10, 6);
    EXPECT_EQ(order(), "10234");
}

TEST_F(ListTest, OlderRecordsKeepTheDefaultsOfFieldsTheyLack)
{
    const Bytes header = ByteWriter()
                             .Int32(2)
                             .Append(AreaRecordBytes(1, 0xFF112233, 0))
                             .Int32(1).Int32(1).Int32(kFont4).Int32(0).Int32(0).String("")
                             .Int32(2).Int32(3).Int32(4).Int32(5)
                             .Get();
    const Bytes part = ByteWriter().Int32(1).Int32(1).Int32(kFont12).Int32(2).Int32(1).String("ignored").Get();
    List v4;
    ASSERT_TRUE(ReadInto(v4, ByteWriter().Int32(4).Append(header).Append(part).Int32(2).Int32(7).Int32(9).Get()));
    EXPECT_EQ(v4.GetSelectionMode(), 2u);
    EXPECT_EQ(v4.GetColumnGap(), 7u);
    EXPECT_EQ(v4.GetRowSpacing(), 9u);
    EXPECT_EQ(v4.CellElement().Text().GetFontId(), kFont12);
    EXPECT_EQ(v4.CellElement().Text().GetHorizontalAlignment(), 2);
    EXPECT_EQ(v4.CellElement().Text().GetText(), "");
    EXPECT_EQ(v4.HeaderElement().GetColour(), 0xFF112233u);
    EXPECT_EQ(v4.GetBackgroundColour(), 0xFFD0D0E0u);
    EXPECT_EQ(v4.GetSelectedColour(), 0x80FFFFFFu);
    EXPECT_EQ(v4.GetGridColour(), 0xFF808080u);
    EXPECT_TRUE(v4.SortsOnHeaderClick());

    List v7;
    const Bytes v7Bytes = ByteWriter()
                              .Int32(7).Append(header).Append(header)
                              .Int32(0).Int32(1).Int32(2).Int32(3)
                              .Int32(int32_t(0xFF010203)).Int32(int32_t(0xFF040506)).Int32(int32_t(0x80070809))
                              .Int32(int32_t(0x800A0B0C)).Int32(12345).Int32(int32_t(0xC0000001)).Byte(1)
                              .Int32(int32_t(0xFF0D0E0F)).Int32(kIconStrip).Int32(0)
                              .Get();
    ASSERT_TRUE(ReadInto(v7, v7Bytes));
    EXPECT_EQ(v7.GetIconSpacing(), 3u);
    EXPECT_EQ(v7.GetBarColour(), 0xFF040506u);
    EXPECT_EQ(v7.GetRubberBandColour(), 0xC0000001u);
    EXPECT_TRUE(v7.HasGridLines());
    EXPECT_EQ(v7.GetIconPictureId(0), kIconStrip);

    auto copy = RoundTrip(v7);
    EXPECT_EQ(copy->GetSecondHighlightColour(), 0x800A0B0Cu);
    EXPECT_EQ(copy->GetGridColour(), 0xFF0D0E0Fu);
    EXPECT_EQ(copy->GetIconPictureId(0), kIconStrip);
    EXPECT_EQ(copy->HeaderElement().GetRightMargin(), 3);

    List bad;
    EXPECT_FALSE(ReadInto(bad, ByteWriter().Int32(10).Append(header).Append(header).Get()));
    List truncated;
    EXPECT_FALSE(ReadInto(truncated, ByteWriter().Int32(9).Append(header).Get()));
}

TEST_F(ListTest, HugeSpacingsOfADamagedRecordKeepTheGeometryInRange)
{
    const Bytes header = ByteWriter()
                             .Int32(2)
                             .Append(AreaRecordBytes(1, 0xFF112233, 0))
                             .Int32(1).Int32(1).Int32(kFont4).Int32(0).Int32(0).String("")
                             .Int32(2).Int32(3).Int32(4).Int32(5)
                             .Get();
    const Bytes part = ByteWriter().Int32(1).Int32(1).Int32(kFont12).Int32(2).Int32(1).String("").Get();
    auto* list = new List();
    ASSERT_TRUE(ReadInto(*list, ByteWriter()
                                    .Int32(4).Append(header).Append(part)
                                    .Int32(0).Int32(int32_t(0xFFFFFFF0)).Int32(0x77654321)
                                    .Get()));
    EXPECT_EQ(list->GetColumnGap(), 0xFFFFu);
    EXPECT_EQ(list->GetRowSpacing(), 0xFFFFu);
    form.AddControl(list); // lays the view out (UBSan)
    int32_t width = 0;
    int32_t height = 0;
    list->GetContentSize(width, height);
    EXPECT_GE(width, 0);
    EXPECT_GE(height, 0);
    list->SetRect({INT32_MIN + 5, INT32_MIN + 5, INT32_MAX - 5, INT32_MAX - 5}); // a rectangle wider than 32 bits
    Composite();
}

TEST_F(ListTest, TooWideTextsEndInATildeAndANarrowFirstColumnDrawsOnlyItsGrid)
{
    RecordingList* list = MakeList(1);
    // "abcd" is 10 pixels wide in the test font.
    list->SetCell(0, 0, "abcd", nullptr);
    for (int32_t width : {10, 9}) {
        list->SetColumnWidth(0, width);
        list->cells.clear();
        Composite();
        ASSERT_FALSE(list->cells.empty());
        EXPECT_EQ(list->cells[0].text, width == 10 ? "abcd" : "ab~");
    }

    RecordingList* icons = MakeList(1, 1, {0, 0, 180, 100});
    icons->SetId(2);
    icons->SetIconPictureIds(kIconStrip, 0); // icon area 6 + 1
    icons->SetColumnWidth(0, 5);
    icons->SetCell(0, 0, "abcd", nullptr);
    icons->SetGridLines(true);
    list->SetVisible(false);
    icons->cells.clear();
    Composite();
    for (const auto& cell : icons->cells)
        EXPECT_NE(cell.column, 0);
    EXPECT_EQ(Pixel(3 + 5 + 1, RowY(0)), icons->GetGridColour());
}

TEST_F(ListTest, MouseSelectionResizingAndActivation)
{
    List* list = MakeList(5, 2);
    // A click on the gap after column 0 counts as column 0.
    Click(3 + 31, RowY(1));
    ASSERT_FALSE(notices.records.empty());
    EXPECT_EQ(notices.records[0].column, 0);
    EXPECT_EQ(notices.records[0].row, 1);
    Click(50, RowY(3), VT::AFW::kShiftBit);
    EXPECT_EQ(Selected(*list), (std::vector<int32_t>{1, 2, 3}));
    Click(50, RowY(2), VT::AFW::kCtrlBit);
    EXPECT_EQ(Selected(*list), (std::vector<int32_t>{1, 3}));

    // Resizing column 1 stops at its minimum and notifies every move.
    list->SetColumnMinimumWidth(1, 15);
    notices.Clear();
    const int32_t edge = 3 + 33 + 40;
    Button(edge, 6, 1);
    Move(edge - 10, 6);
    EXPECT_EQ(list->GetCursorState(), 2); // west-east sizing
    EXPECT_EQ(form.GetCursorOwner(), list);
    Move(edge - 40, 6);
    Button(edge - 40, 6, 2);
    EXPECT_EQ(list->GetColumnWidth(1), 15);
    EXPECT_EQ(notices.codes, (std::vector<int32_t>{100101, 100110, 100110}));
    EXPECT_EQ(form.GetCaptureControl(), nullptr);
    Move(20, 6);
    EXPECT_EQ(list->GetCursorState(), 1); // the arrow over the header
    Move(50, RowY(2));
    EXPECT_EQ(list->GetCursorState(), 0);
    EXPECT_EQ(form.GetCursorOwner(), nullptr);
}

TEST_F(ListTest, ASecondClickOnTheSelectedRowActivatesIt)
{
    List* list = MakeList(3, 1);
    Click(50, RowY(2));
    notices.Clear();
    Click(50, RowY(2));
    EXPECT_EQ(Changes(), (ChangeList{{100107, 2}}));
    EXPECT_EQ(Selected(*list), (std::vector<int32_t>{2}));
}

TEST_F(ListTest, ARubberBandScrollsByTheDistanceAboveTheRows)
{
    List* list = MakeList(40, 2);
    list->SetScrollOffset(0, -40);
    Button(150, 50, 1); // right of the columns: empty space
    Move(150, 5);       // 6 pixels above the rows, which start below the 8-pixel header
    EXPECT_EQ(list->GetOffsetY(), -34);
    Move(150, 5);
    EXPECT_EQ(list->GetOffsetY(), -28);
    Button(150, 5, 2);
    EXPECT_EQ(form.GetCaptureControl(), nullptr);
}

TEST_F(ListTest, WithTheHeaderHiddenTheTopOfTheViewIsRowZero)
{
    List* list = MakeList(3);
    list->SetHeaderHidden(true);
    Composite();
    Click(50, 4);
    EXPECT_EQ(Selected(*list), (std::vector<int32_t>{0}));
}
