#pragma once

#include <stdlib.h>

#include <map>
#include <string>

namespace testsupport {

// Clears the TALLIFY_SMTP_* variables while alive (so no outside settings leak into a
// test) and puts the earlier values back afterwards.
class ScopedSmtpEnvironment {
 public:
  static constexpr const char* kVariables[] = {"TALLIFY_SMTP_HOST",     "TALLIFY_SMTP_PORT", "TALLIFY_SMTP_SECURITY",
                                               "TALLIFY_SMTP_USER",     "TALLIFY_SMTP_PASSWORD",
                                               "TALLIFY_SMTP_FROM",     "TALLIFY_SMTP_CA_FILE",
                                               "TALLIFY_SMTP_TIMEOUT"};

  ScopedSmtpEnvironment() {
    for (const char* name : kVariables) {
      if (const char* value = ::getenv(name)) saved_[name] = value;
    }
    clear();
  }
  ~ScopedSmtpEnvironment() {
    clear();
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ScopedSmtpEnvironment(const ScopedSmtpEnvironment&) = delete;
  ScopedSmtpEnvironment& operator=(const ScopedSmtpEnvironment&) = delete;

  static void clear() {
    for (const char* name : kVariables) ::unsetenv(name);
  }
  // Plain SMTP to a loopback port, from tallify@example.org.
  static void loopback(int port) {
    ::setenv("TALLIFY_SMTP_HOST", "127.0.0.1", 1);
    ::setenv("TALLIFY_SMTP_PORT", std::to_string(port).c_str(), 1);
    ::setenv("TALLIFY_SMTP_SECURITY", "none", 1);
    ::setenv("TALLIFY_SMTP_FROM", "tallify@example.org", 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

}  // namespace testsupport
