/*
 * Reports and writes the app's own preferences at the program's end. unsavedSettings asks
 * UserDefaults which of the app's keys were not written, counting a key that holds its reader's
 * default as not lost, and names them so a person can read them. writeSettingsOnTheWayOut
 * synchronizes; only when that fails and something is lost does it print the error, the names, the
 * file and the remedy.
 */
#include "app/OwnSettings.h"

#include <cerrno>
#include <vector>

#include "app/AppDelegate.h"
#include "app/FatalError.h"
#include "model/Currency.h"
#include "platform/console/Console.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ratingprompt/Appirater.h"
#include "screens/trips/TallifySettings.h"

namespace tallify {
namespace {

using foundation::UserDefaults;
using ratingprompt::Appirater;

// The system's error behind a failed write of the preferences, for writeRemedy; 0 when
// none of those it names.
int systemErrorOf(const foundation::Error& error) {
  // Only these two faults map to codes that writeRemedy words specially; every other fault gets
  // its general advice.
  switch (UserDefaults::writeFaultOf(error)) {
    case UserDefaults::WriteFault::FileSizeLimit: return EFBIG;
    case UserDefaults::WriteFault::OpenFilesLimit: return EMFILE;
    default: return 0;
  }
}

// What the next start takes for a setting its preferences file does not hold: the value
// the setting's reader stores at its first read. A setting holding it, never written, is
// not lost.
foundation::PlistValue::Dictionary readersDefaults() {
  // These must match what Currency and TallifySettings store at a first read, or a setting that
  // was never written would be reported as lost.
  return {{Currency::kDefaultCurrencyKey, Currency::localeCurrencyCode()},
          {TallifySettings::kPhotosToCameraRollKey, TallifySettings::kPhotosToCameraRollDefault}};
}

}  // namespace

std::string unsavedSettings() {
  auto& defaults = UserDefaults::standard();
  if (defaults.isFileLeftAsFound()) return "";
  const std::vector<std::string> keys = defaults.keysNotWritten(
      {Currency::kDefaultCurrencyKey, TallifySettings::kPhotosToCameraRollKey, AppDelegate::kFirstRunKey,
       Appirater::kVersionKey, Appirater::kFirstUseDateKey, Appirater::kUseCountKey, Appirater::kLaunchCountKey,
       Appirater::kRatedKey, Appirater::kReminderDateKey},
      readersDefaults());
  std::string out;
  bool ratingPromptSaid = false;
  for (const std::string& key : keys) {
    std::string name;
    if (key == Currency::kDefaultCurrencyKey) {
      name = "the default currency (" + defaults.stringForKey(key).value_or("none") + ")";
    } else if (key == TallifySettings::kPhotosToCameraRollKey) {
      name = std::string("the photos switch (") + (defaults.boolForKey(key) ? "on" : "off") + ")";
    } else if (key == AppDelegate::kFirstRunKey) {
      name = "the first-run mark";
    } else if (!ratingPromptSaid) {
      ratingPromptSaid = true;
      name = "the rating prompt's counts";
    } else {
      continue;
    }
    // For example: "the default currency (EUR), the rating prompt's counts".
    out += (out.empty() ? "" : ", ") + name;
  }
  return out;
}

bool writeSettingsOnTheWayOut() {
  auto& defaults = UserDefaults::standard();
  foundation::Error error;
  // A failure on a file left as found counts as success, since nothing was meant to be written
  // there in this run.
  if (defaults.synchronize(&error) || UserDefaults::leftAsFound(error)) return true;
  const std::string lost = unsavedSettings();
  if (lost.empty()) return true;
  console::writeLine(console::Channel::StandardError, "tallify: " + error.description());
  console::writeLine(console::Channel::StandardError,
                     "Tallify could not save its settings to its preferences " + defaults.domainFilePath().string() +
                         " (not saved: " + lost + "); they are lost. " + writeRemedy(systemErrorOf(error)) +
                         " before Tallify starts again.");
  return false;
}

}  // namespace tallify
