#pragma once

// The two parts of a native path: the folder that holds it ("." for a bare name, "/" at the root)
// and its last name.
#include <string>

namespace os {

inline std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The longest start of name of at most `bytes` bytes that ends between UTF-8 characters, so that
// a name cut to fit a folder never ends inside one.
inline std::string CutName(const std::string& name, size_t bytes)
{
    if (name.size() <= bytes)
        return name;
    while (bytes > 0 && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80)
        --bytes;
    return name.substr(0, bytes);
}

inline std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace os
