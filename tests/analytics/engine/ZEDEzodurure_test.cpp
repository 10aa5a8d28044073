/*
 * Tests the public facade and its connector against the FrontTest harness, which supplies start(),
 * the log monitor, the recorded engine work and fakes for the conditional-property controller. The
 * tests cover calls made while the host is unconfigured, start options built from host options,
 * the connector's admission rules, listener routing by origin and the app-delegate interceptor.
 * Most work is queued, so each test calls dispatch::runUntilIdle before it checks logs or recorded
 * events. The order is call, drain, then expect; without the drain the checks would see nothing.
 */
#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/engine/RAVConnectorUtils.h"
#include "analytics/engine/ZEDEzodurure.h"
#include "analytics/engine/ZEDEzodurureConnector.h"
#include "analytics/engine/ZIVAppDelegateInterceptor.h"
#include "platform/foundation/Bundle.h"
#include "platform/hostframework/RADOzuraviraduvs.h"
#include "platform/hostframework/RAVVersion.h"
#include "tests/analytics/engine/FrontTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::FrontTest;

using testing::text;

// All set-up and teardown come from FrontTest; the fixture adds nothing.
class ZEDEzodurureTest : public FrontTest {};

// start() brings the engine up but leaves the host framework unconfigured, so the facade drops the
// event and the string property with one log line each, while the user ID and consent still go
// through.
TEST_F(ZEDEzodurureTest, BeforeTheHostIsConfiguredEventsAndStringPropertiesAreDroppedButUserIDAndConsentPass) {
  start();
  // Clears the start-up lines so that only lines from the four calls below are counted.
  monitor_->clear();
  ZEDEzodurure::logEventWithName("tap", {});
  ZEDEzodurure::setUserPropertyString(text("gold"), "level");
  ZEDEzodurure::setUserID(text("user-1"));
  ZEDEzodurure::setConsent({{"ad_storage", PlistValue(std::string("granted"))}});
  dispatch::runUntilIdle();
  EXPECT_EQ(messagesWithCode(kZIVEventNotLoggedCall), std::vector<std::string>{"Event not logged. Call +[RAVApp configure]"});
  EXPECT_EQ(messagesWithCode(kZIVUserPropertyNotSet), std::vector<std::string>{"User property not set. Call +[RAVApp configure]"});
  EXPECT_TRUE(work->events().empty());
  // The user ID shows up in the engine's property trail under "_id", and the refused "level"
  // property does not.
  EXPECT_TRUE(testing::EngineTrail::hasProperty("_id"));
  EXPECT_FALSE(testing::EngineTrail::hasProperty("level"));
  // Consent set without a slot key is checked in the third-party slot here.
  EXPECT_TRUE(ZIVAnalytics::consentSettings3P());
}

TEST_F(ZEDEzodurureTest, StartOptionsComeFromTheHostOptions) {
  // Host options carry an app ID, a deactivation flag and a safelist with one entry.
  auto options = hostframework::RAVOptions::fromDictionary(
      {{"VORARE_APP_ID", PlistValue(std::string("1:9:ios:x"))},
       {"IS_ANALYTICS_COLLECTION_DEACTIVATED", PlistValue(true)},
       {"ANALYTICS_SAFELISTED_EVENTS", PlistValue(PlistValue::Array{PlistValue(std::string("_ok"))})}});
  // With no configuration passed, the built options must not contain a configuration key.
  auto start = ZEDEzodurure::startOptions(std::nullopt, options);
  EXPECT_EQ(start.at(ZIVAnalytics::kCollectionDeactivatedKey).asBool(), true);
  // The enabled key is true alongside the deactivated key; the engine check below shows that
  // deactivation is what takes effect.
  EXPECT_EQ(start.at(ZIVAnalytics::kCollectionEnabledKey).asBool(), true);
  EXPECT_EQ(*start.at(ZIVAnalytics::kLogTagKey).asString(), hostframework::kRAVLoggerAnalytics);
  EXPECT_EQ(start.at(ZIVAnalytics::kSafelistedEventsKey).asArray()->size(), 1u);
  EXPECT_FALSE(start.contains(ZIVAnalytics::kConfigurationKey));

  // Starting needs a drain before ZIVMeasurement::currentInstance() returns the engine.
  ZEDEzodurure::startWithConfiguration(std::nullopt, options);
  dispatch::runUntilIdle();
  auto engine = ZIVMeasurement::currentInstance();
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->isAnalyticsCollectionDeactivated());
  EXPECT_EQ(engine->safelistedEvents(), std::vector<std::string>{"_ok"});
  // The installation ID reaches the identity, and again after a change.
  auto first = ZIVIdentity::sharedInstance()->ravozaraInstallationID();
  ASSERT_TRUE(first);
  // Deleting the installation makes a new ID, but the identity sees it only after
  // updateRavozaraInstallationID and a drain, hence the two IDs differ.
  ASSERT_TRUE(hostframework::RADOzuraviraduvs::installations()->deleteInstallation());
  ZEDEzodurure::updateRavozaraInstallationID();
  dispatch::runUntilIdle();
  auto second = ZIVIdentity::sharedInstance()->ravozaraInstallationID();
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
}

// Worked cases: "app" alone is refused while "app+lib" passes; for "fiam", "_ltv_USD" is refused
// but "_ltv_usd" passes, and "_cc3" is refused but "_cc6" passes.
TEST_F(ZEDEzodurureTest, ConnectorAdmissionTable) {
  struct Case {
    const char* origin;
    const char* name;
    bool property;  // a user property rather than an event
    bool admitted;
  };
  const Case cases[] = {
      {"app", "tap", false, false},     {"app+lib", "tap", false, true}, {"fiam", "_e", false, false},
      {"fcm", "_ln", true, true},       {"frc", "_ln", true, false},     {"fiam", "_ltv_USD", true, false},
      {"fiam", "_cc3", true, false},    {"fiam", "_cc6", true, true},    {"fiam", "_ltv_usd", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " " + c.name);
    // A row is admitted only when the origin check and the name check both pass; events are
    // checked with empty parameters.
    const bool admitted = c.property ? RAVConnectorUtils::isOriginAllowed(c.origin) &&
                                           RAVConnectorUtils::isUserPropertyAllowed(c.name, c.origin)
                                     : RAVConnectorUtils::isOriginAllowed(c.origin) &&
                                           RAVConnectorUtils::shouldLogEventWithName(c.name, {});
    EXPECT_EQ(admitted, c.admitted);
  }
  // A name admitted with empty parameters is refused once a "_dbg" parameter is present.
  EXPECT_FALSE(RAVConnectorUtils::shouldLogEventWithName("tap", {{"_dbg", text("1")}}));
}

// Records each message name, with " n" appended when an "n" parameter came along, so the
// expectations can check both routing and parameter delivery.
class RecordingListener : public ZEDEzodurureInteropListener {
 public:
  void messageTriggered(const std::string& name, const PlistValue::Dictionary& parameters) override {
    // Once a call arrives off the main thread, the flag stays false for the rest of the test.
    onMain = onMain && dispatch::isMainThread();
    heard.push_back(name + (parameters.contains("n") ? " n" : ""));
  }
  std::vector<std::string> heard;
  bool onMain = true;
};

TEST_F(ZEDEzodurureTest, ConnectorEventsListenersAndQueries) {
  start();
  auto connector = ZEDEzodurureConnector::create();
  // These two connector events come back with "_cis" and "_r" parameters added, in the order they
  // were logged.
  connector->logEventWithOrigin("fdl", "_cmp", std::nullopt);
  connector->logEventWithOrigin("clx", "_ae", std::nullopt);
  auto fiam = std::make_shared<RecordingListener>();
  auto clx = std::make_shared<RecordingListener>();
  connector->registerAnalyticsListener(fiam, "fiam");
  connector->registerAnalyticsListener(clx, "clx");
  dispatch::runUntilIdle();
  auto events = work->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].parameters.contains("_cis"));
  EXPECT_TRUE(events[1].parameters.contains("_r"));

  // Builds an event with the given origin and name and a single "n" parameter set to 1.
  auto event = [](const char* origin, const char* name) {
    return ZIVEvent::initWithOrigin(origin, false, name, 1, 0, ZIVObjectParameters{{"n", ZIVObject(PlistValue(int64_t{1}))}});
  };
  // Routing shown by the expectations: a hidden name reaches nobody, an origin's own event reaches
  // that origin's listener, "app" reaches every listener and an unlistened origin reaches none.
  ZIVAnalytics::notifyEventListeners(event("fiam", "_xa"));         // hidden
  ZIVAnalytics::notifyEventListeners(event("fiam", "shown"));       // fiam only
  ZIVAnalytics::notifyEventListeners(event("app", "tapped"));       // every listener
  ZIVAnalytics::notifyEventListeners(event("fcm", "other"));        // nobody
  dispatch::runUntilIdle();
  EXPECT_EQ(fiam->heard, (std::vector<std::string>{"shown n", "tapped n"}));
  // The connector's own "_ae" (origin "clx") reached the engine and came back to its listener.
  EXPECT_EQ(clx->heard, (std::vector<std::string>{"_ae", "tapped n"}));
  EXPECT_TRUE(fiam->onMain);

  // After both origins are unregistered and the queue is drained, the listener token falls back to
  // 0.
  connector->unregisterAnalyticsListenerWithOrigin("fiam");
  connector->unregisterAnalyticsListenerWithOrigin("clx");
  dispatch::runUntilIdle();
  EXPECT_EQ(connector->logEventListenerToken(), 0u);

  // Clear names the property by its argument; the event carries the first pair only.
  connector->clearConditionalUserProperty("level", "fiam", "_cl",
                                          {{"a", PlistValue(std::string("1"))}, {"b", PlistValue(std::string("2"))}});
  // The recorded detail joins the cleared property's name and the event name, "level _cl"; the
  // second parameter pair does not appear.
  EXPECT_EQ(conditional->recorder().callsOf("ZIVConditionalUserPropertyControlling.clearConditionalUserProperty")[0].detail,
            "level _cl");
  // A key the property does not have refuses it.
  connector->setConditionalUserProperty({{"name", PlistValue(std::string("level"))}, {"colour", PlistValue(true)}});
  // A non-string value is refused as well, so only the string value below reaches the controller.
  connector->setConditionalUserProperty({{"name", PlistValue(std::string("level"))}, {"value", PlistValue(int64_t{3})}});
  connector->setConditionalUserProperty({{"name", PlistValue(std::string("level"))}, {"value", PlistValue(std::string("3"))}});
  // The two refusals come from the unknown "colour" key and the integer value.
  EXPECT_EQ(messagesWithCode(kZIVConditionalUserPropertyRefused).size(), 2u);
  EXPECT_EQ(conditional->recorder().callsOf("ZIVConditionalUserPropertyControlling.setConditionalUserProperty").size(), 1u);

  // From the connector queue the maximum arrives at once.
  int64_t maximum = -1;
  ZEDEzodurureConnector::connectorQueue()->sync([&] { maximum = connector->maxUserProperties("fiam"); });
  EXPECT_EQ(maximum, ZIVMeasurement::kMaxUserPropertiesPerOrigin);
}

// Creating the proxy registers one interceptor, which is the shared instance.
TEST_F(ZEDEzodurureTest, TheInterceptorIsRegisteredOnceAndLinksReachTheEngineOnce) {
  start();
  ZIVAnalytics::createAppDelegateProxy();
  dispatch::runUntilIdle();
  auto interceptors = uikit::UIApplication::delegateInterceptors();
  ASSERT_EQ(interceptors.size(), 1u);
  EXPECT_EQ(interceptors[0], ZIVAppDelegateInterceptor::sharedInstance());

  // The delegate accepts everything, so each delivery returning true is the delegate's answer.
  struct AppDelegate : uikit::UIApplicationDelegate {
    bool openURL(const std::string&, const OpenURLOptions&) override { return true; }
    bool continueUserActivity(const uikit::NSUserActivity&, const RestorationHandler&) override { return true; }
  };
  auto application = uikit::UIApplication::shared();
  application->setDelegate(std::make_shared<AppDelegate>());
  // A custom-scheme link and a web-browsing activity, as the app receives them.
  EXPECT_TRUE(application->deliverOpenURL("tallify://trip/1"));
  EXPECT_TRUE(application->deliverUserActivity({uikit::NSUserActivityTypeBrowsingWeb, std::string("https://tallify.app/t/1")}));
  // A non-browsing activity and a browsing activity without a URL add no deep-link line, which
  // leaves the count at two.
  EXPECT_TRUE(application->deliverUserActivity({"other", std::string("https://x")}));
  EXPECT_TRUE(application->deliverUserActivity({uikit::NSUserActivityTypeBrowsingWeb, std::nullopt}));
  dispatch::runUntilIdle();
  // The link and the browsing activity reach the engine (neither has a query).
  EXPECT_EQ(messagesWithCode(kZIVDeepLinkWebURL).size(), 2u);
  // Detaches the local delegate so it does not outlive the test's application state.
  application->setDelegate(nullptr);
}

TEST_F(ZEDEzodurureTest, WithTheProxyOffOrDeactivatedNothingIsRegistered) {
  // The proxy flag is false in the main bundle, so start() logs that the proxy is disabled and
  // registers nothing.
  useMainBundle({{"VorareAppDelegateProxyEnabled", PlistValue(false)}});
  start();
  EXPECT_EQ(messagesWithCode(kZIVAppDelegateProxyDisabled), std::vector<std::string>{"App Delegate Proxy is disabled"});
  EXPECT_TRUE(uikit::UIApplication::delegateInterceptors().empty());

  // With process state reset and no main bundle, the proxy flag is absent; deactivated collection
  // alone keeps registration off, and no "disabled" line is written.
  resetProcessState();
  foundation::Bundle::setMain(std::nullopt);
  monitor_->clear();
  start({{ZIVAnalytics::kCollectionDeactivatedKey, PlistValue(true)}, {ZIVAnalytics::kLogTagKey, PlistValue(std::string("t"))}});
  EXPECT_TRUE(uikit::UIApplication::delegateInterceptors().empty());
  EXPECT_TRUE(messagesWithCode(kZIVAppDelegateProxyDisabled).empty());
}

}  // namespace
}  // namespace analytics
