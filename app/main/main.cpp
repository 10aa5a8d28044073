// The program: starts the application (its data in the app home), serves its screens to a
// browser and runs the main run loop until SIGINT or SIGTERM, then lets the application
// terminate (which saves what is unsaved).
//
//   tallify [--home DIR] [--port N] [--listen ADDR] [--help]     (see app/CommandLine.h)

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/Storyboards.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/uikit/UIApplication.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "platform/web/Server.h"

extern char** environ;

namespace {

// SIGINT and SIGTERM write a byte here; a thread reading it stops the run loop. (A signal
// may land on any thread, so the handler does nothing but this one write.)
int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = write(stopPipe[1], &byte, 1);
}

std::map<std::string, std::string> environmentVariables() {
  std::map<std::string, std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    auto eq = text.find('=');
    if (eq != std::string::npos) out.emplace(text.substr(0, eq), text.substr(eq + 1));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  vorare::AppEnvironment::setProcessArguments(arguments);
  // The application object exists in this process; components that look it up by name
  // (the analytics library's background tasks) may use it.
  vorare::registerClass("UIApplication");

  std::string error;
  auto line = tallify::CommandLine::parse(std::vector<std::string>(arguments.begin() + (argc > 0 ? 1 : 0), arguments.end()),
                                          environmentVariables(), &error);
  if (!line) {
    std::fprintf(stderr, "tallify: %s\n\n%s", error.c_str(), tallify::CommandLine::usage().c_str());
    return 2;
  }
  if (line->help) {
    std::fputs(tallify::CommandLine::usage().c_str(), stdout);
    return 0;
  }
  if (line->home) foundation::AppHome::setCurrent(*line->home);

  if (pipe(stopPipe) != 0) {
    std::perror("tallify: pipe");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // The platform's application main: the shared application with its delegate, launched.
  tallify::Storyboards::registerAll();
  auto application = uikit::UIApplication::shared();
  auto delegate = std::make_shared<tallify::AppDelegate>();
  tallify::AppDelegate::setShared(delegate);
  if (!application->launch(line->launchOptions())) {
    std::fprintf(stderr, "tallify: the application did not finish launching\n");
    return 1;
  }
  if (auto activity = line->userActivity()) (void)application->deliverUserActivity(*activity);

  web::ServerOptions options;
  options.listenAddress = line->listenAddress;
  options.port = line->port;
  options.allowNonLoopback = line->listenAddressGiven;
  web::Server server(options, delegate->window());
  if (auto failure = server.start()) {
    std::fprintf(stderr, "tallify: %s\n", failure->localizedDescription.c_str());
    application->terminate();
    return 1;
  }
  std::printf("Tallify: data in %s\n", foundation::AppHome::current().root().c_str());
  std::printf("Tallify is running at %s\n", server.url().c_str());
  std::fflush(stdout);

  std::thread waiter([] {
    char byte = 0;
    while (read(stopPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    dispatch::RunLoop::main().stop();
  });
  dispatch::RunLoop::main().run();
  waiter.join();
  // Requests in flight wait for the main queue: keep running it while the server stops.
  std::thread stopper([&server] {
    server.stop();
    dispatch::Queue::main()->async([] { dispatch::RunLoop::main().stop(); });
  });
  dispatch::RunLoop::main().run();
  stopper.join();
  application->terminate();
  std::printf("Tallify stopped\n");
  return 0;
}
