/*
 * Turns the program's arguments and environment into a CommandLine, and gives its usage text.
 * TALLIFY_PORT is read first and the arguments after it in order, so --port overrides it and the
 * last value of a repeated flag wins. A long flag takes its value after '=' or from the next
 * argument. The first bad input stops the parse with a message. The open-url address is later
 * handed out one way only: https as a browsing user activity, any other scheme as a launch option.
 */
#include "app/CommandLine.h"

#include <charconv>

#include "platform/web/ListenAddress.h"

namespace tallify {
namespace {

// The whole text must be a decimal number from 0 to 65535: "8080x", "+80", "" and "70000" give
// nullopt, and "-1" parses but fails the range test.
std::optional<int> parsePort(const std::string& text) {
  int value = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) return std::nullopt;
  return value;
}

std::string lowercaseScheme(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return {};
    // A letter at or below 'Z' is upper case and is shifted to lower case; every other accepted
    // character is kept.
    scheme += static_cast<char>(letter && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

// A custom scheme or https, nothing that could break a line or a field.
bool isOpenableURL(const std::string& url) {
  for (unsigned char c : url) {
    // Space, control characters and DEL are refused; bytes from 0x80 up pass, being read as
    // unsigned.
    if (c <= ' ' || c == 0x7f) return false;
  }
  std::string scheme = lowercaseScheme(url);
  if (scheme.empty() || scheme == "http" || scheme == "file" || scheme == "javascript" || scheme == "data") {
    return false;
  }
  // Something must follow the colon: "myapp:" (6 characters, scheme 5) is refused, while "myapp:x"
  // is accepted.
  return url.size() > scheme.size() + 1;
}

}  // namespace

uikit::UIApplicationDelegate::LaunchOptions CommandLine::launchOptions() const {
  if (!openURL || lowercaseScheme(*openURL) == "https") return {};
  return {{uikit::UIApplicationLaunchOptionsURLKey, *openURL}};
}

std::optional<uikit::NSUserActivity> CommandLine::userActivity() const {
  if (!openURL || lowercaseScheme(*openURL) != "https") return std::nullopt;
  return uikit::NSUserActivity{uikit::NSUserActivityTypeBrowsingWeb, *openURL};
}

std::optional<CommandLine> CommandLine::parse(const std::vector<std::string>& arguments,
                                              const std::map<std::string, std::string>& environment,
                                              std::string* error) {
  auto fail = [&](std::string message) -> std::optional<CommandLine> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  CommandLine line;
  // An empty TALLIFY_PORT counts as unset and leaves the port as it is.
  if (auto it = environment.find("TALLIFY_PORT"); it != environment.end() && !it->second.empty()) {
    auto port = parsePort(it->second);
    if (!port) return fail("TALLIFY_PORT must be a port number from 0 to 65535, not \"" + it->second + "\"");
    line.port = *port;
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string flag = arguments[i];
    std::optional<std::string> value;
    // Only arguments starting with "--" are split at '=', so "--port=0" gives flag "--port" and
    // value "0".
    if (auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    if (flag == "--help" || flag == "-h") {
      if (value) return fail("--help takes no value");
      line.help = true;
      continue;
    }
    // A single dash followed by anything but a second dash is skipped as a whole; a lone "-" goes
    // on to the unknown-argument check.
    if (flag.size() > 1 && flag[0] == '-' && flag[1] != '-') continue;  // a library's launch argument
    if (flag != "--home" && flag != "--port" && flag != "--listen" && flag != "--open-url") {
      return fail("unknown argument \"" + flag + "\"");
    }
    if (!value) {
      // The next argument is taken as the value whatever it looks like, so "--home --port" sets
      // the home to "--port".
      if (i + 1 >= arguments.size()) return fail(flag + " needs a value");
      value = arguments[++i];
    }
    if (flag == "--home") {
      if (value->empty()) return fail("--home needs a directory");
      line.home = std::filesystem::path(*value);
    } else if (flag == "--port") {
      auto port = parsePort(*value);
      if (!port) return fail("--port must be a port number from 0 to 65535, not \"" + *value + "\"");
      line.port = *port;
    } else if (flag == "--open-url") {
      if (!isOpenableURL(*value)) return fail("--open-url needs an https or custom-scheme address, not \"" + *value + "\"");
      line.openURL = *value;
    } else {
      if (value->empty()) return fail("--listen needs an address");
      std::string why;
      if (!web::parseListenAddress(*value, &why)) return fail("--listen: " + why);
      line.listenAddress = *value;
      line.listenAddressGiven = true;
    }
  }
  return line;
}

std::string CommandLine::usage() {
  return "usage: tallify [--home DIR] [--port N] [--listen ADDR] [--open-url URL] [--help]\n"
         "\n"
         "Starts Tallify with its data in the app home and serves its screens to a browser.\n"
         "Every address it listens on, loopback too, asks for the access token that the\n"
         "printed address carries. Ctrl-C, SIGTERM or closing its terminal (SIGHUP) stops it;\n"
         "what is not saved yet is saved first.\n"
         "\n"
         "  --home DIR     the app home; default $TALLIFY_HOME, else $XDG_DATA_HOME/tallify,\n"
         "                 else ~/.local/share/tallify\n"
         "  --port N       the port, 0 for any free one; default $TALLIFY_PORT, else 8080\n"
         "  --listen ADDR  the address to listen on: numeric, or localhost; default 127.0.0.1,\n"
         "                 reachable from this machine only. An address beyond loopback lets\n"
         "                 other machines reach it. Host names are refused\n"
         "  --open-url URL opens the app with a custom-scheme or https address\n"
         "  --help         shows this text\n";
}

}  // namespace tallify
