#pragma once

#include <functional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace web {

// The server's table of routes: a method and a pattern that must match the whole path, and
// the handler that fills the answer. A HEAD request takes the GET routes (its answer is
// sent without the body).
class HttpRoutes {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  HttpRoutes();
  ~HttpRoutes();
  HttpRoutes(const HttpRoutes&) = delete;
  HttpRoutes& operator=(const HttpRoutes&) = delete;

  void Get(const std::string& pattern, Handler handler);
  void Post(const std::string& pattern, Handler handler);

  // Runs the first route of the request's method whose pattern matches its path; answers
  // 404 when none does.
  void dispatch(const httplib::Request& req, httplib::Response& res) const;

 private:
  struct Route;
  std::vector<Route> routes_;
};

// Answers `status` with the JSON body {"error": why, "ok": false}.
void answerError(httplib::Response& res, int status, const std::string& why);

}  // namespace web
