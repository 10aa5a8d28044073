#pragma once

// What the web layer's tests share: a client run beside the main queue, and searches of a
// serialized tree.

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "platform/dispatch/RunLoop.h"

namespace webtest {

// Runs `client` on a thread of its own while this (main) thread serves the main queue, as
// the program's run loop does for the server's handlers.
template <class F>
auto whileServing(F client) {
  auto future = std::async(std::launch::async, client);
  while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) dispatch::drainMainQueue();
  return future.get();
}

// The first object of a tree that `match` accepts, depth first; null when there is none.
inline const nlohmann::json* findWhere(const nlohmann::json& n,
                                       const std::function<bool(const nlohmann::json&)>& match) {
  if (n.is_object() && match(n)) return &n;
  if (n.is_object() || n.is_array()) {
    for (const auto& v : n) {
      if (auto found = findWhere(v, match)) return found;
    }
  }
  return nullptr;
}

// The first node of kind `t` in a tree, depth first; null when there is none.
inline nlohmann::json findNode(const nlohmann::json& n, const std::string& t) {
  const auto* found = findWhere(n, [&](const nlohmann::json& x) { return x.value("t", "") == t; });
  return found ? *found : nlohmann::json(nullptr);
}

}  // namespace webtest
