#include "wdg/ResourceCache.h"

#include "afw/Application.h"
#include "platform/pxl/ResourceDataStream.h"

#include <memory>

namespace VT::WDG {

bool ResourceCache::Init(int32_t mapId)
{
    Clear();
    return LoadMap(mapId);
}

bool ResourceCache::LoadMap(int32_t mapId)
{
    VT::AFW::Application* application = VT::AFW::Application::Instance();
    if (!application)
        return false;
    std::unique_ptr<VT::PXL::ResourceDataStream> map(application->OpenResource(mapId, m_mapType, 1));
    if (!map)
        return false;
    if (m_mapCount < kMaxMaps)
        m_mapIds[m_mapCount++] = mapId;
    return true;
}

void ResourceCache::Clear()
{
    m_mapCount = 0;
}

} // namespace VT::WDG
