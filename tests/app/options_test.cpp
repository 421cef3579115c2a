/*
 * Checks how a command line becomes the first load request, and the option scanner by itself. Each
 * FirstLoadCase row goes through firstLoadRequest, which yields either a file specification (mode
 * 0) or the unchanged words (other modes). Messages about bad options go to a file descriptor, so
 * Diagnostics supplies a temporary file and reads it back for an exact comparison. The
 * OptionScanner tests step through the words by hand to see where the scan stops and what it
 * reports.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/options.h"

namespace qm {
namespace {

struct Diagnostics {
    std::FILE *file = std::tmpfile();
    ~Diagnostics() { std::fclose(file); }
    int fd() const { return fileno(file); }
    std::string text() const
    {
        // Writing moved the descriptor's offset to the end, and reading uses the same offset, so
        // it goes back to the start first.
        std::string out;
        ::lseek(fd(), 0, SEEK_SET);
        char buffer[512];
        ssize_t n;
        while ((n = ::read(fd(), buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
};

struct FirstLoadCase {
    const char *name;
    std::vector<std::string> words;
    // In the rows below a mode other than 0 equals the number of words, program name included:
    // quillmere -- -d / gives 4.
    int mode;
    std::string spec;         // mode 0 only
    std::string diagnostics;  // written to the error descriptor
};

// Googletest finds this through the argument's namespace; without it a failing row would be shown
// as raw bytes.
void PrintTo(const FirstLoadCase &c, std::ostream *os) { *os << c.name; }

class FirstLoad : public ::testing::TestWithParam<FirstLoadCase> {};

TEST_P(FirstLoad, FormsTheRequestAndDiagnostics)
{
    const FirstLoadCase &c = GetParam();
    Diagnostics err;
    const LoadRequest request = firstLoadRequest(c.words, err.fd());
    EXPECT_EQ(request.mode, c.mode);
    EXPECT_FALSE(request.replace);
    // Spec and words exclude each other: the one that the mode does not use must be empty.
    if (c.mode == 0) {
        EXPECT_EQ(request.spec, c.spec);
        EXPECT_TRUE(request.words.empty());
    } else {
        EXPECT_EQ(request.words, c.words);
        EXPECT_TRUE(request.spec.empty());
    }
    EXPECT_EQ(err.text(), c.diagnostics);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, FirstLoad,
    ::testing::Values(
        FirstLoadCase{"NoArgumentsLoadsSavedFilters", {"quillmere"}, 1, "", ""},
        FirstLoadCase{"DirectoryWithTrailingSlashIsKept", {"quillmere", "-d", "/mail/lists/"}, 0,
                      "/mail/lists/*.*", ""},
        FirstLoadCase{"DirectoryWithoutSlashLosesLastComponent", {"quillmere", "-d", "/mail/lists"}, 0,
                      "/mail/*.*", ""},
        FirstLoadCase{"ArgumentInSameWordGetsSlash", {"quillmere", "-dfoo"}, 0, "foo/*.*", ""},
        FirstLoadCase{"BackslashSeparatesWhenNoSlash", {"quillmere", "-d", "mail\\lists"}, 0,
                      "mail/*.*", ""},
        FirstLoadCase{"FilePartAfterLastSlash", {"quillmere", "-f", "/x/*.dig"}, 0, "*.dig", ""},
        FirstLoadCase{"UpperCaseOptionsAndPlusPrefix", {"quillmere", "+D", "/a/b/", "-F*.msg"}, 0,
                      "/a/b/*.msg", ""},
        FirstLoadCase{"LaterOptionReplacesEarlier", {"quillmere", "-d/one/", "-d/two/", "-fa", "-fb"}, 0,
                      "/two/b", ""},
        FirstLoadCase{"RootDirectory", {"quillmere", "-d", "/"}, 0, "/*.*", ""},
        FirstLoadCase{"AbsolutePathIsAFileWord", {"quillmere", "/home/me/a.mbox"}, 2, "", ""},
        FirstLoadCase{"FileWordsAfterOptionsAreNotUsed", {"quillmere", "-d/m/", "x.dig"}, 0, "/m/*.*", ""},
        FirstLoadCase{"IllegalOptionIsDiagnosedAndCounts", {"quillmere", "-x"}, 0, "*.*",
                      "quillmere: illegal option -- x\n"},
        FirstLoadCase{"ColonIsIllegal", {"quillmere", "-:"}, 0, "*.*",
                      "quillmere: illegal option -- :\n"},
        FirstLoadCase{"SlashIsNoPrefix", {"quillmere", "/x"}, 2, "", ""},
        FirstLoadCase{"MissingArgumentAtEnd", {"quillmere", "-d"}, 0, "*.*",
                      "quillmere: option requires an argument -- d\n"},
        FirstLoadCase{"SeveralLettersInOneWord", {"quillmere", "-xdfoo"}, 0, "foo/*.*",
                      "quillmere: illegal option -- x\n"},
        FirstLoadCase{"DoubleDashStopsTheScan", {"quillmere", "--", "-d", "/"}, 4, "", ""},
        FirstLoadCase{"DoublePlusStopsTheScan", {"quillmere", "++", "a"}, 3, "", ""},
        FirstLoadCase{"LonePrefixStopsTheScan", {"quillmere", "-", "-d/x/"}, 3, "", ""},
        FirstLoadCase{"MixedPrefixPairIsAnOptionWord", {"quillmere", "+-"}, 0, "*.*",
                      "quillmere: illegal option -- -\n"}),
    [](const ::testing::TestParamInfo<FirstLoadCase> &info) { return std::string(info.param.name); });

TEST(OptionScanner, ReportsWhereTheWordsStart)
{
    // -d takes its argument from the next word, -f from its own. Word 4, rest, is no option and
    // ends the scan, so the last -d is not reached.
    const std::vector<std::string> words{"q", "-d", "/m/", "-f*.x", "rest", "-d"};
    Diagnostics err;
    OptionScanner scanner(words, kOptionString, kOptionPrefixes, err.fd());
    EXPECT_EQ(scanner.next(), 'd');
    EXPECT_EQ(scanner.argument(), "/m/");
    EXPECT_EQ(scanner.next(), 'f');
    EXPECT_EQ(scanner.argument(), "*.x");
    EXPECT_EQ(scanner.next(), OptionScanner::kEnd);
    EXPECT_EQ(scanner.index(), 4u);
    EXPECT_EQ(scanner.next(), OptionScanner::kEnd); // stays at the end
}

TEST(OptionScanner, SilentWhenErrorsAreOff)
{
    // Both words fail and give '?': x is not a known option, and d is the last word, with no
    // argument after it.
    const std::vector<std::string> words{"q", "-x", "-d"};
    Diagnostics err;
    OptionScanner scanner(words, kOptionString, kOptionPrefixes, err.fd());
    scanner.reportErrors = false;
    EXPECT_EQ(scanner.next(), '?');
    EXPECT_EQ(scanner.next(), '?');
    EXPECT_EQ(scanner.next(), OptionScanner::kEnd);
    EXPECT_EQ(err.text(), "");
}

} // namespace
} // namespace qm
