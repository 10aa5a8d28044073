// Submission over TLS, against the loopback sink presenting certificates the test makes:
// delivered when the client trusts the test's authority, refused before anything of the
// login or the envelope leaves in clear otherwise.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/messageui/MailMessage.h"
#include "platform/messageui/SMTPTransport.h"
#include "tests/support/MailReader.h"
#include "tests/support/SmtpSink.h"
#include "tests/support/TestCertificates.h"

namespace {

using messageui::MailMessage;
using messageui::MailSecurity;
using messageui::MailSettings;
using testsupport::SinkSecurity;
using testsupport::SmtpSink;

// A distinctive password lets the failure test search the error's full description for it and
// prove the login never leaks into the error.
const char* const kTlsPassword = "Tls-Pa55-never-in-clear";
// HTML plus non-ASCII text (ë, €), read back through readMessage, shows the body crosses the
// encrypted connection byte for byte.
const std::string kBody = "<h3>Rome</h3><table><tr><td>Zoë</td><td>12,35 €</td></tr></table>";

// The test's authority and its server certificate, and a message with a login to send.
class SMTPOverTLSTest : public ::testing::Test {
 protected:
  // Points the client at the sink's port with a login and the test authority as its only CA file.
  // The host defaults to the loopback address, and one case passes "localhost" so verification
  // runs against a name.
  MailSettings settingsFor(const SmtpSink& sink, MailSecurity security, const std::string& host = "127.0.0.1") {
    MailSettings s;
    s.host = host;
    s.port = sink.port();
    s.security = security;
    s.user = "anna";
    s.password = kTlsPassword;
    s.from = "tallify@example.org";
    // Trust rests on this file alone; clearing it makes the sink's certificate untrusted.
    s.caFile = certificates.authorityFile.path();
    return s;
  }

  // Sends the message as a caller would. envelopeRecipients drops the repeated ben address, so the
  // sink should receive two RCPT recipients while the To header still names three.
  bool submit(const MailSettings& settings, foundation::Error* error) {
    MailMessage m;
    m.from = settings.from;
    m.toRecipients = {"ben@example.net", "cid@example.com", "ben@example.net"};
    m.subject = "Tallify report";
    m.body = kBody;
    m.isHTML = true;
    m.date = foundation::Date::fromTimeIntervalSince1970(1893456000);
    m.messageId = messageui::makeMessageId(m.from);
    return messageui::submitMail(settings, m.from, messageui::envelopeRecipients(m.toRecipients),
                                 messageui::formatMailMessage(m), error);
  }

  // Matches a command verb whatever its arguments, so any AUTH, MAIL or RCPT line at all counts.
  static bool anyStartsWith(const std::vector<std::string>& lines, const char* prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }

  // A single authority signs the server identity and the extra identities built in the failure
  // test.
  testsupport::LoopbackCertificates certificates;
};

TEST_F(SMTPOverTLSTest, TrustingTheTestAuthorityTheMessageIsDeliveredAndTheLoginTravelsEncrypted) {
  struct Case {
    const char* what;
    SinkSecurity sink;
    MailSecurity client;
    const char* host;
    std::vector<std::string> inClear;  // the only commands sent before TLS
  };
  const Case cases[] = {
      {"STARTTLS", SinkSecurity::StartTLS, MailSecurity::StartTLS, "127.0.0.1", {"EHLO", "STARTTLS"}},
      {"STARTTLS to a name", SinkSecurity::StartTLS, MailSecurity::StartTLS, "localhost", {"EHLO", "STARTTLS"}},
      {"implicit TLS", SinkSecurity::Implicit, MailSecurity::TLS, "127.0.0.1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh sink for each case keeps messages, users and command logs from carrying over.
    SmtpSink sink(certificates.server, c.sink);
    foundation::Error failure;
    ASSERT_TRUE(submit(settingsFor(sink, c.client, c.host), &failure)) << failure.localizedDescription;

    auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mailFrom, "<tallify@example.org>");
    // The envelope names ben once, in angle brackets, even though the message lists him twice.
    EXPECT_EQ(messages[0].recipients, (std::vector<std::string>{"<ben@example.net>", "<cid@example.com>"}));
    nlohmann::json read = testsupport::readMessage(messages[0].data);
    EXPECT_EQ(read["body"], kBody);
    EXPECT_EQ(read["subject"], "Tallify report");
    // The header keeps all three addresses in their order, duplicate included.
    EXPECT_EQ(read["to"], (std::vector<std::string>{"ben@example.net", "cid@example.com", "ben@example.net"}));
    EXPECT_EQ(read["defects"], 0);

    // Exactly one accepted login, for "anna", shows AUTH ran once and succeeded.
    EXPECT_EQ(sink.users(), std::vector<std::string>{"anna"});
    std::vector<std::string> inClear;
    // Only the verb before the first space is kept. STARTTLS must show exactly EHLO then STARTTLS
    // before the upgrade, and implicit TLS must show nothing in clear.
    for (const auto& line : sink.commandsInClear()) inClear.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(inClear, c.inClear);
  }
}

TEST_F(SMTPOverTLSTest, WithoutATrustedProtectedConnectionNothingIsSent) {
  testsupport::Identity otherName =
      testsupport::makeIdentity("other.example", &certificates.authority, "DNS:other.example");
  testsupport::Identity expired =
      testsupport::makeIdentity("localhost", &certificates.authority, "IP:127.0.0.1", -7200, -3600);
  struct Case {
    const char* what;
    // A reference, so each case uses the identities created above rather than copies.
    const testsupport::Identity& identity;
    SinkSecurity sink;
    bool offerStartTLS;
    MailSecurity client;
    bool trustTheAuthority;
    const char* reasonPart;
  };
  const Case cases[] = {
      {"STARTTLS required but not offered", certificates.server, SinkSecurity::StartTLS, false,
       MailSecurity::StartTLS, true, "STARTTLS"},
      {"STARTTLS to an untrusted certificate", certificates.server, SinkSecurity::StartTLS, true,
       MailSecurity::StartTLS, false, "certificate"},
      {"implicit TLS to an untrusted certificate", certificates.server, SinkSecurity::Implicit, true,
       MailSecurity::TLS, false, "certificate"},
      {"a trusted certificate for another name", otherName, SinkSecurity::Implicit, true, MailSecurity::TLS, true,
       "certificate"},
      {"an expired certificate", expired, SinkSecurity::StartTLS, true, MailSecurity::StartTLS, true, "certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpSink sink(c.identity, c.sink);
    // The first case withdraws the STARTTLS offer, so a client that requires it must stop rather
    // than continue in clear.
    sink.offerStartTLS = c.offerStartTLS;
    MailSettings settings = settingsFor(sink, c.client);
    // Without the CA file the client has no trust anchor for the sink's certificate.
    if (!c.trustTheAuthority) settings.caFile.clear();
    foundation::Error failure;
    ASSERT_FALSE(submit(settings, &failure));
    EXPECT_EQ(failure.domain, messageui::kMailComposeErrorDomain);
    // Every refusal shares one domain and code; only the description, matched against reasonPart,
    // tells them apart.
    EXPECT_EQ(failure.code, static_cast<int64_t>(messageui::SMTPErrorCode::SendFailed));
    EXPECT_NE(failure.localizedDescription.find(c.reasonPart), std::string::npos) << failure.localizedDescription;
    // The full description is searched, not just the localized text, so the password appears
    // nowhere in the error.
    EXPECT_EQ(failure.description().find(kTlsPassword), std::string::npos);
    // A connection did happen, so the refusal came from the protection check, not an unreachable
    // server.
    EXPECT_TRUE(sink.connected());
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_TRUE(sink.users().empty());
    auto commands = sink.commands();
    EXPECT_FALSE(anyStartsWith(commands, "AUTH")) << "the login never went out";
    EXPECT_FALSE(anyStartsWith(commands, "MAIL")) << "the envelope never went out";
    EXPECT_FALSE(anyStartsWith(commands, "RCPT"));
  }
}

}  // namespace
