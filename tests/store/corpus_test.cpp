// Real mail, when a folder of it is named by QUILLMERE_CORPUS (the files are
// not part of the repository): every file parses and files within the
// store's limits. Skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "parsed_mail.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

TEST(MailCorpus, EveryFileParsesWithinTheLimits)
{
    const char *root = std::getenv("QUILLMERE_CORPUS");
    if (root == nullptr || !std::filesystem::is_directory(root))
        GTEST_SKIP() << "QUILLMERE_CORPUS names no folder";

    int files = 0, messages = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().string());
        int32_t parsed = 0;
        LinkedList *senders =
            test::fileSenders(test::readFile(entry.path().string()), entry.path().string(), &parsed);
        for (DigestFile &digest : ListView<DigestFile>(senders))
            for (ThreadRecord &thread : ListView<ThreadRecord>(digest.threads))
                for (MessageRecord &message : ListView<MessageRecord>(thread.messages)) {
                    EXPECT_LE(std::strlen(message.body), kBodyCap);
                    EXPECT_GE(message.ordinal, 1);
                    EXPECT_LE(message.ordinal, parsed);
                    ++messages;
                }
        test::freeSenders(senders);
        ++files;
    }
    EXPECT_GT(files, 0);
    EXPECT_GT(messages, 0);
}

// Every digest of the corpus gives the posts a reader sees in it, each a
// message of its own, whatever its layout.
TEST(MailCorpus, EveryDigestShowsItsPosts)
{
    const char *root = std::getenv("QUILLMERE_CORPUS");
    if (root == nullptr || !std::filesystem::is_directory(root))
        GTEST_SKIP() << "QUILLMERE_CORPUS names no folder";
    struct Row {
        const char *file;
        int32_t messages;
    };
    const Row rows[] = {
        {"mime-digests/centos-announce-mailman-2.1-mime-digest-v108i9-received.eml", 6},
        {"mime-digests/centos-announce-mailman-2.1-mime-digest-v175i3.eml", 1},
        {"mime-digests/centos-announce-mime-digest-forwarded-inside-pgp-signed.eml", 6},
        {"mime-digests/mailman-2.0-mime-digest-nested-multipart-digest.txt", 5},
        {"mime-digests/mime-tools-top-level-multipart-digest-folded-boundary-crlf.msg", 2},
        {"mime-digests/multipart-digest-nested-mixed-empty-parts-crlf.msg", 1},
        {"mime-digests/multipart-digest-unquoted-boundary-nested-mixed.eml", 3},
        {"mime-digests/rfc2046-digest-example-mixed-wrapping-digest-folded-boundaries.eml", 2},
        // An envelope whose posts were cut off: its own text is the message.
        {"plain-digests/macjordomo-digest-headers-only-truncated.eml", 1},
        {"plain-digests/mailman-bitcoin-dev-digest-v100-issue1-headerless-crlf.txt", 4},
        {"plain-digests/mailman-bitcoin-dev-digest-v101-issue7-headerless-crlf.txt", 6},
        {"plain-digests/mailman-bitcoin-dev-digest-v99-issue38-headerless-crlf.txt", 1},
        {"plain-digests/mailman-perl-win32-users-digest-v1-issue1-headerless-subject-first.txt", 3},
        {"plain-digests/mailman-perl-win32-users-digest-v1-issue2-headerless-subject-first.txt", 14},
        {"plain-digests/risks-digest-28.06-rfc1153-full-headers-crlf.eml", 20},
        {"plain-digests/yahoo-groups-digest-6168-subject-from-date-lines-crlf.eml", 15},
        {"plain-digests/yahoo-groups-digest-6181-posted-by-lines-crlf.eml", 7},
        {"plain-digests/yahoo-groups-digest-inoalist-12-messages-crlf.eml", 12},
        {"plain-digests/yahoo-groups-pbml-digest-1-headerless.txt", 11},
        {"plain-digests/yahoo-groups-pbml-digest-2-headerless.txt", 8},
        {"plain-digests/yahoo-groups-pbml-digest-3-headerless.txt", 7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        const std::filesystem::path path = std::filesystem::path(root) / row.file;
        ASSERT_TRUE(std::filesystem::is_regular_file(path));
        int32_t stored = 0, parsed = 0;
        LinkedList *senders = test::fileSenders(test::readFile(path.string()), row.file, &parsed);
        for (DigestFile &digest : ListView<DigestFile>(senders))
            stored += digest.messageCount;
        test::freeSenders(senders);
        EXPECT_EQ(parsed, row.messages);
        EXPECT_EQ(stored, row.messages);
    }
}

} // namespace
} // namespace qm
