// Whole-file dumps of the fixtures in tests/data/dump, each compared with its
// <case>.expected.json. Both sides are parsed and printed in one canonical
// indented form before comparing, so the comparison covers values and key
// order while a failure shows a line diff.
//
// Where <case>.expected.err exists, the diagnostics are compared too: the
// error stream without the database's own lines (which name a temporary
// folder).
//
// To rewrite the expected files from the current binary, run the tests with
// QUILLMERE_REGENERATE_DUMPS=1, then read every changed file: each must be
// what the reader should show for its fixture.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/dump/dump_process.h"
#include "app/dump/json_value.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

const std::string kFixtures = std::string(QM_TEST_DATA) + "/dump/";

// Modification dates of the fixtures; they give `fileDate` and the order of
// a sender's files. The merged digests are dated against their load order.
constexpr int kDefaultFileDate = 20010311;
const std::map<std::string, int> kFileDates = {
    {"herbs-1.dig", 20010510},
    {"herbs-2.dig", 20010503},
};

struct GoldenCase {
    const char *name; // also the expected file: <name>.expected.json
    std::vector<std::string> files;
    std::vector<std::string> arguments; // the dump options before the files
};

const GoldenCase kCases[] = {
    // Sections cut at "From " lines; plain messages under "Messages" merged by
    // subject, a message with Sender under its own sender; a "from " body line
    // after an empty line that is not followed by a header stays body.
    {"mailbox", {"mailbox.txt"}, {}},
    // Table of contents and footer parts dropped; thread from the section's
    // first From; replies merged into their thread.
    {"mime-digest", {"mime-digest.dig"}, {}},
    // Date/From/Subject groups; the separator and trailer lines stay body.
    {"plain-digest", {"plain-digest.txt"}, {}},
    // Without Sender or Reply-To under "Messages"; Sender first, else Reply-To.
    {"single-messages", {"single-plain.msg", "single-sender.msg", "single-reply-to.msg"}, {}},
    // One sender whatever the case of its Sender; files by date, equal
    // subjects merged across files, the first file's header kept.
    {"merged-digests", {"herbs-1.dig", "herbs-2.dig"}, {}},
    // Threads in filing order, messages in file order.
    {"sort-none", {"sortable.txt"}, {}},
    {"sort-date", {"sortable.txt"}, {"--primary", "date", "--secondary", "date"}},
    {"sort-date-descending",
     {"sortable.txt"},
     {"--primary", "date", "--primary-descending", "--secondary", "date", "--secondary-descending"}},
    {"sort-sender", {"sortable.txt"}, {"--primary", "sender", "--secondary", "sender"}},
    {"sort-sender-descending",
     {"sortable.txt"},
     {"--primary", "sender", "--primary-descending", "--secondary", "sender", "--secondary-descending"}},
    {"sort-subject", {"sortable.txt"}, {"--primary", "subject", "--secondary", "subject"}},
    {"sort-subject-descending",
     {"sortable.txt"},
     {"--primary", "subject", "--primary-descending", "--secondary", "subject", "--secondary-descending"}},
    // Files the digest layouts must leave as they were read before them.
    // A flat MIME digest with a footer rule and dash lines in a post.
    {"flat-mime-footer", {"flat-mime-footer.dig"}, {}},
    // Date/From/Subject groups whose bodies hold "- " and "------- " lines.
    {"rfc1153-bullets", {"rfc1153-bullets.txt"}, {}},
    // Message parts read at a MIME boundary; a reply quoting "Message: N"
    // posts; an encoded message holding an RFC 934 boundary.
    {"mbox-attachments", {"mbox-attachments.mbx"}, {}},
};

// The error stream without the lines about the database file.
std::string diagnostics(const std::string &err)
{
    std::string out;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        if (line.find("quillmere.db") == std::string::npos)
            out += line;
        start = end;
    }
    return out;
}

void PrintTo(const GoldenCase &c, std::ostream *os) { *os << c.name; }

class DumpGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(DumpGolden, MatchesExpectedFile)
{
    const GoldenCase &c = GetParam();
    test::TempDir work;
    std::vector<std::string> arguments = c.arguments;
    for (const std::string &name : c.files) {
        std::filesystem::copy_file(kFixtures + name, work.file(name));
        const auto date = kFileDates.find(name);
        test::setFileDate(work.file(name), date != kFileDates.end() ? date->second : kDefaultFileDate);
        arguments.push_back(name); // relative: the dump shows paths as opened
    }

    const test::DumpRun run = test::runDump(arguments, work.path().string());
    ASSERT_EQ(run.status, 0) << run.err;
    // One document on one line.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    const std::optional<test::json::Value> actual = test::json::parse(run.out);
    ASSERT_TRUE(actual) << run.out;

    const std::string expectedPath = kFixtures + c.name + ".expected.json";
    const std::string expectedErrPath = kFixtures + c.name + ".expected.err";
    const bool withDiagnostics = std::filesystem::exists(expectedErrPath);
    if (const char *regenerate = std::getenv("QUILLMERE_REGENERATE_DUMPS"); regenerate && *regenerate) {
        test::writeFile(expectedPath, test::json::pretty(*actual));
        if (withDiagnostics)
            test::writeFile(expectedErrPath, diagnostics(run.err));
        GTEST_SKIP() << "rewrote " << expectedPath;
    }
    if (withDiagnostics) {
        EXPECT_EQ(diagnostics(run.err), test::readFile(expectedErrPath));
    }
    const std::optional<test::json::Value> expected = test::json::parse(test::readFile(expectedPath));
    ASSERT_TRUE(expected) << "missing or unreadable: " << expectedPath;
    EXPECT_EQ(test::json::pretty(*actual), test::json::pretty(*expected));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DumpGolden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase> &info) {
                             // "sort-date" runs as "SortDate".
                             std::string name;
                             bool upper = true;
                             for (const char c : std::string_view(info.param.name)) {
                                 if (c == '-') {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                                 upper = false;
                             }
                             return name;
                         });

} // namespace
} // namespace qm
