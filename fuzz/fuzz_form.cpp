// The widget library's readers of the library's resources: the first byte picks the reader, the
// rest is the resource, in a block of exactly its size so that a read past its end is caught.
//   0  a form (FRM) with the player's control types registered; it is then painted
//   1  a picture map (PM)
//   2  a font map (FM)
//   3  a font record (FNT), attached to a picture cache whose glyph strip is a small test strip
#include <cstdint>
#include <cstring>
#include <memory>

#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "platform/pxl/RectRegion.h"
#include "platform/pxl/RegionPool.h"
#include "wdg/ControlTypes.h"
#include "wdg/Font.h"
#include "wdg/Form.h"
#include "wdg/ResourceCache.h"

namespace {

// Once per process: the region pool and the player's control types.
void RegisterTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    VT::PXL::AcquireRegionPool();
    VT::WDG::RegisterLabel();
    VT::WDG::RegisterSwitch();
    VT::WDG::RegisterValueEdit();
    VT::WDG::RegisterSelector();
    VT::WDG::RegisterButtonMenu();
    VT::WDG::RegisterLevelMonitor();
    VT::WDG::RegisterScope();
    VT::WDG::RegisterShadeArea();
    VT::WDG::RegisterTextEdit();
    VT::WDG::RegisterTreeView();
    VT::WDG::RegisterList();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t selector = data[0] % 4;
    const size_t length = size - 1;
    const std::unique_ptr<unsigned char[]> bytes(new unsigned char[length + 1]);
    if (length > 0)
        std::memcpy(bytes.get(), data + 1, length);
    VT::PXL::MemoryStorage storage;
    storage.OpenOver(VT::PXL::IStorage::kModeRead, bytes.get(), int32_t(length));
    VT::PXL::DataStream stream(&storage);
    RegisterTypes();
    switch (selector) {
    case 0: {
        VT::WDG::Form form;
        form.Read(stream);
        form.OnLoaded();
        // Painting walks every control's rectangle; keep the picture small.
        VT::AFW::Picture picture;
        picture.SetSize(64, 64, true);
        picture.SetClip({0, 0, 64, 64});
        VT::PXL::RectRegion clip;
        clip.extents = {0, 0, 64, 64};
        form.Paint(picture, clip);
        VT::PXL::RectRegion region;
        form.GetUpdateRegion(region);
        form.SendEvent(VT::WDG::kEventFormTick, nullptr);
        break;
    }
    case 1: {
        VT::WDG::PictureCache pictures;
        pictures.ReadMap(stream);
        break;
    }
    case 2: {
        VT::WDG::PictureCache pictures;
        VT::WDG::FontCache fonts(&pictures);
        fonts.ReadMap(stream);
        break;
    }
    default: {
        VT::WDG::PictureCache pictures;
        VT::WDG::Font font;
        if (font.Read(stream)) {
            font.Attach(&pictures);
            VT::AFW::Picture picture;
            picture.SetSize(32, 16, true);
            font.DrawText(picture, 0, 0, -3, -2, 40, 20, "Notara", true);
            font.DrawSelectedText(picture, -4, 2, 0, 0, 40, 20, "Abc", false);
            font.DrawCaret(picture, 3, 3);
            font.Detach();
        }
        break;
    }
    }
    return 0;
}
