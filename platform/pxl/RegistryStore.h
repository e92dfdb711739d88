#pragma once

#include "platform/pxl/RegistryKey.h"

class HeapString;

namespace VT::PXL {

// Scope of the store's operations: 0 the user key; 1 the machine key; 2 reads the user key first
// and then the machine key, while writes and deletions go to the machine key (any scope but 0
// writes there, even when a user value shadows the machine value on reading).
constexpr int kScopeUser = 0;
constexpr int kScopeMachine = 1;
constexpr int kScopeUserThenMachine = 2;

// A preference store: typed values by name, with a default for every read.
class PreferenceStore
{
public:
    virtual ~PreferenceStore() = default;

    virtual bool ReadFloat(const char* name, float defaultValue, float* out, int scope) = 0;
    virtual bool ReadBool(const char* name, int defaultValue, int* out, int scope) = 0;
    virtual bool ReadInt(const char* name, int defaultValue, int* out, int scope) = 0;
    virtual bool ReadString(const char* name, const char* defaultValue, HeapString* out,
                            int scope) = 0;
    virtual bool WriteFloat(const char* name, float value, int scope) = 0;
    virtual bool WriteBool(const char* name, int value, int scope) = 0;
    virtual bool WriteInt(const char* name, int value, int scope) = 0;
    virtual bool WriteString(const char* name, const char* value, int scope) = 0;
    virtual bool DeleteValue(const char* name, int scope) = 0;
    virtual bool DeleteKey(const char* subKey, int scope) = 0;
    virtual bool Flush() = 0;
};

// The process-wide preference store: one key under the user's registry ("Software\Veltrane\"
// followed by the product text) and one under the machine's ("SOFTWARE\Veltrane\" followed by the
// product text). The product text may itself name a sub key ("NotaraLib\searches").
//
// Numbers are stored as dwords (a float as its IEEE bits), texts as sz with their terminating
// zero. Reads ignore the stored type: a value of at most 4 bytes is a number (a shorter one is
// zero-extended), a value of at most 256 bytes is a text. Every read returns true when the value
// was found, else stores the default and returns false. Writes return whether the registry took
// them. The store takes no lock: use it from one thread at a time.
class RegistryStore : public PreferenceStore
{
public:
    RegistryStore() = default;
    ~RegistryStore() override;
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    bool ReadFloat(const char* name, float defaultValue, float* out, int scope) override;
    bool ReadBool(const char* name, int defaultValue, int* out, int scope) override;
    bool ReadInt(const char* name, int defaultValue, int* out, int scope) override;
    // Reads into a 256-byte buffer: a longer value (terminator included) counts as missing. The
    // text ends at its first zero, or at the value's end when it has none.
    bool ReadString(const char* name, const char* defaultValue, HeapString* out,
                    int scope) override;
    bool WriteFloat(const char* name, float value, int scope) override;
    bool WriteBool(const char* name, int value, int scope) override;
    bool WriteInt(const char* name, int value, int scope) override;
    // A null or empty text is written as the empty text.
    bool WriteString(const char* name, const char* value, int scope) override;
    bool DeleteValue(const char* name, int scope) override;
    // Deletes the sub key of the scope's key with everything below it; false when it does not
    // exist or a deletion fails (what was deleted stays deleted).
    bool DeleteKey(const char* subKey, int scope) override;
    // Writes both hives now: true when both keys are open and were written (errno holds the
    // reason of a failed write, the user key's when it failed).
    bool Flush() override;

    // Closes what is open, then creates the user key and creates the machine key, or, when that
    // is refused, opens an existing machine key for reading. A key that can be neither created nor
    // opened stays closed: reads through it give the default, writes fail.
    RegistryStore* Open(const char* product);
    void Close();

    bool opened = false;
    RegistryKey* userKey = nullptr;
    RegistryKey* machineKey = nullptr;

private:
    // Reads up to capacity bytes of the value from the scope's key or keys; true when found and
    // small enough. *size gets the value's size.
    bool ReadRaw(const char* name, void* buffer, unsigned capacity, unsigned* size, int scope);
    bool WriteRaw(const char* name, os::RegistryValueType type, const void* data, unsigned size,
                  int scope);
    bool ReadNumber(const char* name, unsigned defaultBits, unsigned* out, int scope);
};

// Creates the process-wide store and opens it for the product; the file-type code is not used
// (the player passes "????"). Returns 1.
int CreateRegistryStore(const char* product, const char* fileTypeCode);
// Re-opens the process-wide store, which must exist, under another product text.
RegistryStore* OpenRegistryStore(const char* product);
// Flushes and deletes the process-wide store when there is one. Returns 1.
int DestroyRegistryStore();
// The process-wide store, null when none exists.
RegistryStore* GetRegistryStore();

} // namespace VT::PXL
