#include "aio/AudioSetupDialog.h"

#include <cstring>

#include "afw/EventLoop.h"
#include "afw/Window.h"
#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/setup/AudioSetupShared.h"
#include "os/DeviceProbe.h"
#include "os/DialogPresenter.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "platform/pxl/RegistryStore.h"
#include "wdg/FormStack.h"
#include "wdg/ResourceProvider.h"
#include "wdg/Switch.h"

namespace {

constexpr int32_t kValueChanged = 100001;
constexpr int32_t kPorts = 32;

// The pages with their tabs.
struct PageTab
{
    int32_t formId;
    int32_t tabId;
};
constexpr PageTab kPageTabs[] = {{AudioSetupDialog::kSoundCardFormId, 100},
                                 {AudioSetupDialog::kRoutingFormId, 103},
                                 {AudioSetupDialog::kMidiFormId, 104}};

} // namespace

AudioSetupDialog::AudioSetupDialog(VT::WDG::ResourceProvider* provider)
    : VT::WDG::FormWindow(nullptr, nullptr, true)
{
    if (!provider)
        return;
    GetHost().SetProvider(provider);
    VT::WDG::FormStack* stack = GetStack();
    const struct
    {
        VT::WDG::Form* form;
        int32_t id;
        bool active;
    } layers[] = {{&m_tabs, kTabFormId, true},
                  {&soundCard, kSoundCardFormId, false},
                  {&routing, kRoutingFormId, false},
                  {&midi, kMidiFormId, false},
                  {&m_buttons, kButtonFormId, true}};
    bool loaded = true;
    for (const auto& layer : layers) {
        layer.form->SetResourceProvider(provider);
        stack->LoadLayerBelow(layer.form, layer.id, layer.active);
        loaded = loaded && layer.form->GetFormId() == layer.id;
    }
    if (!loaded) {
        stack->RemoveAllLayers();
        return;
    }
    m_forms = true;
    for (const PageTab& page : kPageTabs)
        if (VT::WDG::Control* tab = m_tabs.FindControl(page.tabId))
            tab->AddListener(this);
    for (int32_t id : {kOk, kCancel})
        if (VT::WDG::Control* button = m_buttons.FindControl(id))
            button->AddListener(this);
    // Tab goes through the controls in their order: OK before Cancel, as on every dialog.
    if (VT::WDG::Control* cancel = m_buttons.FindControl(kCancel))
        m_buttons.BringControlToFront(cancel);
    ShowPage(kSoundCardFormId);
}

bool AudioSetupDialog::HandleEvent(int32_t code, void* data)
{
    if (code == VT::AFW::kEventCommand && data && *static_cast<const int32_t*>(data) == kOk && m_forms) {
        const VT::WDG::FormStack* stack = GetStack();
        const bool onCancel = stack->IsFocusShown() && stack->GetFocusControl() == m_buttons.FindControl(kCancel);
        return OnButton(onCancel ? kCancel : kOk, kValueChanged);
    }
    return VT::WDG::FormWindow::HandleEvent(code, data);
}

AudioSetupDialog::~AudioSetupDialog()
{
    GetStack()->RemoveAllLayers();
}

VT::WDG::Form* AudioSetupDialog::PageForm(int32_t formId)
{
    switch (formId) {
    case kSoundCardFormId:
        return &soundCard;
    case kRoutingFormId:
        return &routing;
    case kMidiFormId:
        return &midi;
    default:
        return nullptr;
    }
}

void AudioSetupDialog::ShowPage(int32_t formId)
{
    VT::WDG::Form* page = PageForm(formId);
    if (!page)
        return;
    for (const PageTab& entry : kPageTabs)
        if (auto* tab = dynamic_cast<VT::WDG::Switch*>(m_tabs.FindControl(entry.tabId)))
            tab->SetState(entry.formId == formId ? 1 : 0);
    if (page == m_page)
        return;
    if (m_forms) {
        if (!m_page)
            GetStack()->SetLayerActive(page, true);
        else
            GetStack()->SwitchActiveLayer(m_page, page);
    }
    m_page = page;
}

void AudioSetupDialog::DisableInterfaceType(int32_t type)
{
    if (type >= 0 && type < kDriverTypes)
        interfaceTypeEnabled[type] = false;
    soundCard.DisableType(type);
}

bool AudioSetupDialog::OnButton(int32_t controlId, int32_t code)
{
    if (code == kValueChanged && (controlId == kOk || controlId == kCancel)) {
        result = controlId == kOk ? 1 : 0;
        CloseDialog();
    }
    return true;
}

bool AudioSetupDialog::OnControlEvent(int32_t controlId, int32_t code, void*)
{
    for (const PageTab& entry : kPageTabs)
        if (controlId == entry.tabId) {
            ShowPage(entry.formId);
            return true;
        }
    return OnButton(controlId, code);
}

int32_t AudioSetupDialog::Open(AudioHost* host, void* parent, const char* title)
{
    return host ? host->ShowSetupDialog(parent, 1, title) : 0;
}

int32_t AudioSetupDialog::Run(const char* title, VT::AFW::Window* parent)
{
    result = 0;
    if (!manager)
        return 0;
    AudioSetupShared& shared = SetupShared();
    shared.manager = manager;
    shared.currentDevice = manager->GetAudioDevice();
    shared.routingPage = &routing;
    soundCard.manager = manager;
    soundCard.host = manager->GetHost();
    manager->ListAudioDevices(soundCard.devices);
    routing.manager = manager;
    routing.host = host;
    routing.device = shared.currentDevice;
    midi.manager = manager;
    soundCard.ForgetDevices();
    if (shared.currentDevice != -1)
        soundCard.RememberDevice(shared.currentDevice);
    // Without the tab bar only the sound card page and the buttons can be reached.
    if (m_forms)
        GetStack()->SetLayerActive(&m_tabs, showTabs != 0);

    std::memcpy(midi.inputFlags, manager->MidiInPorts(), sizeof midi.inputFlags);
    std::memcpy(midi.outputFlags, manager->MidiOutPorts(), sizeof midi.outputFlags);
    midi.midiDevice = manager->GetMidiDevice();
    if (shared.currentDevice != -1) {
        std::memcpy(routing.outputChannels, manager->OutputChannelMap(), sizeof routing.outputChannels);
        std::memcpy(routing.inputChannels, manager->InputChannelMap(), sizeof routing.inputChannels);
        shared.sampleRate = float(manager->GetDeviceSampleRate(shared.currentDevice));
        shared.outputLatency = manager->GetLatency();
        shared.inputLatency = manager->GetDeviceInputLatency(shared.currentDevice);
    }
    // What the dialog shows as it opens, put back by Cancel.
    const AudioSetupShared opened = shared;
    // The sound card tab may open the default device when none is current.
    soundCard.Prepare();
    routing.Prepare();
    midi.Prepare();
    // What the pages asked belongs to the start that opened the dialog, if one did, within its
    // deadline; what the person chooses from here is asked with the whole limit.
    const os::DeviceDeadline startDeadline = os::EndDeviceStart();

    if (m_forms) {
        // Only the OK button sets 1: Esc, the close box or any other end leaves Cancel.
        VT::AFW::WindowDesc desc;
        desc.SetTitle(title ? title : "");
        if (parent) {
            desc.flags |= VT::AFW::WindowDesc::kParentGiven;
            desc.parent = parent;
        }
        VT::WDG::FormWindow::Open(desc, 0);
    } else {
        os::DialogRequest request;
        request.title = title ? title : "";
        // The presenter's OK stands for the OK button; every other answer is Cancel.
        if (os::PresentDialog(request) == os::kDialogOk)
            OnButton(kOk, kValueChanged);
    }

    // Without a window or a presenter no one answered (the dialog was cancelled at once), and a
    // stop (a signal, a time limit) that ended it is no one's answer either: what its Cancel puts
    // back still belongs to the start, within its deadline. A person's Cancel asks with the whole
    // limit.
    if ((os::InstalledDialogPresenter() == nullptr && os::ActiveGuiBackend() != os::GuiBackend::kX11) ||
        os::StopRequested())
        os::ResumeDeviceStart(startDeadline);

    const int32_t device = shared.currentDevice;
    shared.routingPage = nullptr;
    if (device != -1)
        manager->AcquireDevice(device, false);
    if (result != 1) {
        // Every device the dialog opened gets back what it had; then the stored one is opened.
        soundCard.RestoreRememberedDevices();
        shared.sampleRate = opened.sampleRate;
        shared.outputLatency = opened.outputLatency;
        shared.inputLatency = opened.inputLatency;
        shared.interfaceType = opened.interfaceType;
        manager->RestoreDevice();
        return 0;
    }
    manager->ApplyMidiPorts(midi.midiDevice, midi.inputFlags, kPorts, false);
    manager->ApplyMidiPorts(midi.midiDevice, midi.outputFlags, kPorts, true);
    manager->AcquireDevice(device, true);
    manager->ApplyChannelMap(device, routing.outputChannels, kPorts, true);
    manager->ApplyChannelMap(device, routing.inputChannels, kPorts, false);
    manager->PrimeDevice(device, true);
    soundCard.ForgetDevices();
    manager->WritePreferences();
    // Confirmed choices reach the file now, not only at a clean exit (the store writes beside
    // the old file and renames).
    if (VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore())
        store->Flush();
    return 1;
}
