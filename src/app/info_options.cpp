/*
 * Finds a request for help or the version among the arguments and prints the answer. An empty
 * optional tells the caller to go on with its normal run; a number is the exit status to end with.
 */
#include "app/info_options.h"

#include "app/version.h"

namespace qm {

InfoRequest infoRequest(const std::vector<std::string> &arguments)
{
    for (const std::string &argument : arguments) {
        if (argument == "--")
            break;
        if (argument == "--help")
            return InfoRequest::Help;
        if (argument == "--version")
            return InfoRequest::Version;
    }
    return InfoRequest::None;
}

std::string versionLine(std::string_view command)
{
    return std::string(command) + " " + kVersion;
}

std::optional<int> answerInfoRequest(int argc, const char *const *argv, std::string_view command,
                                     std::string_view help, std::FILE *out)
{
    // With argc 0 there is no program name to skip, and argv + 1 would lie past argv + argc.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string text;
    switch (infoRequest(arguments)) {
    case InfoRequest::None:
        return std::nullopt;
    case InfoRequest::Help:
        text = help;
        break;
    case InfoRequest::Version:
        text = versionLine(command);
        break;
    }
    if (text.empty() || text.back() != '\n')
        text += '\n';
    // The text may still sit in the stream's buffer after fwrite, so a full disk may show only at
    // fflush; both must succeed for status 0.
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fflush(out) == 0 && written ? 0 : 1;
}

} // namespace qm
