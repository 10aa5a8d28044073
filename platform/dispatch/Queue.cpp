#include "platform/dispatch/Queue.h"

#include <array>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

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
    rt.mainItems.push_back({std::move(block), nullptr, nullptr, nullptr});
    rt.changed.notify_all();
  }

  void sync(const Block& block) override { (void)syncUnless(block, false); }

  // sync(); with `unlessAway`, false at once while the main thread is away from its run
  // loop (MainThreadAway, StopSignals.h), or once it is turned away for good before the
  // block started (turnAwayFromTheMainThread, Runtime.h).
  bool syncUnless(const Block& block, bool unlessAway) {
    if (!block) return true;
    if (isMainThread()) dieSyncOnCurrent(*this);
    auto done = std::make_shared<Latch>();
    auto error = std::make_shared<std::exception_ptr>();
    auto refused = unlessAway ? std::make_shared<bool>(false) : nullptr;
    {
      auto& rt = Runtime::shared();
      std::lock_guard lock(rt.mutex);
      if (unlessAway && rt.mainAway) return false;
      rt.mainItems.push_back({[&block] { block(); }, done, error, refused});
      rt.changed.notify_all();
    }
    done->wait();
    if (refused && *refused) return false;
    if (*error) std::rethrow_exception(*error);
    return true;
  }

  bool isCurrent() const override { return isMainThread(); }
};

class SerialQueue final : public Queue, public detail::KeptWork {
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
      if (drain_ == Drain::None && suspendCount_ == 0 && items_.empty()) {
        // Idle: the caller owns the queue for the length of the block.
        drain_ = Drain::Running;
        Runtime::shared().beginWork();
      } else {
        handover = std::make_shared<Handover>();
        items_.push_back({nullptr, handover});
        start = claimLocked();
      }
    }
    if (start) launch();
    // A drain with no worker thread to run it (a limit on threads) the caller, which would
    // wait for it, runs itself up to its own turn.
    if (handover && takeDrainForSync() && drain(handover.get())) handover = nullptr;
    if (!handover) {
      OnExit release([this] { releaseAfterSync(); });
      HeldScope held(this);
      block();
      return;
    }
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

  void relaunch() override {
    bool start;
    {
      std::lock_guard lock(mutex_);
      start = claimLocked();
    }
    if (start) launch();
  }

  std::string waiting() override {
    size_t blocks = 0;
    {
      std::lock_guard lock(mutex_);
      for (const auto& item : items_) blocks += item.block ? 1 : 0;
    }
    if (blocks == 0) return {};
    return std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") + " of " + label();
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
  // Who owns the queue: no one; a drain given to the worker threads that has not begun;
  // a drain, or a sync() caller, that runs.
  enum class Drain { None, Launched, Running };

  // Takes ownership of the queue for a new drain when one is needed; the caller then
  // launches it after unlocking. Caller holds mutex_.
  bool claimLocked() {
    if (drain_ != Drain::None || suspendCount_ > 0 || items_.empty()) return false;
    drain_ = Drain::Launched;
    Runtime::shared().beginWork();
    return true;
  }

  // Gives the drain claimed to the worker threads. When there are none and none can be
  // made the claim is given back and the queue is kept (WorkerPool::keep): its blocks wait
  // until a thread can be had, or a sync() caller runs them.
  void launch() {
    auto& pool = WorkerPool::shared();
    auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
    if (pool.submit([self] {
          if (self->beginLaunchedDrain()) (void)self->drain();
        })) {
      forgetKept();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      drain_ = Drain::None;
      kept_ = true;
    }
    Runtime::shared().endWork();
    pool.keep(self);
  }

  // Takes the queue off the work kept for want of a thread, once its blocks have one.
  void forgetKept() {
    {
      std::lock_guard lock(mutex_);
      if (!std::exchange(kept_, false)) return;
    }
    WorkerPool::shared().forget(this);
  }

  // Begins the drain launched, on the worker thread given it: false when a sync() caller
  // took it meanwhile.
  bool beginLaunchedDrain() {
    std::lock_guard lock(mutex_);
    if (drain_ != Drain::Launched) return false;
    drain_ = Drain::Running;
    return true;
  }

  // For a sync() caller waiting for its turn: takes the drain, to run it itself, when it
  // had no worker thread to go to, or waits for one while none is free and none can be
  // added (a limit on threads); not when it runs or the queue is suspended.
  bool takeDrainForSync() {
    {
      std::lock_guard lock(mutex_);
      if (drain_ == Drain::Running || suspendCount_ > 0) return false;
      if (drain_ == Drain::Launched && !WorkerPool::shared().lacksThreads()) return false;
      if (drain_ == Drain::None) Runtime::shared().beginWork();
      drain_ = Drain::Running;
    }
    forgetKept();
    return true;
  }

  // Runs the queue's blocks, and hands it to the sync() callers in their turn, until it is
  // empty or suspended; then gives back the claim. With `turn`, for the sync() caller
  // whose place that is: true when the drain came to it, the claim going on to the
  // caller's block.
  [[nodiscard]] bool drain(const Handover* turn = nullptr) {
    HeldScope held(this);
    for (;;) {
      Item item;
      {
        std::lock_guard lock(mutex_);
        if (items_.empty() || suspendCount_ > 0) {
          drain_ = Drain::None;
          break;
        }
        item = std::move(items_.front());
        items_.pop_front();
      }
      if (turn && item.handover.get() == turn) return true;
      if (item.handover) {
        item.handover->turn.set();
        item.handover->done.wait();
      } else {
        item.block();
      }
    }
    Runtime::shared().endWork();
    return false;
  }

  // After a sync block ran on an idle queue: blocks queued meanwhile get a drain.
  void releaseAfterSync() {
    bool more;
    {
      std::lock_guard lock(mutex_);
      more = !items_.empty() && suspendCount_ == 0;
      drain_ = more ? Drain::Launched : Drain::None;
    }
    if (more) {
      launch();  // the drain inherits this caller's claim and its beginWork
    } else {
      Runtime::shared().endWork();
    }
  }

  std::mutex mutex_;
  std::deque<Item> items_;
  Drain drain_ = Drain::None;
  int suspendCount_ = 0;
  bool kept_ = false;  // kept by the worker pool for want of a thread
};

class GlobalQueue final : public Queue {
 public:
  GlobalQueue(std::string label, QoS qos) : Queue(std::move(label), qos) {}

  void async(Block block) override {
    if (!block) return;
    Runtime::shared().beginWork();
    const bool taken = WorkerPool::shared().submit([this, block = std::move(block)] {
      {
        HeldScope held(this);
        block();
      }
      Runtime::shared().endWork();
    });
    if (!taken) Runtime::shared().endWork();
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

bool syncOnMainUnlessAway(const Block& block) {
  return std::static_pointer_cast<MainQueue>(Queue::main())->syncUnless(block, true);
}

bool isMainThread() { return detail::Runtime::shared().isMainThread(); }

}  // namespace dispatch
