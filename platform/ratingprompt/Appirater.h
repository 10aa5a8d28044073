#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Date.h"

namespace ratingprompt {

// The rating prompt: the application tells it of launches and returns to the foreground,
// and it works out when a user who keeps coming back could be asked to rate the app.
// `rateApp` opens the configured review address.
//
// Counting. Every appLaunched and appEnteredForeground counts one use; appLaunched also
// counts one launch. The first count stores the date of first use (from foundation::
// Clock). Counts, dates and the "rated" mark live in the standard user defaults under
// the keys below, so they survive restarts; they start again from nothing when the
// application's version (Info.plist "CFBundleShortVersionString") changes.
//
// The prompt itself is not shown: ratingConditionsHaveBeenMet() answers whether it would
// be due, and the application decides nothing from it yet.
//
// Every call is also appended to calls() ("setDaysUntilPrompt:2", "appLaunched:1"), the
// record the application's launch is checked against. Main thread only.
class Appirater {
 public:
  Appirater() = delete;

  // --- Configuration (kept in memory; set at every launch) ------------------------------
  static void setAppId(const std::string& appId);
  // Days after the first use before a prompt may come; default 30.
  static void setDaysUntilPrompt(double days);
  // Uses before a prompt may come; default 20.
  static void setUsesUntilPrompt(int64_t uses);
  // Days to wait after "remind me later"; default 1.
  static void setTimeBeforeReminding(double days);
  // The review address rateApp opens: an http or https address. Other text is ignored
  // (rateApp then opens nothing). Empty by default.
  static void setReviewURL(const std::string& url);

  static const std::string& appId();
  static double daysUntilPrompt();
  static int64_t usesUntilPrompt();
  static double timeBeforeReminding();
  static const std::string& reviewURL();

  // --- Events -----------------------------------------------------------------------------
  // The application finished launching: one launch and one use.
  static void appLaunched(bool canPromptForRating);
  // The application came back to the foreground: one use.
  static void appEnteredForeground(bool canPromptForRating);
  // The user asked to rate: marks the version as rated and opens reviewURL() through the
  // shared application (uikit::UIApplication::openURL). Answers whether an address was
  // handed over (false when none is configured).
  [[nodiscard]] static bool rateApp();
  // The user asked to be reminded later: the prompt waits timeBeforeReminding() days.
  static void userChoseRemindLater();

  // --- State ------------------------------------------------------------------------------
  static int64_t launchCount();
  static int64_t useCount();
  static std::optional<foundation::Date> firstUseDate();
  static bool hasRatedCurrentVersion();
  // True when the version is not rated, at least usesUntilPrompt() uses and
  // daysUntilPrompt() days since the first use have passed, and a reminder asked for is
  // at least timeBeforeReminding() days old.
  static bool ratingConditionsHaveBeenMet();

  // Every call since the last reset, in order.
  static const std::vector<std::string>& calls();
  // Restores the default configuration and empties calls(); the stored counts stay (they
  // belong to the user defaults). For tests.
  static void reset();

  static constexpr const char* kFirstUseDateKey = "RatingPromptFirstUseDate";
  static constexpr const char* kUseCountKey = "RatingPromptUseCount";
  static constexpr const char* kLaunchCountKey = "RatingPromptLaunchCount";
  static constexpr const char* kRatedKey = "RatingPromptRatedCurrentVersion";
  static constexpr const char* kReminderDateKey = "RatingPromptReminderRequestDate";
  static constexpr const char* kVersionKey = "RatingPromptCurrentVersion";
};

}  // namespace ratingprompt
