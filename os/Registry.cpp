#include "os/Registry.h"

#include "os/DebugOutput.h"
#include "os/ReplacementFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace os {
namespace {

struct Value {
    std::string name;
    RegistryValueType type;
    std::string data;
};

// Children and values keep the order they were added in (enumeration and the file follow it);
// the indexes find them by case-folded name, so that loading a hive takes linear time.
struct Key {
    std::string name;
    Key* parent = nullptr; // null for the root; a key is deleted only after its sub keys
    std::vector<std::shared_ptr<Key>> children;
    std::vector<Value> values;
    std::unordered_map<std::string, std::shared_ptr<Key>> childIndex;
    std::unordered_map<std::string, std::size_t> valueIndex; // position in values
    bool deleted = false;
};

// One change this process made to a hive, by the path of its key from the root.
struct Change {
    enum Kind : std::uint8_t { kCreateKey, kSetValue, kDeleteValue, kDeleteKey };
    Kind kind;
    std::vector<std::string> path;
    std::string name;
    RegistryValueType type = RegistryValueType::Dword;
    std::string data;
};

struct Hive {
    RegistryHive which;
    std::string path;
    bool readOnly = false;
    bool dirty = false;
    int openKeys = 0;
    std::shared_ptr<Key> root = std::make_shared<Key>();
    // The changes since the hive was loaded or last written, in order: a write applies them to
    // the file as it is then, so that what another process wrote meanwhile stays.
    std::vector<Change> changes;
};

} // namespace

struct RegistryKeyHandle {
    Hive* hive;
    std::shared_ptr<Key> key;
    bool writable;
};

namespace {

constinit std::mutex registryMutex;
constinit Hive* loadedHives[2] = {nullptr, nullptr};
// Set by SetRegistryFiles; null means "use the default".
constinit std::string* fileOverrides[2] = {nullptr, nullptr};
constinit bool machineForcedReadOnly = false;
constinit std::atomic<bool> failWrites{false};

char FoldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::vector<std::string> SplitPath(const char* path)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
        } else {
            part.push_back(*p);
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

std::string FoldedName(const char* name)
{
    std::string folded(name);
    for (char& c : folded)
        c = FoldCase(c);
    return folded;
}

std::shared_ptr<Key> FindChild(const Key& key, const std::string& name)
{
    const auto found = key.childIndex.find(FoldedName(name.c_str()));
    return found == key.childIndex.end() ? nullptr : found->second;
}

std::shared_ptr<Key> AddChild(Key& key, const std::string& name)
{
    auto child = std::make_shared<Key>();
    child->name = name;
    child->parent = &key;
    key.children.push_back(child);
    key.childIndex.emplace(FoldedName(name.c_str()), child);
    return child;
}

Value* FindValue(Key& key, const char* name)
{
    const auto found = key.valueIndex.find(FoldedName(name));
    return found == key.valueIndex.end() ? nullptr : &key.values[found->second];
}

// Sets the value's type and data, adding it after the others when the key has none of its name.
void PutValue(Key& key, const char* name, RegistryValueType type, std::string data)
{
    if (Value* existing = FindValue(key, name)) {
        existing->type = type;
        existing->data = std::move(data);
        return;
    }
    key.valueIndex.emplace(FoldedName(name), key.values.size());
    key.values.push_back({name, type, std::move(data)});
}

bool RemoveValue(Key& key, const char* name)
{
    const auto found = key.valueIndex.find(FoldedName(name));
    if (found == key.valueIndex.end())
        return false;
    const std::size_t position = found->second;
    key.valueIndex.erase(found);
    key.values.erase(key.values.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto& entry : key.valueIndex)
        if (entry.second > position)
            --entry.second;
    return true;
}

// The names of the keys from the root down to the key (none for the root).
std::vector<std::string> PathOf(const Key& key)
{
    std::vector<std::string> path;
    for (const Key* k = &key; k->parent != nullptr; k = k->parent)
        path.push_back(k->name);
    std::reverse(path.begin(), path.end());
    return path;
}

void Record(Hive& hive, Change::Kind kind, const Key& key, const char* name = "",
            RegistryValueType type = RegistryValueType::Dword, std::string data = std::string())
{
    hive.changes.push_back({kind, PathOf(key), name, type, std::move(data)});
    hive.dirty = true;
}

// The key at the path below the root, made when create is set; null when missing.
Key* Walk(Key& root, const std::vector<std::string>& path, std::size_t count, bool create)
{
    Key* key = &root;
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<Key> child = FindChild(*key, path[i]);
        if (!child) {
            if (!create)
                return nullptr;
            child = AddChild(*key, path[i]);
        }
        key = child.get();
    }
    return key;
}

// Applies the changes to a tree read from the file. A value set where another process deleted
// the key makes the key again; a key deleted here that another process gave sub keys stays.
void Replay(Key& root, const std::vector<Change>& changes)
{
    for (const Change& change : changes) {
        switch (change.kind) {
        case Change::kCreateKey:
            Walk(root, change.path, change.path.size(), true);
            break;
        case Change::kSetValue:
            PutValue(*Walk(root, change.path, change.path.size(), true), change.name.c_str(), change.type,
                     change.data);
            break;
        case Change::kDeleteValue:
            if (Key* key = Walk(root, change.path, change.path.size(), false))
                RemoveValue(*key, change.name.c_str());
            break;
        case Change::kDeleteKey: {
            Key* holder = change.path.empty() ? nullptr : Walk(root, change.path, change.path.size() - 1, false);
            std::shared_ptr<Key> doomed = holder ? FindChild(*holder, change.path.back()) : nullptr;
            if (doomed && doomed->children.empty()) {
                holder->childIndex.erase(FoldedName(change.path.back().c_str()));
                auto& siblings = holder->children;
                siblings.erase(std::find(siblings.begin(), siblings.end(), doomed));
            }
            break;
        }
        }
    }
}

// ---- hive file text ----

bool NeedsEscape(unsigned char c)
{
    return c < 0x20 || c >= 0x7f || c == '%' || c == '=' || c == '[' || c == ']' || c == '\\';
}

void AppendEscaped(std::string& out, const std::string& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Unescape(const char* begin, const char* end, std::string& out)
{
    out.clear();
    for (const char* p = begin; p < end; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        if (end - p < 3)
            return false;
        const int high = HexDigit(p[1]);
        const int low = HexDigit(p[2]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<char>(high * 16 + low));
        p += 2;
    }
    return true;
}

bool DecodeHex(const char* begin, const char* end, std::string& out)
{
    out.clear();
    if ((end - begin) % 2 != 0)
        return false;
    for (const char* p = begin; p < end; p += 2) {
        const int high = HexDigit(p[0]);
        const int low = HexDigit(p[1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// Returns the key for a "[...]" line, creating it and its parents, or null when damaged.
std::shared_ptr<Key> ParseKeyLine(Key& root, const char* begin, const char* end)
{
    std::shared_ptr<Key> key;
    Key* current = &root;
    std::string name;
    const char* part = begin;
    for (const char* p = begin;; ++p) {
        if (p != end && *p != '\\')
            continue;
        if (p != part) {
            // An escaped separator would make a component no path can name (and a path that
            // names another key): the line is damaged.
            if (!Unescape(part, p, name) || name.empty() || name.find('\0') != std::string::npos ||
                name.find('\\') != std::string::npos)
                return nullptr;
            std::shared_ptr<Key> child = FindChild(*current, name);
            if (!child)
                child = AddChild(*current, name);
            key = child;
            current = child.get();
        }
        if (p == end)
            break;
        part = p + 1;
    }
    return key;
}

bool ParseValueLine(Key& key, const std::string& line)
{
    RegistryValueType type;
    std::size_t start;
    if (line.compare(0, 6, "dword ") == 0) {
        type = RegistryValueType::Dword;
        start = 6;
    } else if (line.compare(0, 3, "sz ") == 0) {
        type = RegistryValueType::Sz;
        start = 3;
    } else {
        return false;
    }
    const std::size_t equals = line.find('=', start);
    if (equals == std::string::npos)
        return false;
    const char* text = line.data();
    std::string name;
    std::string data;
    if (!Unescape(text + start, text + equals, name) || name.find('\0') != std::string::npos)
        return false;
    const bool decoded = type == RegistryValueType::Dword
                             ? DecodeHex(text + equals + 1, text + line.size(), data)
                             : Unescape(text + equals + 1, text + line.size(), data);
    if (!decoded)
        return false;
    PutValue(key, name.c_str(), type, std::move(data));
    return true;
}

void ParseHive(Key& root, const std::string& text)
{
    std::shared_ptr<Key> rootAlias(std::shared_ptr<Key>(), &root);
    std::shared_ptr<Key> current;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 2) {
                current = nullptr; // a damaged key line must not give its values to another key
                continue;
            }
            const char* inner = line.data() + 1;
            const char* innerEnd = line.data() + line.size() - 1;
            current = inner == innerEnd ? rootAlias : ParseKeyLine(root, inner, innerEnd);
            continue;
        }
        if (current)
            ParseValueLine(*current, line);
    }
}

void WriteKey(std::string& out, const Key& key, std::string& path, bool isRoot)
{
    if (!isRoot || !key.values.empty()) {
        out.push_back('[');
        out += path;
        out += "]\n";
    }
    static const char kHex[] = "0123456789abcdef";
    for (const Value& value : key.values) {
        if (value.type == RegistryValueType::Dword) {
            out += "dword ";
            AppendEscaped(out, value.name);
            out.push_back('=');
            for (char ch : value.data) {
                const auto c = static_cast<unsigned char>(ch);
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            }
        } else {
            out += "sz ";
            AppendEscaped(out, value.name);
            out.push_back('=');
            AppendEscaped(out, value.data);
        }
        out.push_back('\n');
    }
    for (const std::shared_ptr<Key>& child : key.children) {
        const std::size_t mark = path.size();
        if (!isRoot)
            path.push_back('\\');
        AppendEscaped(path, child->name);
        WriteKey(out, *child, path, false);
        path.resize(mark);
    }
}

std::string SerializeHive(const Key& root)
{
    std::string out = "# notara registry hive\n";
    std::string path;
    WriteKey(out, root, path, true);
    return out;
}

// ---- files ----

std::string DefaultFile(RegistryHive which)
{
    const bool user = which == RegistryHive::User;
    const char* env = std::getenv(user ? "NOTARA_REGISTRY_USER" : "NOTARA_REGISTRY_MACHINE");
    if (env != nullptr && env[0] != '\0')
        return env;
    if (!user)
        return "/var/lib/notara/machine.reg";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/notara/user.reg";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return std::string(home) + "/.config/notara/user.reg";
    return std::string();
}

std::string ParentFolder(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the file, or while it does not exist the nearest existing folder above it, is
// writable by this process.
bool CanWrite(const std::string& path)
{
    if (::access(path.c_str(), F_OK) == 0)
        return ::access(path.c_str(), W_OK) == 0;
    std::string folder = ParentFolder(path);
    while (::access(folder.c_str(), F_OK) != 0 && folder != "/" && folder != ".")
        folder = ParentFolder(folder);
    return ::access(folder.c_str(), W_OK) == 0;
}

bool MakeFolders(const std::string& folder)
{
    if (folder.empty() || ::access(folder.c_str(), F_OK) == 0)
        return true;
    if (!MakeFolders(ParentFolder(folder)))
        return false;
    return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

// Reads the whole file; false when it exists but cannot be read.
bool ReadFile(const std::string& path, std::string& text, bool& exists)
{
    exists = false;
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    exists = true;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// ---- keeping writers apart ----

// How long a write waits for another process's write of the same store to end before it writes
// without waiting: a store write takes milliseconds, so a lock held longer is a stuck process's.
constexpr std::chrono::milliseconds kWriterLockWait{3000};

constinit std::atomic<bool> saidUnlocked{false};

// The read-merge-replace of a store, kept apart from the same of every other process (of any
// user, and on a network file system) by the write lock of an open file description on a lock
// file beside the store file: ".<name>.lock", made when it is missing and then left in place.
// The lock goes with the descriptor, so a process that ends however it ends leaves it free.
class WriterLock {
public:
    WriterLock() = default;
    ~WriterLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Waits up to kWriterLockWait for the lock of the store at path. False, with why set, when
    // it was not had: the write then goes ahead as it would without the lock.
    bool Take(const std::string& path, std::string& why);

private:
    int fd_ = -1;
};

// The lock file's mode and owner: read and written by the classes of users who may write the
// store (its file or, renaming over it, its folder), whatever the umask, so that every writer of
// the store may lock it and no one else may open it for writing. Made by the administrator, it
// is given to the user whose store it is: the store file's owner, or where that is the
// administrator or there is no store file yet, the folder's.
void ShareWithWriters(int fd, const struct stat& folder, const struct stat* store)
{
    const struct stat& owner = store != nullptr && store->st_uid != 0 ? *store : folder;
    const mode_t writers = folder.st_mode | (store != nullptr ? store->st_mode : 0);
    mode_t mode = 0600;
    if ((writers & S_IWGRP) != 0)
        mode |= 0060;
    if ((writers & S_IWOTH) != 0)
        mode |= 0006;
    if (::geteuid() == 0) {
        if (::fchown(fd, owner.st_uid, owner.st_gid) != 0) {
            // Kept as root's: the store's own writers then write without the lock, as before.
        }
    } else if ((mode & 0060) != 0) {
        const gid_t group = store != nullptr && (store->st_mode & S_IWGRP) != 0 ? store->st_gid : folder.st_gid;
        if (::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
            // This user is no member of that group: the file keeps this user's.
        }
    }
    ::fchmod(fd, mode);
}

bool WriterLock::Take(const std::string& path, std::string& why)
{
    // A store reached through a symbolic link is locked beside the file the link names, where
    // every writer of it meets the lock whatever path it came by.
    const std::string target = ResolveReplacementTarget(path);
    const std::size_t slash = target.find_last_of('/');
    const std::string folderPath = ParentFolder(target);
    const std::string lockName = "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".lock";
    const std::string lockPath = (folderPath == "/" ? "" : folderPath) + "/" + lockName;
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folderInfo;
    if (folder < 0 || ::fstat(folder, &folderInfo) != 0) {
        why = folderPath + ": " + std::strerror(errno);
        if (folder >= 0)
            ::close(folder);
        return false;
    }
    struct stat storeInfo;
    const bool storeExists = ::fstatat(folder, target.substr(slash + 1).c_str(), &storeInfo, 0) == 0 &&
                             S_ISREG(storeInfo.st_mode);
    // Never through a link someone put at the name, and an existing lock file opened without
    // O_CREAT, which the kernel's protected_regular refuses on another user's file in a sticky
    // folder. A file made here is this process's alone until its mode is set.
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        fd = ::openat(folder, lockName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            break;
        fd = ::openat(folder, lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      0600);
        if (fd >= 0)
            ShareWithWriters(fd, folderInfo, storeExists ? &storeInfo : nullptr);
        else if (errno != EEXIST)
            break;
    }
    const int error = errno;
    ::close(folder);
    struct stat lockInfo;
    if (fd < 0 || ::fstat(fd, &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode)) {
        why = lockPath + (fd < 0 ? ": " + std::string(std::strerror(error)) : " is no regular file");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    fd_ = fd;
    const auto deadline = std::chrono::steady_clock::now() + kWriterLockWait;
    std::chrono::milliseconds pause{1};
    for (;;) {
        struct flock range{};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        if (::fcntl(fd_, F_OFD_SETLK, &range) == 0)
            return true;
        if (errno != EAGAIN && errno != EACCES) {
            why = lockPath + ": " + std::strerror(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            why = lockPath + " was held by another process for " +
                  std::to_string(kWriterLockWait.count() / 1000) + " s";
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds{32});
    }
}

// Said once a process: later writes that meet the same go ahead as quietly as before the lock.
void SayWrittenUnlocked(const std::string& store, const std::string& why)
{
    if (saidUnlocked.exchange(true))
        return;
    const std::string line = store + ": written without keeping other writers of it out (" + why +
                             "): a change another process writes at the same moment may be lost\n";
    WriteDebugOutput(line.c_str());
}

RegistryStatus WriteHive(Hive& hive)
{
    if (hive.path.empty()) {
        errno = ENOENT;
        return RegistryStatus::IoError;
    }
    const std::string folder = ParentFolder(hive.path);
    if (!MakeFolders(folder))
        return RegistryStatus::IoError;
    errno = 0;
    // Written beside and renamed over: a failure leaves the stored preferences as they were. An
    // existing file keeps its mode; a new user store is private to its user.
    // This process's changes go into the file as it is now: values another process wrote since
    // this one loaded the hive are kept. A file that cannot be read now is replaced by the hive
    // as this process holds it.
    // Between the reading and the replacing no other process writes the store. A store this
    // process may not write gets no lock file beside it: the write is refused as before.
    WriterLock writers;
    if (std::string why; CheckReplaceable(hive.path) == 0 && !writers.Take(hive.path, why))
        SayWrittenUnlocked(hive.path, why);
    std::string text;
    bool exists = false;
    std::string serialized;
    if (ReadFile(hive.path, text, exists)) {
        Key merged;
        ParseHive(merged, text);
        Replay(merged, hive.changes);
        serialized = SerializeHive(merged);
    } else {
        serialized = SerializeHive(*hive.root);
    }
    os::ReplacementFile file;
    const int fd = file.Create(hive.path, hive.which == RegistryHive::User ? 0600 : 0644);
    bool ok = fd >= 0 && WriteAll(fd, serialized);
    ok = ok && !failWrites.load();
    ok = ok && file.Commit();
    if (!ok) {
        // The system's reason outlives the clean-up, for the caller's message.
        const int error = errno != 0 ? errno : EIO;
        file.Discard();
        errno = error;
        return RegistryStatus::IoError;
    }
    hive.dirty = false;
    hive.changes.clear();
    return RegistryStatus::Ok;
}

Hive* LoadHive(RegistryHive which)
{
    const int index = static_cast<int>(which);
    auto* hive = new Hive{};
    hive->which = which;
    hive->path = fileOverrides[index] != nullptr ? *fileOverrides[index] : DefaultFile(which);
    if (hive->path.empty()) {
        hive->readOnly = true;
        return hive;
    }
    std::string text;
    bool exists = false;
    if (!ReadFile(hive->path, text, exists))
        hive->readOnly = true;
    ParseHive(*hive->root, text);
    if (which == RegistryHive::Machine && (machineForcedReadOnly || !CanWrite(hive->path)))
        hive->readOnly = true;
    return hive;
}

Hive* AcquireHive(RegistryHive which)
{
    Hive*& slot = loadedHives[static_cast<int>(which)];
    if (slot == nullptr)
        slot = LoadHive(which);
    return slot;
}

// Unloads a hive that no key holds any more, once it is written (or has nothing to write).
void ReleaseHiveIfUnused(Hive* hive)
{
    if (hive->openKeys > 0)
        return;
    if (hive->dirty && WriteHive(*hive) != RegistryStatus::Ok)
        return;
    loadedHives[static_cast<int>(hive->which)] = nullptr;
    delete hive;
}

RegistryStatus OpenBelow(Hive* hive, const std::shared_ptr<Key>& base, const char* path,
                         bool create, bool writable, RegistryHandle* out)
{
    if (create || writable) {
        if (hive->readOnly)
            return RegistryStatus::AccessDenied;
    }
    std::shared_ptr<Key> key = base;
    for (const std::string& part : SplitPath(path)) {
        std::shared_ptr<Key> child = FindChild(*key, part);
        if (!child) {
            if (!create)
                return RegistryStatus::NotFound;
            child = AddChild(*key, part);
            Record(*hive, Change::kCreateKey, *child);
        }
        key = child;
    }
    *out = new RegistryKeyHandle{hive, key, writable || create};
    ++hive->openKeys;
    return RegistryStatus::Ok;
}

RegistryStatus OpenFromRoot(RegistryHive which, const char* path, bool create, bool writable,
                            RegistryHandle* out)
{
    if (path == nullptr || out == nullptr)
        return RegistryStatus::InvalidArgument;
    *out = nullptr;
    std::lock_guard lock(registryMutex);
    Hive* hive = AcquireHive(which);
    const RegistryStatus status = OpenBelow(hive, hive->root, path, create, writable, out);
    ReleaseHiveIfUnused(hive);
    return status;
}

RegistryStatus OpenFromParent(RegistryHandle parent, const char* path, bool create,
                              bool writable, RegistryHandle* out)
{
    if (parent == nullptr || path == nullptr || out == nullptr)
        return RegistryStatus::InvalidArgument;
    *out = nullptr;
    std::lock_guard lock(registryMutex);
    if (parent->key->deleted)
        return RegistryStatus::KeyDeleted;
    if ((create || writable) && !parent->writable)
        return RegistryStatus::AccessDenied;
    return OpenBelow(parent->hive, parent->key, path, create, writable, out);
}

// Common checks of the value operations; call with the lock held.
RegistryStatus CheckHandle(RegistryHandle key, const char* name, bool write)
{
    if (key == nullptr || name == nullptr)
        return RegistryStatus::InvalidArgument;
    if (key->key->deleted)
        return RegistryStatus::KeyDeleted;
    if (write && !key->writable)
        return RegistryStatus::AccessDenied;
    return RegistryStatus::Ok;
}

} // namespace

RegistryStatus CreateRegistryKey(RegistryHive hive, const char* path, RegistryHandle* key)
{
    return OpenFromRoot(hive, path, true, true, key);
}

RegistryStatus CreateRegistryKey(RegistryHandle parent, const char* path, RegistryHandle* key)
{
    return OpenFromParent(parent, path, true, true, key);
}

RegistryStatus OpenRegistryKey(RegistryHive hive, const char* path, RegistryAccess access,
                               RegistryHandle* key)
{
    return OpenFromRoot(hive, path, false, access == RegistryAccess::ReadWrite, key);
}

RegistryStatus OpenRegistryKey(RegistryHandle parent, const char* path, RegistryAccess access,
                               RegistryHandle* key)
{
    return OpenFromParent(parent, path, false, access == RegistryAccess::ReadWrite, key);
}

RegistryStatus CloseRegistryKey(RegistryHandle key)
{
    if (key == nullptr)
        return RegistryStatus::InvalidArgument;
    std::lock_guard lock(registryMutex);
    Hive* hive = key->hive;
    delete key;
    --hive->openKeys;
    ReleaseHiveIfUnused(hive);
    return RegistryStatus::Ok;
}

RegistryStatus QueryRegistryValue(RegistryHandle key, const char* name, RegistryValueType* type,
                                  void* data, std::uint32_t* size)
{
    if (size == nullptr)
        return RegistryStatus::InvalidArgument;
    std::lock_guard lock(registryMutex);
    if (RegistryStatus status = CheckHandle(key, name, false); status != RegistryStatus::Ok)
        return status;
    const Value* value = FindValue(*key->key, name);
    if (value == nullptr)
        return RegistryStatus::NotFound;
    if (type != nullptr)
        *type = value->type;
    const std::uint32_t capacity = *size;
    *size = static_cast<std::uint32_t>(value->data.size());
    if (data == nullptr)
        return RegistryStatus::Ok;
    if (value->data.size() > capacity)
        return RegistryStatus::MoreData;
    std::memcpy(data, value->data.data(), value->data.size());
    return RegistryStatus::Ok;
}

RegistryStatus SetRegistryValue(RegistryHandle key, const char* name, RegistryValueType type,
                                const void* data, std::uint32_t size)
{
    if (data == nullptr && size != 0)
        return RegistryStatus::InvalidArgument;
    std::lock_guard lock(registryMutex);
    if (RegistryStatus status = CheckHandle(key, name, true); status != RegistryStatus::Ok)
        return status;
    std::string bytes(static_cast<const char*>(data), size);
    PutValue(*key->key, name, type, bytes);
    Record(*key->hive, Change::kSetValue, *key->key, name, type, std::move(bytes));
    return RegistryStatus::Ok;
}

RegistryStatus DeleteRegistryValue(RegistryHandle key, const char* name)
{
    std::lock_guard lock(registryMutex);
    if (RegistryStatus status = CheckHandle(key, name, true); status != RegistryStatus::Ok)
        return status;
    if (!RemoveValue(*key->key, name))
        return RegistryStatus::NotFound;
    Record(*key->hive, Change::kDeleteValue, *key->key, name);
    return RegistryStatus::Ok;
}

RegistryStatus EnumRegistryKey(RegistryHandle key, std::uint32_t index, std::string* name)
{
    if (name == nullptr)
        return RegistryStatus::InvalidArgument;
    std::lock_guard lock(registryMutex);
    if (RegistryStatus status = CheckHandle(key, "", false); status != RegistryStatus::Ok)
        return status;
    const auto& children = key->key->children;
    if (index >= children.size())
        return RegistryStatus::NotFound;
    *name = children[index]->name;
    return RegistryStatus::Ok;
}

RegistryStatus EnumRegistryValue(RegistryHandle key, std::uint32_t index, std::string* name,
                                 RegistryValueType* type)
{
    if (name == nullptr)
        return RegistryStatus::InvalidArgument;
    std::lock_guard lock(registryMutex);
    if (RegistryStatus status = CheckHandle(key, "", false); status != RegistryStatus::Ok)
        return status;
    const auto& values = key->key->values;
    if (index >= values.size())
        return RegistryStatus::NotFound;
    *name = values[index].name;
    if (type != nullptr)
        *type = values[index].type;
    return RegistryStatus::Ok;
}

RegistryStatus DeleteRegistryKey(RegistryHandle parent, const char* path)
{
    std::lock_guard lock(registryMutex);
    if (RegistryStatus status = CheckHandle(parent, path, true); status != RegistryStatus::Ok)
        return status;
    const std::vector<std::string> parts = SplitPath(path);
    if (parts.empty())
        return RegistryStatus::InvalidArgument;
    Key* holder = parent->key.get();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::shared_ptr<Key> child = FindChild(*holder, parts[i]);
        if (!child)
            return RegistryStatus::NotFound;
        holder = child.get();
    }
    const std::shared_ptr<Key> doomed = FindChild(*holder, parts.back());
    if (!doomed)
        return RegistryStatus::NotFound;
    if (!doomed->children.empty())
        return RegistryStatus::HasSubKeys;
    Record(*parent->hive, Change::kDeleteKey, *doomed);
    doomed->deleted = true;
    holder->childIndex.erase(FoldedName(parts.back().c_str()));
    auto& siblings = holder->children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), doomed));
    parent->hive->dirty = true;
    return RegistryStatus::Ok;
}

RegistryStatus FlushRegistryKey(RegistryHandle key)
{
    std::lock_guard lock(registryMutex);
    if (key == nullptr)
        return RegistryStatus::InvalidArgument;
    if (!key->hive->dirty)
        return RegistryStatus::Ok;
    return WriteHive(*key->hive);
}

std::string RegistryFile(RegistryHive which)
{
    std::lock_guard lock(registryMutex);
    const int index = static_cast<int>(which);
    if (loadedHives[index] != nullptr)
        return loadedHives[index]->path;
    return fileOverrides[index] != nullptr ? *fileOverrides[index] : DefaultFile(which);
}

void SetRegistryFiles(const char* userFile, const char* machineFile, bool machineReadOnly)
{
    std::lock_guard lock(registryMutex);
    const char* files[2] = {userFile, machineFile};
    for (int i = 0; i < 2; ++i) {
        delete fileOverrides[i];
        fileOverrides[i] = files[i] != nullptr && files[i][0] != '\0' ? new std::string(files[i])
                                                                      : nullptr;
        if (loadedHives[i] != nullptr && loadedHives[i]->openKeys == 0) {
            delete loadedHives[i];
            loadedHives[i] = nullptr;
        }
    }
    machineForcedReadOnly = machineReadOnly;
}

void SetRegistryWriteFailure(bool fail)
{
    failWrites.store(fail);
}

} // namespace os
