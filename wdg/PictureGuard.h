#pragma once

#include "afw/Picture.h"

namespace VT::WDG {

// Keeps the widgets' drawing inside the target picture: while it lives, a picture without a clip
// is clipped to its own pixels. A clip already set is left as it is; both are restored after.
class PictureGuard
{
public:
    explicit PictureGuard(VT::AFW::Picture& picture) : m_scope(picture)
    {
        if (!picture.IsClipActive()) {
            const VT::AFW::PicturePoint o = picture.Origin();
            picture.SetClip({-o.x, -o.y, picture.Width() - o.x, picture.Height() - o.y});
        }
    }

private:
    VT::AFW::PictureClipScope m_scope;
};

} // namespace VT::WDG
