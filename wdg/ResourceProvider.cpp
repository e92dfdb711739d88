#include "wdg/ResourceProvider.h"

#include "afw/Application.h"
#include "platform/pxl/ResourceDataStream.h"
#include "wdg/ResourceCache.h"

namespace VT::WDG {

VT::PXL::ResourceDataStream* ResourceProvider::OpenResource(int32_t id, const char* typeName)
{
    VT::AFW::Application* application = VT::AFW::Application::Instance();
    return application ? application->OpenResource(id, typeName, 1) : nullptr;
}

bool ResourceProvider::Init(int32_t pictureMapId, int32_t fontMapId)
{
    if (m_initialised)
        return true;
    bool ok = false;
    m_pictures = CreatePictureCache();
    if (m_pictures && m_pictures->Init(pictureMapId)) {
        m_fonts = CreateFontCache(m_pictures);
        ok = m_fonts && m_fonts->Init(fontMapId);
    }
    m_initialised = 1;
    if (!ok)
        Release();
    return ok;
}

bool ResourceProvider::LoadResourceMaps(int32_t pictureMapId, int32_t fontMapId)
{
    if (!m_initialised || (pictureMapId == 0 && fontMapId == 0))
        return false;
    if (pictureMapId != 0 && !m_pictures->LoadMap(pictureMapId))
        return false;
    if (fontMapId != 0 && !m_fonts->LoadMap(fontMapId))
        return false;
    return true;
}

void ResourceProvider::Release()
{
    if (!m_initialised)
        return;
    if (m_fonts)
        m_fonts->Clear();
    delete m_fonts;
    if (m_pictures)
        m_pictures->Clear();
    delete m_pictures;
    m_fonts = nullptr;
    m_pictures = nullptr;
    m_initialised = 0;
}

PictureCache* ResourceProvider::CreatePictureCache()
{
    return new PictureCache();
}

FontCache* ResourceProvider::CreateFontCache(PictureCache* pictures)
{
    return new FontCache(pictures);
}

} // namespace VT::WDG
