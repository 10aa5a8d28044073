#include "model/ParseDecimal.h"

#include <gtest/gtest.h>

#include <string>

namespace tallify::test {
namespace {

using Status = foundation::DecimalParse::Status;

const std::string nines38(38, '9');
const std::string nines39(39, '9');

// Every editor reads what a person typed through readTypedNumber: the value exactly, or why
// it is refused; never a rounded value.
TEST(ParseDecimalTest, ReadsTypedTextExactlyOrSaysWhyNot) {
  struct Case {
    std::string text;
    Status status;
    std::string value;  // for Exact
  };
  const Case cases[] = {
      // Separators: "." first, then ",".
      {"3.75", Status::Exact, "3.75"},
      {"3,75", Status::Exact, "3.75"},
      {"1,234", Status::Exact, "1.234"},
      {".5", Status::Exact, "0.5"},
      {"5.", Status::Exact, "5"},
      {"1.2.3", Status::NotANumber, ""},
      {"1.2,3", Status::NotANumber, ""},
      {"1,000.5", Status::NotANumber, ""},
      {".", Status::NotANumber, ""},
      // Signs: "-" is read (the checks refuse it as not above 0), "+" is not.
      {"-4", Status::Exact, "-4"},
      {"-0", Status::Exact, "0"},
      {"+5", Status::NotANumber, ""},
      {"-", Status::NotANumber, ""},
      {"--5", Status::NotANumber, ""},
      // Blanks, empty, letters and exponent forms are no typed number.
      {"", Status::NotANumber, ""},
      {" 5", Status::NotANumber, ""},
      {"5 ", Status::NotANumber, ""},
      {"1 000", Status::NotANumber, ""},
      {"abc", Status::NotANumber, ""},
      {"12a", Status::NotANumber, ""},
      {"NaN", Status::NotANumber, ""},
      {"Inf", Status::NotANumber, ""},
      {"1e3", Status::NotANumber, ""},
      {"1E-2", Status::NotANumber, ""},
      {"1e400", Status::NotANumber, ""},
      // 38 significant digits are held; a 39th is refused, never rounded.
      {nines38, Status::Exact, nines38},
      {"-" + nines38, Status::Exact, "-" + nines38},
      {"0." + nines38, Status::Exact, "0." + nines38},
      {"1234567890123456789.0123456789012345678", Status::Exact, "1234567890123456789.0123456789012345678"},
      {"00000" + nines38 + ".000000", Status::Exact, nines38},  // leading and trailing zeros are not digits kept
      {"1" + std::string(38, '0'), Status::Exact, "1" + std::string(38, '0')},  // 10^38: one digit
      {nines39, Status::TooManyDigits, ""},
      {"9." + nines38, Status::TooManyDigits, ""},
      {"0.0" + nines39, Status::TooManyDigits, ""},
      {nines38 + "," + "9", Status::TooManyDigits, ""},
      {std::string(41, '9'), Status::TooManyDigits, ""},
      {"1" + std::string(400, '0'), Status::TooManyDigits, ""},  // beyond the range
      {"0." + std::string(200, '0') + "1", Status::TooManyDigits, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE('"' + c.text + '"');
    const foundation::DecimalParse read = readTypedNumber(c.text);
    EXPECT_EQ(read.status, c.status);
    const std::string expected = c.status == Status::Exact ? c.value : "0";
    EXPECT_EQ(read.value.description(), expected);
    EXPECT_EQ(parseDecimal(c.text).description(), expected) << "parseDecimal gives the value or 0";
  }
}

}  // namespace
}  // namespace tallify::test
