#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace foundation {

// How a result is brought to fewer digits.
enum class RoundingMode {
  Plain,    // to the nearest, halves away from zero (12.345 -> 12.35, -0.005 -> -0.01)
  Down,     // towards negative infinity
  Up,       // towards positive infinity
  Bankers,  // to the nearest, halves to the even neighbour
};

class DecimalError : public std::runtime_error {
 public:
  enum class Kind { DivideByZero, Overflow, Underflow };
  DecimalError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// What an operation does with its result: optionally round it to `scale` digits after
// the point, and whether faults raise (throw DecimalError) or answer a quiet value (NaN
// on overflow and division by zero, 0 on underflow). The platform's
// NSDecimalNumberHandler. `kNoScale` keeps every digit the 38-digit precision allows.
struct DecimalBehavior {
  static constexpr int kNoScale = 32767;
  RoundingMode mode = RoundingMode::Plain;
  int scale = kNoScale;
  bool raiseOnOverflow = true;
  bool raiseOnUnderflow = true;
  bool raiseOnDivideByZero = true;

  // Plain rounding, no scale, raising on every fault: what the operators use.
  static DecimalBehavior defaultBehavior() { return {}; }
  // Rounds to `scale` in `mode` and never raises (NaN, or 0 on underflow, instead).
  static DecimalBehavior noRaise(RoundingMode mode, int scale) {
    return {mode, scale, false, false, false};
  }
};

// The platform's decimal number (NSDecimalNumber): a sign, up to 38 significant decimal
// digits, a decimal exponent in [-128, 127], or NaN ("not a number"). Arithmetic is exact
// while the result fits in 38 digits, and otherwise rounds to 38 significant digits in the
// plain mode. A value type; cheap to copy. Money in this project is only ever a Decimal.
//
// Rounding: every result is rounded once, from the exact value, to the coarsest of
// 38 significant digits, the exponent -128 and (under a behaviour) the behaviour's scale,
// in the behaviour's mode (plain for the operators). So a result below 10^-128 keeps
// what digits it can at the exponent -128 (3E-128 / 2 is 2E-128).
//
// Faults: division by zero (0 / 0 included); overflow, a result that after rounding is
// 10^165 or more in magnitude (no 38-digit mantissa with an exponent up to 127 holds it);
// underflow, a non-zero result that rounds to 0 at the exponent -128 (rounding to 0 at
// a coarser requested scale is no fault). The operators raise DecimalError on them; the
// variants taking a DecimalBehavior answer NaN (overflow, division by zero) or 0
// (underflow) when the behaviour does not raise. Any operation with a NaN operand
// answers NaN and raises nothing.
//
// The mantissa is not kept normalised: 1.50 may be held as 150 x 10^-2. Every public
// observation (compare, ==, hash, description) is by numeric value.
class Decimal {
 public:
  static constexpr int kMaxDigits = 38;
  static constexpr int kMinExponent = -128;
  static constexpr int kMaxExponent = 127;

  // Zero.
  Decimal() = default;
  // The integer, exactly (every int64 fits in 38 digits).
  Decimal(int64_t value);  // NOLINT: implicit on purpose, `amount * 2` reads naturally
  Decimal(int value) : Decimal(static_cast<int64_t>(value)) {}  // NOLINT
  // mantissa x 10^exponent. Raises DecimalError (Overflow, or Underflow when it rounds
  // to 0 below 10^-128) when it cannot be represented; a mantissa longer than 38 digits
  // is rounded (plain).
  static Decimal fromMantissa(uint64_t mantissa, int exponent, bool negative = false);

  static Decimal zero() { return Decimal(); }
  static Decimal one() { return Decimal(int64_t{1}); }
  static Decimal notANumber();

  // Parses plain decimal text: optional leading '+' or '-', digits with at most one
  // `decimalSeparator` (a digit on at least one side: "5." and ".5" parse; an empty
  // separator admits no fraction), optionally followed by an exponent ("e" or "E",
  // optional sign, digits). No grouping, no surrounding white space, never through a
  // binary float. More than 38 significant digits round (plain), as does a value below
  // 10^-128 that keeps a digit at the exponent -128. The text "NaN" gives NaN (so
  // canonicalText round-trips). Answers nothing for anything else, including the empty
  // text, a missing digit ("-", ".", "1e"), and values that overflow or underflow to 0.
  [[nodiscard]] static std::optional<Decimal> parse(std::string_view text, std::string_view decimalSeparator = ".");

  bool isNaN() const { return nan_; }
  bool isZero() const { return !nan_ && mantissaIsZero(); }
  bool isNegative() const { return !nan_ && negative_ && !mantissaIsZero(); }

  // Arithmetic with the default behaviour: raises DecimalError on a fault.
  Decimal operator+(const Decimal& other) const;
  Decimal operator-(const Decimal& other) const;
  Decimal operator*(const Decimal& other) const;
  Decimal operator/(const Decimal& other) const;
  Decimal operator-() const;  // the same as multiplying by -1; never raises
  Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
  Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
  Decimal& operator*=(const Decimal& other) { return *this = *this * other; }
  Decimal& operator/=(const Decimal& other) { return *this = *this / other; }
  // this^exponent for a whole, non-negative exponent (x^0 = 1), by repeated squaring:
  // each step rounds to 38 digits, so a long result may differ from the exactly rounded
  // power in its last digit. Raises like the operators.
  Decimal power(unsigned exponent) const;

  // The same operations under a behaviour: the exact result is rounded once to
  // behavior.scale (or 38 digits, whichever is coarser) in behavior.mode, and a fault
  // answers NaN (0 on underflow) unless the behaviour raises.
  Decimal adding(const Decimal& other, const DecimalBehavior& behavior) const;
  Decimal subtracting(const Decimal& other, const DecimalBehavior& behavior) const;
  Decimal multiplying(const Decimal& other, const DecimalBehavior& behavior) const;
  Decimal dividing(const Decimal& other, const DecimalBehavior& behavior) const;
  // Rounds to `behavior.scale` digits after the point (a negative scale rounds to tens,
  // hundreds, ...). decimalNumberByRoundingAccordingToBehavior. A value already that
  // coarse comes back unchanged; only a negative scale can overflow (9E164 at -165, up).
  Decimal rounding(const DecimalBehavior& behavior) const;
  // Shorthand for rounding(DecimalBehavior::noRaise(mode, scale)).
  Decimal rounded(int scale, RoundingMode mode = RoundingMode::Plain) const;

  // -1, 0 or 1 by numeric value (1.50 equals 1.5). NaN compares below every number and
  // equal to NaN, so sorting is total; the relational operators are numeric and answer
  // false whenever an operand is NaN (NaN == NaN is false).
  int compare(const Decimal& other) const;
  bool operator==(const Decimal& other) const;
  bool operator<(const Decimal& other) const;
  bool operator<=(const Decimal& other) const;
  bool operator>(const Decimal& other) const;
  bool operator>=(const Decimal& other) const;

  // The value as the platform prints it: "-" for negatives, the integer digits ("0" when
  // there are none), then `decimalSeparator` and the fraction without trailing zeros; no
  // grouping, no exponent. Zero prints "0", never "-0". NaN prints "NaN".
  std::string description(std::string_view decimalSeparator = ".") const;
  // Canonical text for storage: description(".") except that it is the exact inverse of
  // parse(text) for every value, NaN included.
  std::string canonicalText() const { return description("."); }

  // Nearest double (for analytics values and display only; never for money arithmetic).
  // NaN gives a quiet NaN.
  double doubleValue() const;
  // Truncated towards zero; saturates at the int64 limits; NaN gives 0.
  int64_t int64Value() const;

  // Hash by numeric value (equal values hash equal: 1.50 and 1.5; every zero alike).
  size_t hash() const;

 private:
  friend struct DecimalKernel;  // the arithmetic in Decimal.cpp

  bool mantissaIsZero() const { return mantissaHigh_ == 0 && mantissaLow_ == 0; }

  // mantissa = mantissaHigh_ * 2^64 + mantissaLow_, at most 38 decimal digits; the
  // value is (-1)^negative_ x mantissa x 10^exponent_, exponent_ in [-128, 127]. Zero
  // may carry any exponent and sign; neither is observable.
  uint64_t mantissaHigh_ = 0;
  uint64_t mantissaLow_ = 0;
  int16_t exponent_ = 0;
  bool negative_ = false;
  bool nan_ = false;
};

}  // namespace foundation

template <>
struct std::hash<foundation::Decimal> {
  size_t operator()(const foundation::Decimal& d) const { return d.hash(); }
};
