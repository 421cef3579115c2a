/*
 * Splits the command line into the dump's own options and the words to load, in one pass from left
 * to right. Options fill a single record as they are met, so a repeated one overrides the earlier
 * value, and the first error ends the pass with a message and no options.
 */
#include "app/dump/dump_options.h"

#include <string_view>

namespace qm::dump {
namespace {

// Names match exactly, in lower case; anything else gives no value, which the caller turns into a
// usage error.
std::optional<int32_t> sortKindNamed(std::string_view name)
{
    if (name == "date")
        return SortByDate;
    if (name == "sender")
        return SortBySender;
    if (name == "subject")
        return SortBySubject;
    return std::nullopt;
}

} // namespace

ParsedOptions parseDumpOptions(const std::vector<std::string> &arguments)
{
    DumpOptions options;
    std::size_t i = 0;
    auto fail = [](std::string error) { return ParsedOptions{std::nullopt, std::move(error)}; };
    for (; i < arguments.size(); ++i) {
        const std::string &word = arguments[i];
        if (word == "--") {
            ++i;
            break;
        }
        // Short words leave the loop here, the empty word and "-d" among them, and so do longer
        // ones without a leading "--".
        if (word.size() <= 2 || word.compare(0, 2, "--") != 0)
            break;
        if (word == "--summary") {
            options.summary = true;
        } else if (word == "--primary-descending") {
            options.sort.primaryDescending = 1;
        } else if (word == "--secondary-descending") {
            options.sort.secondaryDescending = 1;
        } else if (word == "--db" || word == "--primary" || word == "--secondary") {
            // Checked before the index moves on, so a trailing "--db" is reported instead of
            // reading past the end.
            if (i + 1 >= arguments.size())
                return fail("option requires an argument: " + word);
            const std::string &value = arguments[++i];
            if (word == "--db") {
                if (value.empty())
                    return fail("empty database name");
                options.database = value;
                // A file name must not reach the sort name lookup below.
                continue;
            }
            const std::optional<int32_t> kind = sortKindNamed(value);
            if (!kind)
                return fail("unknown sort order for " + word + ": " + value);
            (word == "--primary" ? options.sort.primaryKind : options.sort.secondaryKind) = *kind;
        } else {
            return fail("unknown option: " + word);
        }
    }
    // When options use up the whole line, `i` equals the size and the words are empty.
    options.words.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
    return ParsedOptions{std::move(options), {}};
}

} // namespace qm::dump
