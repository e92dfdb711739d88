#pragma once

#include <cstdint>

namespace VT::PXL {
class ResourceDataStream;
}

namespace VT::WDG {

class PictureCache;
class FontCache;

// The source of forms, pictures and fonts of a set of windows: opens FRM resources through the
// application and owns the picture and font caches (map ids 1 for the player, 1000 for the audio
// setup dialog). Owners call Release before deleting it.
class ResourceProvider
{
public:
    ResourceProvider() = default;
    // Does not release the caches.
    virtual ~ResourceProvider() = default;
    ResourceProvider(const ResourceProvider&) = delete;
    ResourceProvider& operator=(const ResourceProvider&) = delete;

    // A new stream over the application's resource (byte order 1), or null.
    virtual VT::PXL::ResourceDataStream* OpenResource(int32_t id, const char* typeName);
    // Creates and initialises both caches; true at once when initialised already. On failure the
    // provider is left released (no caches) and the answer is false.
    virtual bool Init(int32_t pictureMapId, int32_t fontMapId);
    // True only when initialised, at least one id is non-zero and every non-zero id loaded.
    virtual bool LoadResourceMaps(int32_t pictureMapId, int32_t fontMapId);
    // Clears and deletes the font cache, then the picture cache; nothing when not initialised.
    virtual void Release();
    virtual PictureCache* CreatePictureCache();
    virtual FontCache* CreateFontCache(PictureCache* pictures);

    bool IsInitialised() const { return m_initialised != 0; }
    PictureCache* GetPictureCache() const { return m_pictures; }
    FontCache* GetFontCache() const { return m_fonts; }

private:
    uint8_t m_initialised = 0;
    PictureCache* m_pictures = nullptr;
    FontCache* m_fonts = nullptr;
};

} // namespace VT::WDG
