#include "platform/pxl/Init_PXL.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/pxl/FatalError.h"
#include "platform/pxl/FileType.h"
#include "platform/pxl/MainThread.h"
#include "platform/pxl/PxlPool.h"
#include "platform/pxl/RegistryStore.h"
#include "platform/pxl/SystemDetection.h"

namespace VT::PXL {
namespace {

// The file name the start-up checks report.
constexpr const char* kSourceLocation = "pxl/src/Common/Init_PXL";

// Touched only by the thread that loads and unloads the library.
constinit bool initialised = false;
constinit std::new_handler savedNewHandler = nullptr;
// Any thread may run out of memory, so the reserve is taken with an exchange.
constinit std::atomic<void*> emergencyReserve{nullptr};

void InstalledNewHandler()
{
    if (NewHandler(0) == 0)
        throw std::bad_alloc();
}

} // namespace

int Init_PXL(std::int32_t version, std::int32_t buildId)
{
    if (initialised)
        FatalError(kSourceLocation, 51, nullptr);
    CheckPxlVersion(version, buildId);
    try {
        // Its result does not matter: the flags stay 0 on a machine it does not know.
        DetectSystem();
        if (savedNewHandler == nullptr) {
            const std::new_handler replaced = std::set_new_handler(InstalledNewHandler);
            savedNewHandler = replaced == InstalledNewHandler ? nullptr : replaced;
        }
        if (!InitPxlPool() || CreateMainThread() == 0 || !InitFileTypes()) {
            DeInit_PXL();
            return 0;
        }
    } catch (...) {
        DeInit_PXL();
        return 0;
    }
    initialised = true;
    return 1;
}

int DeInit_PXL()
{
    DestroyRegistryStore();
    DeInitFileTypes();
    DestroyMainThread();
    ShutdownPxlPool();
    ReserveEmergencyMemory(0);
    // The saved handler stays saved, so a later start installs none over it.
    if (savedNewHandler != nullptr)
        std::set_new_handler(savedNewHandler);
    initialised = false;
    return 1;
}

void CheckPxlVersion(std::int32_t version, std::int32_t buildId)
{
    if (version != kPxlVersion)
        FatalError(kSourceLocation, 121, nullptr);
    if ((buildId & 0xFFFF) != (kPxlBuildId & 0xFFFF))
        FatalError(kSourceLocation, 124, nullptr);
    if (((buildId >> 16) & 0xFFFF) != ((kPxlBuildId >> 16) & 0xFFFF))
        FatalError(kSourceLocation, 127, nullptr);
}

void ReserveEmergencyMemory(int kilobytes)
{
    std::free(emergencyReserve.exchange(nullptr));
    if (kilobytes > 0)
        std::free(emergencyReserve.exchange(std::malloc(static_cast<std::size_t>(kilobytes) * 1024)));
}

int NewHandler(std::size_t /*size*/)
{
    void* reserve = emergencyReserve.exchange(nullptr);
    if (reserve == nullptr)
        return 0;
    std::free(reserve);
    return 1;
}

} // namespace VT::PXL
