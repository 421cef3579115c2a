/*
 * Chooses the folder for the program's data and creates it where the choice allows. The process's
 * executable path and environment are gathered into ProgramDirInputs, and the decision is made
 * from those inputs and the file system alone. The candidates are tried in a fixed order, and each
 * path returned ends in "/", so callers append file names directly. The remaining functions reduce
 * the result to its path.
 */
#include "app/program_dir.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {

std::string withSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

bool isDirectory(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool underSystemTree(const std::string &dir)
{
    // The closing slash in each prefix keeps a folder such as "/optional/" from matching.
    return dir.rfind("/usr/", 0) == 0 || dir.rfind("/opt/", 0) == 0;
}

std::string folderOf(const std::string &file)
{
    const std::size_t cut = file.rfind('/');
    // Keeps the slash. A name without one gives an empty string, which rules out the executable's
    // folder as a candidate.
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

// PREFIX/bin/ with PREFIX/share/quillmere/ beside it: where an install puts
// the program, writable or not (a prefix in the user's home).
bool isInstallPrefixBin(const std::string &dir)
{
    // "/home/u/.local/bin/" counts when "/home/u/.local/share/quillmere" is a folder. The size
    // test comes first because the subtraction would wrap around for a shorter path.
    constexpr std::string_view bin = "/bin/";
    return dir.size() >= bin.size() && dir.compare(dir.size() - bin.size(), bin.size(), bin) == 0
        && isDirectory(dir + "../share/quillmere");
}

} // namespace

bool makeFolders(const std::string &path)
{
    if (path.empty())
        return false;
    std::string built;
    std::size_t start = 0;
    // For "/a/b/" the rounds try "", "/a", "/a/b" and "/a/b/"; the empty one is skipped, and the
    // last finds its folder already there.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        built = path.substr(0, end);
        if (!built.empty() && ::mkdir(built.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        start = end + 1;
    }
    // EEXIST is also reported for a plain file of that name, so the end result is checked once
    // more.
    return isDirectory(path);
}

std::optional<ProgramDir> locateProgramDirectory(const ProgramDirInputs &inputs)
{
    if (!inputs.quillmereHome.empty()) {
        const std::string dir = withSlash(inputs.quillmereHome);
        if (makeFolders(dir))
            return ProgramDir{dir, ProgramDirKind::Named};
        // A named folder that can't be had ends the search, rather than letting the data go
        // silently to another place.
        return std::nullopt;
    }

    const std::string exeDir = folderOf(inputs.executable);
    if (!exeDir.empty() && !underSystemTree(exeDir) && isDirectory(exeDir)
        && ::access(exeDir.c_str(), W_OK) == 0 && !isInstallPrefixBin(exeDir))
        return ProgramDir{exeDir, ProgramDirKind::Beside};

    std::string data;
    // A relative XDG_DATA_HOME is ignored, as it would depend on the current folder; HOME is used
    // instead.
    if (!inputs.xdgDataHome.empty() && inputs.xdgDataHome.front() == '/')
        data = withSlash(inputs.xdgDataHome);
    else if (!inputs.home.empty())
        data = withSlash(inputs.home) + ".local/share/";
    else
        return std::nullopt;
    const std::string dir = data + "quillmere/";
    if (makeFolders(dir))
        return ProgramDir{dir, ProgramDirKind::DataFolder};
    return std::nullopt;
}

std::optional<ProgramDir> locateProgramDirectory()
{
    ProgramDirInputs inputs;
    char buffer[4096];
    // readlink adds no terminating null, so the length n sets the string. On failure the
    // executable stays empty and only the environment decides.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        inputs.executable.assign(buffer, static_cast<std::size_t>(n));
    if (const char *v = std::getenv("QUILLMERE_HOME"))
        inputs.quillmereHome = v;
    if (const char *v = std::getenv("XDG_DATA_HOME"))
        inputs.xdgDataHome = v;
    if (const char *v = std::getenv("HOME"))
        inputs.home = v;
    return locateProgramDirectory(inputs);
}

namespace {

std::optional<std::string> pathOf(const std::optional<ProgramDir> &dir)
{
    return dir ? std::optional<std::string>(dir->path) : std::nullopt;
}

} // namespace

std::optional<std::string> resolveProgramDirectory(const ProgramDirInputs &inputs)
{
    return pathOf(locateProgramDirectory(inputs));
}

std::optional<std::string> programDirectory()
{
    return pathOf(locateProgramDirectory());
}

} // namespace qm
