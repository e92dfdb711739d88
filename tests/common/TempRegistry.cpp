#include "tests/common/TempRegistry.h"

#include "os/Registry.h"

namespace notara::test {

TempRegistry::TempRegistry(bool machineReadOnly)
    : userFile_(dir_.File("user.reg")), machineFile_(dir_.File("machine.reg"))
{
    SetMachineReadOnly(machineReadOnly);
}

TempRegistry::~TempRegistry()
{
    os::SetRegistryWriteFailure(false);
    os::SetRegistryFiles(nullptr, nullptr, false);
}

void TempRegistry::SetMachineReadOnly(bool readOnly)
{
    os::SetRegistryFiles(userFile_.c_str(), machineFile_.c_str(), readOnly);
}

} // namespace notara::test
