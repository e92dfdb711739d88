#pragma once

#include "wdg/Control.h"
#include "wdg/Form.h"
#include "wdg/FormWindow.h"

#include <cstdint>
#include <string>

namespace VT::AFW {
class Window;
}
namespace VT::WDG {
class ResourceProvider;
}

class InfoDialog;

// The addresses the Info dialog's link buttons open: URLs, or "instdir://" paths relative to the
// installation folder.
struct InfoLinks
{
    const char* hostPage[4];
    const char* makerOffers;
    const char* makerUser;
    const char* makerMain;
};

// The dialog's own table (the project has no web pages: documentation addresses).
const InfoLinks& DefaultInfoLinks();

// "file://" and the host path of an "instdir://" link resolved against the installation folder
// (a Windows text), the path's bytes outside the unreserved set percent-encoded; empty when the
// folder's drive does not map to a host folder. Any other link comes back unchanged.
std::string ResolveInfoLink(const char* link, const char* installDir);

// One page of the Info dialog; its own link buttons act through its listener.
class InfoPage : public VT::WDG::Form, public VT::WDG::ControlListener
{
public:
    enum Kind { kMain, kMainSecond, kLinksA, kLinksB, kLinksC, kKindCount };

    InfoPage(InfoDialog& dialog, Kind kind) : m_dialog(dialog), m_kind(kind) {}
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;
    Kind GetKind() const { return m_kind; }

private:
    InfoDialog& m_dialog;
    Kind m_kind;
};

// The modal About dialog: five 482 x 362 pages of which one is visible, tab buttons on each,
// version texts on the two main layouts and link buttons that open pages through the shell.
class InfoDialog : public VT::WDG::FormWindow, public VT::WDG::ControlListener
{
public:
    static constexpr int32_t kPageFormIds[InfoPage::kKindCount] = {5, 6, 9, 7, 10};

    // qbsVersion: the streaming extension's major, minor and build, or null without it.
    InfoDialog(const char* title, VT::AFW::Window* parent, VT::WDG::ResourceProvider* provider,
               const int32_t* qbsVersion, const char* installDir, const InfoLinks& links = DefaultInfoLinks());
    ~InfoDialog() override;

    // Opens the dialog modally; returns when it closes.
    bool Run();
    void ShowPage(InfoPage::Kind page);
    // Opens the link through the shell; on failure tells the user and answers false.
    bool OpenLink(const char* link);
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override;

    InfoPage::Kind GetVisiblePage() const { return m_visible; }
    InfoPage& GetPage(InfoPage::Kind page) { return *m_pages[page]; }
    const InfoLinks& GetLinks() const { return m_links; }

    // The rack's entry: the "About PlexonPlayer" dialog over parent with the running extension's
    // version and the installation folder preference, run and deleted.
    static void Show(VT::AFW::Window* parent, VT::WDG::ResourceProvider* provider);

private:
    void FillVersionTexts(InfoPage& page);

    std::string m_installDir;
    InfoLinks m_links;
    std::string m_title;
    bool m_hasQbs = false;
    int32_t m_qbsVersion[3] = {};
    VT::AFW::Window* m_parent = nullptr;
    InfoPage::Kind m_visible = InfoPage::kMain;
    InfoPage* m_pages[InfoPage::kKindCount] = {};
};
