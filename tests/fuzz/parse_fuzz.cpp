// libFuzzer target for the message file parser: the input is one mail file.
// It is parsed (from memory, or every other input from a descriptor) with a
// DigestFiler filing into the process-wide sender list, the batch finished
// and the store released. No message database is used: every message counts
// as unread, and each run stays in memory (the database has its own target).
// Any result is acceptable; a crash, a sanitizer report, a hang or a leak is
// a finding.
//
// With PARSE_FUZZ_SEEDS=<folder> in the environment the binary writes a few
// small files of each kind there and exits, to seed the corpus (see
// README.md).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "base/status.h"
#include "store/digest_filer.h"
#include "store/message_parser.h"
#include "store/records.h"

using namespace qm;

namespace {

std::FILE *g_err = nullptr; // /dev/null: the diagnostics are written, not kept

class QuietStatus : public StatusSink {
public:
    void report(int, std::string_view) override {}
};

struct Seed {
    const char *name;
    const char *text;
};

const Seed kSeeds[] = {
    {"single.msg", "From: Alice <alice@example.org>\nTo: list@example.org\nSubject: Re: RE:re: Hello\n"
                   "Date: Tue, 3 May 1999 10:00:00 -0400\nMessage-ID: <1@example.org>\n\nbody line\n\nmore\n"},
    {"mailbox.msg", "From alice@example.org Tue May  3 10:00:00 1999\nFrom: alice@example.org\nSubject: one\n"
                    "Reply-To: list@example.org\nSender: owner-list@example.org\n\nfirst body\n\n"
                    "From bob@example.org Wed May  4 11:00:00 1999\nFrom: \"Bob\" <bob@example.org>\n"
                    "Subject: two\nDate: 4 May 99 11:00 GMT\n\nsecond body\n"},
    {"mime.dig", "From: list-request@example.org\nSubject: list Digest V1 #2\nSender: owner@example.org\n"
                 "To: list@example.org\nContent-Type: multipart/digest; boundary=\"simple\"\n\npreamble\n"
                 "--simple\n\nDate: 1 May 1999 10:00\nFrom: a@example.org\nSubject: first\n\ntext one\n"
                 "--simple\n\nDate: 2 May 1999 10:00\nFrom: b@example.org\nSubject: second\n"
                 "Message-ID: <2@example.org>\n\ntext two\n--simple--\n"},
    {"plain.txt", "From: list@example.org\nSubject: list Digest\nTo: list@example.org\n\nIn this issue:\n\n"
                  "\tfirst\n\n------------------------------\n\nDate: Mon, 1 Jan 2001 00:00:00 +0100\n"
                  "From: a@example.org\nSubject: first\n\nbody of first\n\n------------------------------\n\n"
                  "Date: Tue, 2 Jan 2001 00:00:00 +0100\nFrom: b@example.org\nSubject: second\n\nbody of second\n"},
    {"crlf.pop", "From: a@example.org\r\nSubject: crlf\r\nDate: 1 Jan 2001 00:00\r\n\r\nline\r\nbare\rcr\r\n"},
    {"folded.msg", "Received: from x\n\tby y; 1 Jan 2001\nFrom: a@example.org\nReply-To: r@example.org,\n"
                   " s@example.org\nResent-Sender: rs@example.org\nSubject: folded\n\nbody\n"},
    // Digest layouts: nested MIME (with an encoded post and a folded,
    // unquoted boundary), "Message: N", RFC 934, Yahoo and Google Groups.
    {"nested.dig", "From: l-request@example.org\nSubject: L Digest, Vol 1, Issue 2\nList-Id: <l.example.org>\n"
                   "Content-Type: multipart/mixed;\n boundary=\"==1==\"\n\n--==1==\nContent-Type: text/plain\n\n"
                   "Today's Topics:\n\n--==1==\nContent-Type: multipart/digest; boundary=d\n\n--d\n"
                   "Content-Type: message/rfc822\n\nReceived: x\nFrom: a@example.org\nSubject: one\n"
                   "Content-Transfer-Encoding: base64\n\nb25lCg==\n--d\n\nMessage: 2\nDate: 2 May 1999 10:00\n"
                   "From: b@example.org\nSubject: two\n\ntwo\n--d--\n--==1==\n\nfooter\n--==1==--\n"},
    {"message-n.txt", "From: l-request@example.org\nSubject: L Digest, Vol 1, Issue 3\n"
                      "Content-Transfer-Encoding: quoted-printable\n\nSend L mailing list submissions to\n"
                      "\tl@example.org\n\nToday's Topics:\n\n   1. one (A)\n\n----------------------------------"
                      "------------------------------------\n\nMessage: 1\nDate: 1 May 1999 10:00\nFrom: a@exa=\n"
                      "mple.org\nSubject: one\n\nbody =3D one\n------------------------------\nstill body\n\n"
                      "------------------------------\n\nMessage: 2\nSubject: two\n  From: b@example.org\n\n"
                      "body two\n\n------------------------------\n\nSubject: Digest Footer\n\nfooter\n\n"
                      "------------------------------\n\nEnd of L Digest, Vol 1, Issue 3\n*****\n"},
    {"rfc934.msg", "From: a@example.org\nSubject: forwarded\n\n------- Message 1\n\nFrom: b@example.org\n"
                   "Subject: one\n\n- -- stuffed\n\n------- Message 2\n\nFrom: c@example.org\nDate: 1 May 1999\n\n"
                   "two\n\n------- End of Forwarded Messages\n"},
    {"groups.txt", "From: g@example.org\nSubject: [g] Digest Number 9\n\nMessages\n"
                   "________________________________________________________________________\n1a. Re: Topic\n"
                   "    Posted by: \"A\" a@example.org a\n    Date: Sun Feb 8, 2015 1:20 pm ((PST))\n\nbody\n\n"
                   "Messages in this topic (2)\n________________________________________________________________________\n"
                   "\n== 1 of 2 ==\nDate: Mon, Jan 3 2011 10:00 am\nFrom: B <b@example.org>\n\nbody\n"},
};

void writeSeeds(const char *folder)
{
    for (const Seed &seed : kSeeds) {
        const std::string path = std::string(folder) + "/" + seed.name;
        std::FILE *file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            continue;
        std::fputs(seed.text, file);
        std::fclose(file);
    }
    // A file saved without a mail header: a long masthead, then a post.
    if (std::FILE *file = std::fopen((std::string(folder) + "/bare.txt").c_str(), "wb")) {
        std::string text = "Send L mailing list submissions to\n\tl@example.org\n";
        for (int i = 0; i < 30; ++i)
            text += "   " + std::to_string(i) + ". a topic\n";
        text += "\nMessage: 1\n  Date: 1 May 1999 10:00\nSubject: one\n\nbody\n";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    // A long line (several pieces), NUL bytes and a body past the cap.
    const std::string path = std::string(folder) + "/long.msg";
    if (std::FILE *file = std::fopen(path.c_str(), "wb")) {
        std::string text = "From: a@example.org\nSubject: long\n\n" + std::string(600, 'x') + "\n";
        text += std::string("nul\0byte\n", 9);
        for (int i = 0; i < 800; ++i)
            text += "a body line of about eighty characters, repeated until the body is over the cap\n";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *folder = std::getenv("PARSE_FUZZ_SEEDS")) {
        writeSeeds(folder);
        std::exit(0);
    }
    static QuietStatus status;
    installStatusSink(&status);
    g_err = std::fopen("/dev/null", "w");
    createSenderList();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    DigestFiler filer(senderList(), g_err);
    {
        MessageFileParser parser(filer, nullptr, g_err);
        if (size % 2 == 0) {
            parser.parseText(bytes, "fuzz/input.msg", 20240101);
        } else {
            const int fd = memfd_create("parse_fuzz", MFD_CLOEXEC);
            if (fd >= 0) {
                if (write(fd, data, size) == static_cast<ssize_t>(size) && lseek(fd, 0, SEEK_SET) == 0)
                    parser.parseFile(fd, "fuzz/input.msg", 20240101);
                close(fd);
            }
        }
    }
    filer.finish();
    releaseStore();
    return 0;
}
