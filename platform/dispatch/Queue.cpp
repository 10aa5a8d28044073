#include "platform/dispatch/Queue.h"

#include <array>
#include <deque>
#include <mutex>

#include "platform/dispatch/Runtime.h"
#include "platform/dispatch/Timer.h"

namespace dispatch {

namespace {

using detail::HeldScope;
using detail::Latch;
using detail::Runtime;
using detail::WorkerPool;

[[noreturn]] void dieSyncOnCurrent(const Queue& queue) {
  detail::die("sync() on queue \"" + queue.label() +
              "\" from a block running on that queue would wait on itself forever");
}

// Releases a claim on a queue when the scope ends, also when the block throws.
template <class F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  ~OnExit() { f_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F f_;
};

class MainQueue final : public Queue {
 public:
  MainQueue() : Queue("main", QoS::UserInteractive) {}

  void async(Block block) override {
    if (!block) return;
    auto& rt = Runtime::shared();
    std::lock_guard lock(rt.mutex);
    rt.mainItems.push_back({std::move(block), nullptr, nullptr});
    rt.changed.notify_all();
  }

  void sync(const Block& block) override {
    if (!block) return;
    if (isMainThread()) dieSyncOnCurrent(*this);
    auto done = std::make_shared<Latch>();
    auto error = std::make_shared<std::exception_ptr>();
    {
      auto& rt = Runtime::shared();
      std::lock_guard lock(rt.mutex);
      rt.mainItems.push_back({[&block] { block(); }, done, error});
      rt.changed.notify_all();
    }
    done->wait();
    if (*error) std::rethrow_exception(*error);
  }

  bool isCurrent() const override { return isMainThread(); }
};

class SerialQueue final : public Queue {
 public:
  SerialQueue(std::string label, QoS qos) : Queue(std::move(label), qos) {}

  void async(Block block) override {
    if (!block) return;
    bool start;
    {
      std::lock_guard lock(mutex_);
      items_.push_back({std::move(block), nullptr});
      start = claimLocked();
    }
    if (start) launch();
  }

  void sync(const Block& block) override {
    if (!block) return;
    if (detail::isHeldByCallingThread(this)) dieSyncOnCurrent(*this);
    if (WorkerPool::shared().isClosed()) {
      // No drain runs any more: the blocks queued before this one never will.
      HeldScope held(this);
      block();
      return;
    }
    std::shared_ptr<Handover> handover;
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      if (!draining_ && suspendCount_ == 0 && items_.empty()) {
        // Idle: the caller owns the queue for the length of the block.
        draining_ = true;
        Runtime::shared().beginWork();
      } else {
        handover = std::make_shared<Handover>();
        items_.push_back({nullptr, handover});
        start = claimLocked();
      }
    }
    if (!handover) {
      OnExit release([this] { releaseAfterSync(); });
      HeldScope held(this);
      block();
      return;
    }
    if (start) launch();
    handover->turn.wait();
    OnExit finished([&] { handover->done.set(); });
    HeldScope held(this);
    block();
  }

  void suspend() override {
    std::lock_guard lock(mutex_);
    ++suspendCount_;
  }

  void resume() override {
    bool start;
    {
      std::lock_guard lock(mutex_);
      if (suspendCount_ > 0) --suspendCount_;
      start = claimLocked();
    }
    if (start) launch();
  }

  bool isCurrent() const override { return detail::isHeldByCallingThread(this); }

 private:
  // A sync() caller waiting in the FIFO: the drain hands the queue over when the caller's
  // turn comes (`turn`) and waits until its block has run (`done`).
  struct Handover {
    Latch turn;
    Latch done;
  };
  struct Item {
    Block block;
    std::shared_ptr<Handover> handover;
  };

  // Takes ownership of the queue for a new drain when one is needed; the caller then
  // launches it after unlocking. Caller holds mutex_.
  bool claimLocked() {
    if (draining_ || suspendCount_ > 0 || items_.empty()) return false;
    draining_ = true;
    Runtime::shared().beginWork();
    return true;
  }

  void launch() {
    WorkerPool::shared().submit(
        [self = std::static_pointer_cast<SerialQueue>(shared_from_this())] { self->drain(); });
  }

  void drain() {
    HeldScope held(this);
    for (;;) {
      Item item;
      {
        std::lock_guard lock(mutex_);
        if (items_.empty() || suspendCount_ > 0) {
          draining_ = false;
          break;
        }
        item = std::move(items_.front());
        items_.pop_front();
      }
      if (item.handover) {
        item.handover->turn.set();
        item.handover->done.wait();
      } else {
        item.block();
      }
    }
    Runtime::shared().endWork();
  }

  // After a sync block ran on an idle queue: blocks queued meanwhile get a drain.
  void releaseAfterSync() {
    bool more;
    {
      std::lock_guard lock(mutex_);
      more = !items_.empty() && suspendCount_ == 0;
      if (!more) draining_ = false;
    }
    if (more) {
      launch();  // the drain inherits this caller's claim and its beginWork
    } else {
      Runtime::shared().endWork();
    }
  }

  std::mutex mutex_;
  std::deque<Item> items_;
  bool draining_ = false;  // a drain or a sync caller owns the queue
  int suspendCount_ = 0;
};

class GlobalQueue final : public Queue {
 public:
  GlobalQueue(std::string label, QoS qos) : Queue(std::move(label), qos) {}

  void async(Block block) override {
    if (!block) return;
    Runtime::shared().beginWork();
    WorkerPool::shared().submit([this, block = std::move(block)] {
      {
        HeldScope held(this);
        block();
      }
      Runtime::shared().endWork();
    });
  }

  void sync(const Block& block) override {
    if (!block) return;
    HeldScope held(this);
    block();
  }

  bool isCurrent() const override { return detail::isHeldByCallingThread(this); }
};

const char* qosName(QoS qos) {
  switch (qos) {
    case QoS::Background: return "background";
    case QoS::Utility: return "utility";
    case QoS::Default: return "default";
    case QoS::UserInitiated: return "user-initiated";
    case QoS::UserInteractive: return "user-interactive";
  }
  return "default";
}

}  // namespace

std::shared_ptr<Queue> Queue::main() {
  // Leaked on purpose: worker threads may still post to it while the process exits.
  static auto* queue = new std::shared_ptr<Queue>(std::make_shared<MainQueue>());
  return *queue;
}

std::shared_ptr<Queue> Queue::serial(std::string label, QoS qos) {
  return std::make_shared<SerialQueue>(std::move(label), qos);
}

std::shared_ptr<Queue> Queue::global(QoS qos) {
  static auto* queues = [] {
    auto* all = new std::array<std::shared_ptr<Queue>, 5>();
    for (int i = 0; i < 5; ++i) {
      auto q = static_cast<QoS>(i);
      (*all)[i] = std::make_shared<GlobalQueue>(std::string("global.") + qosName(q), q);
    }
    return all;
  }();
  return (*queues)[static_cast<size_t>(qos)];
}

std::shared_ptr<Timer> Queue::after(double seconds, Block block) {
  auto timer = Timer::oneShot(shared_from_this(), seconds, std::move(block));
  timer->resume();
  return timer;
}

bool isMainThread() { return detail::Runtime::shared().isMainThread(); }

}  // namespace dispatch
