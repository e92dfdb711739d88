#pragma once

#include "afw/Picture.h"

#include <cstdint>
#include <map>
#include <memory>

namespace VT::PXL {
class DataStream;
}

namespace VT::WDG {

class Font;

// One id of a resource cache: the loaded object (null until loaded and after the last release),
// its use count and whatever the map says about it.
class ResourceCacheEntry
{
public:
    virtual ~ResourceCacheEntry() = default;
    // Takes ownership of a freshly loaded object.
    virtual void SetObject(void* object) = 0;
    virtual void* GetObject() const = 0;
    // Deletes the object; the entry and its map record stay.
    virtual void DeleteObject() = 0;
    // The entry's own record of a map, after the id.
    virtual bool ReadRecord(VT::PXL::DataStream& stream) = 0;
    virtual bool WriteRecord(VT::PXL::DataStream& stream) const = 0;

    uint32_t useCount = 0;
};

// A cache of objects made from resources of the library, keyed by signed id and described by map
// resources (type "PM" for pictures, "FM" for fonts). Objects are loaded on first acquisition,
// shared, and deleted when the last user releases them.
//
// Map resource, little endian: int32 version (3; 0, 1 and 2 mean an empty map), uint32 count,
// then count entries of an int32 id followed by the entry's own record.
class ResourceCache
{
public:
    explicit ResourceCache(const char* mapType) : m_mapType(mapType) {}
    // Clears the cache.
    virtual ~ResourceCache();
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // Map id 0 only marks the cache initialised; otherwise the map must exist and read whole.
    virtual bool Init(int32_t mapId);
    // One more map into an initialised cache (not id 0); records update existing entries.
    virtual bool LoadMap(int32_t mapId);
    // Deletes every entry and its object whatever its use count; nothing when not initialised.
    virtual void Clear();
    // The object of the id, loaded when needed, or null; the use count grows either way. The
    // flag is passed to LoadObject.
    virtual void* Acquire(int32_t id, bool flag);
    // True when the use count is now 0 (also for an id without entry).
    virtual bool Release(int32_t id);
    // False on a short map; the entries read before stay.
    virtual bool ReadMap(VT::PXL::DataStream& stream);
    virtual bool WriteMap(VT::PXL::DataStream& stream) const;

    const char* GetMapType() const { return m_mapType; }
    bool IsInitialised() const { return m_initialised; }
    // The map ids loaded so far, in load order (at most kMaxMaps are remembered).
    int32_t MapCount() const { return m_mapCount; }
    int32_t MapId(int32_t index) const { return index >= 0 && index < m_mapCount ? m_mapIds[index] : 0; }
    // The entry of an id, or null.
    ResourceCacheEntry* FindEntry(int32_t id) const;
    uint32_t UseCount(int32_t id) const;
    size_t EntryCount() const { return m_entries.size(); }

    static constexpr int32_t kMaxMaps = 8;

protected:
    virtual std::unique_ptr<ResourceCacheEntry> NewEntry() = 0;
    // A new object for the id (owned by the caller), or null.
    virtual void* LoadObject(ResourceCacheEntry& entry, int32_t id, bool flag) = 0;
    ResourceCacheEntry& FindOrCreate(int32_t id);

private:
    bool ReadMapResource(int32_t mapId);

    const char* m_mapType;
    bool m_initialised = false;
    std::map<int32_t, std::unique_ptr<ResourceCacheEntry>> m_entries;
    int32_t m_mapIds[kMaxMaps] = {};
    int32_t m_mapCount = 0;
};

// A picture of the cache with the attributes its map gives it. A map record read while the
// picture is loaded changes only the stored attributes; the picture gets them at its next load.
class PictureCacheEntry : public ResourceCacheEntry
{
public:
    void SetObject(void* object) override;
    void* GetObject() const override { return m_picture.get(); }
    void DeleteObject() override { m_picture.reset(); }
    bool ReadRecord(VT::PXL::DataStream& stream) override;
    bool WriteRecord(VT::PXL::DataStream& stream) const override;

    const VT::AFW::PictureAttributes& Attributes() const { return m_attributes; }
    // Until a map record or the first load sets them.
    bool AttributesPending() const { return m_pending; }
    // Called by the first load when no map listed the picture.
    void TakeTransparency(bool transparent);

private:
    std::unique_ptr<VT::AFW::Picture> m_picture;
    VT::AFW::PictureAttributes m_attributes;
    bool m_pending = true;
};

// The PICTURE resources (TGA images) under the picture maps.
class PictureCache : public ResourceCache
{
public:
    PictureCache() : ResourceCache("PM") {}
    VT::AFW::Picture* AcquirePicture(int32_t id) { return static_cast<VT::AFW::Picture*>(Acquire(id, false)); }

protected:
    std::unique_ptr<ResourceCacheEntry> NewEntry() override;
    void* LoadObject(ResourceCacheEntry& entry, int32_t id, bool flag) override;
};

// The FNT resources under the font maps; the fonts take their pictures from a picture cache.
class FontCache : public ResourceCache
{
public:
    explicit FontCache(PictureCache* pictures) : ResourceCache("FM"), m_pictures(pictures) {}
    ~FontCache() override;
    PictureCache* GetPictureCache() const { return m_pictures; }
    Font* AcquireFont(int32_t id) { return static_cast<Font*>(Acquire(id, false)); }

protected:
    std::unique_ptr<ResourceCacheEntry> NewEntry() override;
    void* LoadObject(ResourceCacheEntry& entry, int32_t id, bool flag) override;

private:
    PictureCache* m_pictures;
};

} // namespace VT::WDG
