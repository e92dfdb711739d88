#pragma once

#include <filesystem>
#include <string>

namespace notara::test {

// The whole content of a file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Replaces a file's content with bytes (the folder must exist).
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A fresh folder below the system's temporary folder, removed with everything
// in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The folder joined with a relative name, as a native string.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Writes bytes to the relative name, making its folders first.
    void Put(const std::string& relative, const std::string& bytes) const;
    // The whole content of the relative name.
    std::string Get(const std::string& relative) const { return ReadFileBytes(File(relative)); }

private:
    std::filesystem::path path_;
};

} // namespace notara::test
