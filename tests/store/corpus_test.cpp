// Real mail, when a folder of it is named by QUILLMERE_CORPUS (the files are
// not part of the repository): every file parses and files within the
// store's limits. Skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "parsed_mail.h"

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
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();

        LinkedList *senders = CreatLL();
        {
            DigestFiler filer(senders, nullptr);
            MessageFileParser parser(filer, nullptr, nullptr);
            parser.parseText(bytes.str(), entry.path().string(), 20260101);
            filer.finish();
            for (DigestFile &digest : ListView<DigestFile>(senders))
                for (ThreadRecord &thread : ListView<ThreadRecord>(digest.threads))
                    for (MessageRecord &message : ListView<MessageRecord>(thread.messages)) {
                        EXPECT_LE(std::strlen(message.body), kBodyCap);
                        EXPECT_GE(message.ordinal, 1);
                        EXPECT_LE(message.ordinal, parser.messageCount());
                        ++messages;
                    }
        }
        test::freeSenders(senders);
        ++files;
    }
    EXPECT_GT(files, 0);
    EXPECT_GT(messages, 0);
}

} // namespace
} // namespace qm
