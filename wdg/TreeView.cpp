#include "wdg/TreeView.h"

#include "afw/KeyTables.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "wdg/Font.h"
#include "wdg/Form.h"
#include "wdg/PictureGuard.h"
#include "wdg/StreamState.h"

#include <algorithm>

namespace VT::WDG {
namespace {

// Spacings, gaps and indents of a record above this many pixels are taken as this many, so that
// the geometry sums stay inside 32 bits whatever a damaged form holds.
constexpr uint32_t kMaxSpacing = 0xFFFF;

} // namespace

TreeView::TreeView()
{
    m_root.name = "<root>";
}

TreeView::~TreeView()
{
    DeleteChildren(m_root);
}

TreeNode* TreeView::AddNode(TreeNode* parent, const std::string& name)
{
    TreeNode& owner = parent ? *parent : m_root;
    auto node = std::make_unique<TreeNode>();
    node->name = name;
    node->depth = owner.depth + 1;
    TreeNode* added = node.get();
    owner.children.push_back(std::move(node));
    Invalidate(0);
    Layout();
    return added;
}

int32_t TreeView::VisibleNodeCount(const TreeNode& node) const
{
    int32_t count = 1;
    if (node.expanded)
        for (const auto& child : node.children)
            count += VisibleNodeCount(*child);
    return count;
}

int32_t TreeView::NameWidth(const TreeNode& node) const
{
    return m_font.object ? m_font.object->TextWidth(node.name.c_str(), int32_t(node.name.size())) : 0;
}

int32_t TreeView::MaxNodeWidth(const TreeNode& node) const
{
    int32_t width = m_font.object ? std::max(0, NameWidth(node) + int32_t(m_indent) * node.depth) : 0;
    if (node.expanded)
        for (const auto& child : node.children)
            width = std::max(width, MaxNodeWidth(*child));
    return width;
}

void TreeView::DeselectAll(TreeNode& node, bool notify)
{
    if (node.selected) {
        node.selected = false;
        if (notify)
            Notify(100106, 0, nullptr, 0, 0, &node);
    }
    for (auto& child : node.children)
        DeselectAll(*child, notify);
}

void TreeView::DeleteChildren(TreeNode& node)
{
    for (auto& child : node.children)
        DeleteChildren(*child);
    if (m_current && m_current != &m_root)
        m_current = nullptr;
    node.children.clear();
}

int32_t TreeView::IconWidth() const
{
    return m_icon.object ? m_icon.object->FrameWidth() : 10;
}

int32_t TreeView::IconHeight() const
{
    return m_icon.object ? m_icon.object->FrameHeight() : 10;
}

int32_t TreeView::GetLineStep() const
{
    const int32_t font = m_font.object ? m_font.object->Height() : 10;
    return std::max(font, IconHeight()) + int32_t(m_rowSpacing);
}

void TreeView::GetContentSize(int32_t& width, int32_t& height) const
{
    height = VisibleNodeCount(m_root) * GetLineStep();
    width = MaxNodeWidth(m_root) + int32_t(m_iconGap) + IconWidth();
}

void TreeView::SetFontId(int32_t id)
{
    SetFontRef(m_font, id);
    Invalidate(0);
}

void TreeView::SetIconPictureId(int32_t id)
{
    SetPictureRef(m_icon, id);
    Invalidate(0);
}

void TreeView::AttachToForm(Form* form)
{
    ScrollView::AttachToForm(form);
    if (m_font.id != 0)
        AcquireFontRef(m_font);
    if (m_icon.id != 0)
        AcquirePictureRef(m_icon);
    Layout();
}

void TreeView::DetachFromForm()
{
    ReleaseFont(m_font);
    ReleasePicture(m_icon);
    ScrollView::DetachFromForm();
}

void TreeView::Paint(VT::AFW::Picture& picture)
{
    PictureGuard guard(picture);
    const VT::PXL::RegionRect& r = GetRect();
    picture.FillArea(r.left, r.top, r.right - r.left, r.bottom - r.top, GetBackgroundColour());
    PaintScrollBars(picture);
    const VT::PXL::RegionRect& view = GetView();
    const VT::AFW::PictureRect outer = picture.Clip();
    VT::AFW::PictureRect clip{std::max(view.left, outer.left), std::max(view.top, outer.top),
                              std::min(view.right, outer.right), std::min(view.bottom, outer.bottom)};
    if (clip.left >= clip.right || clip.top >= clip.bottom)
        return;
    picture.SetClip(clip);
    PaintNode(picture, m_root, view.top + GetOffsetY());
}

int32_t TreeView::PaintNode(VT::AFW::Picture& picture, TreeNode& node, int32_t y)
{
    const bool open = node.expanded || (node.expandWhenSelected && node.selected);
    int32_t frame = node.collapsedFrame;
    if ((node.expanded && !node.children.empty()) || (node.expandWhenSelected && node.selected))
        frame = node.expandedFrame;
    const int32_t x = GetView().left + GetOffsetX() + int32_t(m_indent) * node.depth;
    PaintNodeRow(picture, x, y, frame, node);
    int32_t height = GetLineStep();
    if (open)
        for (auto& child : node.children) {
            if (y + height >= picture.Clip().bottom)
                break; // nothing below the view is drawn
            height += PaintNode(picture, *child, y + height);
        }
    return height;
}

void TreeView::PaintNodeRow(VT::AFW::Picture& picture, int32_t x, int32_t y, int32_t frame, const TreeNode& node)
{
    const Font* font = m_font.object;
    if (!font)
        return;
    const int32_t iconW = IconWidth();
    const int32_t iconH = IconHeight();
    const int32_t fontH = font->Height();
    if (frame == -1 || !m_icon.object) {
        if (fontH < iconH) {
            const int32_t plus = font->TextWidth("+", 1);
            const int32_t dx = plus < iconW ? (iconW - plus) / 2 : 0;
            font->DrawText(picture, x + dx, y + (iconH - fontH) / 2, 0, 0, plus, fontH, "+", false);
        }
    } else {
        picture.DrawFrame(x, y, *m_icon.object, frame, nullptr);
    }
    const int32_t tx = x + iconW + int32_t(m_iconGap);
    const int32_t ty = y + ((iconH - fontH) >> 1);
    const int32_t width = NameWidth(node);
    if (node.selected || node.marked) {
        picture.FillArea(tx, ty, width, fontH, node.selected ? m_selectedColour : m_markedColour);
        font->DrawSelectedText(picture, tx, ty, 0, 0, width, fontH, node.name.c_str(), false);
    } else {
        font->DrawText(picture, tx, ty, 0, 0, width, fontH, node.name.c_str(), false);
    }
}

TreeNode* TreeView::HitNode(TreeNode& node, int32_t x, int32_t y, int32_t& rowY, bool& onIcon)
{
    const int32_t h = GetLineStep();
    const int32_t left = GetView().left + GetOffsetX() + int32_t(m_indent) * node.depth;
    const int32_t right = left + IconWidth() + int32_t(m_iconGap) + NameWidth(node);
    if (y >= rowY && y < rowY + h && x >= left && x < right) {
        onIcon = x < left + int32_t(m_iconGap) + IconWidth();
        return &node;
    }
    rowY += h;
    if (node.expanded)
        for (auto& child : node.children)
            if (TreeNode* hit = HitNode(*child, x, y, rowY, onIcon))
                return hit;
    return nullptr;
}

TreeNode* TreeView::HitTest(int32_t x, int32_t y, bool& onIcon)
{
    onIcon = false;
    const VT::PXL::RegionRect& view = GetView();
    if (x < view.left || x >= view.right || y < view.top || y >= view.bottom)
        return nullptr;
    int32_t rowY = view.top + GetOffsetY();
    return HitNode(m_root, x, y, rowY, onIcon);
}

void TreeView::Notify(int32_t code, int32_t eventCode, void* eventData, int32_t x, int32_t y, TreeNode* node)
{
    TreeEvent event{eventCode, eventData, x, y, node};
    NotifyListeners(code, &event, false);
}

void TreeView::Toggle(TreeNode& node)
{
    node.expanded = !node.expanded;
    Notify(node.expanded ? 100107 : 100108, 0, nullptr, 0, 0, &node);
}

bool TreeView::HandleEvent(int32_t code, void* data)
{
    if (ScrollView::HandleEvent(code, data))
        return true;
    if (code != VT::AFW::kEventMouseButton || !data)
        return false;
    auto* mouse = static_cast<MouseEvent*>(data);
    bool onIcon = false;
    TreeNode* node = HitTest(mouse->x, mouse->y, onIcon);
    Notify(100101, code, mouse, mouse->x, mouse->y, node);
    if (mouse->button != 1)
        return false;
    if (mouse->action == 1) {
        if (!node)
            return false;
        if (onIcon) {
            Toggle(*node);
        } else if (node == &m_root) {
            DeselectAll(m_root, true);
            m_current = nullptr;
        } else {
            const bool was = node->selected;
            if ((mouse->modifiers & VT::AFW::kShiftBit) && m_multiSelect) {
                node->selected = !node->selected;
            } else if (!node->selected) {
                DeselectAll(m_root, true);
                node->selected = true;
            }
            if (node->selected != was)
                Notify(node->selected ? 100105 : 100106, code, mouse, mouse->x, mouse->y, node);
            m_current = node;
        }
        Invalidate(0);
        return true;
    }
    if (mouse->action == 3) {
        if (!node || onIcon)
            return false;
        Toggle(*node);
        Invalidate(0);
        return true;
    }
    return false;
}

bool TreeView::ReadRecord(VT::PXL::DataStream& stream)
{
    if (!ScrollView::ReadRecord(stream))
        return false;
    const int32_t version = stream.ReadInt32();
    if (version >= 2) {
        m_multiSelect = stream.ReadByte();
        m_rowSpacing = std::min(stream.ReadUInt32(), kMaxSpacing);
        m_iconGap = std::min(stream.ReadUInt32(), kMaxSpacing);
        m_indent = std::min(stream.ReadUInt32(), kMaxSpacing);
        m_icon.id = stream.ReadInt32();
        SetBackgroundColour(stream.ReadUInt32());
        SetBarColour(stream.ReadUInt32());
        m_selectedColour = stream.ReadUInt32();
        m_markedColour = stream.ReadUInt32();
    }
    if (version == 3) {
        stream.ReadInt32();
        m_font.id = stream.ReadInt32();
    } else if (version == 4) {
        m_extraFlag = stream.ReadByte();
        stream.ReadInt32();
        m_font.id = stream.ReadInt32();
    }
    return IsStreamGood(stream);
}

bool TreeView::WriteRecord(VT::PXL::DataStream& stream)
{
    if (!ScrollView::WriteRecord(stream))
        return false;
    stream.WriteInt32(4);
    stream.WriteByte(m_multiSelect);
    stream.WriteInt32(int32_t(m_rowSpacing));
    stream.WriteInt32(int32_t(m_iconGap));
    stream.WriteInt32(int32_t(m_indent));
    stream.WriteInt32(m_icon.id);
    stream.WriteInt32(int32_t(GetBackgroundColour()));
    stream.WriteInt32(int32_t(GetBarColour()));
    stream.WriteInt32(int32_t(m_selectedColour));
    stream.WriteInt32(int32_t(m_markedColour));
    stream.WriteByte(m_extraFlag);
    stream.WriteInt32(1);
    stream.WriteInt32(m_font.id);
    return IsStreamGood(stream);
}

} // namespace VT::WDG
