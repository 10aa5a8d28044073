/*
 * Checks how Locale normalizes an identifier into language, region, decimal separator and
 * currency. It checks how Locale::current() is chosen from LC_ALL and LANG until setCurrent
 * overrides it, and how case-insensitive comparison orders text for each locale. Comparisons must
 * return exactly -1, 0 or 1, give the same results across threads and cope with ill-formed UTF-8.
 * Tests that change the process-wide current locale hold a CurrentLocaleGuard, so the next test
 * starts from the environment again.
 */
#include "platform/foundation/Locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace foundation {
namespace {

// Restores the process locale after a test that sets it.
struct CurrentLocaleGuard {
  ~CurrentLocaleGuard() { Locale::resetCurrent(); }
};

TEST(LocaleTest, SeparatorAndCurrencyFollowTheRegion) {
  struct Case {
    const char* given;
    const char* identifier;
    const char* separator;
    std::optional<std::string> currency;
  };
  for (const Case& c : {
           // Identifiers are normalized: "de-ch" becomes "de_CH", the encoding and "@euro"
           // modifier are dropped, and "C" falls back to en_US.
           Case{"en_US", "en_US", ".", "USD"},
           Case{"de_DE", "de_DE", ",", "EUR"},
           Case{"de-ch", "de_CH", ".", "CHF"},  // Swiss German writes a point
           Case{"fr_FR.UTF-8@euro", "fr_FR", ",", "EUR"},
           Case{"de", "de", ",", std::nullopt},  // no region, no currency
           Case{"C", "en_US", ".", "USD"},
       }) {
    SCOPED_TRACE(c.given);
    Locale locale(c.given);
    EXPECT_EQ(locale.identifier(), c.identifier);
    EXPECT_EQ(locale.decimalSeparator(), c.separator);
    EXPECT_EQ(locale.currencyCode(), c.currency);
  }
  EXPECT_EQ(Locale("de").regionCode(), std::nullopt);
  EXPECT_EQ(Locale("de_DE").regionCode(), "DE");
  EXPECT_EQ(Locale("de_DE").languageCode(), "de");
}

TEST(LocaleTest, DecimalDescriptionUsesTheLocalesSeparator) {
  // A mantissa of 1235 with exponent -2 is 12.35, so only the separator between 12 and 35 changes
  // with the locale.
  Decimal amount = Decimal::fromMantissa(1235, -2);
  EXPECT_EQ(descriptionWithLocale(amount, Locale("de_DE")), "12,35");
  EXPECT_EQ(descriptionWithLocale(amount, Locale("en_US")), "12.35");
  EXPECT_EQ(descriptionWithLocale(-amount, Locale("fr_FR")), "-12,35");
}

TEST(LocaleTest, CurrentComesFromTheEnvironmentUntilSet) {
  // Declared first, so it is destroyed last, after the variables are restored, and current() is
  // then reset against the restored environment.
  CurrentLocaleGuard guard;
  const char* savedAll = std::getenv("LC_ALL");
  const char* savedLang = std::getenv("LANG");
  std::string all = savedAll ? savedAll : "";
  std::string lang = savedLang ? savedLang : "";

  ::unsetenv("LC_ALL");
  ::setenv("LANG", "de_DE.UTF-8", 1);
  // Each check follows resetCurrent, so current() is worked out again from the variables just
  // changed.
  Locale::resetCurrent();
  EXPECT_EQ(Locale::current().identifier(), "de_DE");
  ::setenv("LC_ALL", "fr_FR.UTF-8", 1);  // LC_ALL overrides LANG
  Locale::resetCurrent();
  EXPECT_EQ(Locale::current().identifier(), "fr_FR");
  ::unsetenv("LC_ALL");
  ::unsetenv("LANG");
  Locale::resetCurrent();
  EXPECT_EQ(Locale::current().identifier(), "en_US");

  // setCurrent applies to the whole process: a fresh thread sees de_DE's comma.
  Locale::setCurrent(Locale("de_DE"));
  std::string seenOnOtherThread;
  std::thread([&] { seenOnOtherThread = Locale::current().decimalSeparator(); }).join();
  EXPECT_EQ(seenOnOtherThread, ",");

  // Both variables are unset by now, so only those that existed before need to be put back.
  if (savedAll) ::setenv("LC_ALL", all.c_str(), 1);
  if (savedLang) ::setenv("LANG", lang.c_str(), 1);
}

TEST(LocaleTest, CompareIgnoresCaseButNotAccents) {
  Locale english("en_US");
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  for (const Case& c : {
           Case{"apple", "APPLE", 0},
           Case{"Zoë", "ZOË", 0},
           Case{"apple", "Banana", -1},
           Case{"banana", "Apple", 1},
           Case{"resume", "résumé", -1},  // an accent is a difference, after the base letters
           Case{"résumé", "resumes", -1},
           Case{"", "a", -1},
           Case{"", "", 0},
       }) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // An accent only decides when the base letters tie: "resume" sorts before "résumé", but
    // "résumé" sorts before "resumes" because of the extra s.
    EXPECT_EQ(english.localizedCaseInsensitiveCompare(c.a, c.b), c.expected);
  }
}

TEST(LocaleTest, CompareFollowsTheLocalesAlphabet) {
  // German files umlauts with their base letter; Swedish puts them after z.
  EXPECT_EQ(Locale("de_DE").localizedCaseInsensitiveCompare("Äpfel", "Birne"), -1);
  EXPECT_EQ(Locale("sv_SE").localizedCaseInsensitiveCompare("Äpple", "Zebra"), 1);
  EXPECT_EQ(Locale("de_DE").localizedCaseInsensitiveCompare("MÜLLER", "müller"), 0);

  CurrentLocaleGuard guard;
  Locale::setCurrent(Locale("de_DE"));
  std::vector<std::string> names = {"Zoe", "Ölker", "anna", "Oskar", "Ute", "Ärmel"};
  // The free function uses the current locale, de_DE here, so Ä sorts with A after "anna", and Ö
  // counts as O, putting "Ölker" before "Oskar" because l precedes s.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return localizedCaseInsensitiveCompare(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"anna", "Ärmel", "Ölker", "Oskar", "Ute", "Zoe"}));
}

TEST(LocaleTest, CompareIsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  // Each thread writes only its own pre-sized slot, so no lock is needed; odd threads use de_DE
  // (-1 per call, sum -200), even ones sv_SE (+1, sum 200).
  std::vector<int> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      Locale locale(t % 2 ? "de_DE" : "sv_SE");
      int sum = 0;
      for (int i = 0; i < 200; ++i) sum += locale.localizedCaseInsensitiveCompare("Äpfel", "Zebra");
      results[t] = sum;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(results[t], t % 2 ? -200 : 200);
}

TEST(LocaleTest, IllFormedUtf8DoesNotBreakComparison) {
  Locale english("en_US");
  // Identical ill-formed bytes compare equal once the letters before them are folded, and a lone
  // cut-short byte still differs from "b".
  EXPECT_EQ(english.localizedCaseInsensitiveCompare("a\xff", "A\xff"), 0);
  EXPECT_NE(english.localizedCaseInsensitiveCompare("\xc3", "b"), 0);
}

}  // namespace
}  // namespace foundation
