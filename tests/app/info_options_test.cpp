/*
 * Checks how --help and --version are found among the command-line words and answered. infoRequest
 * gets the words without the program name and says which request comes first; answerInfoRequest
 * gets the full argv, writes the answer to a stream and returns the exit status, or nullopt when
 * nothing was asked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/info_options.h"
#include "app/version.h"

namespace qm {
namespace {

TEST(InfoOptions, FirstHelpOrVersionBeforeTheEndOfTheOptions)
{
    // The first match wins, so --version before --help gives Version. A file word does not end the
    // search but -- does, and near spellings such as --helpful do not count.
    struct Case {
        std::vector<std::string> arguments;
        InfoRequest expected;
    } cases[] = {
        {{}, InfoRequest::None},
        {{"--help"}, InfoRequest::Help},
        {{"--version"}, InfoRequest::Version},
        {{"-d", "/mail/", "--version", "--help"}, InfoRequest::Version},
        {{"x.dig", "--help"}, InfoRequest::Help},
        {{"--", "--help"}, InfoRequest::None},
        {{"-h", "--helpful", "-version"}, InfoRequest::None},
    };
    for (const Case &c : cases) {
        std::string words;
        for (const std::string &a : c.arguments)
            words += a + " ";
        EXPECT_EQ(infoRequest(c.arguments), c.expected) << words;
    }
}

TEST(InfoOptions, AnswerWritesTheTextAndEndsIt)
{
    struct Case {
        std::vector<const char *> argv;
        std::string expected; // empty: no answer
    } cases[] = {
        {{"quillmere", "--help"}, "usage: x\n"},
        {{"quillmere", "--version"}, std::string("quillmere-dump ") + kVersion + "\n"},
        {{"quillmere", "-d", "dir"}, ""},
    };
    for (const Case &c : cases) {
        std::FILE *out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        const std::optional<int> status =
            answerInfoRequest(static_cast<int>(c.argv.size()), c.argv.data(), "quillmere-dump", "usage: x", out);
        std::string written(64, '\0');
        // A stream opened for update must be repositioned between writing and reading.
        std::rewind(out);
        // Cut to the bytes read: 9 for the usage row, 0 where no answer is expected.
        written.resize(std::fread(written.data(), 1, written.size(), out));
        std::fclose(out);
        EXPECT_EQ(status, c.expected.empty() ? std::nullopt : std::optional<int>(0)) << c.argv[1];
        EXPECT_EQ(written, c.expected) << c.argv[1];
    }
}

} // namespace
} // namespace qm
