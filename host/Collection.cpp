// notara-collection: turns instruments of every importable format into a numbered collection.
//
//   list FILE... [--folder DIR] [--collection NAME] [--first N]
//        one line per instrument: number-to-be, format, place inside the file, name (tab-separated)
//   make FILE... --folder DIR [--collection NAME] [--first N] [--replace] [--register]
//        [--audio-device NAME]
//        DIR/instruments/NAME/<n>.vpi and <n>.txt (first line: the instrument's name)
//
// SoundFont presets are numbered bank * 128 + program + 1; the instruments of other files number
// on from --first (default: after the highest number in the collection). Each instrument is
// imported through the engine's loader into slot 0 of an engine of the tool's own (a SampleCell
// bank fills the slots of its members at once), written as a patch and the slot erased; every
// written patch is then loaded back and must give the same zone count. Existing numbered files
// are kept unless --replace is given; .sources in the collection's folder records the file each
// patch was made from, so that a make that stores a preference keeps, without a failure, only
// instruments made from the very file it is given. AKAI disc images (files of no instrument extension) are
// read as disc-image drives with letters the tool gives them (the NOTARA_AKAI_IMAGES variable),
// which a player of the collection needs too. --register and --audio-device store what
// notara-demo-content's options store. Exit 4 when a file, an import, a write or a reload failed
// (the other instruments are still written), 2 on a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "host/CollectionRecord.h"
#include "host/CollectionSources.h"
#include "host/ContentRegistration.h"
#include "host/GmCollection.h"
#include "host/ProgramHelp.h"
#include "importers/Importers.h"
#include "model/Instrument.h"
#include "model/Multi.h"
#include "os/FileDialogPresenter.h"
#include "os/FileSystem.h"
#include "os/HostPath.h"
#include "os/MessagePresenter.h"
#include "os/ReplacementFile.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/ContentPath.h"

namespace {

namespace fs = std::filesystem;
using notara::host::CollectionEntry;
using notara::host::CollectionSource;
using notara::host::LocationOf;
using notara::host::ParseCollectionNumber;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 4;
constexpr const char* kTool = "notara-collection";

const char kUsage[] =
    "usage: notara-collection list FILE... [--folder DIR] [--collection GM] [--first N]\n"
    "       notara-collection make FILE... --folder DIR [--collection GM] [--first N] [--replace]\n"
    "                              [--register] [--audio-device NAME]\n"
    "  -- ends the options: the arguments after it are files\n"
    "  NOTARA_DRIVE_MAP (default C=/) names the folder each drive letter stands for: --folder and\n"
    "  the files must lie under one; paths given here are host paths, which it does not move\n";

struct Options : notara::host::ContentOptions
{
    bool make = false;
    std::vector<std::string> files;
    std::optional<int32_t> first;
    bool replace = false;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    if (argc < 2) {
        std::fprintf(stderr, "%s: no command given (list or make)\n", kTool);
        return false;
    }
    const std::string command = argv[1];
    if (command != "list" && command != "make") {
        std::fprintf(stderr, "%s: bad command \"%s\" (list or make)\n", kTool, command.c_str());
        return false;
    }
    options.make = command == "make";
    options.collection = notara::host::kGmCollectionName;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        // "--" ends the options: what follows are files, whatever their names.
        if (name == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || name.rfind("--", 0) != 0) {
            options.files.push_back(name);
            continue;
        }
        if (name == "--first" && i + 1 < argc) {
            int32_t first = 0;
            if (!ParseCollectionNumber(argv[++i], first)) {
                std::fprintf(stderr, "%s: --first takes a number from 1 on, not \"%s\"\n", kTool, argv[i]);
                return false;
            }
            options.first = first;
            continue;
        }
        if (name == "--replace" && options.make) {
            options.replace = true;
            continue;
        }
        const int taken = notara::host::TakeContentOption(argc, argv, i, options);
        const bool makeOnly = name == "--register" || name == "--audio-device";
        if (taken != 1 || (makeOnly && !options.make)) {
            std::fprintf(stderr, "%s: bad argument \"%s\"\n", kTool, name.c_str());
            return false;
        }
    }
    if (options.files.empty() || (options.make && options.folder.empty()) ||
        !notara::host::IsCollectionName(options.collection)) {
        std::fprintf(stderr, "%s: a file is needed, make needs --folder, and --collection must be one folder name\n",
                     kTool);
        return false;
    }
    return true;
}

// Message boxes of an import are collected for its line and answered with their default button.
class CollectedMessages : public os::MessagePresenter
{
public:
    os::MessageAnswer Present(const os::MessageRequest& request) override
    {
        std::string text = request.text != nullptr ? request.text : "";
        std::replace(text.begin(), text.end(), '\n', ' ');
        texts.push_back(text);
        return os::ButtonAt(request.buttons, request.defaultButton);
    }

    std::string Take()
    {
        std::string joined;
        for (const std::string& text : texts)
            joined += (joined.empty() ? "" : "; ") + text;
        texts.clear();
        return joined;
    }

    std::vector<std::string> texts;
};

// An importer that converts its samples asks where to save the patch: the answer is the
// instrument's numbered patch in the collection's folder. Any other file dialog is cancelled.
class CollectionFileDialogs : public os::FileDialogPresenter
{
public:
    bool Present(const os::FileDialogRequest& request, os::FileDialogSession&, std::string& chosen) override
    {
        if (request.mode != os::FileDialogMode::kSave || patch.empty())
            return false;
        chosen = patch.string();
        return true;
    }

    fs::path patch;
};

// The progress of a long make on a terminal: one line on stderr, rewritten in place.
class Progress
{
public:
    Progress() : m_on(isatty(STDERR_FILENO) != 0) {}

    void Show(size_t done, size_t total, const std::string& name)
    {
        if (!m_on)
            return;
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done + 1, total, name.c_str());
        std::fflush(stderr);
    }

    void Clear()
    {
        if (!m_on)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    bool m_on;
};

std::string Number(const CollectionEntry& entry)
{
    return entry.number > 0 ? std::to_string(entry.number) : "-";
}

// What a loader result says about an import.
std::string LoadResultText(int32_t result)
{
    switch (result) {
    case 1: return "cancelled";
    case 4: return "no free slot";
    case 5: return "made by a newer version";
    case 8: return "not of the kind its name says (a plain DLS instrument, or another file)";
    case 9: return "not found in the file";
    default: return "refused (unreadable, damaged or unsupported)";
    }
}

// ---- Reading the files ----

// The files as sources, their format by extension; a file of no instrument extension is an
// AKAI image candidate and gets its drive letter here, before the AKAI layer scans its drives.
std::vector<CollectionSource> CheckFiles(const std::vector<std::string>& files)
{
    std::vector<CollectionSource> sources;
    std::vector<fs::path> images;
    for (const std::string& name : files) {
        CollectionSource source;
        std::error_code ec;
        source.file = fs::absolute(name, ec).lexically_normal();
        source.format = notara::host::FormatByExtension(source.file);
        if (ec || !fs::is_regular_file(source.file, ec))
            source.error = fs::exists(source.file, ec) ? "no regular file" : "no such file";
        else if (os::ToWindowsPath(source.file.c_str()).empty())
            source.error = "it lies on no mapped drive (NOTARA_DRIVE_MAP)";
        else if (source.format.empty() && notara::host::LooksLikeSoundFont(source.file))
            source.format = "SoundFont";
        else if (source.format.empty())
            images.push_back(source.file);
        sources.push_back(std::move(source));
    }
    const std::vector<char> letters = notara::host::SetUpAkaiImages(images);
    size_t image = 0;
    for (CollectionSource& source : sources) {
        if (source.error.empty() && source.format.empty())
            source.driveLetter = letters[image++];
    }
    return sources;
}

// The instruments each file holds; the importers are registered.
void ReadSources(std::vector<CollectionSource>& sources)
{
    for (CollectionSource& source : sources) {
        if (!source.error.empty())
            continue;
        const fs::path file = source.file;
        const std::string format = source.format;
        if (format == "SoundFont")
            source = notara::host::ReadSoundFontSource(file);
        else if (format == "Giga")
            source = notara::host::ReadGigaSource(file);
        else if (format == "SampleCell bank")
            source = notara::host::ReadSampleCellBankSource(file);
        else if (!format.empty())
            source = notara::host::ReadSingleInstrumentSource(file, format);
        else
            source = notara::host::ReadAkaiSource(file, source.driveLetter);
        if (source.error.empty() && source.entries.empty())
            source.error = "it holds no instrument";
    }
}

// The numbers of the patches in the folder.
std::set<int32_t> ExistingNumbers(const fs::path& patches)
{
    std::set<int32_t> numbers;
    std::error_code ec;
    for (fs::directory_iterator it(patches, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        int32_t number = 0;
        if ((name.extension() == ".vpi" || name.extension() == ".txt") &&
            ParseCollectionNumber(name.stem().string(), number))
            numbers.insert(number);
    }
    return numbers;
}

// The highest number of a patch in the folder, 0 when none.
int32_t HighestNumber(const fs::path& patches)
{
    int32_t highest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(patches, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (name.extension() != ".vpi")
            continue;
        int32_t number = 0;
        if (ParseCollectionNumber(name.stem().string(), number))
            highest = std::max(highest, number);
    }
    return highest;
}

// SoundFont presets keep their numbers; the other instruments number on from first (default:
// after the highest number of the collection and of this run's presets). A preset whose number an
// earlier instrument of the run takes is left out; with first given, it numbers on from first
// instead, as does one whose number an instrument of the collection (`existing`: empty when they
// are to be replaced) has.
void NumberEntries(std::vector<CollectionSource>& sources, std::optional<int32_t> first, int32_t highest,
                   const std::set<int32_t>& existing = {})
{
    std::set<int32_t> taken;
    for (CollectionSource& source : sources) {
        for (CollectionEntry& entry : source.entries) {
            if (!entry.fixedNumber || !entry.leftOut.empty())
                continue;
            const bool earlier = taken.count(entry.number) != 0;
            if (first && (earlier || existing.count(entry.number) != 0)) {
                entry.fixedNumber = false;
                continue;
            }
            if (earlier) {
                entry.leftOut = "left out (its number " + std::to_string(entry.number) +
                                " is an earlier instrument's; --first N numbers it from N on instead)";
                continue;
            }
            taken.insert(entry.number);
            highest = std::max(highest, entry.number);
        }
    }
    int32_t next = first.value_or(highest + 1);
    for (CollectionSource& source : sources) {
        for (CollectionEntry& entry : source.entries) {
            if (entry.fixedNumber || !entry.leftOut.empty())
                continue;
            while (taken.count(next) != 0)
                ++next;
            entry.number = next;
            taken.insert(next++);
        }
    }
}

// The folder given, absolute and without a trailing separator ("DIR/" is DIR); empty on an error.
fs::path ContentFolder(const Options& options)
{
    std::error_code ec;
    fs::path folder = fs::absolute(options.folder, ec).lexically_normal();
    if (ec)
        return {};
    if (!folder.has_filename() && folder.has_relative_path())
        folder = folder.parent_path();
    return folder;
}

fs::path PatchesFolder(const Options& options)
{
    return ContentFolder(options) / "instruments" / options.collection;
}

void ReportFileError(const CollectionSource& source)
{
    std::fprintf(stderr, "%s: %s: %s\n", kTool, source.file.c_str(), source.error.c_str());
}

void ReportFileNotes(const CollectionSource& source)
{
    for (const std::string& note : source.notes)
        std::fprintf(stderr, "%s: %s: %s\n", kTool, source.file.c_str(), note.c_str());
}

int RunList(const Options& options, std::vector<CollectionSource>& sources)
{
    const fs::path patches = options.folder.empty() ? fs::path() : PatchesFolder(options);
    NumberEntries(sources, options.first, patches.empty() ? 0 : HighestNumber(patches),
                  patches.empty() ? std::set<int32_t>() : ExistingNumbers(patches));
    bool failed = false;
    for (const CollectionSource& source : sources) {
        if (!source.error.empty()) {
            ReportFileError(source);
            failed = true;
            continue;
        }
        ReportFileNotes(source);
        for (const CollectionEntry& entry : source.entries) {
            std::printf("%s\t%s\t%s\t%s%s%s\n", Number(entry).c_str(), source.format.c_str(), entry.where.c_str(),
                        entry.name.c_str(), entry.leftOut.empty() ? "" : "\t", entry.leftOut.c_str());
        }
    }
    return failed ? kExitFailed : kExitOk;
}

// ---- Making the collection, a step per function ----

struct Made
{
    int32_t number = 0;
    std::string name;
    int32_t zones = 0;
    fs::path source; // the file it was made from
};

// What a file is, beyond its name: "device:inode:size:modification time in ns"; empty when it
// cannot be looked at.
std::string Identity(const fs::path& file)
{
    struct stat info;
    if (stat(file.c_str(), &info) != 0)
        return "";
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
}

// The record of the files the collection's instruments were made from, ".sources" in its folder:
// a line per instrument, "<number>\t<its patch's identity>\t<the file's identity>\t<the file>".
// A line holds while the patch is still the one it names: a patch written since (by a run that
// ended before it wrote the record) leaves its line void.
class SourceRecord
{
public:
    explicit SourceRecord(fs::path patches) : m_file(std::move(patches) / ".sources")
    {
        std::ifstream in(m_file);
        m_lines = notara::host::ReadSourceRecordLines(in);
    }

    // Whether the patch of the number was made from the file as it is now.
    bool MadeFrom(int32_t number, const fs::path& patch, const fs::path& file) const
    {
        const auto line = m_lines.find(number);
        const std::string source = Identity(file);
        return line != m_lines.end() && !source.empty() && line->second == Text(Identity(patch), source, file);
    }

    // The made patches noted (their files as they are now); the lines of patches that are no
    // longer the ones they name are dropped. False with errno set when the record cannot be
    // written; nothing is written where nothing changed.
    bool Write(const std::vector<Made>& made, const std::set<int32_t>& failed, const fs::path& patches)
    {
        std::map<int32_t, std::string> lines;
        for (const auto& [number, text] : m_lines) {
            const fs::path patch = patches / (std::to_string(number) + ".vpi");
            if (text.rfind(Identity(patch) + "\t", 0) == 0)
                lines[number] = text;
        }
        for (const Made& m : made) {
            const fs::path patch = patches / (std::to_string(m.number) + ".vpi");
            const std::string source = Identity(m.source);
            lines.erase(m.number);
            // A file's name that would break its line is not recorded: that patch is never kept.
            if (failed.count(m.number) == 0 && !source.empty() && m.source.string().find('\n') == std::string::npos)
                lines[m.number] = Text(Identity(patch), source, m.source);
        }
        if (lines == m_lines)
            return true;
        std::string text;
        for (const auto& [number, line] : lines)
            text += std::to_string(number) + "\t" + line + "\n";
        if (!os::ReplaceFileContents(m_file.string(), text.data(), text.size()))
            return false;
        m_lines = std::move(lines);
        return true;
    }

    const fs::path& File() const { return m_file; }

private:
    static std::string Text(const std::string& patch, const std::string& source, const fs::path& file)
    {
        return patch + "\t" + source + "\t" + file.string();
    }

    fs::path m_file;
    std::map<int32_t, std::string> m_lines;
};

class Maker
{
public:
    Maker(const Options& options, fs::path patchesFolder)
        : m_options(options), m_patches(std::move(patchesFolder)), m_record(m_patches)
    {
        m_previousMessages = os::SetMessagePresenter(&m_messages);
        m_previousDialogs = os::SetFileDialogPresenter(&m_dialogs);
    }
    ~Maker()
    {
        os::SetFileDialogPresenter(m_previousDialogs);
        os::SetMessagePresenter(m_previousMessages);
    }
    Maker(const Maker&) = delete;
    Maker& operator=(const Maker&) = delete;

    // The folder exists and lies on a mapped drive.
    bool PrepareFolder(const fs::path& folder)
    {
        std::error_code ec;
        for (fs::path level = m_patches; !level.empty() && !fs::exists(level, ec); level = level.parent_path()) {
            if (level == level.parent_path())
                break;
            m_createdLevels.push_back(level);
        }
        fs::create_directories(m_patches, ec);
        if (ec) {
            std::fprintf(stderr, "%s: %s: %s\n", kTool, m_patches.c_str(), ec.message().c_str());
            return false;
        }
        if (os::ToWindowsPath(folder.c_str()).empty()) {
            std::fprintf(stderr, "%s: %s lies on no mapped drive\n", kTool, folder.c_str());
            return false;
        }
        return true;
    }

    void MakeSource(const CollectionSource& source, size_t& done, size_t total)
    {
        if (!source.error.empty()) {
            ReportFileError(source);
            m_failed = true;
            return;
        }
        ReportFileNotes(source);
        if (source.bank) {
            MakeBank(source, done, total);
            return;
        }
        for (const CollectionEntry& entry : source.entries) {
            m_progress.Show(done++, total, entry.name);
            if (!Writable(entry, source.file))
                continue;
            const auto start = std::chrono::steady_clock::now();
            m_dialogs.patch = PatchPath(entry);
            const int32_t result = m_engine->LoadPatch(0, entry.location, false, false, false, true);
            const bool soundFont = source.format == "SoundFont";
            const std::string report = soundFont ? notara::host::SoundFontImportReport(*m_engine) : "";
            // A SoundFont preset joins a General MIDI collection: controllers, voices and level.
            if (soundFont && result == 0 && m_engine->GetInstrument(0) != nullptr)
                notara::host::PrepareGmInstrument(*m_engine, 0);
            if (!HasZones(entry, 0, result, report))
                continue;
            WriteSlot(entry, source.file, 0, result, report, start);
        }
    }

    // Every written patch loads back with its zones.
    void CheckReloads()
    {
        for (const Made& m : m_made) {
            SamplerEngine check;
            const int32_t result = check.LoadPatch(0, LocationOf(PatchPath(m.number)), false, false, false, true);
            const Instrument* instrument = check.GetInstrument(0);
            if (result != 0 || instrument == nullptr || instrument->zoneCount != m.zones) {
                std::fprintf(stderr, "%s: %d %s: loads back with result %d and %d zones (%d written)\n", kTool, m.number,
                             m.name.c_str(), result, instrument != nullptr ? instrument->zoneCount : 0, m.zones);
                m_failed = true;
                m_reloadFailed.insert(m.number);
            }
        }
        m_messages.Take();
    }

    // The record notes what each written patch was made from (one that did not load back is
    // never kept by a later run).
    void WriteRecord()
    {
        if (m_made.empty())
            return;
        if (!m_record.Write(m_made, m_reloadFailed, m_patches)) {
            const int error = errno;
            Failure("the record of what the instruments were made from cannot be written, " +
                    m_record.File().string() + ": " + Reason(error, m_record.File()) +
                    " (a later make --register keeps none of them)");
        }
    }

    // A run that wrote no instrument leaves none of the folders it made: the ones it made for the
    // collection, and the folder given when it made that too and does not register it.
    void RemoveEmptyFolders(const fs::path& folder)
    {
        if (!m_made.empty())
            return;
        for (const fs::path& level : m_createdLevels) {
            if (level == folder && m_options.registerContent)
                break;
            std::error_code ec;
            if (!fs::remove(level, ec))
                break; // not empty, or not ours to remove
        }
    }

    void ClearProgress() { m_progress.Clear(); }
    size_t MadeCount() const { return m_made.size(); }
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }

private:
    fs::path PatchPath(int32_t number) const { return m_patches / (std::to_string(number) + ".vpi"); }
    fs::path PatchPath(const CollectionEntry& entry) const { return PatchPath(entry.number); }

    void Line(const std::string& text)
    {
        m_progress.Clear();
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

    // A failure: its line on stderr, named by the tool, and the run exits 4.
    void Failure(const std::string& text)
    {
        m_progress.Clear();
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", kTool, text.c_str());
        m_failed = true;
    }

    // A left-out entry gets its line; an existing numbered file is kept unless --replace.
    bool Writable(const CollectionEntry& entry, const fs::path& source)
    {
        if (!entry.leftOut.empty()) {
            Failure(Number(entry) + " " + entry.name + ": " + entry.leftOut);
            return false;
        }
        std::error_code ec;
        const fs::path text = m_patches / (std::to_string(entry.number) + ".txt");
        for (const fs::path& file : {PatchPath(entry), text}) {
            if (!m_options.replace && fs::exists(file, ec)) {
                // A preset keeps its number unless --first gives it another.
                const bool renumberable = entry.fixedNumber && !m_options.first;
                const std::string message = Number(entry) + " " + entry.name + ": not written, " +
                                            file.string() + " exists (--replace writes over it" +
                                            (renumberable ? ", --first N numbers it from N on instead)" : ")");
                // A run that stores a preference over a collection already made keeps the
                // instruments it finds there under their names, made from this very file as it
                // is now: that is no failure. Another file's instrument of the same name (General
                // MIDI banks share their preset names) is not this one.
                if ((m_options.registerContent || m_options.audioDeviceGiven) && HoldsName(text, entry.name) &&
                    fs::exists(PatchPath(entry), ec) && m_record.MadeFrom(entry.number, PatchPath(entry), source))
                    Line(Number(entry) + " " + entry.name + ": kept, it is in the collection already");
                else
                    Failure(message);
                return false;
            }
        }
        return true;
    }

    // Whether the name file's first line is the name.
    static bool HoldsName(const fs::path& text, const std::string& name)
    {
        std::ifstream in(text);
        std::string line;
        return std::getline(in, line) && line == name;
    }

    // The reason a file was not written, and "; the earlier file is kept" where it exists and the
    // reason does not say so already.
    static std::string Reason(int error, const fs::path& file)
    {
        const std::string reason = os::DescribeReplaceError(error, file.string());
        std::error_code ec;
        const bool saysKept = reason.find("kept") != std::string::npos;
        return reason + (!saysKept && fs::is_regular_file(file, ec) ? "; the earlier file is kept" : "");
    }

    // Takes a just written patch back: the earlier one (still open as earlier, -1 where it could
    // not be opened) is written again, or, where there was none, the new one is removed. earlier
    // is closed. False when that failed.
    static bool PutBackPatch(const fs::path& patch, bool hadPatch, int earlier)
    {
        if (!hadPatch || earlier < 0) {
            if (earlier >= 0)
                close(earlier);
            return !hadPatch && unlink(patch.c_str()) == 0;
        }
        std::string bytes;
        char buffer[65536];
        int64_t got = 0;
        while ((got = os::ReadFile(earlier, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, size_t(got));
        close(earlier);
        return got == 0 && os::ReplaceFileContents(patch.string(), bytes.data(), bytes.size());
    }

    // Writes the name into the created file and finishes it; with commit, puts it in place too.
    // False with errno set.
    static bool WriteName(os::ReplacementFile& file, const std::string& name, bool commit)
    {
        const int fd = file.Descriptor();
        if (fd < 0 || os::WriteFile(fd, name.data(), name.size()) != int64_t(name.size()) || !file.Finish())
            return false;
        return !commit || file.Commit();
    }

    // The imported instrument of the slot as <n>.vpi and its name as <n>.txt; the slot is erased.
    void WriteSlot(const CollectionEntry& entry, const fs::path& source, int32_t slot, int32_t result,
                   const std::string& report,
                   std::chrono::steady_clock::time_point start, std::string notes = "")
    {
        const std::string more = m_messages.Take();
        notes += (notes.empty() || more.empty() ? "" : "; ") + more;
        const std::string label = std::to_string(entry.number) + " " + entry.name;
        const Instrument* instrument = m_engine->GetInstrument(slot);
        if (result != 0 || instrument == nullptr) {
            const std::string why =
                result != 0 ? " (" + std::to_string(result) + ", " + LoadResultText(result) + ")" : "";
            Failure(label + ": import failed" + why + (notes.empty() ? "" : ": " + notes));
            m_engine->EraseSlot(slot);
            return;
        }
        const int32_t zones = instrument->zoneCount;
        const int32_t groups = instrument->groupCount;
        // Each file is written beside the one it replaces and renamed over it once whole. The
        // name is written (and flushed) first and takes its place only after the patch did, so
        // that no failure leaves a new patch without its name or a new name beside the old patch.
        // A name that would be written in place (it has other hard links, or its folder may not
        // be written) could not be taken back: it is written only once the patch is.
        const fs::path patch = PatchPath(entry);
        const fs::path text = m_patches / (std::to_string(entry.number) + ".txt");
        const std::string name = entry.name + "\n";
        os::ReplacementFile nameFile;
        errno = 0;
        const bool nameInPlace = nameFile.Create(text.string(), 0666, false) < 0 && errno == ENOTSUP;
        if (!nameInPlace && !WriteName(nameFile, name, false)) {
            const int error = errno;
            nameFile.Discard();
            m_engine->EraseSlot(slot);
            Failure(label + ": the patch cannot be written (its name), " + text.string() + ": " +
                    Reason(error, text));
            return;
        }
        // The earlier patch stays open so that it can be put back should the name fail at the end.
        std::error_code ec;
        const bool hadPatch = fs::exists(patch, ec);
        const int earlierPatch = open(patch.c_str(), O_RDONLY | O_CLOEXEC);
        errno = 0;
        const int32_t written = m_engine->ImportedSampleExport(slot, LocationOf(patch), ContentPath(), 0);
        const int exportError = errno;
        m_engine->EraseSlot(slot);
        if (written != 0) {
            nameFile.Discard();
            if (earlierPatch >= 0)
                close(earlierPatch);
            Failure(label + ": the patch cannot be written (" + std::to_string(written) + "), " + patch.string() +
                    (exportError != 0 ? ": " + Reason(exportError, patch) : hadPatch ? "; the earlier file is kept" : ""));
            return;
        }
        if (nameInPlace ? !(nameFile.Create(text.string()) >= 0 && WriteName(nameFile, name, true))
                        : !nameFile.Commit()) {
            const int error = errno;
            nameFile.Discard();
            const bool restored = PutBackPatch(patch, hadPatch, earlierPatch);
            Failure(label + ": the patch cannot be written (its name), " + text.string() + ": " +
                    Reason(error, text) + (restored ? "" : "; the new " + patch.string() + " cannot be taken back"));
            return;
        }
        if (earlierPatch >= 0)
            close(earlierPatch);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        char tail[64];
        std::snprintf(tail, sizeof tail, "%.1f ms", ms);
        std::string left = report;
        if (!notes.empty())
            left += (left.empty() ? "" : ", ") + notes;
        Line(label + ": " + std::to_string(zones) + " zones, " + std::to_string(groups) + " groups, " +
             (left.empty() ? "" : left + ", ") + tail);
        m_made.push_back({entry.number, entry.name, zones, source});
    }

    // An import that made no zone gives a patch that plays nothing: it is a failure, not written,
    // with what the import left out. False then (the slot is erased).
    bool HasZones(const CollectionEntry& entry, int32_t slot, int32_t result, const std::string& report)
    {
        const Instrument* instrument = m_engine->GetInstrument(slot);
        if (result != 0 || instrument == nullptr || instrument->zoneCount > 0)
            return true;
        const std::string more = m_messages.Take();
        std::string left = report;
        if (!more.empty())
            left += (left.empty() ? "" : "; ") + more;
        Failure(std::to_string(entry.number) + " " + entry.name + ": not written, the import made no zone that plays" +
                (left.empty() ? "" : " (" + left + ")"));
        m_engine->EraseSlot(slot);
        return false;
    }

    // A SampleCell bank imports once into the slots of its members; each member is written.
    void MakeBank(const CollectionSource& source, size_t& done, size_t total)
    {
        std::vector<const CollectionEntry*> members;
        for (const CollectionEntry& entry : source.entries) {
            if (Writable(entry, source.file))
                members.push_back(&entry);
        }
        if (members.empty())
            return;
        m_progress.Show(done, total, source.file.filename().string());
        const auto start = std::chrono::steady_clock::now();
        m_dialogs.patch.clear();
        const int32_t result = m_engine->LoadPatch(0, source.location, false, false, false, true);
        const std::string notes = m_messages.Take();
        for (const CollectionEntry* entry : members) {
            m_progress.Show(done++, total, entry->name);
            const bool loaded = m_engine->GetInstrument(entry->bankMember) != nullptr;
            if (loaded && !HasZones(*entry, entry->bankMember, 0, ""))
                continue;
            // A member the bank did not load: its file is missing or was refused.
            WriteSlot(*entry, source.file, entry->bankMember, loaded ? 0 : result, "", start,
                      loaded ? "" : "the bank did not load it" + (notes.empty() ? "" : ": " + notes));
        }
        for (int32_t slot = 0; slot < Multi::kSlots; ++slot)
            m_engine->EraseSlot(slot);
    }

    const Options& m_options;
    fs::path m_patches;
    std::unique_ptr<SamplerEngine> m_engine = std::make_unique<SamplerEngine>();
    CollectedMessages m_messages;
    CollectionFileDialogs m_dialogs;
    os::MessagePresenter* m_previousMessages = nullptr;
    os::FileDialogPresenter* m_previousDialogs = nullptr;
    Progress m_progress;
    std::vector<Made> m_made;
    std::vector<fs::path> m_createdLevels; // the folders PrepareFolder made, deepest first
    SourceRecord m_record;
    std::set<int32_t> m_reloadFailed;
    bool m_failed = false;
};

void PrintAkaiImages(const std::vector<CollectionSource>& sources)
{
    std::string images;
    for (const CollectionSource& source : sources) {
        if (source.format == "AKAI" && source.error.empty())
            images += (images.empty() ? "" : ";") + std::string(1, source.driveLetter) + "=" + source.file.string();
    }
    if (!images.empty())
        std::printf("The AKAI instruments play with NOTARA_AKAI_IMAGES='%s'\n", images.c_str());
}

int RunMake(const Options& options, std::vector<CollectionSource>& sources)
{
    const fs::path folder = ContentFolder(options);
    const fs::path patches = PatchesFolder(options);
    Maker maker(options, patches);
    if (folder.empty() || !maker.PrepareFolder(folder))
        return kExitFailed;
    NumberEntries(sources, options.first, HighestNumber(patches),
                  options.replace ? std::set<int32_t>() : ExistingNumbers(patches));
    size_t total = 0;
    for (const CollectionSource& source : sources)
        total += source.entries.size();
    size_t done = 0;
    for (const CollectionSource& source : sources)
        maker.MakeSource(source, done, total);
    maker.ClearProgress();
    maker.CheckReloads();
    maker.WriteRecord();
    maker.RemoveEmptyFolders(folder);
    if (!notara::host::RegisterContent(kTool, folder, options))
        maker.Fail();
    PrintAkaiImages(sources);
    std::printf("%zu patches in %s\n", maker.MadeCount(), patches.c_str());
    return maker.Failed() ? kExitFailed : kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    if (notara::host::AnswerHelp(argc, argv, kUsage, {"--folder", "--collection", "--first", "--audio-device"}))
        return kExitOk;
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::vector<CollectionSource> sources = CheckFiles(options.files);
    // Engine blocks come from the private heap, as in the library; LoadPatch finds the importers
    // through the registry.
    PrivateHeap::Create();
    RegisterImporters();
    ReadSources(sources);
    const int result = options.make ? RunMake(options, sources) : RunList(options, sources);
    sources.clear();
    UnregisterImporters();
    PrivateHeap::Destroy();
    return result;
}
