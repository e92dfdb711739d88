#include "player_ui/InfoDialog.h"

#include "afw/Application.h"
#include "afw/Window.h"
#include "engine/core/SamplerEngine.h"
#include "os/HostPath.h"
#include "platform/text/ContentPath.h"
#include "platform/pxl/FatalError.h"
#include "platform/text/HeapString.h"
#include "samples/QbsExtension.h"
#include "settings/Preferences.h"
#include "wdg/FormStack.h"
#include "wdg/Label.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kNotifyValue = 100001;
constexpr const char kInstDirPrefix[] = "instdir://";

constexpr InfoLinks kLinks = {
    {"https://example.org/plexon/host/topics", "https://example.org/plexon/host/sounds",
     "https://example.org/plexon/host/support", "https://example.org/plexon/host/news"},
    "https://example.org/plexon/offers",
    "https://example.org/plexon/users",
    "https://example.org/plexon/",
};

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void SetLabel(VT::WDG::Form& form, int32_t id, const char* text)
{
    VT::WDG::Control* control = form.FindControl(id);
    if (control && control->GetTypeName() == VT::WDG::Label::TypeName())
        static_cast<VT::WDG::Label*>(control)->SetText(text);
}

} // namespace

const InfoLinks& DefaultInfoLinks()
{
    return kLinks;
}

std::string ResolveInfoLink(const char* link, const char* installDir)
{
    const size_t prefix = sizeof(kInstDirPrefix) - 1;
    if (!link || std::strncmp(link, kInstDirPrefix, prefix) != 0)
        return link ? link : "";
    ContentPath folder;
    folder.SetFromText(HeapString(installDir ? installDir : ""), 0);
    folder.FileToFolder();
    ContentPath rest;
    rest.SetFromText(HeapString(link + prefix), 2);
    folder.Append(rest);
    folder.ResolveParents();
    HeapString windows;
    folder.ToWindowsText(windows);
    const std::string host = os::ToHostPath(windows.GetText());
    if (host.empty() || host[0] != '/')
        return std::string();
    std::string url = "file://";
    for (unsigned char c : host) {
        if (c == '/' || IsUnreserved(c)) {
            url += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

bool InfoPage::OnControlEvent(int32_t controlId, int32_t code, void*)
{
    if (code != kNotifyValue)
        return false;
    if (controlId == 11 && (m_kind == kMain || m_kind == kMainSecond)) {
        m_dialog.ShowPage(m_kind == kMain ? kMainSecond : kMain);
        return true;
    }
    // The link buttons of each page and the links they open.
    struct LinkButton
    {
        Kind page;
        int32_t button;
        const char* const InfoLinks::*link;
        int32_t hostPage; // index into hostPage when link is null
    };
    static constexpr LinkButton kButtons[] = {
        {kMain, 2, &InfoLinks::makerMain, 0},        {kMainSecond, 2, &InfoLinks::makerMain, 0},
        {kLinksA, 20, nullptr, 1},                   {kLinksA, 23, nullptr, 2},
        {kLinksA, 6, &InfoLinks::makerMain, 0},      {kLinksB, 16, &InfoLinks::makerUser, 0},
        {kLinksB, 17, nullptr, 3},                   {kLinksB, 5, &InfoLinks::makerMain, 0},
        {kLinksC, 8, nullptr, 0},                    {kLinksC, 10, &InfoLinks::makerOffers, 0},
        {kLinksC, 4, &InfoLinks::makerMain, 0},
    };
    const InfoLinks& links = m_dialog.GetLinks();
    for (const LinkButton& entry : kButtons)
        if (entry.page == m_kind && entry.button == controlId)
            m_dialog.OpenLink(entry.link ? links.*entry.link : links.hostPage[entry.hostPage]);
    return true;
}

InfoDialog::InfoDialog(const char* title, VT::AFW::Window* parent, VT::WDG::ResourceProvider* provider,
                       const int32_t* qbsVersion, const char* installDir, const InfoLinks& links)
    : VT::WDG::FormWindow(nullptr, nullptr, true), m_installDir(installDir ? installDir : ""), m_links(links),
      m_title(title ? title : ""), m_parent(parent)
{
    GetHost().SetProvider(provider);
    if (qbsVersion) {
        m_hasQbs = true;
        std::memcpy(m_qbsVersion, qbsVersion, sizeof(m_qbsVersion));
    }
    // The button ids that switch to a page (or close) and so belong to the dialog; on the page
    // they name, the button is the page's own link instead.
    constexpr int32_t kTabOwner[] = {-1, InfoPage::kMain, InfoPage::kLinksC, InfoPage::kLinksB, InfoPage::kLinksA};
    constexpr int32_t kDialogButtons[] = {1, 2, 4, 5, 6};
    for (int32_t k = 0; k < InfoPage::kKindCount; ++k) {
        const auto kind = InfoPage::Kind(k);
        auto* page = new InfoPage(*this, kind);
        m_pages[k] = page;
        page->SetResourceProvider(provider);
        GetStack()->LoadLayerBelow(page, kPageFormIds[k], kind == InfoPage::kMain);
        if (kind == InfoPage::kMain || kind == InfoPage::kMainSecond)
            FillVersionTexts(*page);
        const InfoPage::Kind own = kind == InfoPage::kMainSecond ? InfoPage::kMain : kind;
        for (size_t b = 0; b < std::size(kDialogButtons); ++b) {
            VT::WDG::Control* button = page->FindControl(kDialogButtons[b]);
            if (!button)
                continue;
            if (kTabOwner[b] == own)
                button->AddListener(page);
            else
                button->AddListener(this);
        }
        constexpr int32_t kOwnButtons[InfoPage::kKindCount][2] = {{11, 0}, {11, 0}, {20, 23}, {16, 17}, {8, 10}};
        for (int32_t id : kOwnButtons[k])
            if (VT::WDG::Control* button = id ? page->FindControl(id) : nullptr)
                button->AddListener(page);
    }
}

InfoDialog::~InfoDialog()
{
    GetStack()->RemoveAllLayers();
    for (InfoPage*& page : m_pages) {
        delete page;
        page = nullptr;
    }
}

void InfoDialog::FillVersionTexts(InfoPage& page)
{
    HeapString version;
    VT::AFW::Application* application = VT::AFW::Application::Instance();
    if (application)
        application->GetVersionString(version);
    SetLabel(page, 14, version.GetText() ? version.GetText() : "");
    SetLabel(page, 18, "Aurel 1.0");
    char extension[64];
    if (m_hasQbs)
        std::snprintf(extension, sizeof(extension), "QBS extension v%d.%d.%d", m_qbsVersion[0], m_qbsVersion[1],
                      m_qbsVersion[2]);
    else
        std::snprintf(extension, sizeof(extension), "- none -");
    SetLabel(page, 15, extension);
    SetLabel(page, 17, sseEnabled ? "SSE support enabled" : "SSE support NOT enabled");
}

bool InfoDialog::Run()
{
    VT::AFW::WindowDesc desc;
    desc.flags = 0x20;
    desc.SetTitle(m_title.c_str());
    if (m_parent) {
        desc.flags |= VT::AFW::WindowDesc::kParentGiven;
        desc.parent = m_parent;
    }
    return Open(desc, 0);
}

void InfoDialog::ShowPage(InfoPage::Kind page)
{
    if (page == m_visible || page < 0 || page >= InfoPage::kKindCount)
        return;
    GetStack()->SetLayerActive(m_pages[m_visible], false);
    GetStack()->SetLayerActive(m_pages[page], true);
    m_visible = page;
}

bool InfoDialog::OpenLink(const char* link)
{
    const std::string target = ResolveInfoLink(link, m_installDir.c_str());
    VT::AFW::Application* application = VT::AFW::Application::Instance();
    if (!target.empty() && application && application->OpenUrl(target.c_str()))
        return true;
    VT::PXL::ShowMessageBox("Problems when starting the Internet browser.", 0, 7);
    return false;
}

bool InfoDialog::OnControlEvent(int32_t controlId, int32_t code, void*)
{
    if (code != kNotifyValue)
        return false;
    switch (controlId) {
    case 1:
        CloseDialog();
        break;
    case 2:
        ShowPage(InfoPage::kMain);
        break;
    case 4:
        ShowPage(InfoPage::kLinksC);
        break;
    case 5:
        ShowPage(InfoPage::kLinksB);
        break;
    case 6:
        ShowPage(InfoPage::kLinksA);
        break;
    default:
        break;
    }
    return true;
}

void InfoDialog::Show(VT::AFW::Window* parent, VT::WDG::ResourceProvider* provider)
{
    int32_t version[3] = {};
    int major = 0, minor = 0, build = 0;
    const bool bound = GetQbsExtensionVersion(&major, &minor, &build);
    version[0] = major;
    version[1] = minor;
    version[2] = build;
    InfoDialog dialog("About PlexonPlayer", parent, provider, bound ? version : nullptr, InstallDir);
    dialog.Run();
}
