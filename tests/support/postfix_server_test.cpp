// The mail server harness against the real server: it takes mail for its
// own mailboxes only, never anything to relay; a secure instance takes
// nothing before STARTTLS; and what arrives is given back as stored, the
// trace lines aside.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/postfix_server.h"
#include "support/smtp_dialogue.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

using qm::test::PostfixServer;
using Dialogue = qm::test::SmtpDialogue;

namespace {

std::string code(const std::string &reply) { return Dialogue::code(reply); }

// One plain instance for the tests below; the suite skips without one.
class PostfixServerTest : public ::testing::Test {
protected:
    // The instance is shared by the suite's tests, so stored mail carries over from one test to
    // the next. GivesBackWhatArrivedAsStored expects exactly one message for bob, so no other test
    // on this instance may complete a DATA to that mailbox.
    static void SetUpTestSuite() { server_ = std::make_unique<PostfixServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override
    {
        // Unavailable has to be sorted out first: running() is false for it too, so the assertion
        // below would turn a missing postfix into a failure instead of a skip.
        if (server_->state() == PostfixServer::State::Unavailable)
            GTEST_SKIP() << "no mail server: " << server_->problem();
        ASSERT_TRUE(server_->running()) << server_->problem() << "\n" << server_->log();
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << server_->log();
    }

    static std::unique_ptr<PostfixServer> server_;
};
std::unique_ptr<PostfixServer> PostfixServerTest::server_;

TEST_F(PostfixServerTest, TakesMailForItsMailboxesOnly)
{
    struct Row {
        const char *name;
        std::string recipient;
        const char *expected;
    };
    // The recipients are tried in one transaction, since a refused RCPT leaves the sender in
    // force. 550 means the domain is served but the mailbox is unknown; 554 means the domain is
    // not served, which holds for the server's host name as well, as only kDomain is. The test
    // stops before DATA, so nothing is stored.
    const Row rows[] = {
        {"its mailbox", PostfixServer::address("bob"), "250"},
        {"a mailbox it does not have", PostfixServer::address("nobody"), "550"},
        {"another domain: never relayed", "bob@example.org", "554"},
        {"its own host name", "bob@mail.quillmere.test", "554"},
    };
    Dialogue smtp(server_->port());
    ASSERT_EQ(code(smtp.say()), "220");
    ASSERT_EQ(code(smtp.say("EHLO client.example.org\r\n")), "250");
    ASSERT_EQ(code(smtp.say("MAIL FROM:<ann@example.org>\r\n")), "250");
    for (const Row &row : rows)
        EXPECT_EQ(code(smtp.say("RCPT TO:<" + row.recipient + ">\r\n")), row.expected) << row.name;
}

TEST_F(PostfixServerTest, GivesBackWhatArrivedAsStored)
{
    // The last line is sent dot-stuffed, so the server has to store it with one dot. The Received
    // line comes after From, which lets the test tell a header of the message from a trace line
    // put on top.
    const std::string data = "From: \"Ann\" <ann@example.org>\r\n"
                             "Received: by a header of the message's own\r\n"
                             "Subject: dots\r\n"
                             "\r\n"
                             "From the top\r\n"
                             "..stuffed\r\n";
    Dialogue smtp(server_->port());
    ASSERT_EQ(code(smtp.say()), "220");
    ASSERT_EQ(code(smtp.say("EHLO client.example.org\r\n")), "250");
    ASSERT_EQ(code(smtp.say("MAIL FROM:<ann@example.org>\r\n")), "250");
    ASSERT_EQ(code(smtp.say("RCPT TO:<" + PostfixServer::address("bob") + ">\r\n")), "250");
    ASSERT_EQ(code(smtp.say("DATA\r\n")), "354");
    // The data ends with CR LF, so the added dot stands on a line of its own and ends the message.
    ASSERT_EQ(code(smtp.say(data + ".\r\n")), "250");
    smtp.say("QUIT\r\n");

    // The 250 above only says that the message is queued. Delivery into the mailbox follows on its
    // own time, hence the wait.
    const std::vector<std::string> stored = server_->waitForMessages("bob", 1, std::chrono::seconds(20));
    ASSERT_EQ(stored.size(), 1u);
    // Checked on the raw message, because withoutTraceHeaders removes this line. Its address comes
    // from MAIL FROM, not from the From header.
    EXPECT_TRUE(stored[0].starts_with("Return-Path: <ann@example.org>\n")) << stored[0];
    // Unstuffed by the server; the message's own Received line stays, it
    // is not at the top.
    EXPECT_EQ(PostfixServer::withoutTraceHeaders(stored[0]), "From: \"Ann\" <ann@example.org>\n"
                                                             "Received: by a header of the message's own\n"
                                                             "Subject: dots\n"
                                                             "\n"
                                                             "From the top\n"
                                                             ".stuffed\n");
}

TEST(PostfixServerSecureTest, TakesNothingBeforeStartTls)
{
    // Declared before the server, so that the certificate files outlive the instance that is
    // configured with them.
    qm::test::TempDir keys;
    const qm::test::TestCertificates certificates(keys.path().string());
    ASSERT_TRUE(certificates.made());
    PostfixServer::Options options;
    options.certFile = certificates.valid.certFile;
    options.keyFile = certificates.valid.keyFile;
    options.loginUser = "ann";
    options.loginPassword = "secret";
    const PostfixServer server(options);
    if (server.state() == PostfixServer::State::Unavailable)
        GTEST_SKIP() << "no mail server: " << server.problem();
    ASSERT_TRUE(server.running()) << server.problem() << "\n" << server.log();

    Dialogue smtp(server.port());
    ASSERT_EQ(code(smtp.say()), "220");
    const std::string ehlo = smtp.say("EHLO client.example.org\r\n");
    EXPECT_NE(ehlo.find("STARTTLS"), std::string::npos) << ehlo;
    // A login is configured, yet it may only be offered under TLS, so the plain EHLO must not
    // mention it. The 530 below is the demand for STARTTLS.
    EXPECT_EQ(ehlo.find("AUTH"), std::string::npos) << ehlo;
    EXPECT_EQ(code(smtp.say("MAIL FROM:<ann@example.org>\r\n")), "530");
}

} // namespace
