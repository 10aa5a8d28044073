/*
 * Tests how SMTP mail settings are read from the environment or from a settings file inside a
 * temporary app home, and which reason is given when they are refused. `MailSettings::current`
 * hands back the reason through its pointer argument, and `canSendMail` prints that reason on
 * standard error, so each case checks both routes. The fixture saves and clears every SMTP
 * variable before each test and puts the old values back afterwards. Cases that could hang or fill
 * the memory run their check in a child process through `answerInChild`. The same file also tests
 * the address and loopback-host checks used by the settings.
 */
#include "platform/messageui/MailSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "platform/console/Console.h"
#include "platform/foundation/SettingsFile.h"
#include "platform/messageui/MailAddress.h"
#include "tests/support/AnswerInChild.h"
#include "tests/support/NotAFile.h"
#include "tests/support/TemporaryAppHome.h"

namespace {

using messageui::MailSecurity;
using messageui::MailSettings;

// Each variable the fixture saves, clears and restores. A variable that the settings read but that
// is missing from this list would carry over from the outer environment or from one case into the
// next.
const char* const kVariables[] = {"TALLIFY_SMTP_HOST",     "TALLIFY_SMTP_PORT", "TALLIFY_SMTP_SECURITY",
                                  "TALLIFY_SMTP_USER",     "TALLIFY_SMTP_PASSWORD", "TALLIFY_SMTP_FROM",
                                  "TALLIFY_SMTP_CA_FILE",  "TALLIFY_SMTP_TIMEOUT"};

// A fresh app home and none of the SMTP variables, put back afterwards.
class MailSettingsTest : public ::testing::Test {
 protected:
  // Only variables that are set are recorded, so the destructor never turns a variable that was
  // unset into an empty one.
  MailSettingsTest() {
    for (const char* name : kVariables) {
      if (const char* value = ::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  // All variables are unset first and the saved ones are then put back, so a variable a test set
  // that was absent before the test ends up unset again.
  ~MailSettingsTest() override {
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  // The mode is applied after the file is written and closed. The password cases depend on it:
  // 0644 must be refused and 0600 accepted when the file holds a password.
  void writeFile(const std::string& json, mode_t mode) {
    std::filesystem::path file = MailSettings::settingsFile();
    std::filesystem::create_directories(file.parent_path());
    { std::ofstream(file) << json; }
    ::chmod(file.c_str(), mode);
  }

  // Each test gets its own app home, so `settingsFile()` points inside it and no real settings
  // file is read or overwritten.
  testsupport::ScopedTemporaryAppHome home;
  std::map<std::string, std::string> saved_;
};

// Table-driven: each case combines environment variables, an optional file and its mode, and
// expects a verdict. An invalid case must also have a part of its reason in both the returned text
// and what `canSendMail` prints.
TEST_F(MailSettingsTest, EnvironmentOrFileWithTheirChecks) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    const char* file;  // nullptr: no file
    mode_t mode;
    bool valid;
    // Empty for valid cases and for "nothing set up". `find("")` returns 0, so the reason check
    // passes for them, and the standard error check below is skipped.
    const char* reasonPart;  // for invalid settings
  };
  // A "1" followed by 399 zeros is 10^399, far beyond what a double holds. The expected message
  // quotes it digit for digit, as the file writes it.
  const std::string digits = "1" + std::string(399, '0');
  const std::string portOf400Digits = R"({"host": "h.example.org", "from": "f@example.org", "port": )" + digits + "}";
  const std::string portOf400DigitsSaid = "the SMTP port \"" + digits + "\" is out of range";
  const Case cases[] = {
      {"nothing set up", {}, nullptr, 0600, false, ""},
      {"starttls by default on 587", {{"TALLIFY_SMTP_HOST", "mail.example.org"}, {"TALLIFY_SMTP_FROM", "me@example.org"}},
       nullptr, 0600, true, ""},
      {"the environment wins over the file", {{"TALLIFY_SMTP_HOST", "env.example.org"}, {"TALLIFY_SMTP_FROM", "e@example.org"}},
       R"({"host": "file.example.org", "from": "f@example.org"})", 0600, true, ""},
      {"a file alone", {}, R"({"host": "file.example.org", "port": 2525, "security": "tls", "from": "f@example.org"})",
       0644, true, ""},
      {"none to a remote host", {{"TALLIFY_SMTP_HOST", "mail.example.org"}, {"TALLIFY_SMTP_SECURITY", "none"},
       {"TALLIFY_SMTP_FROM", "me@example.org"}}, nullptr, 0600, false, "loopback"},
      {"none to loopback", {{"TALLIFY_SMTP_HOST", "127.0.0.1"}, {"TALLIFY_SMTP_SECURITY", "none"},
       {"TALLIFY_SMTP_FROM", "me@example.org"}}, nullptr, 0600, true, ""},
      {"a password in a file others may read", {},
       R"({"host": "h.example.org", "from": "f@example.org", "user": "u", "password": "s3cret"})", 0644, false,
       "readable by its owner"},
      {"a password in a private file", {},
       R"({"host": "h.example.org", "from": "f@example.org", "user": "u", "password": "s3cret"})", 0600, true, ""},
      {"a bad port", {{"TALLIFY_SMTP_HOST", "h.example.org"}, {"TALLIFY_SMTP_PORT", "70000"},
       {"TALLIFY_SMTP_FROM", "me@example.org"}}, nullptr, 0600, false, "port"},
      {"no from", {{"TALLIFY_SMTP_HOST", "h.example.org"}}, nullptr, 0600, false, "from"},
      {"a from with a line break", {{"TALLIFY_SMTP_HOST", "h.example.org"}, {"TALLIFY_SMTP_FROM", "a@b.org\r\nBcc: x@y.org"}},
       nullptr, 0600, false, "sender"},
      {"an unknown security", {{"TALLIFY_SMTP_HOST", "h.example.org"}, {"TALLIFY_SMTP_SECURITY", "ssl"},
       {"TALLIFY_SMTP_FROM", "me@example.org"}}, nullptr, 0600, false, "security"},
      {"a host with a path", {{"TALLIFY_SMTP_HOST", "h.example.org/x"}, {"TALLIFY_SMTP_FROM", "me@example.org"}}, nullptr,
       0600, false, "host"},
      {"a broken file", {}, "{not json", 0600, false, "JSON"},
      {"a time-out in whole seconds in a file", {}, R"({"host": "h.example.org", "from": "f@example.org", "timeout": 5})",
       0600, true, ""},
      {"a time-out of a fraction of seconds in a file", {},
       R"({"host": "h.example.org", "from": "f@example.org", "timeout": 5.5})", 0600, false,
       "the SMTP time-out \"5.5\" must be a whole number of seconds from 1 to 600"},
      {"a time-out of a fraction of seconds in the environment", {{"TALLIFY_SMTP_HOST", "h.example.org"},
       {"TALLIFY_SMTP_FROM", "me@example.org"}, {"TALLIFY_SMTP_TIMEOUT", "5.5"}}, nullptr, 0600, false,
       "the SMTP time-out \"5.5\" must be a whole number of seconds from 1 to 600"},
      {"a time-out beyond 600 s", {{"TALLIFY_SMTP_HOST", "h.example.org"}, {"TALLIFY_SMTP_FROM", "me@example.org"},
       {"TALLIFY_SMTP_TIMEOUT", "601"}}, nullptr, 0600, false,
       "the SMTP time-out \"601\" is out of range: it must be a whole number of seconds from 1 to 600"},
      // Beyond what a double holds: the JSON parser refuses such a number outright.
      {"a time-out too large for any number in a file", {},
       R"({"host": "h.example.org", "from": "f@example.org", "timeout": 1e400})", 0600, false,
       "the SMTP time-out \"1e400\" is out of range: it must be a whole number of seconds from 1 to 600"},
      {"a port too large for any number in a file", {},
       R"({"host": "h.example.org", "from": "f@example.org", "port": -1E+400, "timeout": 1e400})", 0600, false,
       "the SMTP port \"-1E+400\" is out of range: it must be a whole number from 1 to 65535"},
      {"a file broken after a number too large", {}, R"({"timeout": 1e400, "host": })", 0600, false,
       "is not a JSON object"},
      {"a whole number too large for any number in a file", {}, portOf400Digits.c_str(), 0600, false,
       portOf400DigitsSaid.c_str()},
      {"a fraction too large for any number in a file", {},
       R"({"host": "h.example.org", "from": "f@example.org", "timeout": 0.1e310})", 0600, false,
       "the SMTP time-out \"0.1e310\" is out of range"},
      {"a text that reads as a number too large", {},
       R"({"host": "h.example.org", "from": "f@example.org", "user": "1e400 \" 1e400", "timeout": -1e400})", 0600,
       false, "the SMTP time-out \"-1e400\" is out of range"},
      {"a number too large where a name belongs", {},
       R"({"host": "h.example.org", "from": "f@example.org", 1e400: 1})", 0600, false, "is not a JSON object"},
      {"a number too large written as JSON writes none", {},
       R"({"host": "h.example.org", "from": "f@example.org", "timeout": 01e400})", 0600, false,
       "is not a JSON object"},
      // Numbers are told back as the file writes them, whatever the parser would make of them.
      {"a port written with an exponent", {}, R"({"host": "h.example.org", "from": "f@example.org", "port": 1e2})",
       0600, false, "the SMTP port \"1e2\" must be a whole number from 1 to 65535"},
      {"a time-out of more digits than a whole number holds", {},
       R"({"host": "h.example.org", "from": "f@example.org", "timeout": 99999999999999999999})", 0600, false,
       "the SMTP time-out \"99999999999999999999\" is out of range: it must be a whole number of seconds from 1 to 600"},
      {"a time-out of the largest unsigned whole number", {},
       R"({"host": "h.example.org", "from": "f@example.org", "timeout": 18446744073709551615})", 0600, false,
       "the SMTP time-out \"18446744073709551615\" is out of range"},
      {"a port that is true", {}, R"({"host": "h.example.org", "from": "f@example.org", "port": true})", 0600, false,
       "smtp.json is true; it must be a whole number from 1 to 65535"},
      {"a time-out that is null", {}, R"({"host": "h.example.org", "from": "f@example.org", "timeout": null})", 0600,
       false, "smtp.json is null; it must be a whole number of seconds from 1 to 600"},
      {"a host that is a list", {}, R"({"host": ["h.example.org"], "from": "f@example.org"})", 0600, false,
       "smtp.json is a list; it must be a text"},
      {"a user that is false", {}, R"({"host": "h.example.org", "from": "f@example.org", "user": false})", 0600, false,
       "smtp.json is false; it must be a text"},
  };
  // The variables and the file are cleared at the start of each case, so nothing set by an earlier
  // case changes the verdict.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : kVariables) ::unsetenv(name);
    std::filesystem::remove(MailSettings::settingsFile());
    for (const auto& [name, value] : c.environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (c.file) writeFile(c.file, c.mode);
    // The reason starts as a marker. If an invalid case never wrote its reason, the find check
    // fails and the marker shows in the failure message.
    std::string reason = "unset";
    auto settings = MailSettings::current(&reason);
    EXPECT_EQ(settings.has_value(), c.valid) << reason;
    if (!c.valid) {
      EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
    }
    // The capture is opened after `current()` has run, so only what `canSendMail` prints is
    // checked. The test also confirms that the password from the password cases never appears
    // there.
    console::ScopedCapture err(console::Channel::StandardError);
    EXPECT_EQ(messageui::canSendMail(), c.valid);
    EXPECT_EQ(err.text().find("s3cret"), std::string::npos);
    // Skipped for an empty reason part, which would match any output.
    if (!c.valid && *c.reasonPart) {
      EXPECT_NE(err.text().find(c.reasonPart), std::string::npos);
    }
  }
}

// A file full of numbers too large for a double, up to its cap, is read in one pass
// whatever their count: the check runs in a child, killed if it does not answer.
TEST_F(MailSettingsTest, AFileFullOfNumbersTooLargeIsReadAtOnce) {
  // Each loop pass adds six characters, but only while size + 8 is below the cap. This leaves room
  // for the closing two characters, so the final text stays just under `kSettingsFileCap`.
  std::string json = R"({"host": "h.example.org", "from": "f@example.org", "timeout": 1e400, "x": [1e400)";
  while (json.size() + 8 < foundation::kSettingsFileCap) json += ",1e400";
  json += "]}";
  writeFile(json, 0600);
  // The child process answers either "set up" or the reason. If it hangs on the many huge numbers,
  // it is killed instead of stalling the test run.
  const std::string reason = testsupport::answerInChild([] {
    std::string why;
    return MailSettings::current(&why) ? std::string("set up") : why;
  });
  // The time-out is the first out-of-range value in the file, and it is the one reported, even
  // though thousands of other huge numbers follow it.
  EXPECT_NE(reason.find("the SMTP time-out \"1e400\" is out of range"), std::string::npos) << reason;
}

// The settings file, or the CA file either names, is a link to a FIFO or to /dev/zero, a
// huge file or a folder: mail is not set up, saying what it is, at once and without
// filling the memory (each check runs in a child, which is killed if it does not answer).
TEST_F(MailSettingsTest, WhatIsNotARegularFileWithinTheCapIsToldAtOnce) {
  const std::filesystem::path settings = MailSettings::settingsFile();
  const std::filesystem::path authority = home.root() / "authority.pem";
  std::filesystem::create_directories(settings.parent_path());
  // Each place has a path where a non-regular file is put, and the words the message shows before
  // that path. `setUp` makes the settings point at that path first, where needed.
  const struct {
    const char* where;
    std::filesystem::path path;
    std::string said;  // what the message says before the path
    std::function<void()> setUp;
  } places[] = {
      {"smtp.json", settings, "", [] {}},
      {"the CA file smtp.json names", authority, "the CA file ",
       [&] { writeFile(R"({"host": "h.example.org", "from": "f@example.org", "caFile": ")" + authority.string() + "\"}", 0600); }},
      {"the CA file the environment names", authority, "the CA file ",
       [&] {
         ::setenv("TALLIFY_SMTP_HOST", "h.example.org", 1);
         ::setenv("TALLIFY_SMTP_FROM", "f@example.org", 1);
         ::setenv("TALLIFY_SMTP_CA_FILE", authority.c_str(), 1);
       }},
  };
  // Every place is tried with every kind of non-file. The home is wiped and rebuilt each time, so
  // a FIFO, link or folder left by an earlier kind cannot affect the next.
  for (const auto& place : places) {
    for (const auto& kind : testsupport::notAFileKinds()) {
      SCOPED_TRACE(std::string(place.where) + ", " + kind.what);
      for (const char* name : kVariables) ::unsetenv(name);
      std::filesystem::remove_all(home.root());
      std::filesystem::create_directories(settings.parent_path());
      // `setUp` runs before `make`. For the CA places, the settings naming the authority path
      // exist before the odd file is put there; for smtp.json, `make` itself takes the settings
      // path.
      place.setUp();
      kind.make(place.path);
      // The check runs in a child with a 30-second limit, because reading a FIFO or `/dev/zero`
      // could block or never end. Standard error is captured inside the child, and its text is
      // returned with the verdict.
      const std::string told = testsupport::answerInChild([] {
        console::ScopedCapture err(console::Channel::StandardError);
        const bool sends = messageui::canSendMail();
        return std::string(sends ? "sends" : "does not send") + ": " + err.text();
      }, std::chrono::seconds(30));
      // The expected text is exact: the prefix, the optional "the CA file " words, the path, what
      // the kind is said to be, and one line break.
      EXPECT_EQ(told, "does not send: Mail is not set up: " + place.said + place.path.string() + " " + kind.said + "\n");
    }
  }
}

// Without a port, the default follows the security: 587 for StartTLS, which is also the default
// security; 465 for tls; and 25 for none. "none" is accepted here only because the host is
// localhost, a loopback host. An explicit port overrides the default.
TEST_F(MailSettingsTest, ValidFormsCarryTheirValues) {
  ::setenv("TALLIFY_SMTP_HOST", "localhost", 1);
  ::setenv("TALLIFY_SMTP_FROM", "me@example.org", 1);
  auto s = MailSettings::current();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->port, 587);
  EXPECT_EQ(s->security, MailSecurity::StartTLS);
  ::setenv("TALLIFY_SMTP_SECURITY", "tls", 1);
  EXPECT_EQ(MailSettings::current()->port, 465);
  ::setenv("TALLIFY_SMTP_SECURITY", "none", 1);
  EXPECT_EQ(MailSettings::current()->port, 25);
  ::setenv("TALLIFY_SMTP_PORT", "2525", 1);
  ::setenv("TALLIFY_SMTP_USER", "me", 1);
  ::setenv("TALLIFY_SMTP_PASSWORD", "pw", 1);
  s = MailSettings::current();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->port, 2525);
  EXPECT_EQ(s->user, "me");
  EXPECT_EQ(s->password, "pw");
  EXPECT_EQ(s->from, "me@example.org");
}

// Accepts only a bare address with a dotted domain. Display names, quoting, brackets, IP literals,
// non-ASCII characters, separators and line breaks are all refused, as are misplaced dots and
// hyphens.
TEST(MailAddressTest, OnlyPlainAddressesPass) {
  const char* good[] = {"a@example.org", "first.last+tag@sub.example.online", "x_y-z@a-b.co", "!#$%&'*+/=?^_`{|}~-@x.io"};
  const char* bad[] = {"", "plain", "a@localhost", "a@@example.org", "a b@example.org", "a@example.org\r\nBcc: b@x.org",
                       "a@example.org,b@example.org", "<a@example.org>", "\"q\"@example.org", ".a@example.org",
                       "a..b@example.org", "a@-x.org", "a@x-.org", "a@[127.0.0.1]", "ä@example.org", "a@exämple.org"};
  for (const char* address : good) EXPECT_TRUE(messageui::isPlainMailAddress(address)) << address;
  for (const char* address : bad) EXPECT_FALSE(messageui::isPlainMailAddress(address)) << address;
  // The local part is plain, but the whole address is 256 characters long, and it is expected to
  // be refused on length alone.
  EXPECT_FALSE(messageui::isPlainMailAddress(std::string(250, 'a') + "@x.org"));
}

// Loopback means "localhost", any dotted address of four parts beginning with 127, or "::1" with
// or without brackets. Names or addresses that merely start or end with these are not loopback.
TEST(MailAddressTest, LoopbackHosts) {
  for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"}) {
    EXPECT_TRUE(messageui::isLoopbackHost(host)) << host;
  }
  for (const char* host : {"127.0.0.1.example.org", "128.0.0.1", "127.0.0", "localhost.example.org", "example.org"}) {
    EXPECT_FALSE(messageui::isLoopbackHost(host)) << host;
  }
}

}  // namespace
