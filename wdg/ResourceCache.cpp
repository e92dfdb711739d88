#include "wdg/ResourceCache.h"

#include "afw/Application.h"
#include "platform/pxl/ResourceDataStream.h"
#include "wdg/Font.h"
#include "wdg/StreamState.h"

namespace VT::WDG {
namespace {

std::unique_ptr<VT::PXL::ResourceDataStream> OpenLibraryResource(int32_t id, const char* typeName)
{
    VT::AFW::Application* application = VT::AFW::Application::Instance();
    if (!application)
        return nullptr;
    return std::unique_ptr<VT::PXL::ResourceDataStream>(application->OpenResource(id, typeName, 1));
}

} // namespace

ResourceCache::~ResourceCache()
{
    Clear();
}

bool ResourceCache::Init(int32_t mapId)
{
    Clear();
    m_initialised = mapId == 0 || ReadMapResource(mapId);
    return m_initialised;
}

bool ResourceCache::LoadMap(int32_t mapId)
{
    if (!m_initialised || mapId == 0)
        return false;
    return ReadMapResource(mapId);
}

bool ResourceCache::ReadMapResource(int32_t mapId)
{
    std::unique_ptr<VT::PXL::ResourceDataStream> map = OpenLibraryResource(mapId, m_mapType);
    if (!map)
        return false;
    if (m_mapCount < kMaxMaps)
        m_mapIds[m_mapCount++] = mapId;
    return ReadMap(*map);
}

void ResourceCache::Clear()
{
    m_mapCount = 0;
    if (!m_initialised)
        return;
    m_entries.clear();
    m_initialised = false;
}

ResourceCacheEntry* ResourceCache::FindEntry(int32_t id) const
{
    auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : it->second.get();
}

uint32_t ResourceCache::UseCount(int32_t id) const
{
    const ResourceCacheEntry* entry = FindEntry(id);
    return entry ? entry->useCount : 0;
}

ResourceCacheEntry& ResourceCache::FindOrCreate(int32_t id)
{
    std::unique_ptr<ResourceCacheEntry>& slot = m_entries[id];
    if (!slot)
        slot = NewEntry();
    return *slot;
}

void* ResourceCache::Acquire(int32_t id, bool flag)
{
    ResourceCacheEntry& entry = FindOrCreate(id);
    if (!entry.GetObject()) {
        if (void* object = LoadObject(entry, id, flag))
            entry.SetObject(object);
    }
    ++entry.useCount;
    return entry.GetObject();
}

bool ResourceCache::Release(int32_t id)
{
    ResourceCacheEntry* entry = FindEntry(id);
    if (!entry)
        return true;
    if (entry->useCount > 0)
        --entry->useCount;
    if (entry->useCount == 0 && entry->GetObject())
        entry->DeleteObject();
    return entry->useCount == 0;
}

bool ResourceCache::ReadMap(VT::PXL::DataStream& stream)
{
    const int32_t version = stream.ReadInt32();
    if (!IsStreamGood(stream))
        return false;
    if (uint32_t(version) <= 2)
        return true;
    const uint32_t count = stream.ReadUInt32();
    if (!IsStreamGood(stream))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = stream.ReadInt32();
        if (!IsStreamGood(stream))
            return false;
        // A record is read whole before it reaches a loaded entry's attributes, so a short one
        // changes nothing.
        if (!FindOrCreate(id).ReadRecord(stream))
            return false;
    }
    return true;
}

bool ResourceCache::WriteMap(VT::PXL::DataStream& stream) const
{
    stream.WriteInt32(3);
    stream.WriteInt32(int32_t(m_entries.size()));
    for (const auto& [id, entry] : m_entries) {
        stream.WriteInt32(id);
        entry->WriteRecord(stream);
    }
    return IsStreamGood(stream);
}

void PictureCacheEntry::SetObject(void* object)
{
    m_picture.reset(static_cast<VT::AFW::Picture*>(object));
    if (!m_picture)
        return;
    const VT::AFW::PictureAttributes& a = m_attributes;
    VT::AFW::Picture& p = *m_picture;
    p.SetTransparent(a.IsTransparent());
    p.SetOrientation(a.Orientation());
    p.SetFrameCount(a.FrameCount());
    p.SetTopBottomBorders((a.BorderOptions() & 1) != 0);
    p.SetLeftRightBorders((a.BorderOptions() & 2) != 0);
    p.SetTopBorder(a.TopBorder());
    p.SetBottomBorder(a.BottomBorder());
    p.SetLeftBorder(a.LeftBorder());
    p.SetRightBorder(a.RightBorder());
}

bool PictureCacheEntry::ReadRecord(VT::PXL::DataStream& stream)
{
    VT::AFW::PictureAttributes read;
    read.Read(stream);
    if (!IsStreamGood(stream))
        return false;
    m_attributes = read;
    m_pending = false;
    return true;
}

bool PictureCacheEntry::WriteRecord(VT::PXL::DataStream& stream) const
{
    m_attributes.Write(stream);
    return IsStreamGood(stream);
}

void PictureCacheEntry::TakeTransparency(bool transparent)
{
    m_attributes.SetTransparent(transparent);
    m_pending = false;
}

std::unique_ptr<ResourceCacheEntry> PictureCache::NewEntry()
{
    return std::make_unique<PictureCacheEntry>();
}

void* PictureCache::LoadObject(ResourceCacheEntry& entry, int32_t id, bool)
{
    auto& pictureEntry = static_cast<PictureCacheEntry&>(entry);
    std::unique_ptr<VT::PXL::ResourceDataStream> stream = OpenLibraryResource(id, "PICTURE");
    if (!stream)
        return nullptr;
    auto picture = std::make_unique<VT::AFW::Picture>();
    if (!picture->ReadTga(*stream, 0, pictureEntry.AttributesPending()))
        return nullptr;
    if (pictureEntry.AttributesPending())
        pictureEntry.TakeTransparency(picture->IsTransparent());
    return picture.release();
}

namespace {

// A font of the cache; its map record is one int32, read and ignored, written 0.
class FontCacheEntry : public ResourceCacheEntry
{
public:
    void SetObject(void* object) override { m_font.reset(static_cast<Font*>(object)); }
    void* GetObject() const override { return m_font.get(); }
    void DeleteObject() override { m_font.reset(); }
    bool ReadRecord(VT::PXL::DataStream& stream) override
    {
        stream.ReadInt32();
        return IsStreamGood(stream);
    }
    bool WriteRecord(VT::PXL::DataStream& stream) const override
    {
        stream.WriteInt32(0);
        return IsStreamGood(stream);
    }

private:
    std::unique_ptr<Font> m_font;
};

} // namespace

FontCache::~FontCache()
{
    // The fonts release their pictures while the picture cache still exists.
    Clear();
}

std::unique_ptr<ResourceCacheEntry> FontCache::NewEntry()
{
    return std::make_unique<FontCacheEntry>();
}

void* FontCache::LoadObject(ResourceCacheEntry&, int32_t id, bool)
{
    if (!m_pictures)
        return nullptr;
    std::unique_ptr<VT::PXL::ResourceDataStream> stream = OpenLibraryResource(id, "FNT");
    if (!stream)
        return nullptr;
    auto font = std::make_unique<Font>();
    if (!font->Read(*stream))
        return nullptr;
    font->Attach(m_pictures);
    return font.release();
}

} // namespace VT::WDG
