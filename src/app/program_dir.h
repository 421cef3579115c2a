// The program directory: where the profile, the message database and the
// outbox live.
#pragma once

#include <optional>
#include <string>

namespace qm {

struct ProgramDirInputs {
    std::string executable;  // the running executable as the system reports it; may be empty
    std::string quillmereHome; // $QUILLMERE_HOME, empty when unset
    std::string xdgDataHome;   // $XDG_DATA_HOME, empty when unset
    std::string home;          // $HOME, empty when unset
};

// How the program folder was chosen.
enum class ProgramDirKind {
    Named,      // $QUILLMERE_HOME
    Beside,     // the executable's own folder: a build or portable folder
    DataFolder, // the user's data folder: an installed program
};

struct ProgramDir {
    std::string path; // ends in "/"
    ProgramDirKind kind = ProgramDirKind::Named;

    bool operator==(const ProgramDir &) const = default;
};

// The first that can be had:
// 1. $QUILLMERE_HOME, created when missing;
// 2. the executable's folder, when it is a build or portable folder: one the
//    user can write that is not under /usr or /opt, and not the bin/ folder
//    of an install prefix (a bin/ folder with share/quillmere/ beside it);
// 3. $XDG_DATA_HOME/quillmere/ (default ~/.local/share/quillmere/), created
//    when missing.
// nullopt when none can be had.
std::optional<ProgramDir> locateProgramDirectory(const ProgramDirInputs &inputs);

// The same for this process: /proc/self/exe and the environment.
std::optional<ProgramDir> locateProgramDirectory();

// Only the path of the above.
std::optional<std::string> resolveProgramDirectory(const ProgramDirInputs &inputs);
std::optional<std::string> programDirectory();

// Creates a folder and its missing parents; true when it exists afterwards.
bool makeFolders(const std::string &path);

} // namespace qm
