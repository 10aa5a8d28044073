/*
 * Checks that PropertyListSerialization writes PlistValue trees as XML or binary property lists
 * and reads them back, and checks PlistValue's typed accessors. everyKind builds one value of each
 * kind with edge cases, and roundTrip writes in one format and reads with format detection. Small
 * builders assemble raw binary lists object by object, feeding the reader deep nesting,
 * exponentially shared references, cycles and bad keys, each of which must fail with
 * kPropertyListReadCorruptError. Writing must refuse what a format cannot hold, and randomly
 * damaged input must fail without crashing.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace foundation {
namespace {

using Kind = PlistValue::Kind;
using Dictionary = PlistValue::Dictionary;
using Array = PlistValue::Array;

Date referencePlus(double seconds) { return Date::fromTimeIntervalSinceReferenceDate(seconds); }

// One of every kind, nested, with the awkward values of each; dates in whole seconds,
// which both formats keep.
PlistValue everyKind() {
  // 1, true and 1.0 must come back as three distinct kinds, and infinity, the smallest subnormal,
  // both int64 limits and an empty key must survive unchanged.
  return Dictionary{
      {"string", "plain"},
      {"markup", "<a href=\"x\">&amp;</a> 'q'"},
      {"unicode",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"", ""},
      {"integers",
       Array{0, -1, 255, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}},
      {"reals", Array{0.1, -2.5e300, 5e-324, 1.0, std::numeric_limits<double>::infinity()}},
      {"one as three kinds", Array{1, true, 1.0}},
      {"booleans", Array{true, false}},
      {"dates", Array{referencePlus(0), referencePlus(-86400 * 365), referencePlus(7.5e8)}},
      {"data", PlistValue::Data{0, 1, 2, 0xFF, 0}},
      {"empty data", PlistValue::Data{}},
      {"empty array", Array{}},
      {"empty dictionary", Dictionary{}},
      {"nested", Dictionary{{"list", Array{Dictionary{{"k", Array{"deep", 2}}}, "x"}}}},
  };
}

std::optional<PlistValue> roundTrip(const PlistValue& value, PropertyListFormat format) {
  Error error;
  auto bytes = PropertyListSerialization::dataWithPropertyList(value, format, &error);
  EXPECT_TRUE(bytes) << error.description();
  if (!bytes) return std::nullopt;
  // read starts as the opposite format, so the check after reading proves the reader sets the
  // detected format rather than leaving the argument untouched.
  PropertyListFormat read =
      format == PropertyListFormat::XML ? PropertyListFormat::Binary : PropertyListFormat::XML;
  auto back = PropertyListSerialization::propertyListWithData(*bytes, &read, &error);
  EXPECT_TRUE(back) << error.description();
  EXPECT_EQ(read, format);
  return back;
}

TEST(PropertyListTest, EveryKindRoundTripsInBothFormats) {
  for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
    SCOPED_TRACE(format == PropertyListFormat::XML ? "XML" : "binary");
    EXPECT_EQ(roundTrip(everyKind(), format), everyKind());
    // A root need not be a dictionary.
    EXPECT_EQ(roundTrip(PlistValue("just text"), format), PlistValue("just text"));
    EXPECT_EQ(roundTrip(PlistValue(Array{}), format), PlistValue(Array{}));
  }
  // NaN never equals itself, so it is checked with isnan instead of by comparing values.
  auto nan = roundTrip(Array{std::nan("")}, PropertyListFormat::Binary);
  ASSERT_TRUE(nan && nan->asArray());
  EXPECT_TRUE(std::isnan(*nan->asArray()->at(0).asReal()));
}

TEST(PropertyListTest, BinaryKeepsMicrosecondsAndXmlWholeSecondsRoundedDown) {
  // Around the reference date libplist's own date accessor loses the sign and may lose a
  // microsecond; these are the values where that would show.
  const double seconds[] = {-0.25, -99.75, -1.000001, 0.000001, 123456789.123457, 1e9 + 0.999999};
  for (double s : seconds) {
    Date date = referencePlus(s);
    EXPECT_EQ(roundTrip(Array{date}, PropertyListFormat::Binary), PlistValue(Array{date})) << s;
    Date wholeSecond = referencePlus(std::floor(s));
    EXPECT_EQ(roundTrip(Array{date}, PropertyListFormat::XML), PlistValue(Array{wholeSecond})) << s;
  }
}

TEST(PropertyListTest, ReadsHandWrittenXmlWithDatesCountedFrom2001) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>when</key><date>2001-01-01T00:00:10Z</date>
  <key>count</key><integer>-3</integer>
  <key>ratio</key><real>2.5</real>
  <key>on</key><true/>
  <key>bytes</key><data>AAEC</data>
  <key>text</key><string>a &lt;b&gt; &#x20AC;</string>
</dict>
</plist>)";
  auto value = PropertyListSerialization::propertyListWithData(std::string_view(xml));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, PlistValue(Dictionary{
                        {"when", Date::fromTimeIntervalSince1970(978307210)},
                        {"count", -3},
                        {"ratio", 2.5},
                        {"on", true},
                        {"bytes", PlistValue::Data{0, 1, 2}},
                        {"text", "a <b> \xE2\x82\xAC"},
                    }));
}

// A binary property list from raw object bytes: 4-byte offsets, 2-byte references.
std::string binaryPlist(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::vector<uint32_t> offsets;
  for (const auto& object : objects) {
    // Offsets count from the start of the file, so the eight-byte header is included.
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out += object;
  }
  // Appends the low width bytes of value, most significant first.
  auto bigEndian = [&](uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
      out += static_cast<char>(value >> shift);
  };
  uint64_t tableOffset = out.size();
  for (uint32_t offset : offsets) bigEndian(offset, 4);
  // The 32-byte trailer: six unused bytes, offset size 4, reference size 2, then the object count,
  // top object index and table offset as 8-byte integers.
  out += std::string(6, '\0');
  out += '\x04';
  out += '\x02';
  bigEndian(objects.size(), 8);
  bigEndian(0, 8);  // top object
  bigEndian(tableOffset, 8);
  return out;
}

std::string arrayObject(std::vector<uint16_t> references) {
  // The marker's high nibble means array and its low nibble holds the count, which fits the one or
  // two references the callers here pass.
  std::string out(1, static_cast<char>(0xA0 | references.size()));
  for (uint16_t reference : references) {
    out += static_cast<char>(reference >> 8);
    out += static_cast<char>(reference & 0xFF);
  }
  return out;
}

// A dictionary object of (key, value) reference pairs.
std::string dictionaryObject(std::vector<std::pair<uint16_t, uint16_t>> entries) {
  // A binary dictionary lists all key references before all value references, hence the separate
  // values buffer.
  std::string out(1, static_cast<char>(0xD0 | entries.size()));
  std::string values;
  for (auto [key, value] : entries) {
    out += {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
    values += {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
  }
  return out + values;
}

// Objects 0..count-1, each an array referencing the next one `fanOut` times; the last is
// empty.
std::string chainOfArrays(int count, int fanOut) {
  std::vector<std::string> objects;
  // Object i references object i+1, so the chain is count deep; with fanOut 2 object i is reached
  // 2^i times, so chainOfArrays(8, 2) expands to 255 values and chainOfArrays(60, 2) to about
  // 2^60.
  for (int i = 0; i + 1 < count; ++i) {
    objects.push_back(arrayObject(std::vector<uint16_t>(fanOut, static_cast<uint16_t>(i + 1))));
  }
  objects.push_back(arrayObject({}));
  return binaryPlist(objects);
}

TEST(PropertyListTest, RefusesMalformedAndHostileInputWithAnError) {
  auto valid =
      PropertyListSerialization::dataWithPropertyList(everyKind(), PropertyListFormat::Binary);
  ASSERT_TRUE(valid);
  std::string binary(valid->begin(), valid->end());
  std::string deepXml = "<plist>" + std::string(100000 * 7, ' ') + "</plist>";
  // Each seven-space run after "<plist>" becomes "<array>", giving 100000 arrays that are never
  // closed.
  for (int i = 0; i < 100000; ++i) deepXml.replace(7 + i * 7, 7, "<array>");
  std::string disguisedXml = "<plist>";
  // The "/>" inside each attribute value must not be read as a self-closing tag, so every element
  // still opens another level.
  for (int i = 0; i < 100000; ++i) disguisedXml += "<array a=\"/>\">";

  struct Case {
    const char* what;
    std::string bytes;
  };
  // 600 levels must fail while 500 pass below, so the reading depth limit lies between them; the
  // cycle case is one array holding itself.
  const Case cases[] = {
      {"empty", ""},
      {"not a plist", "hello, world"},
      {"unclosed XML", "<plist><dict><key>a</key><string>b</string>"},
      {"XML nested 100000 deep", deepXml},
      {"XML nested deep behind \"/>\" in attribute values", disguisedXml},
      {"XML DOCTYPE with an internal subset", "<!DOCTYPE plist [<!ENTITY a \"b\">]><plist/>"},
      {"truncated binary", binary.substr(0, binary.size() / 2)},
      {"binary with its trailer cut", binary.substr(0, binary.size() - 1)},
      {"binary offsets past the table",
       [&] {
         std::string bytes = binary;
         // The offset-size byte is the seventh byte of the 32-byte trailer, 26 bytes from the end.
         bytes[bytes.size() - 26] = 8;  // an 8-byte offset size over a 1-byte table
         return bytes;
       }()},
      {"binary nested 600 deep", chainOfArrays(600, 1)},
      {"binary sharing that expands to 2^60 values", chainOfArrays(60, 2)},
      {"binary reference cycle", binaryPlist({arrayObject({0})})},
      {"binary keyed-archive UID", binaryPlist({arrayObject({1}), std::string("\x80\x05", 2)})},
      // The library the reader stands on would abort on these keys.
      {"binary dictionary key holding a NUL",
       binaryPlist({dictionaryObject({{1, 2}}), std::string("\x53" "a\0b", 4), std::string("\x10\x01", 2)})},
      {"binary dictionary UTF-16 key holding a NUL",
       binaryPlist({arrayObject({1}), dictionaryObject({{2, 3}}), std::string("\x62\0a\0\0", 5),
                    std::string("\x10\x01", 2)})},
  };
  for (const auto& c : cases) {
    Error error;
    // Every case must fail with the same domain and corrupt-read code, whichever check caught it.
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(c.bytes, nullptr, &error))
        << c.what;
    EXPECT_EQ(error.domain, kPropertyListErrorDomain) << c.what;
    EXPECT_EQ(error.code, kPropertyListReadCorruptError) << c.what;
  }
  // The guards leave ordinary nesting alone, and a NUL inside a value.
  EXPECT_TRUE(PropertyListSerialization::propertyListWithData(chainOfArrays(500, 1)));
  EXPECT_TRUE(PropertyListSerialization::propertyListWithData(chainOfArrays(8, 2)));
  // A NUL inside a string used as a value is accepted; only a NUL in a key is refused.
  EXPECT_TRUE(PropertyListSerialization::propertyListWithData(
      binaryPlist({dictionaryObject({{1, 2}}), "\x52" "ab", std::string("\x53" "a\0b", 4)})));
}

TEST(PropertyListTest, RandomlyDamagedInputNeverCrashes) {
  std::string sources[2];
  for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
    auto bytes = PropertyListSerialization::dataWithPropertyList(everyKind(), format);
    ASSERT_TRUE(bytes);
    // Index 0 holds the XML bytes and index 1 the binary bytes; the loop below alternates between
    // them.
    sources[format == PropertyListFormat::Binary].assign(bytes->begin(), bytes->end());
  }
  // A fixed seed makes every run apply the same damage.
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = sources[i % 2];
    // One to four edits, each overwriting a byte, erasing up to eight, or truncating; the empty
    // check keeps random() % bytes.size() from dividing by zero after truncating to nothing.
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0 && !bytes.empty(); --edits) {
      size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes.erase(at, 1 + random() % 8); break;
        default: bytes.resize(at); break;
      }
    }
    (void)PropertyListSerialization::propertyListWithData(bytes);  // any answer but a crash
  }
}

TEST(PropertyListTest, RefusesToWriteWhatTheFormatsCannotHold) {
  // nested(depth) wraps an empty array depth - 1 times, giving depth levels: 513 is refused, while
  // 512 round-trips in both formats.
  auto nested = [](int depth) {
    PlistValue value = Array{};
    for (int i = 1; i < depth; ++i) value = Array{value};
    return value;
  };
  const std::pair<const char*, PlistValue> cases[] = {
      {"NUL in a string", std::string("a\0b", 3)},
      {"invalid UTF-8", "\xC3\x28"},
      {"UTF-16 surrogate", "\xED\xA0\x80"},
      {"NUL in a key", Dictionary{{std::string("k\0", 2), 1}}},
      {"date after 2069", Date::fromTimeIntervalSince1970(4.0e9)},
      {"nested 513 deep", nested(513)},
  };
  for (const auto& [what, value] : cases) {
    Error error;
    EXPECT_FALSE(
        PropertyListSerialization::dataWithPropertyList(value, PropertyListFormat::Binary, &error))
        << what;
    EXPECT_EQ(error.code, kPropertyListWriteInvalidError) << what;
  }
  EXPECT_TRUE(roundTrip(nested(512), PropertyListFormat::Binary));
  EXPECT_TRUE(roundTrip(nested(512), PropertyListFormat::XML));
}

TEST(PlistValueTest, TypedViewsAnswerNothingForOtherKinds) {
  const PlistValue values[] = {
      Dictionary{{"k", 1}}, Array{1},           "text", int64_t{7}, 7.5, true,
      referencePlus(1),     PlistValue::Data{1}};
  for (const auto& value : values) {
    Kind kind = value.kind();
    EXPECT_EQ(value.asDictionary() != nullptr, kind == Kind::Dictionary) << value;
    EXPECT_EQ(value.asArray() != nullptr, kind == Kind::Array) << value;
    EXPECT_EQ(value.asString() != nullptr, kind == Kind::String) << value;
    EXPECT_EQ(value.asInteger().has_value(), kind == Kind::Integer) << value;
    EXPECT_EQ(value.asReal().has_value(), kind == Kind::Real) << value;
    EXPECT_EQ(value.asBool().has_value(), kind == Kind::Boolean) << value;
    EXPECT_EQ(value.asDate().has_value(), kind == Kind::Date) << value;
    EXPECT_EQ(value.asData() != nullptr, kind == Kind::Data) << value;
  }
  // objectForKey returns a pointer into the dictionary itself, and null for a missing key or a
  // value that is not a dictionary.
  EXPECT_EQ(values[0].objectForKey("k"), &values[0].asDictionary()->at("k"));
  EXPECT_EQ(values[0].objectForKey("missing"), nullptr);
  EXPECT_EQ(values[1].objectForKey("k"), nullptr);

  // The uint64 maximum does not fit int64, so it is held as unsigned and asInteger yields nothing;
  // 5u equals 5 by value, while 1, true and 1.0 differ by kind.
  PlistValue huge = std::numeric_limits<uint64_t>::max();
  EXPECT_TRUE(huge.isUnsignedInteger());
  EXPECT_EQ(huge.asInteger(), std::nullopt);
  EXPECT_EQ(huge.asUnsignedInteger(), std::numeric_limits<uint64_t>::max());
  EXPECT_NE(huge, PlistValue(-1));
  EXPECT_EQ(PlistValue(5u), PlistValue(5));
  EXPECT_NE(PlistValue(1), PlistValue(true));
  EXPECT_NE(PlistValue(1), PlistValue(1.0));
  EXPECT_EQ(PlistValue(Dictionary{{"a", Array{"x"}}}).description(), "{\"a\" = (\"x\");}");
}

}  // namespace
}  // namespace foundation
