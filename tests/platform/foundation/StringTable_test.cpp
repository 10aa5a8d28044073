/*
 * Tests the strings-table parser and the lookups built on it. Parse turns UTF-8 or marked UTF-16
 * text into key-value pairs, or into an error that names a line. The shared table comes from the
 * main bundle's Localizable resource unless a test installs its own. Tests restore shared state
 * with setShared(nullptr) and Bundle::setMain(std::nullopt), so later lookups reload the shipped
 * table.
 */
#include "platform/foundation/StringTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "platform/console/Console.h"
#include "platform/foundation/Bundle.h"

namespace foundation {
namespace {

TEST(StringTableTest, ParsesCommentsEscapesAndBareWords) {
  // The line comment's pair is ignored and PLAIN is given twice but counted once, which leaves
  // seven entries.
  const char* text = R"(/* Block comment with "quotes" and = signs;
   over two lines */
// line comment "X" = "Y";
"PLAIN" = "Plain text";
"ESCAPES"="Say \"hi\" \\ then\nnew line\ttab";   // trailing comment
"UNICODE" = "caf\U00e9 \u20AC \UD83D\UDE00";
  BARE_KEY = bare.value;
"SELF";
"PLAIN2" /* between */ = /* tokens */ "x";
"PLAIN" = "Second wins";
"CODE" = "UTF-8 kept: Größe";
)";
  Error error;
  auto table = StringTable::parse(text, &error);
  ASSERT_TRUE(table) << error.localizedDescription;
  EXPECT_EQ(table->size(), 7u);
  EXPECT_EQ(table->lookup("PLAIN"), "Second wins");
  EXPECT_EQ(table->lookup("ESCAPES"), "Say \"hi\" \\ then\nnew line\ttab");
  EXPECT_EQ(table->lookup("UNICODE"), "caf\u00e9 \u20ac \U0001F600");
  EXPECT_EQ(table->lookup("BARE_KEY"), "bare.value");
  EXPECT_EQ(table->lookup("SELF"), "SELF");
  EXPECT_EQ(table->lookup("PLAIN2"), "x");
  EXPECT_EQ(table->lookup("CODE"), "UTF-8 kept: Größe");
  EXPECT_FALSE(table->find("X"));
  // A missing key answers the key.
  EXPECT_EQ(table->lookup("NO_SUCH_KEY"), "NO_SUCH_KEY");
  // lookup falls back to the key, so find is how absence is told apart from a value equal to its
  // key.
  EXPECT_FALSE(table->find("NO_SUCH_KEY"));
}

TEST(StringTableTest, ReadsUtf16AndSkipsTheUtf8Mark) {
  // The emoji is two UTF-16 code units, so each surrogate is written out on its own and the parser
  // must join them again.
  std::u16string source = u"\"K\" = \"\u00e9\U0001F600\";";
  std::string little = "\xFF\xFE";
  std::string big = "\xFE\xFF";
  for (char16_t unit : source) {
    little += static_cast<char>(unit & 0xFF);
    little += static_cast<char>(unit >> 8);
    big += static_cast<char>(unit >> 8);
    big += static_cast<char>(unit & 0xFF);
  }
  EXPECT_EQ(StringTable::parse(little)->lookup("K"), "\u00e9\U0001F600");
  EXPECT_EQ(StringTable::parse(big)->lookup("K"), "\u00e9\U0001F600");
  EXPECT_EQ(StringTable::parse("\xEF\xBB\xBF\"K\" = \"v\";")->lookup("K"), "v");
}

TEST(StringTableTest, SyntaxErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const Case& c : {
           Case{"\"A\" = \"a\";\n\"B\" = \"b\"\n", "line 3: expected ';' after a value"},
           Case{"\"A\" \"a\";", "line 1: expected '=' or ';' after a key"},
           Case{"\"A\" = \"never closed;\n", "line 2: unterminated string"},
           Case{"\"A\" = \"a\"; /* open", "line 1: unterminated comment"},
           Case{"\"A\" = ;", "line 1: expected a string"},
           Case{"\"A\" =", "line 1: unexpected end of text"},
       }) {
    Error error;
    EXPECT_FALSE(StringTable::parse(c.text, &error)) << c.text;
    EXPECT_EQ(error.domain, StringTable::kErrorDomain);
    EXPECT_EQ(error.localizedDescription, c.message) << c.text;
  }
  EXPECT_TRUE(StringTable::parse(""));
  EXPECT_TRUE(StringTable::parse(" // only a comment"));
}

TEST(StringTableTest, SharedTableComesFromTheMainBundle) {
  // Clearing the shared table makes the next lookup load it from the main bundle, so these answers
  // come from the shipped resource.
  StringTable::setShared(nullptr);
  EXPECT_EQ(localizedString("COMMON_OK"), "OK");
  EXPECT_EQ(localizedString("NOT_A_KEY"), "NOT_A_KEY");
  EXPECT_EQ(localizedStringWithFormat("EXPENSE_TRANSFER_TITLE", {"Ann", "Bob"}), "Ann paid Bob");

  // Tests may install their own table; the empty table maps every key to itself.
  StringTable::setShared(std::make_shared<StringTable>());
  EXPECT_EQ(localizedString("COMMON_OK"), "COMMON_OK");
  StringTable::setShared(nullptr);
}

// A count of one reads in the singular where the table has that form; every other count,
// and a key without one, takes the key's own format.
TEST(StringTableTest, CountsOfOneTakeTheSingularForm) {
  // Only MEMBERS_INFO_LABEL has a _ONE variant. Traced: count 1 picks "%d member", while 0, 2, -1
  // and 11 keep the plural; PLAIN, lacking the variant, gives "1 things".
  StringTable::setShared(std::make_shared<StringTable>(std::map<std::string, std::string, std::less<>>{
      {"MEMBERS_INFO_LABEL", "%d members"}, {"MEMBERS_INFO_LABEL_ONE", "%d member"}, {"PLAIN", "%d things"}}));
  const struct {
    const char* key;
    int64_t count;
    const char* text;
  } cases[] = {{"MEMBERS_INFO_LABEL", 0, "0 members"}, {"MEMBERS_INFO_LABEL", 1, "1 member"},
               {"MEMBERS_INFO_LABEL", 2, "2 members"}, {"MEMBERS_INFO_LABEL", -1, "-1 members"},
               {"MEMBERS_INFO_LABEL", 11, "11 members"}, {"PLAIN", 1, "1 things"}};
  for (const auto& c : cases) EXPECT_EQ(localizedCountString(c.key, c.count), c.text) << c.key << " " << c.count;
  StringTable::setShared(nullptr);
  // The shipped table has the singular of the counts the screens show.
  EXPECT_EQ(localizedCountString("MEMBERS_INFO_LABEL", 1), "1 member");
  EXPECT_EQ(localizedCountString("TRIP_PARTICIPANTS_INFO", 1), "1 participant");
  EXPECT_EQ(localizedCountString("TRIP_PARTICIPANTS_INFO", 5), "5 participants");
}

TEST(StringTableTest, BrokenResourceGivesKeysAndALine) {
  auto dir = std::filesystem::temp_directory_path() / ("strings_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "Localizable.strings") << "\"COMMON_OK\" = \"OK\"\n"; }
  // Pointing the main bundle at this folder and clearing the shared table makes the next lookup
  // parse the broken file.
  Bundle::setMain(Bundle(dir.string()));
  StringTable::setShared(nullptr);
  {
    console::ScopedCapture capture(console::Channel::StandardError);
    // The value lacks its ';', so loading fails, the reason with its line goes to standard error,
    // and lookups answer the key itself.
    EXPECT_EQ(localizedString("COMMON_OK"), "COMMON_OK");
    EXPECT_NE(capture.text().find("line 2: expected ';' after a value"), std::string::npos) << capture.text();
  }
  // Restores the real main bundle and drops the table built from the broken one, so later tests
  // load the shipped resource.
  Bundle::setMain(std::nullopt);
  StringTable::setShared(nullptr);
  std::filesystem::remove_all(dir);

  Error error;
  EXPECT_FALSE(StringTable::load((dir / "gone.strings").string(), &error));
  EXPECT_EQ(error.code, 2);
}

TEST(StringWithFormatTest, Conversions) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
  };
  // Traced: %lu of -1 prints 18446744073709551615, the value read as unsigned 64 bits; %2$@ picks
  // arguments by 1-based position; %05d of -42 puts the sign before the zeros; %3@ pads é to three
  // characters, not bytes.
  for (const Case& c : std::vector<Case>{
           {"%@ paid %@", {"Ann", "Bob"}, "Ann paid Bob"},
           {"%d items, %ld, %lld, %i", {int64_t{3}, int64_t{-40}, int64_t{5000000000}, int64_t{7}}, "3 items, -40, 5000000000, 7"},
           {"%u %lu %x %X", {int64_t{42}, int64_t{-1}, int64_t{255}, int64_t{255}}, "42 18446744073709551615 ff FF"},
           {"100%% of %@", {"it"}, "100% of it"},
           {"%2$@ owes %1$@ %3$ld", {"Ann", "Bob", int64_t{12}}, "Bob owes Ann 12"},
           {"[%5d|%-5d|%05d|%+d|%3@]", {int64_t{42}, int64_t{42}, int64_t{-42}, int64_t{42}, "é"}, "[   42|42   |-0042|+42|  é]"},
           {"count %@", {int64_t{7}}, "count 7"},  // a number's description
           {"plain text", {}, "plain text"},
           {"", {"unused"}, ""},
       }) {
    EXPECT_EQ(stringWithFormat(c.format, c.args), c.expected) << c.format;
  }
}

TEST(StringWithFormatTest, BadArgumentsPrintNothingForTheirConversion) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
  };
  // A failing conversion prints nothing, yet one of the wrong kind still uses up its argument, so
  // the next %@ reads the second; in the positions case the spaces and '.' are literal text.
  for (const Case& c : std::vector<Case>{
           {"%@ paid %@", {"Ann"}, "Ann paid "},                  // missing argument
           {"%d then %@", {"text", "next"}, " then next"},        // wrong kind still takes its slot
           {"%f and %@", {int64_t{1}, "x"}, " and x"},            // unsupported conversion
           {"%3$@ %0$@ %99999999999$@.", {"a"}, "  ."},           // positions out of range
           {"ends with %", {"a"}, "ends with "},
           {"ends with %l", {int64_t{1}}, "ends with "},
           {"%999999999d", {int64_t{1}}, nullptr},                // width is capped
       }) {
    std::string out = stringWithFormat(c.format, c.args);
    if (c.expected) {
      EXPECT_EQ(out, c.expected) << c.format;
    } else {
      // For the huge width only a bound is checked: the output must stay within 1024 bytes.
      EXPECT_LE(out.size(), 1024u) << c.format;
    }
  }
}

// Screens add their keys in blocks of their own; a key given twice silently takes the
// later text, so the shipped table must name each key once.
TEST(StringTableTest, TheShippedTableNamesEachKeyOnce) {
  // Reads the resource as plain lines rather than through parse, because parse keeps only the
  // later of two equal keys.
  auto path = Bundle::main().pathForResource("Localizable", "strings");
  ASSERT_TRUE(path);
  std::ifstream in(*path);
  std::map<std::string, int> seen;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 2 || line[0] != '"') continue;
    const auto close = line.find('"', 1);
    if (close == std::string::npos) continue;
    ++seen[line.substr(1, close - 1)];
  }
  // More than 100 keys shows the file was found and scanned, so an empty scan cannot pass the
  // per-key check below.
  EXPECT_GT(seen.size(), 100u);
  for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key;
}

}  // namespace
}  // namespace foundation
