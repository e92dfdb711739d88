#pragma once

#include "wdg/ScrollView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VT::WDG {

class Font;

// One node of a tree view; children are owned and deleted with it.
struct TreeNode
{
    std::string name;
    int32_t depth = 0;
    int32_t collapsedFrame = -1; // -1: the "+" box
    int32_t expandedFrame = -1;
    bool expanded = false;
    bool selected = false;
    bool marked = false;
    bool expandWhenSelected = false;
    std::vector<std::unique_ptr<TreeNode>> children;
};

// What a tree view tells its listeners.
struct TreeEvent
{
    int32_t eventCode = 0;
    void* eventData = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    TreeNode* node = nullptr;
};

// A tree of named nodes, one per row, indented by depth and preceded by an icon (a frame of the
// icon picture, or a "+" box); a click on the icon expands or collapses, a click on the text
// selects. The root ("<root>") is always the first row.
//
// Record after the base record: int32 version; from version 2: byte multi-select, row spacing,
// icon gap, indent, icon picture id, background, bar, selected and marked colours; version 3:
// an ignored word and the font id; version 4 (written): byte extra flag, an ignored word (1
// written) and the font id.
class TreeView : public ScrollView
{
public:
    static const char* TypeName() { return "Tree View"; }
    static Control* Create() { return new TreeView(); }

    TreeView();
    ~TreeView() override;

    // A child of the parent (the root when null) at its depth + 1, then a repaint and a layout.
    TreeNode* AddNode(TreeNode* parent, const std::string& name);
    TreeNode& Root() { return m_root; }
    TreeNode* GetCurrentNode() const { return m_current; }
    int32_t VisibleNodeCount(const TreeNode& node) const;
    int32_t MaxNodeWidth(const TreeNode& node) const;
    void DeselectAll(TreeNode& node, bool notify);
    void DeleteChildren(TreeNode& node);
    // The node at the point (null when none); onIcon tells whether the point lies on its icon.
    TreeNode* HitTest(int32_t x, int32_t y, bool& onIcon);

    void SetFontId(int32_t id);
    void SetIconPictureId(int32_t id);
    void SetMultiSelect(bool on) { m_multiSelect = on ? 1 : 0; }

    void GetContentSize(int32_t& width, int32_t& height) const override;
    int32_t GetLineStep() const override;
    bool HandleEvent(int32_t code, void* data) override;
    void AttachToForm(Form* form) override;
    void DetachFromForm() override;
    void Paint(VT::AFW::Picture& picture) override;
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) override;

    int32_t GetFontId() const { return m_font.id; }
    int32_t GetIconPictureId() const { return m_icon.id; }
    uint32_t GetRowSpacing() const { return m_rowSpacing; }
    uint32_t GetIconGap() const { return m_iconGap; }
    uint32_t GetIndent() const { return m_indent; }
    uint32_t GetSelectedColour() const { return m_selectedColour; }
    uint32_t GetMarkedColour() const { return m_markedColour; }
    bool IsMultiSelect() const { return m_multiSelect != 0; }
    uint8_t GetExtraFlag() const { return m_extraFlag; }

private:
    int32_t IconWidth() const;
    int32_t IconHeight() const;
    int32_t NameWidth(const TreeNode& node) const;
    int32_t PaintNode(VT::AFW::Picture& picture, TreeNode& node, int32_t y);
    void PaintNodeRow(VT::AFW::Picture& picture, int32_t x, int32_t y, int32_t frame, const TreeNode& node);
    TreeNode* HitNode(TreeNode& node, int32_t x, int32_t y, int32_t& rowY, bool& onIcon);
    void Toggle(TreeNode& node);
    void Notify(int32_t code, int32_t eventCode, void* eventData, int32_t x, int32_t y, TreeNode* node);

    ResourceRef<Font> m_font;
    ResourceRef<VT::AFW::Picture> m_icon;
    uint32_t m_rowSpacing = 1;
    uint32_t m_iconGap = 3;
    uint32_t m_indent = 4;
    uint32_t m_selectedColour = 0x80FFFFFF;
    uint32_t m_markedColour = 0x80800000;
    uint8_t m_multiSelect = 0;
    uint8_t m_extraFlag = 0;
    TreeNode m_root;
    TreeNode* m_current = nullptr;
};

} // namespace VT::WDG
