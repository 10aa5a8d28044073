#include "platform/web/Server.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/dispatch/MainActivity.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/web/ServerImpl.h"

#include <utility>

namespace web {

std::string hostPort(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool failed(foundation::Error* error, int64_t code, std::string message) {
  if (error) *error = foundation::Error{"WebServerErrorDomain", code, std::move(message), {}};
  return false;
}

void refuse(httplib::Response& res, int status, const std::string& why) { answerError(res, status, why); }

Server::Impl::~Impl() {
  if (listenSocket >= 0) ::close(listenSocket);
}

Server::Server(ServerOptions options, std::shared_ptr<uikit::UIWindow> window)
    : impl_(std::make_unique<Impl>()), options_(std::move(options)) {
  impl_->window = std::move(window);
}

Server::~Server() {
  stop();
  impl_->session.reset();
}

std::string Server::url() const {
  const std::string& bound = impl_->bindAddress.empty() ? options_.listenAddress : impl_->bindAddress;
  // On every interface, this machine's loopback address of the socket's family answers:
  // a socket on :: takes IPv6 alone, so 127.0.0.1 would be refused there.
  const std::string host = impl_->wildcard ? loopbackAddressFor(bound) : bound;
  std::string out = "http://" + hostPort(host, port_) + "/";
  if (!token_.empty()) out += "?token=" + token_;
  return out;
}

bool Server::start(foundation::Error* error) {
  if (impl_->daemon) return failed(error, 1, "the server is already running");
  std::string why;
  const auto address = parseListenAddress(options_.listenAddress, &why);
  if (!address) return failed(error, 5, why);
  if (!listen(*address, error)) return false;
  impl_->session = std::make_unique<Session>(impl_->window, options_.eventScope);
  impl_->session->setUnsavedWorkNotice(options_.unsavedWorkNotice);
  impl_->session->setWorkTakenBack(options_.workTakenBack);
  impl_->presence = PagePresence::create(
      options_.drivesApplicationActivity ? uikit::UIApplication::shared() : nullptr, options_.presence,
      options_.presenceClock);
  startChannel();
  applyRequestPolicy(*address);
  addRoutes();

  Impl* impl = impl_.get();
  impl->stopping = false;
  auto daemon = std::make_unique<HttpDaemon>(
      impl->admit,
      [impl, presence = impl->presence, channel = std::weak_ptr<PushChannel>(impl->channel)](
          const httplib::Request& req, httplib::Response& res, const HttpDaemon::AnswerLater& later) {
        if (req.path != kPresencePath) notePageRequest(presence, req);
        // What would be done now could not be kept: the page hears so instead of an answer
        // that looks like success.
        if (impl->stopping && req.path.rfind("/api/", 0) == 0 && req.path != kPresencePath) {
          refuse(res, 503, "stopping");
        } else if (req.path == kWaitPath) {
          answerWait(channel, req, res, later);
        } else {
          try {
            impl->routes.dispatch(req, res);
          } catch (const MainThreadAway&) {
            res = httplib::Response();
            res.headers = defaultHeaders();
            refuse(res, 503, "stopping");
          }
        }
      },
      defaultHeaders(), options_.connectionLimits);
  const int socket = std::exchange(impl->listenSocket, -1);
  if (!daemon->start(socket, &why)) {
    stopChannel();
    return failed(error, 4, "cannot serve " + hostPort(impl->bindAddress, port_) + ": " + why);
  }
  impl->daemon = std::move(daemon);
  return true;
}

void Server::startChannel() {
  Impl* impl = impl_.get();
  // A wait ends before the page's lease would: each new wait renews it.
  PushChannel::Settings settings;
  settings.maximumWait = std::min(settings.maximumWait, options_.presence.bounded().lease / 2);
  impl->channel = PushChannel::create(
      impl->session->run(),
      [impl] {
        PushChannel::Now now;
        now.version = impl->session->refresh();
        now.commands = impl->session->hasCommands();
        return now;
      },
      settings);
  std::weak_ptr<PushChannel> weak = impl->channel;
  impl->channelObserver = dispatch::RunLoop::main().addObserver([weak] {
    if (auto channel = weak.lock()) channel->check();
  });
}

void Server::stopChannel() {
  if (impl_->channelObserver) dispatch::RunLoop::main().removeObserver(std::exchange(impl_->channelObserver, 0));
  auto channel = std::move(impl_->channel);
  if (!channel) return;
  if (dispatch::isMainThread()) {
    channel->stop();
  } else {
    // A stop the way out no longer waits for finds the main thread gone for good.
    (void)dispatch::syncOnMainUnlessAway([&channel] { channel->stop(); });
  }
}

std::shared_ptr<CommandAnswers> Server::commandAnswers() const {
  return impl_->session ? impl_->session->commandAnswers() : nullptr;
}

std::shared_ptr<PagePresence> Server::presence() const { return impl_->presence; }

size_t Server::waitingPages() const { return impl_->channel ? impl_->channel->waiting() : 0; }

void notePageRequest(const std::shared_ptr<PagePresence>& presence, const httplib::Request& req) {
  if (!req.has_header(kPageHeader)) return;
  std::weak_ptr<PagePresence> weak = presence;
  dispatch::Queue::main()->async([weak, page = req.get_header_value(kPageHeader)] {
    if (auto tracker = weak.lock()) tracker->noteRequest(page);
  });
}

void Server::stop() {
  // From now on the API refuses, and the pages that wait hear of the stop at once.
  impl_->stopping = true;
  stopChannel();
  if (impl_->daemon) {
    dispatch::holdIfTestAsks("stopping-server");
    impl_->daemon->stop();
    impl_->daemon.reset();
  }
  // The handlers have all returned: no report comes any more, only the timer may still
  // fire on the main queue.
  if (auto presence = std::move(impl_->presence)) {
    if (dispatch::isMainThread()) {
      presence->stop();
    } else {
      (void)dispatch::syncOnMainUnlessAway([&presence] { presence->stop(); });
    }
  }
}

}  // namespace web
