// The profile: integer and text values stored under keys of one
// application name, kept in a file between runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

class Profile {
public:
    virtual ~Profile() = default;

    // A missing key, or a value that is not of the asked type, gives
    // std::nullopt: callers treat both as an error of the read.
    virtual std::optional<long> readInt(std::string_view key) const = 0;
    virtual std::optional<std::string> readText(std::string_view key) const = 0;

    // Writing a key replaces any earlier value of it. Texts are byte strings
    // and come back from readText byte for byte.
    virtual void writeInt(std::string_view key, long value) = 0;
    virtual void writeText(std::string_view key, std::string_view value) = 0;

    // Pushes what was written to the file; false when it could not be written.
    virtual bool flush() = 0;
};

} // namespace qm
