#include "platform/messageui/SMTPTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/base/Clock.h"
#include "platform/messageui/MailMessage.h"
#include "tests/support/AnswerInChild.h"
#include "tests/support/MailReader.h"
#include "tests/support/NotAFile.h"
#include "tests/support/SmtpSink.h"

namespace {

using messageui::MailMessage;
using messageui::MailSecurity;
using messageui::MailSettings;

MailMessage reportMessage(std::string subject, std::string body) {
  MailMessage m;
  m.from = "tallify@example.org";
  m.toRecipients = {"anna@example.org", "ben@example.net", "anna@example.org"};
  m.subject = std::move(subject);
  m.body = std::move(body);
  m.isHTML = true;
  m.date = foundation::Date::fromTimeIntervalSince1970(1893456000);  // 2030-01-01 00:00 UTC
  m.messageId = messageui::makeMessageId(m.from);
  return m;
}

// A report-sized body: one line far beyond SMTP's line limit, non-ASCII text, and lines
// that start with a dot (which the transport must stuff).
std::string longBody() {
  std::string body = "<html><body><table>";
  for (int i = 0; i < 2000; ++i) body += "<tr><td>Zoë " + std::to_string(i) + "</td><td>12,35 €</td></tr>";
  body += "</table>\n.\n.hidden\r\nend</body></html>";
  return body;
}

TEST(MailMessageTest, AMailReaderSeesTheHeadersAndTheBodyExactly) {
  struct Case {
    const char* subject;
    const char* expected;  // the subject a reader decodes
  };
  const Case cases[] = {
      {"Tallify report", "Tallify report"},
      {"Reise nach Zürich – Bericht", "Reise nach Zürich – Bericht"},
      {"Bcc: evil@example.com\r\nX-Injected: yes", "Bcc: evil@example.com  X-Injected: yes"},
      {"=?UTF-8?B?Zm9v?= looks encoded", "=?UTF-8?B?Zm9v?= looks encoded"},
      {"A very long subject that goes on and on well past the seventy-eight characters of a line, "
       "with ümlauts and 日本語 in the middle so words must not split a character",
       "A very long subject that goes on and on well past the seventy-eight characters of a line, "
       "with ümlauts and 日本語 in the middle so words must not split a character"},
      {"", ""},
  };
  const std::string body = longBody();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    MailMessage message = reportMessage(c.subject, body);
    std::string text = messageui::formatMailMessage(message);
    nlohmann::json read = testsupport::readMessage(text);
    EXPECT_EQ(read["subject"], c.expected);
    EXPECT_EQ(read["from"], "tallify@example.org");
    EXPECT_EQ(read["to"], (std::vector<std::string>{"anna@example.org", "ben@example.net", "anna@example.org"}));
    EXPECT_EQ(read["date"], "Tue, 01 Jan 2030 00:00:00 +0000");
    EXPECT_EQ(read["mime"], "1.0");
    EXPECT_EQ(read["contentType"], "text/html");
    EXPECT_EQ(read["charset"], "utf-8");
    EXPECT_EQ(read["encoding"], "base64");
    EXPECT_EQ(read["body"], body);
    EXPECT_EQ(read["defects"], 0);
    EXPECT_LE(read["longestLine"].get<int>(), 78);
    EXPECT_EQ(read["bareLineFeeds"], 0);
    EXPECT_EQ(read["headers"], (std::vector<std::string>{"From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                                                          "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_EQ(read["messageId"], message.messageId);
  }
}

TEST(MailMessageTest, Base64IsStandardAndBreaksLinesBetweenCharacters) {
  struct Case {
    std::string bytes;
    size_t lineLength;
    std::string expected;
  };
  auto repeat = [](const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  const size_t piece = size_t{3} << 20;  // the size the encoder hands OpenSSL at a time
  const Case cases[] = {
      {"", 0, ""},
      {"f", 0, "Zg=="},
      {"fo", 0, "Zm8="},
      {"foo", 0, "Zm9v"},
      {"foobar", 0, "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), 0, "AP/+"},
      {"foobar", 4, "Zm9v\r\nYmFy"},  // a full last line ends without a break
      {"fooba", 4, "Zm9v\r\nYmE="},
      {std::string(57, 'x'), 76, repeat("eHh4", 19)},
      {std::string(58, 'x'), 76, repeat("eHh4", 19) + "\r\neA=="},
      {std::string(piece, 'A') + "fo", 0, repeat("QUFB", piece / 3) + "Zm8="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes, lines of " + std::to_string(c.lineLength));
    EXPECT_EQ(messageui::base64Encode(c.bytes, c.lineLength), c.expected);
  }
}

TEST(MailMessageTest, MessageIdsAreFreshAndInTheSendersDomain) {
  std::string a = messageui::makeMessageId("me@mail.example.org");
  std::string b = messageui::makeMessageId("me@mail.example.org");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.front(), '<');
  EXPECT_TRUE(a.ends_with("@mail.example.org>")) << a;
}

TEST(MailMessageTest, EnvelopeNamesEachAddressOnceInOrder) {
  EXPECT_EQ(messageui::envelopeRecipients({"b@x.org", "a@x.org", "b@x.org", "c@x.org", "a@x.org"}),
            (std::vector<std::string>{"b@x.org", "a@x.org", "c@x.org"}));
}

class SMTPTransportTest : public ::testing::Test {
 protected:
  MailSettings settingsFor(int port, MailSecurity security = MailSecurity::None) {
    MailSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.security = security;
    s.from = "tallify@example.org";
    return s;
  }

  testsupport::SmtpSink sink;
};

TEST_F(SMTPTransportTest, TheMessageArrivesWholeToEachRecipientOnce) {
  MailMessage message = reportMessage("Tallify report", longBody());
  std::string text = messageui::formatMailMessage(message);
  MailSettings settings = settingsFor(sink.port());
  settings.user = "anna";
  settings.password = "pa55-word";
  foundation::Error failure;
  ASSERT_TRUE(messageui::submitMail(settings, message.from, messageui::envelopeRecipients(message.toRecipients), text,
                                    &failure))
      << failure.localizedDescription;

  auto messages = sink.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].mailFrom, "<tallify@example.org>");
  EXPECT_EQ(messages[0].recipients, (std::vector<std::string>{"<anna@example.org>", "<ben@example.net>"}));
  EXPECT_EQ(messages[0].data, text);
  EXPECT_EQ(testsupport::readMessage(messages[0].data)["body"], longBody());
  // The login reached the server (AUTH PLAIN of "\0anna\0pa55-word") before the envelope.
  auto commands = sink.commands();
  auto login = std::find_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.find("AGFubmEAcGE1NS13b3Jk") != std::string::npos; });
  auto mailFrom = std::find_if(commands.begin(), commands.end(), [](const std::string& c) { return c.starts_with("MAIL"); });
  EXPECT_LT(login, mailFrom);
}

// The CA file is read before the send as the settings' check reads it: changed since into a
// link to a FIFO or to /dev/zero, it fails the send at once, naming what it is, and no
// connection is made (libcurl would wait on the FIFO, or read /dev/zero without end).
TEST_F(SMTPTransportTest, ACAFileThatIsNotARegularFileFailsTheSendBeforeAnyConnection) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tallify-ca-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern;
  for (const auto& kind : testsupport::notAFileKinds()) {
    SCOPED_TRACE(kind.what);
    const std::filesystem::path authority = folder / (std::string("authority-") + kind.name);
    kind.make(authority);
    MailSettings settings = settingsFor(sink.port());
    settings.caFile = authority.string();
    // In a child: a read that waits on the FIFO fails the case instead of holding the test.
    const std::string told = testsupport::answerInChild([&] {
      foundation::Error failure;
      const bool sent = messageui::submitMail(settings, "tallify@example.org", {"anna@example.org"},
                                              "Subject: x\r\n\r\nx\r\n", &failure);
      return std::string(sent ? "sent" : "failed") + ": " + failure.localizedDescription;
    });
    EXPECT_EQ(told, "failed: The CA file " + authority.string() + " " + kind.said);
  }
  EXPECT_FALSE(sink.connected());
  std::filesystem::remove_all(folder);
}

TEST_F(SMTPTransportTest, RefusalsAndUnreachableServersFailWithTheReason) {
  struct Case {
    const char* what;
    std::string rcptReply, dataReply;
    bool listening;
    MailSecurity security;
    const char* reasonPart;
  };
  const Case cases[] = {
      {"550 at RCPT", "550 5.1.1 <ben@example.net>: no such user", "250 ok", true, MailSecurity::None,
       "550 5.1.1 <ben@example.net>: no such user"},
      {"554 at DATA", "250 ok", "554 5.7.1 message refused as spam", true, MailSecurity::None,
       "554 5.7.1 message refused as spam"},
      {"nothing listening", "250 ok", "250 ok", false, MailSecurity::None, "could not be reached"},
      {"STARTTLS required but not offered", "250 ok", "250 ok", true, MailSecurity::StartTLS, "STARTTLS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::SmtpSink scripted;
    scripted.rcptReply = c.rcptReply;
    scripted.dataReply = c.dataReply;
    int port = scripted.port();
    if (!c.listening) {
      testsupport::SmtpSink gone;
      port = gone.port();
    }
    MailMessage message = reportMessage("Tallify report", "<b>hi</b>");
    foundation::Error failure;
    ASSERT_FALSE(messageui::submitMail(settingsFor(port, c.security), message.from,
                                       messageui::envelopeRecipients(message.toRecipients),
                                       messageui::formatMailMessage(message), &failure));
    EXPECT_EQ(failure.domain, messageui::kMailComposeErrorDomain);
    EXPECT_EQ(failure.code, static_cast<int64_t>(messageui::SMTPErrorCode::SendFailed));
    EXPECT_NE(failure.localizedDescription.find(c.reasonPart), std::string::npos) << failure.localizedDescription;
    EXPECT_TRUE(scripted.messages().empty());
    if (c.security == MailSecurity::StartTLS) {
      for (const auto& command : scripted.commands()) EXPECT_FALSE(command.starts_with("MAIL")) << command;
    }
  }
}

// A server no connection is made to is named, with why, in plain words; libcurl's own
// words stay after them in brackets.
TEST_F(SMTPTransportTest, AServerThatCannotBeReachedIsNamedWithWhy) {
  int closedPort = 0;
  {
    testsupport::SmtpSink gone;
    closedPort = gone.port();
  }
  struct Case {
    const char* what;
    std::string host;
    int port;
    MailSecurity security;
    std::string said;  // the description up to libcurl's words
  };
  const std::string port = std::to_string(closedPort);
  const Case cases[] = {
      {"nothing listens on the port", "127.0.0.1", closedPort, MailSecurity::None,
       "The mail server at 127.0.0.1:" + port + " could not be reached: it refused the connection ("},
      {"an IPv6 address, in brackets", "::1", closedPort, MailSecurity::None,
       "The mail server at [::1]:" + port + " could not be reached: "},
      {"a name no one knows", "no-such-host.invalid", 587, MailSecurity::StartTLS,
       "The mail server at no-such-host.invalid:587 could not be reached: its name is not known ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MailSettings settings = settingsFor(c.port, c.security);
    settings.host = c.host;
    MailMessage message = reportMessage("Tallify report", "<b>hi</b>");
    foundation::Error failure;
    ASSERT_FALSE(messageui::submitMail(settings, message.from, messageui::envelopeRecipients(message.toRecipients),
                                       messageui::formatMailMessage(message), &failure));
    EXPECT_EQ(failure.code, static_cast<int64_t>(messageui::SMTPErrorCode::SendFailed));
    const std::string& text = failure.localizedDescription;
    EXPECT_EQ(text.substr(0, c.said.size()), c.said) << text;
    const size_t open = text.find(" (");
    EXPECT_TRUE(open != std::string::npos && text.back() == ')' && text.size() > open + 3)
        << "libcurl's words after it: " << text;
  }
}

// A manual clock that tells when it has been read: the transport reads it whenever it
// judges the server's silence, so a test knows the transport has seen the time it set.
class WatchedClock final : public foundation::Clock {
 public:
  foundation::Date now() const override { return inner_.now(); }
  std::chrono::nanoseconds monotonic() const override {
    {
      std::lock_guard lock(mutex_);
      ++reads_;
    }
    read_.notify_all();
    return inner_.monotonic();
  }
  bool isManual() const override { return true; }
  void advance(double seconds) { inner_.advance(seconds); }
  // Waits until the clock has been read `count` more times (false after a minute, a bound
  // for a broken transport, not a pace).
  bool waitForReads(int count) {
    std::unique_lock lock(mutex_);
    const long target = reads_ + count;
    return read_.wait_for(lock, std::chrono::minutes(1), [&] { return reads_ >= target; });
  }

 private:
  foundation::ManualClock inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable read_;
  mutable long reads_ = 0;
};

// Fails the test and stops the test program: a send still running after its minute's
// bound (a bound for a broken transport, not a pace) holds a thread that the test's
// future would wait for without end as it goes, so failing the test alone would hang it.
[[noreturn]] void stopStuckSend(const char* what) {
  ADD_FAILURE() << what;
  std::abort();
}

// The setting bounds each answer of the server, and nothing else does: a server silent
// after the message for longer fails the send as soon as the transport looks (no second
// wait for the goodbye), saying what ran out; one that answers within it, however late,
// has sent the mail. Silence is measured on the Clock, which the test moves.
TEST_F(SMTPTransportTest, EachAnswerIsBoundedByTheSettingAlone) {
  struct Case {
    const char* what;
    int setting;
    double silence;  // seconds the sink keeps silent after the message
    bool sent;
  };
  const Case cases[] = {
      {"5 s setting, silent for 6 s", 5, 6, false},
      {"120 s setting, answering after 70 s", 120, 70, true},
      {"1 s setting, silent for 2 s", 1, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto clock = std::make_shared<WatchedClock>();
    foundation::Clock::setCurrent(clock);
    testsupport::SmtpSink stalling;
    stalling.stallAfterData = true;
    MailSettings settings = settingsFor(stalling.port());
    settings.responseTimeoutSeconds = c.setting;
    MailMessage message = reportMessage("Tallify report", "<b>hi</b>");
    const std::string text = messageui::formatMailMessage(message);
    auto outcome = std::async(std::launch::async, [&] {
      foundation::Error failure;
      const bool sent = messageui::submitMail(settings, message.from, {"anna@example.org"}, text, &failure);
      return std::make_pair(sent, failure);
    });
    // The message is in; the sink is silent while the clock moves on.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!stalling.stalled() && outcome.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout) {
      if (std::chrono::steady_clock::now() > bound) stopStuckSend("the send neither gave the message nor ended");
    }
    ASSERT_TRUE(stalling.stalled());
    clock->advance(c.silence);
    // A send within the setting goes on once the transport has seen the time (a failing
    // one ends by itself then).
    if (c.sent) {
      ASSERT_TRUE(clock->waitForReads(2)) << "the transport looked at the time";
      stalling.answerData();
    }
    if (outcome.wait_for(std::chrono::minutes(1)) != std::future_status::ready) stopStuckSend("the send did not end");
    const auto [sent, failure] = outcome.get();
    EXPECT_EQ(sent, c.sent) << failure.localizedDescription;
    if (!c.sent) {
      EXPECT_EQ(failure.code, static_cast<int64_t>(messageui::SMTPErrorCode::SendFailed));
      EXPECT_EQ(failure.localizedDescription,
                "The mail server did not answer within " + std::to_string(c.setting) + " s (the SMTP time-out)");
    }
    EXPECT_EQ(stalling.messages().size(), c.sent ? 1u : 0u);
    foundation::Clock::setCurrent(nullptr);
  }
}

// On the real clock, a server that takes the message and never answers it fails the send
// for its silence, and the connection ends there: no goodbye (QUIT) is sent, which the
// silent server would leave waiting for a second time-out; in clear as over TLS, whose
// close would otherwise write to the silent server too. The send does not fail before the
// server had most of its time (the transport looks at the time about once a second).
TEST_F(SMTPTransportTest, ASilenceAfterTheMessageFailsTheSendWithoutAGoodbye) {
  using namespace std::chrono_literals;
  testsupport::LoopbackCertificates certificates;
  struct Case {
    const char* what;
    testsupport::SinkSecurity sink;
    MailSecurity client;
  };
  const Case cases[] = {
      {"in clear", testsupport::SinkSecurity::Plain, MailSecurity::None},
      {"STARTTLS", testsupport::SinkSecurity::StartTLS, MailSecurity::StartTLS},
      {"TLS", testsupport::SinkSecurity::Implicit, MailSecurity::TLS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::SmtpSink stalling(certificates.server, c.sink);
    stalling.stallAfterData = true;
    MailSettings settings = settingsFor(stalling.port(), c.client);
    settings.caFile = certificates.authorityFile.path();
    settings.responseTimeoutSeconds = 2;
    MailMessage message = reportMessage("Tallify report", "<b>hi</b>");
    const std::string text = messageui::formatMailMessage(message);
    struct Outcome {
      bool sent;
      foundation::Error failure;
      std::chrono::steady_clock::time_point ended;
    };
    auto outcome = std::async(std::launch::async, [&] {
      Outcome o;
      o.sent = messageui::submitMail(settings, message.from, {"anna@example.org"}, text, &o.failure);
      o.ended = std::chrono::steady_clock::now();
      return o;
    });
    if (outcome.wait_for(1min) != std::future_status::ready) stopStuckSend("the send did not end");
    const Outcome o = outcome.get();
    ASSERT_TRUE(stalling.stalled()) << o.failure.localizedDescription;
    EXPECT_FALSE(o.sent);
    EXPECT_EQ(o.failure.localizedDescription, "The mail server did not answer within 2 s (the SMTP time-out)");
    EXPECT_GT(o.ended - stalling.stalledSince(), 1500ms) << "the server had its time to answer";
    ASSERT_TRUE(stalling.waitForHangUp(1min)) << "the connection ended";
    const auto commands = stalling.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "DATA") << "nothing was sent after the message";
    EXPECT_TRUE(stalling.messages().empty());
  }
}

TEST_F(SMTPTransportTest, TheAsyncFormCompletesOnTheMainQueue) {
  auto queue = dispatch::Queue::serial("mail.test");
  MailMessage message = reportMessage("Tallify report", "<b>hi</b>");
  bool done = false;
  bool onMain = false;
  std::optional<foundation::Error> outcome = foundation::Error{};
  messageui::submitMailAsync(queue, settingsFor(sink.port()), message.from, {"anna@example.org"},
                             messageui::formatMailMessage(message), [&](std::optional<foundation::Error> result) {
                               done = true;
                               onMain = dispatch::isMainThread();
                               outcome = std::move(result);
                             });
  dispatch::runUntilIdle();
  ASSERT_TRUE(done);
  EXPECT_TRUE(onMain);
  EXPECT_FALSE(outcome);
  EXPECT_EQ(sink.messages().size(), 1u);
}

}  // namespace
