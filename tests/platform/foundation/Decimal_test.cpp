/*
 * Checks the Decimal value type and the exact parser against pinned examples, tables of cases and
 * a generated vector file. Each test reads values through D, which turns text into a Decimal and
 * records a failure instead of stopping. Results are compared by their description text, so
 * trailing zeros and a negative zero never show. Faults are observed through outcome, which turns
 * a thrown DecimalError into its kind name, so one string compare covers both a value and a fault.
 * The raising operators are checked alongside quiet behaviours, whose answers the tests expect to
 * be NaN or 0 in place of a throw.
 */
#include "platform/foundation/Decimal.h"
#include "platform/foundation/DecimalParse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace foundation {

// Failure messages show the value, not the bytes.
static void PrintTo(const Decimal& d, std::ostream* out) { *out << d.description(); }

namespace {

// Returning NaN when parsing fails keeps the test running so that later expectations still report;
// the parse failure itself is recorded on the line above.
Decimal D(std::string_view text) {
  std::optional<Decimal> d = Decimal::parse(text);
  if (!d) ADD_FAILURE() << "does not parse: " << text;
  return d.value_or(Decimal::notANumber());
}

const char* kindName(DecimalError::Kind kind) {
  switch (kind) {
    case DecimalError::Kind::DivideByZero:
      return "DivideByZero";
    case DecimalError::Kind::Overflow:
      return "Overflow";
    case DecimalError::Kind::Underflow:
      return "Underflow";
  }
  // Reached only for a kind value outside the three named cases, since each named case returns.
  return "?";
}

// The description of what `compute` answers, or the name of the fault it raises.
template <typename F>
std::string outcome(F compute) {
  // Only DecimalError is caught; any other exception escapes and fails the test.
  try {
    return compute().description();
  } catch (const DecimalError& e) {
    return kindName(e.kind());
  }
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST(DecimalTest, PinnedExamples) {
  // The default rounding sends a tie away from zero ("12.345" gives "12.35", "-0.005" gives
  // "-0.01"), and "-0.004" rounds to zero and prints "0", not "-0".
  EXPECT_EQ(D("12.345").rounded(2).description(), "12.35");
  EXPECT_EQ(D("-0.005").rounded(2).description(), "-0.01");
  EXPECT_EQ(D("10.005").rounded(2).description(), "10.01");
  EXPECT_EQ(D("-0.004").rounded(2).description(), "0");
  // Division keeps 38 significant digits: 100/3 shows 2 before the point and 36 after, and 2/3
  // shows the last kept digit rounded up to 7.
  EXPECT_EQ((Decimal(100) / Decimal(3)).description(), "33.333333333333333333333333333333333333");
  EXPECT_EQ((Decimal(2) / Decimal(3)).description(), "0.66666666666666666666666666666666666667");
  EXPECT_EQ((Decimal(1) / Decimal(3)).description(), "0." + repeat('3', 38));
  EXPECT_EQ(D("10.00").description(), "10");
  // The argument to description is the decimal separator written in place of the point.
  EXPECT_EQ(D("12.35").description(","), "12,35");
}

TEST(DecimalTest, RoundsAtAScaleInEveryMode) {
  using M = RoundingMode;
  // Each case rounds value to scale places in mode. A negative scale rounds to a power of ten:
  // "1250" at -2 is 1300 in Plain but 1200 in Bankers, whose tie goes to the even hundreds digit
  // 12. Down goes toward negative infinity ("-1.001" gives "-1.01"), Up toward positive infinity
  // ("-1.009" gives "-1"), and a scale finer than the digits ("12.3" at 5) leaves the value alone.
  struct Case {
    const char* value;
    int scale;
    M mode;
    const char* expected;
  } cases[] = {
      {"2.5", 0, M::Bankers, "2"},       {"3.5", 0, M::Bankers, "4"},     {"-2.5", 0, M::Bankers, "-2"},
      {"2.5001", 0, M::Bankers, "3"},    {"-2.5", 0, M::Plain, "-3"},     {"-1.001", 2, M::Down, "-1.01"},
      {"1.009", 2, M::Down, "1"},        {"-1.009", 2, M::Up, "-1"},      {"1.001", 2, M::Up, "1.01"},
      {"9.995", 2, M::Plain, "10"},      {"1250", -2, M::Plain, "1300"},  {"1250", -2, M::Bankers, "1200"},
      {"-1", -3, M::Down, "-1000"},      {"0.001", -5, M::Up, "100000"},  {"12.3", 5, M::Plain, "12.3"},
      {"1e-128", 2, M::Up, "0.01"},      {"1e-128", 2, M::Down, "0"},     {"-1e-128", 0, M::Down, "-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(D(c.value).rounded(c.scale, c.mode).description(), c.expected)
        << c.value << " at " << c.scale << " mode " << static_cast<int>(c.mode);
  }
  // Rounding up past the largest value overflows: raising, or NaN without raising.
  Decimal largest = D(repeat('9', 38) + "e127");
  // At scale -165 rounding Up, 38 nines times 10^127 would become 10^165, past the largest value;
  // rounded answers that as NaN.
  EXPECT_TRUE(largest.rounded(-165, M::Up).isNaN());
  DecimalBehavior raising = DecimalBehavior::defaultBehavior();
  raising.scale = -165;
  raising.mode = M::Up;
  // The same rounding through a behaviour built from defaultBehavior throws instead, so the
  // default behaviour raises on overflow.
  EXPECT_EQ(outcome([&] { return largest.rounding(raising); }), "Overflow");
  EXPECT_TRUE(Decimal::notANumber().rounded(2).isNaN());
}

TEST(DecimalTest, ParsesPlainTextOnly) {
  // The grammar shown here allows no surrounding spaces, no grouping, no hex and no lowercase
  // "nan". An empty separator forbids a fraction, and an exponent out of range is refused unless
  // the digits are zero. More than 38 digits are rounded half up: the 40-digit "...567850" keeps
  // "...5678", and the tie "50" lifts it to "...5679" followed by "00".
  struct Case {
    const char* text;
    const char* separator;
    const char* expected;  // nullptr: answers nothing
  } cases[] = {
      {"3.75", ".", "3.75"},
      {"3,75", ",", "3.75"},
      {"3,75", ".", nullptr},
      {"3.75", ",", nullptr},
      {"", ".", nullptr},
      {"abc", ".", nullptr},
      {"1.2.3", ".", nullptr},
      {" 1", ".", nullptr},
      {"1 ", ".", nullptr},
      {"1e200", ".", nullptr},
      {"1e-200", ".", nullptr},
      {"1e99999999999999999999", ".", nullptr},
      {"0e99999999999999999999", ".", "0"},
      {"-", ".", nullptr},
      {".", ".", nullptr},
      {"1e", ".", nullptr},
      {"1e+", ".", nullptr},
      {"e5", ".", nullptr},
      {"+-1", ".", nullptr},
      {"1,000.5", ".", nullptr},
      {"0x10", ".", nullptr},
      {"nan", ".", nullptr},
      {"1.5", "", nullptr},
      {"15", "", "15"},
      {".5", ".", "0.5"},
      {"5.", ".", "5"},
      {"-0.00", ".", "0"},
      {"+12.50E-1", ".", "1.25"},
      {"1\xd9\xab" "5", "\xd9\xab", "1.5"},  // a two-byte separator
      {"1234567890123456789012345678901234567850", ".", "1234567890123456789012345678901234567900"},
      {"0.000000000000000000000000000000000000004999999", ".", "0.000000000000000000000000000000000000004999999"},
      {"2.00000000000000000000000000000000000049999", ".", "2.0000000000000000000000000000000000005"},
      {"NaN", ".", "NaN"},
  };
  for (const Case& c : cases) {
    std::optional<Decimal> d = Decimal::parse(c.text, c.separator);
    if (c.expected == nullptr) {
      // The streamed message is evaluated only when the expectation fails, that is when d holds a
      // value, so d-> is never reached on an empty optional.
      EXPECT_FALSE(d.has_value()) << "'" << c.text << "' gave " << d->description();
    } else if (!d) {
      ADD_FAILURE() << "'" << c.text << "' does not parse";
    } else {
      EXPECT_EQ(d->description(), c.expected) << "'" << c.text << "'";
    }
  }
}

// parseDecimalExactly keeps parse's grammar but answers TooManyDigits where parse would round,
// overflow or underflow; on every text parse reads exactly, the two agree.
TEST(DecimalTest, ParsesExactlyOrSaysWhyNot) {
  using Status = DecimalParse::Status;
  // Refused texts are expected to leave value at zero alongside their status.
  struct Case {
    std::string text;
    Status status;
  } cases[] = {
      {"3.75", Status::Exact},
      {"+12.50E-1", Status::Exact},
      {"1e127", Status::Exact},
      {"1e164", Status::Exact},   // 10^37 x 10^127
      {"1e-128", Status::Exact},
      {"0e99999999999999999999", Status::Exact},
      {repeat('9', 38), Status::Exact},
      {repeat('9', 38) + "e-128", Status::Exact},
      {"1" + repeat('0', 38), Status::Exact},
      {"1." + repeat('0', 60), Status::Exact},
      {repeat('9', 39), Status::TooManyDigits},
      {"1" + repeat('0', 37) + "1", Status::TooManyDigits},  // rounds to the same 38 digits
      {repeat('9', 38) + "e-129", Status::TooManyDigits},
      {"1e165", Status::TooManyDigits},
      {"1e-129", Status::TooManyDigits},
      {"1e99999999999999999999", Status::TooManyDigits},
      {"", Status::NotANumber},
      {"NaN", Status::NotANumber},
      {"1e", Status::NotANumber},
      {" 1", Status::NotANumber},
      {repeat('9', 39) + "x", Status::NotANumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DecimalParse read = parseDecimalExactly(c.text);
    EXPECT_EQ(read.status, c.status);
    if (c.status == Status::Exact) {
      // Equality is by value, so an exact read must equal whatever parse gives for the same text.
      EXPECT_EQ(read.value, D(c.text));
    } else {
      EXPECT_TRUE(read.value.isZero());
    }
  }
  // The separator argument works as in parse.
  EXPECT_EQ(parseDecimalExactly("3,75", ",").value, D("3.75"));
}

TEST(DecimalTest, PrintsEveryDigitWithoutExponent) {
  // description writes every digit with no exponent; the largest value prints as 165 digits.
  EXPECT_EQ(D("1e100").description(), "1" + repeat('0', 100));
  EXPECT_EQ(D("-1e-128").description(), "-0." + repeat('0', 127) + "1");
  EXPECT_EQ(D(repeat('9', 38) + "e127").description(), repeat('9', 38) + repeat('0', 127));
  EXPECT_EQ(D("-12.50").description(","), "-12,5");
  EXPECT_EQ(D("0.0010").description(), "0.001");
  EXPECT_EQ(D("-0").description(), "0");
  // -1.5 + 1.50 sums to a zero that prints without a sign.
  EXPECT_EQ((D("-1.5") + D("1.50")).description(), "0");
  EXPECT_EQ(Decimal::notANumber().description(), "NaN");
  // The int64 minimum converts exactly, although its magnitude is one past the int64 maximum.
  EXPECT_EQ(Decimal(std::numeric_limits<int64_t>::min()).description(), "-9223372036854775808");
  // canonicalText and parse are inverses, NaN included.
  for (Decimal d : {D("-0.001"), D("1e127"), D("1e-128"), Decimal::notANumber(), Decimal::fromMantissa(7, 130)}) {
    // The round trip compares canonical texts rather than values because NaN never equals itself.
    std::optional<Decimal> back = Decimal::parse(d.canonicalText());
    ASSERT_TRUE(back.has_value()) << d.canonicalText();
    EXPECT_EQ(back->canonicalText(), d.canonicalText());
  }
}

TEST(DecimalTest, FaultsRaiseOrAnswerQuietValues) {
  // kNoScale rounds only to the digits kept, and noRaise makes faults answer quiet values.
  DecimalBehavior quiet = DecimalBehavior::noRaise(RoundingMode::Plain, DecimalBehavior::kNoScale);
  Decimal largest = D(repeat('9', 38) + "e127");
  Decimal smallest = D("1e-128");

  EXPECT_EQ(outcome([&] { return largest * Decimal(10); }), "Overflow");
  EXPECT_EQ(outcome([&] { return largest + D("5e127"); }), "Overflow");  // rounds up to 10^165
  // The sum is 10^38 - 1 + 0.4 units of 10^127, which rounds back down to the largest value with
  // no fault.
  EXPECT_EQ(outcome([&] { return largest + D("4e126"); }), largest.description());
  EXPECT_TRUE(largest.multiplying(Decimal(10), quiet).isNaN());
  EXPECT_EQ(outcome([&] { return Decimal(1) / Decimal(0); }), "DivideByZero");
  // 0/0 is also DivideByZero, not a separate fault.
  EXPECT_EQ(outcome([&] { return Decimal(0) / Decimal(0); }), "DivideByZero");
  EXPECT_TRUE(Decimal(1).dividing(Decimal(0), quiet).isNaN());
  // Below 10^-128 digits are kept at the exponent -128 while any remain; losing all of
  // them underflows, and the quiet answer is 0, not NaN.
  EXPECT_EQ((D("3e-128") / Decimal(2)).description(), "0." + repeat('0', 127) + "2");
  // 1e-128 / 3 is about 0.33e-128, which keeps no digit at all at the exponent -128.
  EXPECT_EQ(outcome([&] { return smallest / Decimal(3); }), "Underflow");
  EXPECT_EQ(outcome([&] { return smallest * smallest; }), "Underflow");
  EXPECT_EQ(smallest.dividing(Decimal(3), quiet).description(), "0");
  // Rounding to zero at a requested scale is no underflow.
  EXPECT_EQ(smallest.dividing(Decimal(3), DecimalBehavior{RoundingMode::Plain, 2, true, true, true}).description(),
            "0");
  // A NaN operand answers NaN without raising.
  EXPECT_TRUE((Decimal::notANumber() / Decimal(0)).isNaN());
  EXPECT_TRUE((Decimal(1) + Decimal::notANumber()).isNaN());
  EXPECT_TRUE((-Decimal::notANumber()).isNaN());
  // fromMantissa brings a large exponent into range when the digits allow.
  EXPECT_EQ(Decimal::fromMantissa(7, 130).description(), "7" + repeat('0', 130));
  // The third argument makes the value negative.
  EXPECT_EQ(Decimal::fromMantissa(125, -2, true).description(), "-1.25");
  // 10^200 lies beyond 10^165, so no shift of the digits brings it into range.
  EXPECT_EQ(outcome([] { return Decimal::fromMantissa(1, 200); }), "Overflow");
  EXPECT_EQ(outcome([] { return Decimal::fromMantissa(4, -129); }), "Underflow");
}

TEST(DecimalTest, BehaviourRoundsTheExactResultOnce) {
  // Each behaviour rounds the exact result once, at the given scale and mode, without raising.
  auto at = [](int scale, RoundingMode mode) { return DecimalBehavior::noRaise(mode, scale); };
  // 0.4999...95 (39 digits): rounding to 38 digits first would make it 0.5 and then 1.
  Decimal below = D("0.4" + repeat('9', 37));
  EXPECT_EQ(below.adding(D("5e-39"), at(0, RoundingMode::Plain)).description(), "0");
  // 1/3 is 0.333...; Up rounds toward positive infinity to 0.34, while for -1/3 Down gives -0.34
  // and Up gives -0.33.
  EXPECT_EQ((Decimal(1)).dividing(Decimal(3), at(2, RoundingMode::Up)).description(), "0.34");
  EXPECT_EQ((Decimal(-1)).dividing(Decimal(3), at(2, RoundingMode::Down)).description(), "-0.34");
  EXPECT_EQ((Decimal(-1)).dividing(Decimal(3), at(2, RoundingMode::Up)).description(), "-0.33");
  // 1.005 is a tie at two places; Bankers keeps the even digit 0, giving 1.00, which prints as
  // "1".
  EXPECT_EQ(D("1.005").multiplying(Decimal(1), at(2, RoundingMode::Bankers)).description(), "1");
  // 0.125 - 0.25 is -0.125, a tie; Bankers keeps the even 2 and gives -0.12.
  EXPECT_EQ(D("0.125").subtracting(D("0.25"), at(2, RoundingMode::Bankers)).description(), "-0.12");
  // The rate texts: 1.23456 at 4 places, and its inverse.
  Decimal rate = D("1.23456");
  EXPECT_EQ(rate.rounded(4).description(), "1.2346");
  // 1 / 1.23456 is 0.8100051...; at four places that is 0.8100, printed as "0.81".
  EXPECT_EQ(Decimal(1).dividing(rate, at(4, RoundingMode::Plain)).description(), "0.81");
}

TEST(DecimalTest, ComparesAndHashesByValue) {
  // Equality and hash go by value, whatever scale the text was written at.
  EXPECT_EQ(D("1.50"), D("1.5"));
  EXPECT_EQ(D("1.50").hash(), D("1.5").hash());
  EXPECT_EQ(D("1e5").hash(), Decimal(100000).hash());
  EXPECT_EQ(D("-0.00"), Decimal(0));
  EXPECT_EQ(D("-0.00").hash(), Decimal(0).hash());
  EXPECT_NE(D("1.5").hash(), D("-1.5").hash());
  EXPECT_LT(D("-2"), D("-1.99"));
  EXPECT_LT(D("9e126"), D("1e127"));
  // 99e-128 is 0.99e-126, just below 1e-126.
  EXPECT_GT(D("1e-126"), D("99e-128"));
  EXPECT_LE(D("1.0"), Decimal(1));
  EXPECT_GE(D("0.1"), D("-0.1"));

  Decimal nan = Decimal::notANumber();
  // compare puts NaN below every number and equal to itself, while the operators answer false for
  // NaN, against itself too.
  EXPECT_EQ(nan.compare(nan), 0);
  EXPECT_EQ(nan.compare(D("-1e127")), -1);
  EXPECT_EQ(D("-1e127").compare(nan), 1);
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan < Decimal(1) || nan > Decimal(1) || nan <= nan || nan >= nan);

  std::vector<Decimal> values = {D("3"), nan, D("-1"), D("2.50"), D("0"), D("2.5"), D("-1e-128")};
  // The sort goes through compare, since the operators give no strict weak ordering once NaN is
  // present.
  std::sort(values.begin(), values.end(), [](const Decimal& a, const Decimal& b) { return a.compare(b) < 0; });
  std::string order;
  for (const Decimal& d : values) order += d.description() + " ";
  EXPECT_EQ(order, "NaN -1 -0." + repeat('0', 127) + "1 0 2.5 2.5 3 ");
}

TEST(DecimalTest, ConvertsToIntegersAndDoubles) {
  // int64Value truncates toward zero, saturates at the int64 limits and answers 0 for NaN.
  EXPECT_EQ(D("12.99").int64Value(), 12);
  EXPECT_EQ(D("-12.99").int64Value(), -12);
  EXPECT_EQ(D("1e-100").int64Value(), 0);
  EXPECT_EQ(D("1e30").int64Value(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(D("-1e30").int64Value(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(D("9223372036854775808").int64Value(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(D("-9223372036854775808").int64Value(), std::numeric_limits<int64_t>::min());
  // Truncation leaves -9223372036854775807, not the saturated minimum.
  EXPECT_EQ(D("-9223372036854775807.9").int64Value(), -9223372036854775807);
  EXPECT_EQ(Decimal::notANumber().int64Value(), 0);
  // doubleValue must equal the double the same literal gives, at both tiny and 37-digit sizes.
  EXPECT_EQ(D("0.1").doubleValue(), 0.1);
  EXPECT_EQ(D("-1e-128").doubleValue(), -1e-128);
  EXPECT_EQ(D("1234567890123456789012345678901234567.8").doubleValue(), 1234567890123456789012345678901234567.8);
  EXPECT_TRUE(std::isnan(Decimal::notANumber().doubleValue()));
}

TEST(DecimalTest, PowerAndNegation) {
  EXPECT_EQ(D("1.1").power(2).description(), "1.21");
  EXPECT_EQ(Decimal(-2).power(3).description(), "-8");
  EXPECT_EQ(Decimal(2).power(126).description(), "85070591730234615865843651857942052864");
  // 2^127 has 39 digits, so its last is rounded away: "...105728" becomes "...105730".
  EXPECT_EQ(Decimal(2).power(127).description(), "170141183460469231731687303715884105730");  // 39 digits
  EXPECT_EQ(D("0.5").power(0).description(), "1");
  // Even a huge exponent on 1 answers exactly 1.
  EXPECT_EQ(Decimal(1).power(4000000000u).description(), "1");
  EXPECT_EQ(outcome([] { return Decimal(10).power(165); }), "Overflow");
  // 0.1^129 is 10^-129, below the smallest value 10^-128.
  EXPECT_EQ(outcome([] { return D("0.1").power(129); }), "Underflow");
  EXPECT_EQ((-D("1.5")).description(), "-1.5");
  EXPECT_EQ((-D("-1.5")).description(), "1.5");
  EXPECT_FALSE((-Decimal(0)).isNegative());
  // A default-constructed Decimal starts at zero: 0.10 + 0.20 - 0.05 is 0.25, times 4 is 1,
  // divided by 0.5 is 2.
  Decimal sum;
  sum += D("0.10");
  sum += D("0.20");
  sum -= D("0.05");
  sum *= Decimal(4);
  sum /= D("0.5");
  EXPECT_EQ(sum.description(), "2");
}

// Cross-checks against Python's decimal module: decimal_vectors.py writes the file.
TEST(DecimalTest, AgreesWithPythonDecimalVectors) {
  const char* root = std::getenv("TALLIFY_SOURCE_DIR");
  // With the variable unset, the file is looked for relative to the working directory.
  std::string path = std::string(root != nullptr ? root : ".") + "/tests/platform/foundation/decimal_vectors.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << "cannot read " << path;

  // Any name other than plain, down or up reads as Bankers.
  auto modeNamed = [](std::string_view name) {
    return name == "plain" ? RoundingMode::Plain
           : name == "down" ? RoundingMode::Down
           : name == "up"   ? RoundingMode::Up
                            : RoundingMode::Bankers;
  };
  // Maps an expected fault to the quiet answer: NaN for Overflow and DivideByZero, 0 for
  // Underflow, and any value to itself.
  auto quietOutcome = [](const std::string& expected) {
    if (expected == "Overflow" || expected == "DivideByZero") return std::string("NaN");
    if (expected == "Underflow") return std::string("0");
    return expected;
  };
  int cases = 0;
  int failures = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // gotQuiet stays "-" on lines with no quiet variant (round, parse, cmp), and the quiet check
    // skips them.
    std::string op, a, b, expected, got, gotQuiet = "-";
    fields >> op >> a >> b;
    // A round line is "round mode scale value expected", so a and b hold the mode and the scale.
    if (op == "round") {
      std::string value;
      fields >> value >> expected;
      got = D(value).rounded(std::stoi(b), modeNamed(a)).description();
    } else if (op == "parse") {
      fields >> expected;
      std::optional<Decimal> d = Decimal::parse(b, a);
      got = d ? d->description() : "none";
    } else {
      fields >> expected;
      Decimal x = D(a), y = D(b);
      // "op/mode": the operation rounding in that mode; plain "op": the operators.
      size_t slash = op.find('/');
      RoundingMode mode = slash == std::string::npos ? RoundingMode::Plain : modeNamed(op.substr(slash + 1));
      op = op.substr(0, slash);
      const DecimalBehavior quiet = DecimalBehavior::noRaise(mode, DecimalBehavior::kNoScale);
      const DecimalBehavior raising{mode, DecimalBehavior::kNoScale, true, true, true};
      // With a mode suffix, got comes from the raising behaviour in that mode; without one, got
      // stays empty and the operators fill it below.
      if (slash != std::string::npos) {
        if (op == "add") got = outcome([&] { return x.adding(y, raising); });
        if (op == "sub") got = outcome([&] { return x.subtracting(y, raising); });
        if (op == "mul") got = outcome([&] { return x.multiplying(y, raising); });
        if (op == "div") got = outcome([&] { return x.dividing(y, raising); });
      }
      if (op == "add") {
        if (got.empty()) got = outcome([&] { return x + y; });
        gotQuiet = x.adding(y, quiet).description();
      } else if (op == "sub") {
        if (got.empty()) got = outcome([&] { return x - y; });
        gotQuiet = x.subtracting(y, quiet).description();
      } else if (op == "mul") {
        if (got.empty()) got = outcome([&] { return x * y; });
        gotQuiet = x.multiplying(y, quiet).description();
      } else if (op == "div") {
        if (got.empty()) got = outcome([&] { return x / y; });
        gotQuiet = x.dividing(y, quiet).description();
      } else if (op == "cmp") {
        got = std::to_string(x.compare(y));
        // Equal values must also hash alike, or the line fails with this distinct text.
        if (got == "0" && x.hash() != y.hash()) got = "0 with different hashes";
      } else {
        ADD_FAILURE() << "unknown case: " << line;
        continue;
      }
    }
    ++cases;
    // A line passes when the result matches and, where there is a quiet variant, the quiet answer
    // matches the mapped expectation.
    bool ok = got == expected && (gotQuiet == "-" || gotQuiet == quietOutcome(expected));
    // Every result reads back as itself.
    if (ok && got != "none" && got.find_first_not_of("-0123456789.") == std::string::npos) {
      std::optional<Decimal> back = Decimal::parse(got);
      ok = back && back->description() == got;
    }
    // Every failure is counted, but only the first 20 are reported.
    if (!ok && ++failures <= 20) {
      ADD_FAILURE() << line << "\n  got " << got << " (quiet " << gotQuiet << ")";
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GE(cases, 6900) << "the vector file looks truncated";
}

}  // namespace
}  // namespace foundation
