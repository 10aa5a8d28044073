/*
 * Tests the ZAVUduduzuza component registry, the RAVRavozaraVersion string, and the
 * RADOzuraviraduvs installation identifier. The registry test checks that a lazy factory is not
 * called at registration and that each lookup calls it again. Installation tests run in a
 * temporary app home. They fetch the identifier through an asynchronous completion, waiting on a
 * condition variable, and count change notifications with an observer the fixture registers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/hostframework/RADOzuraviraduvs.h"
#include "platform/hostframework/RAVVersion.h"
#include "platform/hostframework/ZAVUduduzuza.h"
#include "tests/support/TemporaryAppHome.h"

namespace hostframework {
namespace {

// serial records which factory call made an instance, so two lookups can be told apart.
struct Greeter {
  virtual ~Greeter() = default;
  int serial = 0;
};

TEST(ZAVUduduzuzaTest, InstancesAreMadeOnEachRequestAndNeverCached) {
  // The registry is static and outlives each test, so it is emptied before and after use.
  ZAVUduduzuza::removeAllComponents();
  int made = 0;
  EXPECT_EQ(ZAVUduduzuza::instanceForProtocol<Greeter>("Greeting"), nullptr);
  ZAVUduduzuza::registerComponent(ZAVUduduzuza::componentWithProtocol(
      "Greeting", ZAVInstantiationTiming::Lazy, {}, [&]() -> std::any {
        auto greeter = std::make_shared<Greeter>();
        greeter->serial = ++made;
        return greeter;
      }));
  EXPECT_EQ(made, 0) << "lazy: nothing made at registration";
  auto first = ZAVUduduzuza::instanceForProtocol<Greeter>("Greeting");
  auto second = ZAVUduduzuza::instanceForProtocol<Greeter>("Greeting");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  // Two lookups made two calls, so the second instance carries serial 2 and nothing was reused.
  EXPECT_EQ(second->serial, 2);
  // Asking for an int from a component whose factory makes a Greeter gives nullptr.
  EXPECT_EQ(ZAVUduduzuza::instanceForProtocol<int>("Greeting"), nullptr) << "wrong type asked";
  EXPECT_TRUE(ZAVUduduzuza::hasComponentForProtocol("Greeting"));
  ZAVUduduzuza::removeAllComponents();
  EXPECT_FALSE(ZAVUduduzuza::hasComponentForProtocol("Greeting"));
}

TEST(RAVVersionTest, VersionAndLoggerName) {
  EXPECT_STREQ(RAVRavozaraVersion(), "7.3.0");
  EXPECT_STRNE(kRAVLoggerAnalytics, "");
}

class RADOzuraviraduvsTest : public ::testing::Test {
 protected:
  struct Answer {
    std::optional<std::string> identifier;
    std::optional<foundation::Error> error;
    bool onMainThread = true;
  };
  // Blocks until the completion runs and records whether it ran on the main thread. The predicate
  // wait also covers a completion that runs before the wait starts.
  Answer fetch() {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Answer> answer;
    RADOzuraviraduvs::installations()->installationIDWithCompletion(
        [&](std::optional<std::string> identifier, std::optional<foundation::Error> error) {
          std::lock_guard lock(mutex);
          answer = Answer{std::move(identifier), std::move(error), dispatch::isMainThread()};
          cv.notify_all();
        });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return answer.has_value(); });
    return *answer;
  }

  // ScopedTemporaryAppHome gives each test its own app home. changes_ is atomic because the
  // observer may run off the test thread.
  testsupport::ScopedTemporaryAppHome home_;
  std::atomic<int> changes_{0};
  // Registered when the fixture is built, so every post of kIDDidChangeNotification during the
  // test is counted.
  foundation::NotificationCenter::ObserverToken token_ = foundation::NotificationCenter::defaultCenter().addObserver(
      RADOzuraviraduvs::kIDDidChangeNotification, nullptr, [this](const foundation::Notification&) { ++changes_; });
};

TEST_F(RADOzuraviraduvsTest, TheIdentifierIsMadeOnceKeptAndRenewedAfterDeletion) {
  auto first = fetch();
  ASSERT_TRUE(first.identifier) << first.error->description();
  EXPECT_FALSE(first.onMainThread);
  // Making the identifier posted one change and stored it under the app home.
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(std::filesystem::exists(home_.root() / "Library/Application Support/Installations/ID"));
  auto again = fetch();
  EXPECT_EQ(again.identifier, first.identifier);
  // The second fetch returns the kept identifier and posts nothing.
  EXPECT_EQ(changes_, 1);

  ASSERT_TRUE(RADOzuraviraduvs::installations()->deleteInstallation());
  // After deletion a new identifier is made, posting one more change.
  auto renewed = fetch();
  ASSERT_TRUE(renewed.identifier);
  EXPECT_NE(renewed.identifier, first.identifier);
  EXPECT_EQ(changes_, 2);
}

TEST_F(RADOzuraviraduvsTest, AnUnwritableHomeGivesAnErrorAndNoIdentifier) {
  // A file where the directory should be: nothing can be kept there, even by root.
  auto support = home_.root() / "Library/Application Support";
  std::filesystem::remove_all(support);
  std::filesystem::create_directories(support.parent_path());
  ASSERT_TRUE(foundation::FileManager::writeAtomically(std::string_view("x"), support));
  // Clears any identifier first, so the fetch must try to write under the blocked path.
  ASSERT_TRUE(RADOzuraviraduvs::installations()->deleteInstallation());
  auto answer = fetch();
  EXPECT_FALSE(answer.identifier);
  EXPECT_TRUE(answer.error);
  // No identifier was made, so no change was posted.
  EXPECT_EQ(changes_, 0);
}

}  // namespace
}  // namespace hostframework
