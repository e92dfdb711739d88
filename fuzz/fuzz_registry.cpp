// The preference store's hive file reader and its merge on write.
//
// Read: the input is the user hive file; opening the root key loads it, then every key and value
// is walked and read, and closing the key drops the hive again without writing it.
//
// Write: the input is also the store as another process left it at the moment this process
// writes. Its first byte gives a count of changes (up to 16), the next four bytes each one change
// (create a key, set a value, delete a value, delete a key, of a few names that differ in case
// and nest), and the bytes after them the store as this process loaded it. The changes are made,
// the whole input is put on disk, the store written and loaded again: every change must be there
// (a value set and not deleted again, under a key not deleted afterwards, holds its last type and
// data; a value deleted and not set again is absent; a key made, where it was not, and not
// deleted afterwards exists), and so must every value of the other process's file that no change
// touched.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "os/Registry.h"

namespace {

std::string Fold(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

struct Stored {
    os::RegistryValueType type;
    std::string data;
};

// The hive's keys by folded path ("" for the root, components joined by '\'), each with its
// values by folded name.
using Tree = std::map<std::string, std::map<std::string, Stored>>;

std::string Read(os::RegistryHandle key, const std::string& name, os::RegistryValueType& type, bool& found)
{
    std::vector<uint8_t> buffer(64);
    auto size = uint32_t(buffer.size());
    os::RegistryStatus status = os::QueryRegistryValue(key, name.c_str(), &type, buffer.data(), &size);
    if (status == os::RegistryStatus::MoreData) {
        buffer.resize(size);
        status = os::QueryRegistryValue(key, name.c_str(), &type, buffer.data(), &size);
    }
    found = status == os::RegistryStatus::Ok;
    return found ? std::string(buffer.begin(), buffer.begin() + size) : std::string();
}

void Walk(os::RegistryHandle key, const std::string& path, int depth, Tree& tree)
{
    auto& values = tree[path];
    std::string name;
    for (uint32_t i = 0; os::EnumRegistryValue(key, i, &name, nullptr) == os::RegistryStatus::Ok; ++i) {
        os::RegistryValueType type;
        bool found = false;
        std::string data = Read(key, name, type, found);
        if (found)
            values[Fold(name)] = {type, std::move(data)};
    }
    for (uint32_t i = 0; os::EnumRegistryKey(key, i, &name) == os::RegistryStatus::Ok; ++i) {
        os::RegistryHandle child = nullptr;
        // A component name holds no separator, so it opens the child itself.
        if (os::OpenRegistryKey(key, name.c_str(), os::RegistryAccess::Read, &child) != os::RegistryStatus::Ok)
            continue;
        if (depth < 64)
            Walk(child, (path.empty() ? "" : path + "\\") + Fold(name), depth + 1, tree);
        os::CloseRegistryKey(child);
    }
}

// Loads the user hive from its file and walks it whole.
Tree ReadHive()
{
    Tree tree;
    os::RegistryHandle root = nullptr;
    if (os::OpenRegistryKey(os::RegistryHive::User, "", os::RegistryAccess::Read, &root) == os::RegistryStatus::Ok) {
        Walk(root, "", 0, tree);
        os::CloseRegistryKey(root);
    }
    return tree;
}

// Names whose spellings differ in case, nest, and hold bytes the file escapes. Folded, each path
// is its components joined by '\'.
constexpr const char* kPaths[] = {
    "", "A", "a\\B", "A\\b\\C", "Software\\Veltrane\\NotaraLib", "SOFTWARE\\veltrane", "[x]\\%5C=",
    "a\\b\\c\\D", "\x7f\xc3\xa9\\\x01",
};
constexpr const char* kNames[] = {"", "v", "V", "name=x", "%", "[k]", "\xc3\x89t\xc3\xa9", "\x01\x1f"};

std::string FoldedPath(const char* path)
{
    std::string folded;
    std::string part;
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!part.empty())
                folded += (folded.empty() ? "" : "\\") + Fold(part);
            part.clear();
            if (*p == '\0')
                return folded;
        } else {
            part.push_back(*p);
        }
    }
}

[[noreturn]] void Lost(const char* what, const std::string& path, const std::string& name)
{
    std::fprintf(stderr, "fuzz_registry: %s: key \"%s\" value \"%s\"\n", what, path.c_str(), name.c_str());
    std::abort();
}

struct Done {
    enum Kind { kCreateKey, kSetValue, kDeleteValue, kDeleteKey } kind;
    std::string path; // folded
    std::string name; // folded
    Stored value;
};

void CheckWriteMerge(const uint8_t* data, size_t size, const Tree& theirs)
{
    if (size == 0)
        return;
    const size_t count = std::min<size_t>(data[0] % 17, (size - 1) / 4);
    const uint8_t* op = data + 1;
    const uint8_t* loaded = op + 4 * count;
    notara::fuzz::WriteScratchFile("user.reg", loaded, size_t(data + size - loaded));
    os::RegistryHandle root = nullptr;
    if (os::OpenRegistryKey(os::RegistryHive::User, "", os::RegistryAccess::ReadWrite, &root) != os::RegistryStatus::Ok)
        return;
    std::vector<Done> done;
    for (size_t i = 0; i < count; ++i, op += 4) {
        const char* path = kPaths[op[1] % std::size(kPaths)];
        const char* name = kNames[op[2] % std::size(kNames)];
        const auto type = op[3] & 0x80 ? os::RegistryValueType::Sz : os::RegistryValueType::Dword;
        const std::string bytes(size_t(op[3] & 7), char(op[3]));
        Done record{Done::Kind(op[0] % 4), FoldedPath(path), Fold(name), {type, bytes}};
        os::RegistryHandle key = nullptr;
        bool ok = false;
        switch (record.kind) {
        case Done::kCreateKey: {
            // Opening a key that is there already is no change: the key is made only where it was not.
            os::RegistryHandle there = nullptr;
            const bool existed = os::OpenRegistryKey(root, path, os::RegistryAccess::Read, &there) == os::RegistryStatus::Ok;
            if (there != nullptr)
                os::CloseRegistryKey(there);
            ok = os::CreateRegistryKey(root, path, &key) == os::RegistryStatus::Ok && !existed;
            break;
        }
        case Done::kSetValue:
            ok = os::CreateRegistryKey(root, path, &key) == os::RegistryStatus::Ok &&
                 os::SetRegistryValue(key, name, type, bytes.data(), uint32_t(bytes.size())) == os::RegistryStatus::Ok;
            break;
        case Done::kDeleteValue:
            ok = os::OpenRegistryKey(root, path, os::RegistryAccess::ReadWrite, &key) == os::RegistryStatus::Ok &&
                 os::DeleteRegistryValue(key, name) == os::RegistryStatus::Ok;
            break;
        case Done::kDeleteKey:
            ok = os::DeleteRegistryKey(root, path) == os::RegistryStatus::Ok;
            break;
        }
        if (key != nullptr)
            os::CloseRegistryKey(key);
        if (ok)
            done.push_back(std::move(record));
    }
    // Another process wrote the store meanwhile: the whole input is the file now.
    notara::fuzz::WriteScratchFile("user.reg", data, size);
    if (os::FlushRegistryKey(root) != os::RegistryStatus::Ok) {
        std::perror("fuzz_registry: the store could not be written");
        std::abort();
    }
    os::CloseRegistryKey(root);
    const Tree merged = ReadHive();

    auto holds = [&](const std::string& path, const std::string& name, const Stored** value) {
        const auto key = merged.find(path);
        if (key == merged.end())
            return false;
        const auto found = key->second.find(name);
        if (found == key->second.end())
            return false;
        *value = &found->second;
        return true;
    };
    for (size_t i = 0; i < done.size(); ++i) {
        const Done& d = done[i];
        // What came later on the same key or value.
        bool keyDeletedLater = false;
        bool valueChangedLater = false;
        for (size_t j = i + 1; j < done.size(); ++j) {
            const Done& later = done[j];
            keyDeletedLater |= later.kind == Done::kDeleteKey && later.path == d.path;
            valueChangedLater |= (later.kind == Done::kSetValue || later.kind == Done::kDeleteValue) &&
                                 later.path == d.path && later.name == d.name;
        }
        const Stored* value = nullptr;
        switch (d.kind) {
        case Done::kCreateKey:
            if (!keyDeletedLater && merged.count(d.path) == 0)
                Lost("a key made is missing", d.path, "");
            break;
        case Done::kSetValue:
            if (keyDeletedLater || valueChangedLater)
                break;
            if (!holds(d.path, d.name, &value))
                Lost("a value set is missing", d.path, d.name);
            if (value->type != d.value.type || value->data != d.value.data)
                Lost("a value set holds other data", d.path, d.name);
            break;
        case Done::kDeleteValue:
            if (!valueChangedLater && holds(d.path, d.name, &value))
                Lost("a value deleted is there", d.path, d.name);
            break;
        case Done::kDeleteKey:
            break;
        }
    }
    // The other process's values that no change touched stay as it wrote them.
    for (const auto& [path, values] : theirs) {
        bool keyDeleted = false;
        for (const Done& d : done)
            keyDeleted |= d.kind == Done::kDeleteKey && d.path == path;
        if (keyDeleted)
            continue;
        for (const auto& [name, stored] : values) {
            bool touched = false;
            for (const Done& d : done)
                touched |= (d.kind == Done::kSetValue || d.kind == Done::kDeleteValue) && d.path == path && d.name == name;
            const Stored* value = nullptr;
            if (touched)
                continue;
            if (!holds(path, name, &value))
                Lost("another process's value is missing", path, name);
            if (value->type != stored.type || value->data != stored.data)
                Lost("another process's value holds other data", path, name);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string userFile = notara::fuzz::WriteScratchFile("user.reg", data, size);
    os::SetRegistryFiles(userFile.c_str(), nullptr, true);
    const Tree theirs = ReadHive();
    CheckWriteMerge(data, size, theirs);
    return 0;
}
