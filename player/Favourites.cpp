#include <cstdio>

#include "model/MissingSampleSearch.h"
#include "platform/pxl/RegistryStore.h"
#include "player/Preferences.h"

using VT::PXL::kScopeUserThenMachine;

void (*Preferences::favouriteParseHook)(const HeapString&) = nullptr;

namespace {

constexpr const char* kProductKey = "NotaraLib";
constexpr const char* kFavouritesKey = "NotaraLib\\favourites";
constexpr int kMaxIndex = 99998;

// Puts the process-wide store back on the product key however the collection ends, so that no
// later preference is read from or written to the favourites key.
struct ProductKeyGuard
{
    ~ProductKeyGuard() { VT::PXL::OpenRegistryStore(kProductKey); }
};

} // namespace

void Preferences::CollectFavouritePaths(PathList& out, bool filter)
{
    VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore();
    out.Clear();
    if (store == nullptr)
        return;
    ProductKeyGuard guard;
    VT::PXL::OpenRegistryStore(kFavouritesKey);

    char name[32];
    HeapString text;
    for (int i = 0; i <= kMaxIndex; ++i) {
        std::snprintf(name, sizeof name, "%04dfav", i);
        if (!store->ReadString(name, "<unknown>", &text, kScopeUserThenMachine))
            break;
        for (int j = 0; j <= kMaxIndex; ++j) {
            std::snprintf(name, sizeof name, "%04dpat.%04d", i, j);
            if (!store->ReadString(name, "<unknown>", &text, kScopeUserThenMachine))
                break;
            if (favouriteParseHook != nullptr)
                favouriteParseHook(text);
            ContentPath location;
            if (!text.IsNull() && text.GetText()[0] == '@')
                location.FromCodedText(text);
            else
                location.ParseNative(text, kWindowsSyntax);
            const ContentLocationKind kind = location.GetLocationKind();
            if (filter && kind != kFileSystemLocation && kind != kMonolithLocation)
                continue;
            out.Append(location);
        }
    }
}

namespace {

// Auto-Find's further places: the search list up to its first empty entry, the content folder,
// then the favourites' folders and monolith places. A found sample's folder joins the search list.
class PreferencePlaces : public MissingSampleSearch::PlaceProvider
{
public:
    void CollectPlaces(PathList& out) override
    {
        out.Clear();
        ContentPath place;
        for (int32_t i = 0; i < Preferences::kSearchListSize; ++i) {
            Preferences::GetSearchPath(i, place);
            if (place.IsEmpty())
                break;
            out.Append(place);
        }
        Preferences::GetContentDirPath(place);
        if (!place.IsEmpty())
            out.Append(place);
        PathList favourites;
        Preferences::CollectFavouritePaths(favourites, true);
        for (const PathList* node = &favourites; node->Element() != nullptr; node = node->Next())
            out.Append(*node->Element());
    }
    void OnFound(const ContentPath& folder) override { Preferences::AddSearchPath(folder); }
};

PreferencePlaces g_places;

} // namespace

void Preferences::InstallSearchPlaces(bool on)
{
    MissingSampleSearch::placeProvider = on ? &g_places : nullptr;
}
