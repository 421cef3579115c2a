// The profile as an INI file read and written by QSettings. Every key lives
// in the group named after the application, "[Quillmere]".
//
// On disk an integer is its decimal text; a text that is valid UTF-8 is
// stored as a string, any other text as a byte array ("@ByteArray(...)"),
// so that the file stays readable and every byte string comes back exactly.
// Integer and text keys are not told apart on disk: readText of an integer
// gives its decimal text, readInt of a text that is not a decimal number
// gives nullopt.
//
// A file that cannot be read gives no keys. A file QSettings finds damaged
// is renamed to its name + ".damaged" (replacing an older such copy) before
// anything can overwrite it, and the profile starts empty; one line on
// standard error says so. When the damaged file cannot be set aside, the
// profile gives no keys and writes nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/profile.h"

class QSettings;

namespace qm {

inline constexpr std::string_view kProfileApplicationName = "Quillmere";
inline constexpr std::string_view kProfileFileExtension = ".ini";
inline constexpr std::string_view kDamagedProfileSuffix = ".damaged";

// programDirectory + "Quillmere.ini"; a "/" is put between them when the
// folder does not end in one.
std::string profilePath(std::string_view programDirectory);

class IniProfile final : public Profile {
public:
    enum class OpenState {
        Read,       // the file was read, or is missing and will be created
        Unreadable, // the file could not be read; writing will fail too
        SetAside,   // the file was damaged and now carries the ".damaged" suffix
        Damaged,    // the file was damaged and could not be set aside
    };

    explicit IniProfile(std::string path);
    ~IniProfile() override;
    IniProfile(const IniProfile &) = delete;
    IniProfile &operator=(const IniProfile &) = delete;

    std::optional<long> readInt(std::string_view key) const override;
    std::optional<std::string> readText(std::string_view key) const override;
    void writeInt(std::string_view key, long value) override;
    void writeText(std::string_view key, std::string_view value) override;
    bool flush() override;

    const std::string &path() const { return path_; }
    OpenState openState() const { return state_; }

private:
    std::string path_;
    OpenState state_ = OpenState::Read;
    // Null only in the Damaged state.
    std::unique_ptr<QSettings> settings_;
};

} // namespace qm
