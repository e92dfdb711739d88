#include "os/HostPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

struct DriveMap
{
    std::string roots[26];
    bool loaded = false;
};

// Made on first use: the map's strings cannot be constant-initialised by every
// compiler the project builds with.
DriveMap& TheDriveMap()
{
    static DriveMap map;
    return map;
}

constinit std::mutex driveMapLock;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int LetterIndex(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        return letter - 'a';
    if (letter >= 'A' && letter <= 'Z')
        return letter - 'A';
    return -1;
}

std::string NormaliseRoot(const char* folder)
{
    std::string root = folder != nullptr ? folder : "";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// "C=/;D=/media/cdrom": entries separated by ';', a letter, '=', the folder.
void LoadDriveMapLocked()
{
    DriveMap& map = TheDriveMap();
    if (map.loaded)
        return;
    map.loaded = true;
    // C is "/" unless the variable names it ("C=" unmaps it).
    map.roots['C' - 'A'] = "/";
    const char* text = getenv("NOTARA_DRIVE_MAP");
    if (text == nullptr)
        return;
    std::string entries = text;
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find(';', start);
        if (end == std::string::npos)
            end = entries.size();
        std::string entry = entries.substr(start, end - start);
        if (entry.size() >= 2 && entry[1] == '=') {
            int index = LetterIndex(entry[0]);
            if (index >= 0)
                map.roots[index] = NormaliseRoot(entry.c_str() + 2);
        }
        start = end + 1;
    }
}

std::string DriveRoot(int index)
{
    std::lock_guard<std::mutex> hold(driveMapLock);
    LoadDriveMapLocked();
    return TheDriveMap().roots[index];
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
    }
    return *a == *b;
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The first entry of the folder, in byte order, that equals name ignoring ASCII case.
bool FindCaseVariant(const std::string& folder, const std::string& name, std::string& found)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return false;
    bool any = false;
    while (dirent* entry = readdir(dir)) {
        if (!EqualsIgnoringAsciiCase(entry->d_name, name.c_str()))
            continue;
        if (!any || strcmp(entry->d_name, found.c_str()) < 0)
            found = entry->d_name;
        any = true;
    }
    closedir(dir);
    return any;
}

// The translated root ("" for a relative text) and the components of a Windows text.
bool SplitText(const char* text, std::string& root, std::vector<std::string>& components)
{
    if (text == nullptr || text[0] == 0)
        return false;
    const char* rest = text;
    if (IsSeparator(text[0]) && IsSeparator(text[1]))
        return false; // UNC
    if (LetterIndex(text[0]) >= 0 && text[1] == ':') {
        root = DriveRoot(LetterIndex(text[0]));
        if (root.empty())
            return false;
        rest = text + 2;
    } else if (IsSeparator(text[0])) {
        // No drive: a host path, as a user or a tool gives it (what the system stores carries its
        // drive). The map does not move it.
        root = "/";
    } else {
        root.clear();
    }
    const char* p = rest;
    while (*p != 0) {
        while (IsSeparator(*p))
            ++p;
        const char* begin = p;
        while (*p != 0 && !IsSeparator(*p))
            ++p;
        if (p > begin)
            components.emplace_back(begin, p);
    }
    // A relative text of separators alone names nothing.
    return !root.empty() || !components.empty();
}

std::string JoinAll(const std::string& root, const std::vector<std::string>& components, size_t from)
{
    std::string path = root;
    for (size_t i = from; i < components.size(); ++i)
        path = Join(path, components[i]);
    return path;
}

} // namespace

bool SetDriveRoot(char letter, const char* hostFolder)
{
    int index = LetterIndex(letter);
    if (index < 0)
        return false;
    std::lock_guard<std::mutex> hold(driveMapLock);
    LoadDriveMapLocked();
    TheDriveMap().roots[index] = NormaliseRoot(hostFolder);
    return true;
}

std::string GetDriveRoot(char letter)
{
    int index = LetterIndex(letter);
    return index < 0 ? std::string() : DriveRoot(index);
}

void ResetDriveMap()
{
    std::lock_guard<std::mutex> hold(driveMapLock);
    for (std::string& root : TheDriveMap().roots)
        root.clear();
    TheDriveMap().loaded = false;
}

std::string ToHostPathExact(const char* windowsText)
{
    std::string root;
    std::vector<std::string> components;
    if (!SplitText(windowsText, root, components)) {
        errno = ENOENT;
        return std::string();
    }
    return JoinAll(root, components, 0);
}

std::string ToHostPath(const char* windowsText)
{
    std::string root;
    std::vector<std::string> components;
    if (!SplitText(windowsText, root, components)) {
        errno = ENOENT;
        return std::string();
    }
    int savedErrno = errno;
    std::string exact = JoinAll(root, components, 0);
    if (Exists(exact)) {
        errno = savedErrno;
        return exact;
    }
    std::string path = root;
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string& name = components[i];
        std::string candidate = Join(path, name);
        if (name == "." || name == ".." || Exists(candidate)) {
            path = candidate;
            continue;
        }
        std::string variant;
        if (!FindCaseVariant(path, name, variant)) {
            // Nothing to resolve below a missing component: the rest keeps its spelling.
            path = JoinAll(path, components, i);
            break;
        }
        path = Join(path, variant);
    }
    errno = savedErrno;
    return path;
}

std::string ToWindowsPath(const char* hostPath)
{
    if (hostPath == nullptr || hostPath[0] == 0)
        return std::string();
    std::filesystem::path path = hostPath;
    if (path.is_relative()) {
        std::error_code error;
        std::filesystem::path cwd = std::filesystem::current_path(error);
        if (error)
            return std::string();
        path = cwd / path;
    }
    std::string normal = path.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();

    std::string roots[26];
    {
        std::lock_guard<std::mutex> hold(driveMapLock);
        LoadDriveMapLocked();
        for (int i = 0; i < 26; ++i)
            roots[i] = TheDriveMap().roots[i];
    }
    int best = -1;
    size_t bestLength = 0;
    for (int i = 0; i < 26; ++i) {
        const std::string& root = roots[i];
        if (root.empty() || root[0] != '/')
            continue;
        bool holds = root == "/" ||
                     (normal.compare(0, root.size(), root) == 0 &&
                      (normal.size() == root.size() || normal[root.size()] == '/'));
        if (holds && (best < 0 || root.size() > bestLength)) {
            best = i;
            bestLength = root.size();
        }
    }
    if (best < 0)
        return std::string();
    std::string rest = roots[best] == "/" ? normal.substr(1) : normal.substr(bestLength);
    while (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    std::string text;
    text += char('A' + best);
    text += ":\\";
    for (char c : rest)
        text += c == '/' ? '\\' : c;
    return text;
}

std::string ToShownPath(const char* text)
{
    if (text == nullptr)
        return std::string();
    const bool driveRoot = ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
                           text[1] == ':' && (text[2] == '\\' || text[2] == '/');
    if (!driveRoot)
        return text;
    const std::string host = ToHostPath(text);
    return host.empty() ? std::string(text) : host;
}

} // namespace os
