#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIApplication.h"

namespace tallify {

// What `tallify` was asked to do, from its arguments and environment.
//
//   tallify [--home DIR] [--port N] [--listen ADDR] [--open-url URL] [--help]
//
//   --home DIR     the app home (the phone's sandbox as a directory); default
//                  $TALLIFY_HOME, else $XDG_DATA_HOME/tallify, else ~/.local/share/tallify
//   --port N       the port to serve on, 0 for any free one; default $TALLIFY_PORT, else 8080
//   --listen ADDR  the address to listen on: a numeric IPv4 or IPv6 address, or localhost
//                  (127.0.0.1); default 127.0.0.1. Naming an address beyond loopback is the
//                  explicit permission to be reached from elsewhere: the server then asks
//                  for a random access token, which the printed address carries. A host
//                  name is refused, since it may resolve anywhere.
//   --open-url URL opens the app with an address, the one way a link reaches it: a
//                  custom-scheme address ("tallify://...") is handed over as the app's
//                  launch URL, an https address as a continued web-browsing activity
//   --help         prints the usage and ends
//
// Flags may also be written --flag=value. A flag given twice keeps its last value.
// Arguments with a single dash ("-ZEDEzodurureDebugEnabled") are launch arguments for the
// app's libraries, read through vorare::AppEnvironment; they are skipped here.
struct CommandLine {
  static constexpr int kDefaultPort = 8080;

  std::optional<std::filesystem::path> home;  // nothing: the default home
  int port = kDefaultPort;
  std::string listenAddress = "127.0.0.1";
  bool listenAddressGiven = false;
  bool help = false;
  std::optional<std::string> openURL;

  // The launch options: a custom-scheme --open-url under UIApplicationLaunchOptionsURLKey.
  uikit::UIApplicationDelegate::LaunchOptions launchOptions() const;
  // An https --open-url as a web-browsing activity to continue after the launch.
  std::optional<uikit::NSUserActivity> userActivity() const;

  // Parses `arguments` (without the program name) over `environment` (TALLIFY_PORT is read
  // here; the default home reads its variables itself). On an unknown flag, a missing
  // value, an empty home, a port that is not a whole number from 0 to 65535, a listen
  // address that is neither numeric nor localhost, or an --open-url that is neither https
  // nor a custom scheme (or holds spaces or control characters): nothing, and `*error`
  // says what is wrong.
  [[nodiscard]] static std::optional<CommandLine> parse(const std::vector<std::string>& arguments,
                                                        const std::map<std::string, std::string>& environment,
                                                        std::string* error);

  // The usage text printed by --help and after an error.
  static std::string usage();
};

}  // namespace tallify
