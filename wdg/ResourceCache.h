#pragma once

#include <cstdint>

namespace VT::WDG {

// A cache of resources described by a map resource of the library. Init and LoadMap find the
// map (type "PM" for pictures, "FM" for fonts) through the application's resources and fail when
// it is missing. The pictures and fonts themselves are not decoded here yet.
class ResourceCache
{
public:
    explicit ResourceCache(const char* mapType) : m_mapType(mapType) {}
    virtual ~ResourceCache() = default;
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    virtual bool Init(int32_t mapId);
    virtual bool LoadMap(int32_t mapId);
    virtual void Clear();

    const char* GetMapType() const { return m_mapType; }
    // The map ids loaded so far, in load order (at most kMaxMaps).
    int32_t MapCount() const { return m_mapCount; }
    int32_t MapId(int32_t index) const { return index >= 0 && index < m_mapCount ? m_mapIds[index] : 0; }

    static constexpr int32_t kMaxMaps = 8;

private:
    const char* m_mapType;
    int32_t m_mapIds[kMaxMaps] = {};
    int32_t m_mapCount = 0;
};

class PictureCache : public ResourceCache
{
public:
    PictureCache() : ResourceCache("PM") {}
};

class FontCache : public ResourceCache
{
public:
    explicit FontCache(PictureCache* pictures) : ResourceCache("FM"), m_pictures(pictures) {}
    PictureCache* GetPictureCache() const { return m_pictures; }

private:
    PictureCache* m_pictures;
};

} // namespace VT::WDG
