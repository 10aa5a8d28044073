// The program: holds its app home alone, starts the application (its data in the home),
// serves its screens to a browser and runs the main run loop until a stop signal (SIGINT,
// SIGTERM, or SIGHUP when its terminal closes); then takes the way out (app/Shutdown.h):
// stops serving, goes to the background when a page still showed it, lets the application
// terminate (which saves what is unsaved), writes its settings and waits for the work still
// queued, all the waits together at most 9.5 s from the signal (half a second before the
// stop watchdog's 10 s), unless a second signal ends them. The exit status is 0, or 1 when
// that save or that write failed (the way out still runs to its end). A signal during the
// start ends it between its steps, before the address is printed; one before the start
// (the handlers are set before the libraries' and the program's static set-up) ends it
// with status 0 and "Tallify stopped" once the command line is read. When the main thread
// is held elsewhere (a start step, an answer to the page) from before the end of those
// waits to the end of the 10 s, or across the half second after a second signal, the stop
// watchdog ends the process with status 1, saying so; a server's stop still running at the
// end of the waits is left behind (the page's requests refused from then on), and the
// program ends with status 1 once the last save and the settings' write have run, saying
// so.
//
//   tallify [--home DIR] [--port N] [--listen ADDR] [--help]     (see app/CommandLine.h)
//
// It prints the address to open, with the access token: http://127.0.0.1:8080/?token=...

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytics/audiences/InstallAudiences.h"
#include "analytics/engine/LoadLibrary.h"
#include "analytics/engine/ZIVExtensions.h"
#include "analytics/experiments/ZEXExperimentsManager.h"
#include "analytics/reporters/LoadReporters.h"
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/Shutdown.h"
#include "app/Storyboards.h"
#include "app/main/AnsweredChanges.h"
#include "app/main/HomeLock.h"
#include "app/main/HomeSetUp.h"
#include "app/main/RoomToServe.h"
#include "screens/trips/EditingSession.h"
#include "platform/dispatch/MainActivity.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/StopSignals.h"
#include "platform/dispatch/StopWatchdog.h"
#include "platform/foundation/AppHome.h"
#include "platform/storekit/StoreKit.h"
#include "platform/uikit/UIApplication.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/vorareutilities/AppEnvironment.h"
#include "platform/location/LocationManager.h"
#include "platform/web/AccessTokenFile.h"
#include "platform/web/PageLocationSource.h"
#include "platform/web/Server.h"

extern char** environ;

namespace {

using dispatch::Activity;
using dispatch::ActivityKind;

// What the main thread does in each step of the start, for a program ended in one.
constexpr Activity kTakingHome{"starting: taking its home", ActivityKind::Busy};
constexpr Activity kPreparingHome{"starting: examining its home", ActivityKind::Busy};
constexpr Activity kLoadingAnalytics{"starting: loading the analytics library", ActivityKind::Busy};
constexpr Activity kLaunching{"starting: launching (reading its preferences, store and installation ID)",
                              ActivityKind::Busy};
constexpr Activity kStartingServer{"starting: starting its server", ActivityKind::Busy};
// Idle in its run loop, a stop signal ends the wait at once.
constexpr Activity kServing{"serving", ActivityKind::Responsive};

// Enters the start's next step (`activity`) after the one named `reached` (a test may end
// or hold it there: reachedStartStep). Whether the start goes on: false once a stop signal
// came, which ends the start here.
bool nextStartStep(const char* reached, const Activity& activity) {
  tallify::reachedStartStep(reached);
  dispatch::setMainActivity(activity);
  return dispatch::stopSignalsReceived() == 0;
}

// The way out's time for its waits, counted from the first stop signal (the start or an
// answer may have used some of it).
dispatch::WayOut wayOutFromFirstSignal() {
  return dispatch::WayOut(std::max(tallify::kWayOutWaitSeconds - dispatch::secondsSinceFirstStopSignal(), 0.0));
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

// Leaves the program with `status` after its way out (app/Shutdown.h), printing `farewell`
// as its last line when given: returning from main() destroys the static objects that the
// analytics library's blocks use (the engine, its database's schema), so when work was left
// running (a transfer waiting for its time-out) the process ends here without destroying
// anything.
int leave(bool workFinished, int status, const char* farewell = nullptr) {
  if (!workFinished) std::fprintf(stderr, "tallify: background work left unfinished\n");
  if (farewell) std::printf("%s\n", farewell);
  if (!workFinished) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
  }
  return status;
}

// Why the way out stopped waiting for a step (`end`), as a person reads it.
std::string whyTheWaitEnded(dispatch::StepEnd end) {
  if (end == dispatch::StepEnd::StopSignal) return "a second stop signal came";
  char passed[32];
  std::snprintf(passed, sizeof passed, "%g s passed", tallify::kWayOutWaitSeconds);
  return dispatch::stopSignalsReceived() > 0 ? std::string(passed) + " since the first stop signal" : passed;
}

// leave() after a way out (`end`), with `status`: 1 also when its last save of the store or
// of the settings failed (each said what is lost). A server's stop it left running holds
// main()'s server: the program then says so and leaves at once, with status 1.
int leave(const tallify::WayOutEnd& end, tallify::AppDelegate& delegate, int status, const char* farewell) {
  const bool saved = !delegate.terminationSaveFailed() && end.settingsWritten;
  if (!saved) status = 1;
  if (end.serverStop != dispatch::StepEnd::Finished) {
    std::fprintf(stderr, "tallify: the server's stop did not end: %s, so Tallify went on without it; %s\n",
                 whyTheWaitEnded(end.serverStop).c_str(), tallify::whatWouldBeLost(&delegate).c_str());
    if (!end.workFinished) std::fprintf(stderr, "tallify: background work left unfinished\n");
    if (farewell) std::printf("%s\n", farewell);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }
  return leave(end.workFinished, status, farewell);
}

// Where the access token is kept: in the home, so the printed address stays valid across
// starts.
std::filesystem::path accessTokenFile() {
  return foundation::AppHome::current().pathFor(foundation::AppHome::Directory::ApplicationSupport) / "AccessToken";
}

// What the platform does when it loads the program's classes: the analytics library
// registers with the host framework, which the launch then configures and so starts it.
// The experiments manager and the parts built on the engine come first: the engine takes
// them when it is created.
void loadAnalytics() {
  analytics::installExperimentsManager();
  analytics::ZIVExtensions extensions;
  analytics::addAudiences(extensions);
  analytics::addReporters(extensions);
  analytics::addReceiptReader(extensions);
  analytics::ZIVExtensions::install(std::move(extensions));
  storekit::load();
  analytics::loadLibrary();
}

// The server of the application's pages, started; nullptr after saying why it could not
// start. A token that may have been read (`tokenExposure` says why; "" when none) is
// replaced by a new one.
std::unique_ptr<web::Server> startServer(const tallify::CommandLine& line, tallify::AppDelegate& delegate,
                                         const std::string& tokenExposure) {
  web::ServerOptions options;
  options.listenAddress = line.listenAddress;
  options.port = line.port;
  options.allowNonLoopback = line.listenAddressGiven;
  // Every account on this machine reaches loopback: the page asks for the token there too.
  // It is kept in the home, so the printed address stays valid across starts.
  options.requireAccessToken = true;
  {
    foundation::Error failure;
    auto support = foundation::AppHome::current().applicationSupportDirectory(&failure);
    std::optional<std::string> token;
    if (support) {
      token = tokenExposure.empty() ? web::accessTokenFromFile(accessTokenFile(), &failure)
                                    : web::replaceAccessTokenInFile(accessTokenFile(), &failure);
    }
    if (!token) {
      std::fprintf(stderr, "tallify: %s\n", failure.localizedDescription.c_str());
      return nullptr;
    }
    if (!tokenExposure.empty()) {
      std::fprintf(stderr,
                   "tallify: %s, so it was replaced by a new one: the old address is refused, open the one printed "
                   "below\n",
                   tokenExposure.c_str());
    }
    options.accessToken = *token;
  }
  // An event whose screen fails is taken back in the view context before it is answered.
  // What an event changed outside an editor is saved before the page has its answer.
  options.eventScope = tallify::savingAnsweredChanges(delegate.makeEventScope(), delegate.weak_from_this());
  // The app is active while one of its pages is shown.
  options.drivesApplicationActivity = true;
  // The end takes back what an open editor holds (applicationWillTerminate): a page that
  // finds the app started again then says so.
  options.unsavedWorkNotice = [] { return tallify::lostEditingWorkNotice(); };
  // A page that showed an editor another page cancelled says that its work was not saved.
  options.workTakenBack = [] { return tallify::editingWorkTakenBack(); };
  auto server = std::make_unique<web::Server>(options, delegate.window());
  if (foundation::Error failure; !server->start(&failure)) {
    std::fprintf(stderr, "tallify: %s\n", failure.localizedDescription.c_str());
    return nullptr;
  }
  // Places of new expenses come from the browser's geolocation, asked through the page.
  location::LocationManager::shared().setSource(std::make_shared<web::PageLocationSource>(server->commandAnswers()));
  return server;
}

// Writes `parts` to standard error, when there is one, with write(2) alone: nothing else
// is set up yet.
void sayBeforeSetUp(std::initializer_list<const char*> parts) {
  for (const char* part : parts) {
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, part, std::strlen(part));
  }
}

// Opens /dev/null on each of the standard descriptors (0 for reading, 1 and 2 for writing)
// that the program was started without: otherwise the first descriptors it makes (the stop
// pipe, a database, a lock file) would take their numbers and its output would go into
// them. Not closed on exec, as standard descriptors are not. The error of an open that
// failed; 0 when all three are open.
int openClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open, so the open takes the lowest free number: this one.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return errno;
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      const int code = errno;
      ::close(opened);
      if (!moved) return code;
    }
  }
  return 0;
}

// The stop signals' handlers, set as soon as the system has loaded the program, before any
// other of its code runs: the system calls a program's pre-initialisation functions ahead
// of the set-up of every library it loads (OpenSSL, for one, reads its configuration file
// there), of the program's own static objects (even those of the highest priority) and of
// its command line. So a stop signal from then on is one the program answers (below)
// rather than one that kills it. installStopSignals() needs nothing set up: a pipe, and
// sigaction on globals that need no constructor. Only this program sets them so; the tests
// and the other programs built from the same libraries set them when they choose. A
// failure here (no pipe to be had) is met again, and said, by main's own call.
//
// Before them, what the process was given by whoever started it is made what the program
// needs: its standard descriptors open; the stop signals unblocked once they have their
// handlers (a launcher may leave them blocked, and every thread inherits this mask), so one
// pending since before the exec is answered at once; and a write past the file-size limit
// (ulimit -f) failing with EFBIG, which the stores meet as a failed write, rather than
// killing the program by SIGXFSZ before it can save or say why (it starts no other program
// that could inherit this).
void installStopSignalsFirst(int, char**, char**) {
  if (const int code = openClosedStandardDescriptors()) {
    sayBeforeSetUp({"tallify: cannot open /dev/null for a closed standard input or output: ", std::strerror(code),
                    "\n"});
    ::_exit(1);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  if (!dispatch::installStopSignals()) return;
  sigset_t stops;
  sigemptyset(&stops);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, number);
  ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}
[[gnu::used, gnu::section(".preinit_array")]] void (*stopSignalsFirst)(int, char**, char**) =
    installStopSignalsFirst;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  vorare::AppEnvironment::setProcessArguments(arguments);
  // The application object exists in this process; components that look it up by name
  // (the analytics library's background tasks) may use it.
  foundation::registerClass("UIApplication");

  std::string error;
  auto line = tallify::CommandLine::parse(std::vector<std::string>(arguments.begin() + (argc > 0 ? 1 : 0), arguments.end()),
                                          environmentVariables(), &error);
  // A stop signal that came while the program was loaded and set up, or read its command
  // line: nothing was begun.
  if (dispatch::stopSignalsReceived() > 0) return leave(true, 0, "Tallify stopped");
  if (!line) {
    std::fprintf(stderr, "tallify: %s\n\n%s", error.c_str(), tallify::CommandLine::usage().c_str());
    return 2;
  }
  if (line->help) {
    std::fputs(tallify::CommandLine::usage().c_str(), stdout);
    return 0;
  }
  // Set already (installStopSignalsFirst); again here, to say why when they could not be.
  // A stop signal ends the program through its shutdown below, however soon it comes:
  // nothing is made in the home before the handlers are in place.
  if (foundation::Error failure; !dispatch::installStopSignals(&failure)) {
    std::fprintf(stderr, "tallify: %s\n", failure.localizedDescription.c_str());
    return 1;
  }
  // The 10 s and the second signal hold whatever the main thread is doing.
  if (foundation::Error failure; !dispatch::startStopWatchdog(tallify::kWayOutSeconds, &failure)) {
    std::fprintf(stderr, "tallify: cannot start the thread that bounds the stop: %s\n",
                 failure.localizedDescription.c_str());
    return 1;
  }
  dispatch::setMainActivity(kTakingHome);
  // Everything the program makes (the report's PDF, the analytics library's folders and
  // database, the installation ID, caches) is the user's alone, whatever the shell's mask.
  ::umask(077);
  if (line->home) foundation::AppHome::setCurrent(*line->home);
  // A home that is not the user's alone is refused before the lock file is made in it.
  if (!tallify::examineHomeUntouched(foundation::AppHome::current(), accessTokenFile())) return 1;
  // One program per home, before anything in it is changed or read beyond its entries: a
  // second one would keep its own copy of the data and overwrite the first one's.
  tallify::HomeLock homeLock;
  {
    std::optional<std::string> holderAddress;
    foundation::Error failure;
    switch (homeLock.take(foundation::AppHome::current(), &holderAddress, &failure)) {
      case tallify::HomeLock::Outcome::Taken: break;
      case tallify::HomeLock::Outcome::HeldByAnother:
        std::fprintf(stderr, "tallify: %s\n",
                     tallify::homeInUseMessage(foundation::AppHome::current(), holderAddress).c_str());
        return 1;
      case tallify::HomeLock::Outcome::Failed:
        std::fprintf(stderr, "tallify: %s\n", failure.localizedDescription.c_str());
        return 1;
    }
  }
  // Nothing was changed yet: a stop here leaves the home as it was.
  if (!nextStartStep("home-taken", kPreparingHome)) return leave(true, 0, "Tallify stopped");
  // The home the user's alone, and the token others may have read on its way out.
  const auto tokenExposure = tallify::prepareHome(foundation::AppHome::current(), accessTokenFile());
  if (!tokenExposure) return 1;
  if (!nextStartStep("home-prepared", kLoadingAnalytics)) return leave(true, 0, "Tallify stopped");
  loadAnalytics();

  // The platform's application main: the shared application with its delegate, launched.
  tallify::Storyboards::registerAll();
  auto application = uikit::UIApplication::shared();
  auto delegate = std::make_shared<tallify::AppDelegate>();
  tallify::AppDelegate::setShared(delegate);
  // Launched in the background: the app comes to the front when a page shows it (below).
  // The activity travels with the launch, so a library watching the launch sees its link.
  dispatch::setMainActivity(kLaunching);
  if (!application->launch(line->launchOptions(), line->userActivity(), false)) {
    std::fprintf(stderr, "tallify: the application did not finish launching\n");
    return 1;
  }
  tallify::keepUnsavedWorkNoted(delegate);
  // From the launch on a stop takes the way out, which saves what the launch changed.
  const auto stopDuringStart = [&](web::Server* server) {
    dispatch::runMainLoopUntilStopSignal();  // takes the signal, which has come
    auto wayOut = wayOutFromFirstSignal();
    const auto end = tallify::shutDown(*application, wayOut, [&] {
      if (server) server->stop();
    });
    return leave(end, *delegate, 0, "Tallify stopped");
  };
  if (!nextStartStep("launched", kStartingServer)) return stopDuringStart(nullptr);
  auto server = startServer(*line, *delegate, *tokenExposure);
  if (!server) {
    dispatch::WayOut wayOut(tallify::kWayOutWaitSeconds);
    return leave(tallify::shutDown(*application, wayOut).workFinished, 1);
  }
  if (!nextStartStep("serving", kServing)) return stopDuringStart(server.get());
  // An address printed is one that answers: not when a read of the start went without a
  // descriptor, nor when too few are left to answer the page and save.
  if (const auto lack = tallify::lackOfRoomToServe(tallify::analyticsDatabaseFiles(foundation::AppHome::current()))) {
    std::fprintf(stderr, "tallify: %s\n", lack->c_str());
    dispatch::WayOut wayOut(tallify::kWayOutWaitSeconds);
    return leave(tallify::shutDown(*application, wayOut, [&] { server->stop(); }), *delegate, 1, nullptr);
  }
  std::printf("Tallify: data in %s\n", foundation::AppHome::current().root().c_str());
  std::printf("Tallify is running at %s\n", server->url().c_str());
  std::fflush(stdout);
  homeLock.noteAddress(server->url());

  dispatch::runMainLoopUntilStopSignal();
  auto wayOut = wayOutFromFirstSignal();
  const auto end = tallify::shutDown(*application, wayOut, [&] { server->stop(); });
  homeLock.forgetAddress();  // the home stays held until the process has ended
  return leave(end, *delegate, 0, "Tallify stopped");
}
