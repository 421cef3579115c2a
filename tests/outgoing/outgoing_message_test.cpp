/*
 * Pins down how a composed message becomes a spool record: the header lines, the body encoding,
 * the message id, the envelope beside it, and the way back to the recipients as typed. Most tests
 * take one fixed identity and one fixed time, change a field or two per table row, build the
 * record and compare either exact bytes or single headers. The small readers near the top undo
 * folding, Base64 and quoted-printable with their own code, so an encoding mistake in the tested
 * code is not hidden by a matching decoding mistake. They expect well-formed records with CR LF
 * line ends.
 */
#include "outgoing/outgoing_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/temp_dir.h"

namespace {

using qm::MailAddress;
using qm::OutgoingMessage;
using qm::QueueProblem;
using qm::SettingsValues;

// Recipients without names.
std::vector<MailAddress> bare(std::initializer_list<std::string> addresses)
{
    std::vector<MailAddress> out;
    for (const std::string &address : addresses)
        out.push_back({"", address});
    return out;
}

// Passes checkQueueSettings as it stands, so a row that spoils one field gets the problem of that
// field alone. No reply-to is set here; tests that want a Reply-To line fill it in themselves.
SettingsValues identity()
{
    SettingsValues s;
    s.smtpButton = true;
    s.serverStr = "mail.example.org";
    s.portStr = "25";
    s.fromName = "Ann Example";
    s.fromEmail = "ann@example.org";
    return s;
}

// Tuesday 15 December 2026, 09:05:07, one hour east of Greenwich.
std::tm queuedAt()
{
    std::tm t{};
    // std::tm counts years from 1900, months from 0 and weekdays from Sunday as 0, so 11 is
    // December and 2 is Tuesday.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 15;
    t.tm_wday = 2;
    // Counted from 0: the 334 days before December plus 14 give 348.
    t.tm_yday = 348;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    // Seconds east of Greenwich, which the Date header shows as +0100.
    t.tm_gmtoff = 3600;
    return t;
}

// Needs a record with a blank line after the header. It returns everything before that blank line,
// with each header line still ended by CR LF.
std::string headerBlock(const std::string &record)
{
    // The + 2 keeps the line end of the last header line: in "A: b\r\n\r\nx" the match is at 4 and
    // the result is the six characters "A: b\r\n". Without it lines() would drop the last header
    // and headerValue() would find no end for it.
    return record.substr(0, record.find("\r\n\r\n") + 2);
}

// The header's value with folds undone; empty when the header is missing.
std::string headerValue(const std::string &record, const std::string &name)
{
    const std::string header = headerBlock(record);
    // The line end in front ties the match to the start of a line, so asking for "To" does not hit
    // "Reply-To: ".
    const std::size_t start = header.find("\r\n" + name + ": ");
    // The record's first header has no line end in front of it, so it is tested separately as a
    // prefix of the block.
    const std::size_t from = header.rfind(name + ": ", 0) == 0 ? 0 : start;
    if (from == std::string::npos)
        return {};
    std::size_t p = header.find(": ", from) + 2;
    std::string value;
    for (;;) {
        const std::size_t end = header.find("\r\n", p);
        value += header.substr(p, end - p);
        // A next line that starts with a blank or tab continues the value. That blank or tab stays
        // in the result and just the line end goes: "a,\r\n\tb" gives "a,\tb". The size check
        // comes first so that the last header does not read past the block.
        if (end + 2 >= header.size() || (header[end + 2] != ' ' && header[end + 2] != '\t'))
            return value;
        p = end + 2;
    }
}

// Gathers six bits per character and gives out a byte whenever eight are waiting. For "YQ==", Y is
// 24 and Q is 16, which makes 1552 in twelve bits; shifted right by 4 that is 97, the letter a.
// The four bits left over are padding and are dropped at the first '='.
std::string decodeBase64(const std::string &text)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        // Older bits may run off the top of the unsigned value without harm, since at most the
        // lowest 13 are still needed after the shift. Characters outside the alphabet are not
        // expected.
        bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// The words of a folded header value "=?UTF-8?B?...?=", decoded one by one.
std::vector<std::string> decodeWords(const std::string &value)
{
    std::vector<std::string> words;
    std::size_t p = 0;
    while ((p = value.find("=?UTF-8?B?", p)) != std::string::npos) {
        // The marker "=?UTF-8?B?" is ten characters long, and Base64 text has no '?', so the next
        // "?=" ends the word. Whatever stands between two words, such as folding blanks, is passed
        // over.
        const std::size_t end = value.find("?=", p + 10);
        words.push_back(decodeBase64(value.substr(p + 10, end - p - 10)));
        p = end + 2;
    }
    return words;
}

// Three cases: an ordinary character is copied, "=" before a line end is a soft break and
// vanishes, and "=" before two hex digits is one byte, so "=3D" gives '='. Line ends without "="
// are copied, because they belong to the text.
std::string decodeQuotedPrintable(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
        } else if (text.compare(i + 1, 2, "\r\n") == 0) {
            // Together with the loop's own step this passes the "=" and both line end characters.
            i += 2;
        } else {
            // std::stoi throws when no hex digit follows, so a malformed escape fails the test
            // instead of slipping through.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

// Returns the pieces that end in CR LF, without it. Text after the last line end is left out, so a
// caller that needs an unfinished last line has to add a line end first, as BodyEncodingChoice
// does.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t p = 0;
    for (std::size_t end; (end = text.find("\r\n", p)) != std::string::npos; p = end + 2)
        out.push_back(text.substr(p, end - p));
    return out;
}

// Rows with two things wrong at once fix the order of the checks: a missing server is reported
// before a missing identity, and so is a missing external program. An empty server counts just
// while smtpButton is set, and a missing port is reported as a missing server.
TEST(QueueSettings, ProblemsInOrder)
{
    struct Row {
        const char *name;
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own edit of the settings.
        void (*change)(SettingsValues &);
        QueueProblem expected;
    };
    const Row rows[] = {
        {"complete", [](SettingsValues &) {}, QueueProblem::None},
        {"no server comes first", [](SettingsValues &s) { s.serverStr.clear(), s.fromName.clear(); },
         QueueProblem::NoSmtpServer},
        {"no port", [](SettingsValues &s) { s.portStr.clear(); }, QueueProblem::NoSmtpServer},
        {"server unused without SMTP", [](SettingsValues &s) { s.smtpButton = false, s.serverStr.clear(); },
         QueueProblem::None},
        {"no program comes before identity",
         [](SettingsValues &s) { s.externalProgButton = true, s.fromEmail.clear(); },
         QueueProblem::NoExternalProgram},
        {"program named", [](SettingsValues &s) { s.externalProgButton = true, s.externalProg = "sendmail"; },
         QueueProblem::None},
        {"no name", [](SettingsValues &s) { s.fromName.clear(); }, QueueProblem::NoIdentity},
        {"no address", [](SettingsValues &s) { s.fromEmail.clear(); }, QueueProblem::NoIdentity},
    };
    for (const Row &row : rows) {
        // Fresh settings for each row keep one row's change from leaking into the next.
        SettingsValues settings = identity();
        row.change(settings);
        EXPECT_EQ(qm::checkQueueSettings(settings), row.expected) << row.name;
    }
    EXPECT_EQ(qm::queueProblemText(QueueProblem::NoSmtpServer), "You haven't specified an SMTP server yet.");
    EXPECT_EQ(qm::queueProblemText(QueueProblem::NoExternalProgram),
              "You haven't specified an external e-mail program yet.");
    EXPECT_EQ(qm::queueProblemText(QueueProblem::NoIdentity), "You haven't specified your identity yet.");
    EXPECT_EQ(qm::queueProblemText(QueueProblem::None), "");
}

// The totals show that an address costs its length plus 3 and that the limit is 256. So 28
// addresses of 6 characters make 28 * 9 = 252 and pass, 30 make 270 and fail; a single address of
// 253 characters lands on 256 exactly and is still allowed.
TEST(Recipients, TooManyAddresses)
{
    EXPECT_FALSE(qm::tooManyAddresses(std::vector<std::string>(28, "abcdef"))) << "252";
    EXPECT_TRUE(qm::tooManyAddresses(std::vector<std::string>(30, "abcdef"))) << "270";
    EXPECT_FALSE(qm::tooManyAddresses({std::string(253, 'a')})) << "256 is still fine";
    EXPECT_TRUE(qm::tooManyAddresses({std::string(254, 'a')})) << "257";
    EXPECT_FALSE(qm::tooManyAddresses({}));
}

// The typed field is stripped and put in front, or skipped when nothing but blanks is left. The
// listed entries are taken over untouched, even with a leading blank, so " b@x" and "b@x" both
// stay.
TEST(Recipients, EntryFieldFirstThenList)
{
    struct Row {
        const char *name;
        const char *field;
        std::vector<std::string> listed;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"nothing", "", {}, {}},
        {"blank field", " \t ", {"b@x"}, {"b@x"}},
        {"typed field stripped and first", "  a@x\t", {"b@x", "c@x"}, {"a@x", "b@x", "c@x"}},
        {"list kept as it is", "", {" b@x", "b@x"}, {" b@x", "b@x"}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(qm::collectRecipients(row.field, row.listed), row.expected) << row.name;
}

TEST(MessageRecord, AsciiMessageByteForByte)
{
    // The line ".." must come out unchanged: the record holds the body as written, without the
    // extra dots that SMTP adds in transfer. A 7-bit body with short lines also gets no
    // Content-Transfer-Encoding line.
    const OutgoingMessage message{bare({"a@x.org", "b@y.org", "c@z.org"}), "Meeting", "Hello\r\n..\r\n", ""};
    const std::string record = qm::messageRecord(message, identity(), queuedAt(), "<1.2.3@example.org>");
    EXPECT_EQ(record, "From: \"Ann Example\" <ann@example.org>\r\n"
                      "To: <a@x.org>,\r\n"
                      "\t<b@y.org>,\r\n"
                      "\t<c@z.org>\r\n"
                      "Date: Tue, 15 Dec 2026 09:05:07 +0100\r\n"
                      "Priority: Normal\r\n"
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: TEXT/PLAIN; charset=US-ASCII\r\n"
                      "X-Mailer: Quillmere 1.05\r\n"
                      "Message-ID: <1.2.3@example.org>\r\n"
                      "Subject: Meeting\r\n"
                      "\r\n"
                      "Hello\r\n"
                      "..\r\n");
}

TEST(MessageRecord, SmallHeaderCases)
{
    struct Row {
        const char *name;
        std::vector<MailAddress> recipients;
        const char *header;
        const char *expected;
    };
    const Row rows[] = {
        {"no recipients", {}, "To", "<"},
        {"one recipient", bare({"a@x"}), "To", "<a@x>"},
        {"name with quotes escaped", {}, "From", "\"Ann \\\"Q\\\" Example\" <ann@example.org>"},
        {"reply-to filled in", {}, "Reply-To", "\"Desk\" <desk@example.org>"},
    };
    // The rows share one set of settings, with quotes in the sender's name and a complete
    // reply-to; they differ in the header they look at and in the recipients. Quotes inside a name
    // are escaped with a backslash.
    for (const Row &row : rows) {
        SettingsValues settings = identity();
        settings.fromName = "Ann \"Q\" Example";
        settings.replyToName = "Desk";
        settings.replyToEmail = "desk@example.org";
        const std::string record =
            qm::messageRecord(OutgoingMessage{row.recipients, "s", "", ""}, settings, queuedAt(), "<i@x>");
        EXPECT_EQ(headerValue(record, row.header), row.expected) << row.name;
    }
}

// The address alone decides whether the line appears: a name without one gives no header, while an
// address without a name gets an empty quoted name in front. Blanks around the address are removed
// before that decision, so an address of blanks counts as none.
TEST(MessageRecord, ReplyToOnlyWithAnAddress)
{
    struct Row {
        const char *name;
        const char *replyToName;
        const char *replyToEmail;
        const char *expected; // nullptr: no Reply-To line
    };
    const Row rows[] = {
        {"no reply-to identity", "", "", nullptr},
        {"a name without an address", "Desk", "", nullptr},
        {"an address of blanks", "Desk", " \t ", nullptr},
        {"an address without a name", "", "desk@example.org", "\"\" <desk@example.org>"},
        {"blanks around the address dropped", "Desk", "  desk@example.org ", "\"Desk\" <desk@example.org>"},
    };
    for (const Row &row : rows) {
        SettingsValues settings = identity();
        settings.replyToName = row.replyToName;
        settings.replyToEmail = row.replyToEmail;
        const std::string record = qm::messageRecord(OutgoingMessage{bare({"a@x"}), "s", "", ""}, settings,
                                                     queuedAt(), "<i@x>");
        // headerValue() returns an empty string both for a missing header and for an empty one, so
        // absence is checked by searching the whole record. Neither the subject nor the body here
        // contains the name.
        if (row.expected == nullptr)
            EXPECT_EQ(record.find("Reply-To"), std::string::npos) << row.name;
        else
            EXPECT_EQ(headerValue(record, "Reply-To"), row.expected) << row.name;
    }
}

// The To header lists each recipient's display form, one per line after the
// first.
TEST(MessageRecord, ToDisplayForms)
{
    // One recipient for each way of writing a name: none at all, plain words without quotes, a
    // comma that forces quotes because it would otherwise separate addresses, and non-ASCII text
    // as an encoded word.
    const OutgoingMessage message{{{"", "a@x.org"},
                                   {"Ann Lee", "ann@x.org"},
                                   {"Lee, Ann", "lee@x.org"},
                                   {"J\xC3\xBCrgen M\xC3\xBCller", "jm@x.de"}},
                                  "s",
                                  "b\r\n",
                                  ""};
    const std::string record = qm::messageRecord(message, identity(), queuedAt(), "<i@x>");
    const std::string encoded = "=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?=";
    // The expected text runs from the line end before To into the start of Date, so an extra line
    // or a missing comma between the recipients also fails.
    EXPECT_NE(record.find("\r\nTo: <a@x.org>,\r\n"
                          "\tAnn Lee <ann@x.org>,\r\n"
                          "\t\"Lee, Ann\" <lee@x.org>,\r\n"
                          "\t" + encoded + " <jm@x.de>\r\nDate: "),
              std::string::npos)
        << record;
    // Decodes the literal above with the test's own reader, which proves that it really spells the
    // recipient's name.
    EXPECT_EQ(decodeWords(encoded), std::vector<std::string>{message.recipients[3].name});
    EXPECT_EQ(headerValue(record, "Content-Type"), "TEXT/PLAIN; charset=US-ASCII") << "names do not make the body 8-bit";
}

// A queued message opened again shows its recipients as they were typed.
TEST(TypedRecipients, FromTheToHeaderWhenItNamesTheEnvelope)
{
    // The literal below is split after \x9F because the following e is a hex digit and would be
    // read as part of the escape. Six rounds of 18 bytes plus "Ende" make 112 bytes, or 152 Base64
    // characters, too many for one header line of 78. The closing word keeps the name from ending
    // in a blank.
    std::string longName;
    for (int i = 0; i < 6; ++i)
        longName += "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln ";
    longName += "Ende";
    struct Row {
        const char *name;
        std::vector<std::string> typed; // the address entries of the window
        std::vector<std::string> shown; // after reopening
    };
    // The shown form is a tidied one: brackets around a bare address go, and a trailing "(Bo Ek)"
    // becomes the name in front. One typed entry holding two addresses comes back as two entries.
    const Row rows[] = {
        {"bare addresses", {"a@x.org", "<b@y.org>"}, {"a@x.org", "b@y.org"}},
        {"names as typed, one entry of several", {"Ann Lee <ann@x.org>, bo@y.org (Bo Ek)"},
         {"Ann Lee <ann@x.org>", "Bo Ek <bo@y.org>"}},
        {"a quoted name with a comma", {"\"Lee, Ann\" <lee@x.org>"}, {"\"Lee, Ann\" <lee@x.org>"}},
        {"a name in UTF-8", {"J\xC3\xBCrgen <j@x.de>"}, {"J\xC3\xBCrgen <j@x.de>"}},
        {"a long UTF-8 name folded over header lines", {longName + " <k@x.de>"}, {longName + " <k@x.de>"}},
        {"no recipients", {}, {}},
    };
    for (const Row &row : rows) {
        const qm::AddressList parsed = qm::parseAddressEntries(row.typed);
        ASSERT_EQ(parsed.fault, qm::AddressFault::None) << row.name;
        const OutgoingMessage message{parsed.addresses, "s", "b\r\n", ""};
        // Goes the whole way round: typed entries are parsed, written into a record, put in a
        // spool file and read back from its To header.
        const qm::SpoolFile spool =
            qm::spoolFileFor(message, identity(), qm::messageRecord(message, identity(), queuedAt(), "<i@x>"));
        EXPECT_EQ(qm::typedRecipients(spool), row.shown) << row.name;
    }
}

TEST(TypedRecipients, TheEnvelopeWhenTheHeaderDoesNotMatch)
{
    const std::string header = "From: \"Ann\" <ann@example.org>\r\n";
    struct Row {
        const char *name;
        std::string message;
        std::vector<std::string> recipients;
    };
    // The To header is believed when its addresses equal the envelope's in number and order;
    // otherwise the envelope is returned as it is. The row without a To header has a "To:" line in
    // its body, which must not be taken for one, and a header that breaks off falls back to the
    // envelope too.
    const Row rows[] = {
        {"an earlier version's spool file", header + "To: <Ann Lee <ann@x.org>>\r\nSubject: s\r\n\r\nb",
         {"Ann Lee <ann@x.org>"}},
        {"other addresses in the header", header + "To: Bo <bo@x.org>\r\n\r\nb", {"ann@x.org"}},
        {"another order", header + "To: <b@x.org>,\r\n\t<a@x.org>\r\n\r\nb", {"a@x.org", "b@x.org"}},
        {"fewer in the header", header + "To: <a@x.org>\r\n\r\nb", {"a@x.org", "b@x.org"}},
        {"no To header", header + "Subject: s\r\n\r\nTo: Bo <a@x.org>", {"a@x.org"}},
        {"no header end", "To: Bo <a@x.org", {"a@x.org"}},
        {"empty message", "", {"a@x.org"}},
    };
    for (const Row &row : rows) {
        qm::SpoolFile spool;
        spool.recipients = row.recipients;
        spool.message = row.message;
        EXPECT_EQ(qm::typedRecipients(spool), row.recipients) << row.name;
    }
}

TEST(MessageRecord, NonAsciiNamesAsEncodedWords)
{
    SettingsValues settings = identity();
    settings.fromName = "J\xC3\xBCrgen";
    const std::string record = qm::messageRecord(OutgoingMessage{}, settings, queuedAt(), "<i@x>");
    const std::string from = headerValue(record, "From");
    // Comparing the whole vector also proves that the short name takes a single encoded word.
    EXPECT_EQ(decodeWords(from), std::vector<std::string>{settings.fromName});
    // An encoded word inside quotes would be shown literally by mail readers, so the address has
    // to follow straight after "?= ".
    EXPECT_EQ(from.substr(from.find("?= ")), "?= <ann@example.org>") << "no quotes around encoded words";
    // A non-ASCII name leaves the body's charset alone, unlike a non-ASCII subject, which
    // BodyEncodingChoice shows switching it to UTF-8.
    EXPECT_EQ(headerValue(record, "Content-Type"), "TEXT/PLAIN; charset=US-ASCII") << "the body is plain";
}

TEST(MessageRecord, DateInInternetForm)
{
    struct Row {
        const char *name;
        long offset;
        int day, weekday, month, hour;
        const char *expected;
    };
    // The offset is split into hours and minutes: -(5 * 3600 + 30 * 60) is -19800 seconds and must
    // read -0530, with the sign once in front. The day of the month is not padded, but the hour
    // is.
    const Row rows[] = {
        {"east of Greenwich", 3600, 15, 2, 11, 9, "Tue, 15 Dec 2026 09:05:07 +0100"},
        {"west, half hours", -(5 * 3600 + 30 * 60), 15, 2, 11, 9, "Tue, 15 Dec 2026 09:05:07 -0530"},
        {"Greenwich, one-digit day", 0, 1, 4, 0, 23, "Thu, 1 Jan 2026 23:05:07 +0000"},
    };
    for (const Row &row : rows) {
        // Year, minutes, seconds and tm_yday stay those of queuedAt(). The January row therefore
        // carries a day of the year that does not fit, and the expected text shows that it has no
        // influence.
        std::tm local = queuedAt();
        local.tm_gmtoff = row.offset;
        local.tm_mday = row.day;
        local.tm_wday = row.weekday;
        local.tm_mon = row.month;
        local.tm_hour = row.hour;
        const std::string record = qm::messageRecord(OutgoingMessage{}, identity(), local, "<i@x>");
        EXPECT_EQ(headerValue(record, "Date"), row.expected) << row.name;
    }
}

// Each CR, LF or NUL in a header field becomes one blank, so "Ann\r\nBcc" turns into "Ann", two
// blanks and "Bcc" on the same line. Without that, text in a name, address or subject could start
// a header line of its own.
TEST(MessageRecord, LineBreaksNeverReachTheHeader)
{
    SettingsValues settings = identity();
    settings.fromName = "Ann\r\nBcc: evil@x";
    // The explicit length of 5 keeps the NUL and the y after it; built from the bare literal, the
    // string would stop at "r@x".
    settings.replyToEmail = std::string("r@x\0y", 5);
    const OutgoingMessage message{{{"", "a@x\r\nBcc: b@y"}, {"", std::string("c@x\0", 4)}, {"Ann\r\nBcc: e@x", "d@x"}},
                                  "one\rtwo\nthree",
                                  "body\r\n",
                                  ""};
    const std::string record = qm::messageRecord(message, settings, queuedAt(), "<i@x>");
    const std::vector<std::string> header = lines(headerBlock(record));
    // The count catches an added line: a "Bcc:" that broke out of its field would make 13. It is
    // an ASSERT because the indexes below rely on twelve entries.
    ASSERT_EQ(header.size(), 12u) << "From, three To lines, Date, Reply-To, five more, Subject";
    // lines() splits at CR LF pairs only, so a lone CR or LF would still be inside a line and is
    // found here.
    for (const std::string &line : header)
        EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << line;
    EXPECT_EQ(header[0], "From: \"Ann  Bcc: evil@x\" <ann@example.org>");
    EXPECT_EQ(header[1], "To: <a@x  Bcc: b@y>,");
    EXPECT_EQ(header[2], "\t<c@x >,");
    EXPECT_EQ(header[3], "\t\"Ann  Bcc: e@x\" <d@x>");
    EXPECT_EQ(header[5], "Reply-To: \"\" <r@x y>");
    EXPECT_EQ(header[11], "Subject: one two three");

    const qm::SpoolFile spool = qm::spoolFileFor(message, settings, record);
    // The envelope gets the same replacements as the To header, including the blank left at the
    // end of "c@x ".
    EXPECT_EQ(spool.recipients, (std::vector<std::string>{"a@x  Bcc: b@y", "c@x ", "d@x"}));
    EXPECT_EQ(spool.subject, "one two three");
}

TEST(MessageRecord, NonAsciiSubjectAsEncodedWords)
{
    struct Row {
        const char *name;
        std::string subject;
    };
    // Each round mixes characters of one, two and three bytes, so a cut at a fixed byte count
    // would sooner or later fall inside a character.
    std::string long_;
    for (int i = 0; i < 40; ++i)
        long_ += "Grüße €";
    const Row rows[] = {
        {"one word", "Grüße"},
        {"many words, no character split", long_},
        {"four-byte characters", "\xF0\x9F\x93\xA8 mail \xF0\x9F\x93\xA8 \xF0\x9F\x93\xA8 \xF0\x9F\x93\xA8 "
                                 "\xF0\x9F\x93\xA8 \xF0\x9F\x93\xA8 \xF0\x9F\x93\xA8 \xF0\x9F\x93\xA8 "
                                 "\xF0\x9F\x93\xA8 \xF0\x9F\x93\xA8 \xF0\x9F\x93\xA8 \xF0\x9F\x93\xA8"},
    };
    for (const Row &row : rows) {
        const OutgoingMessage message{bare({"a@x"}), row.subject, "plain\r\n", ""};
        const std::string record = qm::messageRecord(message, identity(), queuedAt(), "<i@x>");
        EXPECT_EQ(headerValue(record, "Content-Type"), "text/plain; charset=UTF-8") << row.name;
        EXPECT_EQ(headerValue(record, "Content-Transfer-Encoding"), "8bit") << row.name;

        std::string decoded;
        // Blanks between neighbouring encoded words do not count as text, so the decoded words
        // joined together must give the subject exactly. That holds for its ASCII parts too, which
        // are expected inside the words.
        for (const std::string &word : decodeWords(headerValue(record, "Subject"))) {
            ASSERT_FALSE(word.empty()) << row.name;
            // Bytes that continue a UTF-8 character have 10 as their top two bits, so 0xBC, the
            // second byte of ü, gives 0x80 under the mask. A word starting with such a byte would
            // have split a character.
            EXPECT_NE(static_cast<unsigned char>(word.front()) & 0xC0, 0x80u) << row.name << ": starts mid-character";
            decoded += word;
        }
        EXPECT_EQ(decoded, row.subject) << row.name;
        for (const std::string &line : lines(headerBlock(record))) {
            // The length is without the line end, which lines() has removed; 78 is the usual limit
            // for header lines.
            EXPECT_LE(line.size(), 78u) << row.name;
            for (const char c : line)
                ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << row.name << ": raw 8-bit byte in " << line;
        }
        // The spool file's own subject field stays plain UTF-8, and just the header inside the
        // record is encoded.
        EXPECT_EQ(qm::spoolFileFor(message, identity(), record).subject, row.subject) << "record 5 as typed";
    }
}

// Two separate choices: any 8-bit byte in subject or body makes the charset UTF-8, and a line over
// 998 bytes or a lone line feed makes the encoding quoted-printable. Hence a long ASCII line is
// quoted-printable but still US-ASCII.
TEST(MessageRecord, BodyEncodingChoice)
{
    struct Row {
        const char *name;
        std::string subject;
        std::string body;
        const char *contentType;
        const char *encoding; // "" for no header
    };
    // Two bytes in UTF-8, so 996 x's plus this make a line of 998 bytes, the longest that may stay
    // 8bit, and 997 make 999. The limit counts bytes, not characters, and leaves out the line end.
    const std::string umlaut = "\xC3\xA4";
    const Row rows[] = {
        {"ascii", "s", "x\r\n", "TEXT/PLAIN; charset=US-ASCII", ""},
        {"8-bit subject only", "F" + umlaut, "x\r\n", "text/plain; charset=UTF-8", "8bit"},
        {"8-bit line of 998 bytes", "s", std::string(996, 'x') + umlaut + "\r\n", "text/plain; charset=UTF-8",
         "8bit"},
        {"8-bit line of 999 bytes", "s", std::string(997, 'x') + umlaut + "\r\n", "text/plain; charset=UTF-8",
         "quoted-printable"},
        {"ascii line of 998 bytes", "s", std::string(998, 'x') + "\r\n", "TEXT/PLAIN; charset=US-ASCII", ""},
        {"ascii line of 999 bytes", "s", "a\r\n" + std::string(999, 'x') + "\r\n",
         "TEXT/PLAIN; charset=US-ASCII", "quoted-printable"},
        {"long last line without line end", "s", std::string(1200, 'y'), "TEXT/PLAIN; charset=US-ASCII",
         "quoted-printable"},
        {"lone line feed", "s", "a\nb\r\n", "TEXT/PLAIN; charset=US-ASCII", "quoted-printable"},
        {"dots, blanks and equals at the breaks",
         "s", ".." + std::string(73, 'x') + "." + std::string(74, 'x') + "=." + std::string(900, ' ') + "\t\r\n",
         "TEXT/PLAIN; charset=US-ASCII", "quoted-printable"},
    };
    for (const Row &row : rows) {
        const OutgoingMessage message{bare({"a@x"}), row.subject, row.body, ""};
        const std::string record = qm::messageRecord(message, identity(), queuedAt(), "<i@x>");
        EXPECT_EQ(headerValue(record, "Content-Type"), row.contentType) << row.name;
        EXPECT_EQ(headerValue(record, "Content-Transfer-Encoding"), row.encoding) << row.name;
        const std::string body = record.substr(record.find("\r\n\r\n") + 4);
        if (std::string(row.encoding) != "quoted-printable") {
            EXPECT_EQ(body, row.body) << row.name;
            continue;
        }
        EXPECT_EQ(decodeQuotedPrintable(body), row.body) << row.name;
        // The added line end makes lines() return an unfinished last line too. A body that already
        // ends in one gets an empty last entry instead, which is why the checks below test for
        // empty lines.
        const std::vector<std::string> encoded = lines(body + "\r\n");
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            const std::string &line = encoded[i];
            EXPECT_LE(line.size(), 76u) << row.name;
            if (!line.empty()) {
                // Blanks at the end of a line may be lost on the way, so quoted-printable has to
                // encode them; the row with 900 blanks and a tab tries this.
                EXPECT_TRUE(line.back() != ' ' && line.back() != '\t') << row.name << ": trailing blank";
            }
            // A literal '=' is written as =3D, so a line ending in '=' can only be a soft break.
            const bool continued = i > 0 && !encoded[i - 1].empty() && encoded[i - 1].back() == '=';
            if (continued) {
                // SMTP gives a leading dot a special meaning, so a break must not create one. In
                // the dots row ".." and 73 x's fill 75 places and the soft break's '=' is the
                // 76th, which would leave the next dot at the start of a line.
                EXPECT_NE(line.front(), '.') << row.name << ": a broken line starts with a dot";
            }
        }
    }
}

TEST(MessageRecord, AnswerHeadersOnlyWithAnId)
{
    struct Row {
        const char *name;
        const char *answered;
        const char *expected; // "" for no headers
    };
    // Blanks and brackets around the answered id are stripped, then one pair of brackets is put
    // back; when nothing is left, neither header is written.
    const Row rows[] = {
        {"not an answer", "", ""},
        {"blank id", "  \t", ""},
        {"bare id", "abc@x.org", "<abc@x.org>"},
        {"bracketed with blanks", "  <abc@x.org> ", "<abc@x.org>"},
        {"doubled brackets", "<<abc@x.org>>", "<abc@x.org>"},
    };
    for (const Row &row : rows) {
        const OutgoingMessage message{bare({"a@x"}), "Re: s", "b\r\n", row.answered};
        // The new id is passed without brackets here and must still appear with them, as the
        // expected Message-ID line shows.
        const std::string record = qm::messageRecord(message, identity(), queuedAt(), "new@example.org");
        EXPECT_EQ(headerValue(record, "In-Reply-To"), row.expected) << row.name;
        EXPECT_EQ(headerValue(record, "References"), row.expected) << row.name;
        // Spelling out the run from X-Mailer to the blank line proves the position as well: both
        // answer headers stand between Message-ID and Subject, and nothing does when there is no
        // id.
        const std::string order = "X-Mailer: Quillmere 1.05\r\nMessage-ID: <new@example.org>\r\n" +
                                  (*row.expected ? "In-Reply-To: " + std::string(row.expected) + "\r\nReferences: " +
                                                       row.expected + "\r\n"
                                                 : std::string()) +
                                  "Subject: Re: s\r\n\r\n";
        EXPECT_NE(record.find(order), std::string::npos) << row.name;
    }
}

TEST(MessageId, UniqueWithTheSendersDomain)
{
    std::set<std::string> seen;
    // The time is the same for all 2000 calls, so the ids have to differ by something other than
    // the clock; insert() reports a repeat through its second value.
    for (int i = 0; i < 2000; ++i)
        EXPECT_TRUE(seen.insert(qm::newMessageId(1797500000, "ann@example.org")).second);
    const std::string id = *seen.begin();
    EXPECT_EQ(id.front(), '<');
    // "@example.org>" is 13 characters long.
    EXPECT_EQ(id.substr(id.size() - 13), "@example.org>");

    struct Row {
        const char *fromEmail;
        const char *host;
    };
    // The sender's domain is used after blanks and brackets are removed. When it is missing,
    // contains a blank or has an empty part between dots, localhost stands in, so the id keeps a
    // usable right side.
    const Row rows[] = {
        {"ann@mail.example.org", "mail.example.org"},
        {" <ann@example.org> ", "example.org"},
        {"", "localhost"},
        {"ann", "localhost"},
        {"ann@", "localhost"},
        {"ann@bad host", "localhost"},
        {"ann@a..b", "localhost"},
    };
    for (const Row &row : rows) {
        const std::string made = qm::newMessageId(0, row.fromEmail);
        // An id without '@' would also fail here: npos + 1 is 0, and the whole id would be
        // compared with the host.
        EXPECT_EQ(made.substr(made.find('@') + 1), std::string(row.host) + ">") << row.fromEmail;
        EXPECT_EQ(std::count(made.begin(), made.end(), '@'), 1) << row.fromEmail;
    }
}

TEST(SpoolFileFor, EnvelopeFromSettingsAndRoundTrip)
{
    SettingsValues settings = identity();
    // A line end in the server setting is replaced by two blanks in the envelope, as in the header
    // fields.
    settings.serverStr = "mail\r\n.example.org";
    const OutgoingMessage message{{{"", "a@x"}, {"Bea", "b@y"}}, "Grüße", "Hallo\r\n", ""};
    const std::string record = qm::messageRecord(message, settings, queuedAt(), qm::newMessageId(0, "ann@x"));
    const qm::SpoolFile spool = qm::spoolFileFor(message, settings, record);
    EXPECT_EQ(spool.server, "mail  .example.org");
    EXPECT_EQ(spool.recipients, (std::vector<std::string>{"a@x", "b@y"})) << "the bare addresses";
    EXPECT_EQ(spool.envelopeSender, "ann@example.org");
    EXPECT_EQ(spool.subject, "Grüße");
    EXPECT_EQ(spool.message, record);

    // The second half writes the spool file to disk and reads it back. The record has many line
    // ends and the subject is UTF-8, so both must survive storage unchanged.
    qm::test::TempDir dir;
    ASSERT_EQ(qm::writeSpoolFile(dir.folder(), "M.spl", spool), qm::SpoolWrite::Written);
    qm::SpoolFile read;
    ASSERT_EQ(qm::readSpoolFile(dir.folder(), "M.spl", read), qm::SpoolRead::Read);
    EXPECT_EQ(read, spool);
}

} // namespace
