#include "platform/web/Server.h"

#include <unistd.h>

#include <memory>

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
  const std::string host = impl_->wildcard                ? "127.0.0.1"
                           : impl_->bindAddress.empty() ? options_.listenAddress
                                                        : impl_->bindAddress;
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
  applyRequestPolicy(*address);
  addRoutes();

  Impl* impl = impl_.get();
  auto daemon = std::make_unique<HttpDaemon>(
      impl->admit, [impl](const httplib::Request& req, httplib::Response& res) { impl->routes.dispatch(req, res); },
      defaultHeaders());
  const int socket = std::exchange(impl->listenSocket, -1);
  if (!daemon->start(socket, &why)) return failed(error, 4, "cannot serve " + hostPort(impl->bindAddress, port_) + ": " + why);
  impl->daemon = std::move(daemon);
  return true;
}

std::shared_ptr<CommandAnswers> Server::commandAnswers() const {
  return impl_->session ? impl_->session->commandAnswers() : nullptr;
}

void Server::stop() {
  if (!impl_->daemon) return;
  impl_->daemon->stop();
  impl_->daemon.reset();
}

}  // namespace web
