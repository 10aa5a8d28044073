#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace dispatch {
class Queue;
}

namespace foundation {

// A named message with an optional sender object and extra values by key.
struct Notification {
  std::string name;
  std::any object;
  std::map<std::string, std::any> userInfo;
};

// Delivers posted notifications to the observers of their name. Thread-safe: observers may
// be added, removed and notifications posted from any thread, also from inside a callback.
class NotificationCenter {
  struct State;

 public:
  using Callback = std::function<void(const Notification&)>;

  // Keeps one observer registered; destroying it (or remove()) unregisters it. Move-only.
  // Outliving its center is harmless.
  class ObserverToken {
   public:
    ObserverToken() = default;
    ~ObserverToken() { remove(); }
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    // Unregisters the observer now; later calls do nothing. See removeObserver().
    void remove();
    // True while it holds a registration.
    bool isActive() const { return id_ != 0; }

   private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<State> center, uint64_t id) : center_(std::move(center)), id_(id) {}
    std::weak_ptr<State> center_;
    uint64_t id_ = 0;
  };

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process's shared center; lives for the process.
  static NotificationCenter& defaultCenter();

  // Registers `callback` for notifications named `name`. With `queue` null the callback runs
  // synchronously on the posting thread, inside post(); otherwise post() queues it
  // asynchronously on `queue`. Observers of one name are called in the order they were
  // added. Keep the answer for as long as the observer should stay registered.
  [[nodiscard]] ObserverToken addObserver(std::string name, std::shared_ptr<dispatch::Queue> queue,
                                          Callback callback);

  // Unregisters the token's observer (same as token.remove()). From then on it receives
  // no notification, also none already queued for it; a callback that is running on
  // another thread at that moment finishes. Safe from inside that observer's own callback.
  void removeObserver(ObserverToken& token);

  // Delivers a notification to the observers of `name` registered when post() starts.
  // What a synchronous callback throws reaches the poster (later observers then miss this
  // notification).
  void post(std::string name, std::any object = {}, std::map<std::string, std::any> userInfo = {});
  void post(const Notification& notification);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace foundation
