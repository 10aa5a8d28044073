/*
 * Decimal arithmetic on a sign, a NaN flag, a 128-bit mantissa held as two 64-bit halves, and a
 * 16-bit exponent. DecimalKernel works directly on those fields. Each operation first tries a
 * narrow path in 128-bit integers that needs no rounding; otherwise it forms the exact result, or
 * enough digits of it plus a sticky bit, in 256 bits. finish then rounds it once to 38 digits, the
 * exponent floor and the behavior's scale, and reports a Fault that settle turns into an
 * exception, a NaN or zero. Parsing feeds its digits through the same finish, so text and
 * arithmetic round alike.
 */
#include "platform/foundation/Decimal.h"
#include "platform/foundation/DecimalParse.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/foundation/DecimalWide.h"

namespace foundation {

using decimal_detail::digitCount;
using decimal_detail::pow10;
using decimal_detail::U128;
using decimal_detail::U256;

namespace {

// Outcomes of finish and of the divisor check; settle decides, per behavior, whether each throws
// or yields a value.
enum class Fault { None, Overflow, Underflow, DivideByZero };

constexpr int64_t kNoScaleValue = DecimalBehavior::kNoScale;

// Whether dropping digits moves the kept magnitude `kept` one unit away from zero.
// `roundDigit` is the first dropped digit, `rest` whether anything after it is non-zero.
bool roundsAway(RoundingMode mode, bool negative, U128 kept, unsigned roundDigit, bool rest) {
  // Works on magnitudes. Plain rounds half away from zero, Bankers sends an exact half to the even
  // kept value, and Down and Up round toward negative and positive infinity. Example in Down:
  // -1.21 to one place keeps 12 with round digit 1, which rounds away to 13, giving -1.3.
  switch (mode) {
    case RoundingMode::Plain:
      return roundDigit >= 5;
    case RoundingMode::Bankers:
      return roundDigit > 5 || (roundDigit == 5 && (rest || (kept & 1) != 0));
    case RoundingMode::Down:
      return negative && (roundDigit != 0 || rest);
    case RoundingMode::Up:
      return !negative && (roundDigit != 0 || rest);
  }
  return false;
}

// Drops trailing zero digits of `m` while the exponent stays below `limit`.
void stripZeros(U128& m, int64_t& exponent, int64_t limit) {
  // Example: m 1200, exponent -2, limit 0 gives m 12, exponent 0. If the limit is reached first,
  // the remaining zeros stay.
  while (exponent < limit && m != 0) {
    uint64_t rest;
    U128 next = decimal_detail::divide(m, 10, &rest);
    if (rest != 0) break;
    m = next;
    ++exponent;
  }
}

// Callers pass only Overflow, Underflow or DivideByZero, so the default case is the division
// fault.
[[noreturn]] void raise(Fault fault) {
  switch (fault) {
    case Fault::Overflow:
      throw DecimalError(DecimalError::Kind::Overflow, "Decimal overflow");
    case Fault::Underflow:
      throw DecimalError(DecimalError::Kind::Underflow, "Decimal underflow");
    default:
      throw DecimalError(DecimalError::Kind::DivideByZero, "Decimal division by zero");
  }
}

// Writes the decimal digits of `v` (< 10^38), most significant first; answers the count.
int writeDigits(U128 v, char* out) {
  uint64_t high = static_cast<uint64_t>(v >> 64);
  // Values below 2^64 are written directly. Larger ones are split by 10^19, and the low part is
  // written as exactly 19 digits with its leading zeros, so 10^19 becomes 1 followed by nineteen
  // zeros. The upper part fits 64 bits because v is below 10^38.
  if (high == 0) {
    return static_cast<int>(std::to_chars(out, out + 40, static_cast<uint64_t>(v)).ptr - out);
  }
  uint64_t low;
  uint64_t upper = static_cast<uint64_t>(decimal_detail::divide(v, decimal_detail::kPow10x64.v[19], &low));
  int n = static_cast<int>(std::to_chars(out, out + 40, upper).ptr - out);
  for (int i = 18; i >= 0; --i) {
    out[n + i] = static_cast<char>('0' + low % 10);
    low /= 10;
  }
  return n + 19;
}

// Spreads every input bit over the whole word, so values that differ in one digit or in the
// exponent land far apart in a hash table.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

// Does all arithmetic on Decimal's private fields in one place, so the public methods only pick a
// behavior and delegate.
struct DecimalKernel {
  static U128 mantissa(const Decimal& d) {
    return (static_cast<U128>(d.mantissaHigh_) << 64) | d.mantissaLow_;
  }

  // No range check: callers keep m below 10^38 and the exponent within int16_t and the Decimal
  // range.
  static Decimal make(U128 m, int64_t exponent, bool negative) {
    Decimal d;
    d.mantissaHigh_ = static_cast<uint64_t>(m >> 64);
    d.mantissaLow_ = static_cast<uint64_t>(m);
    d.exponent_ = static_cast<int16_t>(exponent);
    d.negative_ = negative;
    return d;
  }

  // A NaN with all other fields at their defaults; arithmetic on it gives NaN again.
  static Decimal nan() {
    Decimal d;
    d.nan_ = true;
    return d;
  }

  // Brings the exact magnitude `exact` x 10^exponent, plus (when `sticky`) some positive
  // amount below its last digit, into range: one rounding in `mode` to the coarsest of
  // 38 significant digits, the exponent -128 and `scale`. Callers that pass `sticky`
  // guarantee `exact` has at least 39 digits, so that at least one digit is dropped and
  // the sticky part only ever decides between "exactly half" and "above half".
  // `strip` removes trailing zeros from the result.
  // `rounded`, when given, learns whether any non-zero digit was dropped.
  static Fault finish(const U256& exact, int64_t exponent, bool sticky, bool negative,
                      RoundingMode mode, int scale, bool strip, Decimal* out, bool* rounded = nullptr) {
    *out = Decimal();
    if (rounded) *rounded = false;
    // Zero with nothing below it is an exact zero: a positive zero with exponent 0, whatever sign
    // was asked for.
    if (exact.isZero() && !sticky) return Fault::None;
    int64_t digits = digitCount(exact);
    // Example: exact 123456 with exponent -4 (12.3456) and scale 2 gives drop = max(6 - 38, -128 +
    // 4, -2 + 4, 0) = 2. Below, the first division by 10 leaves remainder 6, so rest is true. The
    // next leaves kept 1234 and round digit 5, and Plain rounds away to 1235 at exponent -2, that
    // is 12.35.
    int64_t drop = std::max({digits - Decimal::kMaxDigits, Decimal::kMinExponent - exponent,
                             -static_cast<int64_t>(scale) - exponent, int64_t{0}});
    U128 kept;
    bool inexact = false;
    if (drop == 0) {
      kept = exact.low128();
    } else {
      U256 q;
      unsigned roundDigit = 0;
      bool rest = true;  // the whole of a non-zero `exact` lies below the round digit
      if (drop <= digits) {
        q = exact;
        rest = sticky;
        // divideSmall takes a 64-bit divisor, so all but the last dropped digit are removed in
        // chunks of at most 19 digits, each feeding rest; the last division yields the round
        // digit.
        for (int64_t k = drop - 1; k > 0;) {
          int step = k < 19 ? static_cast<int>(k) : 19;
          uint64_t r;
          q = q.divideSmall(decimal_detail::kPow10x64.v[step], &r);
          rest = rest || r != 0;
          k -= step;
        }
        uint64_t r;
        q = q.divideSmall(10, &r);
        roundDigit = static_cast<unsigned>(r);
      }
      kept = q.low128();
      inexact = roundDigit != 0 || rest;
      if (rounded) *rounded = inexact;
      if (roundsAway(mode, negative, kept, roundDigit, rest)) {
        ++kept;
        // A carry can turn 38 nines into 10^38, one digit too many. It becomes 10^37 with the
        // exponent one higher, which is the same value.
        if (kept == pow10(Decimal::kMaxDigits)) {
          kept = pow10(Decimal::kMaxDigits - 1);
          ++drop;
        }
      }
      exponent += drop;
    }
    if (kept == 0) {
      // All digits gone. Only a fault when the exponent floor, not a requested scale,
      // took them.
      if (inexact && scale > -Decimal::kMinExponent) return Fault::Underflow;
      return Fault::None;
    }
    // Products and quotients pass strip; sums, rounding, parsing and fromMantissa keep their
    // trailing zeros.
    if (strip) stripZeros(kept, exponent, Decimal::kMaxExponent);
    // An exponent above the maximum is moved into the mantissa as trailing zeros while the
    // mantissa still fits 38 digits: kept 12 at two above the maximum becomes 1200 at the maximum.
    if (exponent > Decimal::kMaxExponent) {
      int64_t shift = exponent - Decimal::kMaxExponent;
      if (digitCount(kept) + shift > Decimal::kMaxDigits) return Fault::Overflow;
      kept *= pow10(static_cast<int>(shift));
      exponent = Decimal::kMaxExponent;
    }
    *out = make(kept, exponent, negative);
    return Fault::None;
  }

  // Overflow and division by zero yield NaN, and underflow yields zero, unless the behavior asks
  // for the exception instead.
  static Decimal settle(Fault fault, const Decimal& value, const DecimalBehavior& behavior) {
    switch (fault) {
      case Fault::None:
        return value;
      case Fault::Overflow:
        if (behavior.raiseOnOverflow) raise(fault);
        return nan();
      case Fault::Underflow:
        if (behavior.raiseOnUnderflow) raise(fault);
        return Decimal();
      case Fault::DivideByZero:
        if (behavior.raiseOnDivideByZero) raise(fault);
        return nan();
    }
    return value;
  }

  static Decimal add(const Decimal& a, const Decimal& b, bool subtract, const DecimalBehavior& behavior) {
    if (a.nan_ || b.nan_) return nan();
    // Subtraction is addition with b's sign flipped.
    bool bNegative = b.negative_ != subtract;
    // Money: both mantissas within 64 bits and exponents close, so the exact sum fits in
    // 128 bits.
    if ((a.mantissaHigh_ | b.mantissaHigh_) == 0) {
      // Both mantissas fit 64 bits and diff is within 19, so scaling one of them by at most 10^19
      // keeps it below 2^128, and adding the other unscaled one still fits. Example: 1.25 (125,
      // -2) plus 3 (3, 0) scales 3 to 300 and gives 425 at exponent -2. The result is taken as it
      // stands only when it has at most 38 digits and needs no rounding to the scale.
      int diff = a.exponent_ - b.exponent_;
      if (diff >= -19 && diff <= 19) {
        U128 x = a.mantissaLow_;
        U128 y = b.mantissaLow_;
        int exponent = a.exponent_;
        if (diff > 0) {
          x *= decimal_detail::kPow10x64.v[diff];
          exponent = b.exponent_;
        } else if (diff < 0) {
          y *= decimal_detail::kPow10x64.v[-diff];
        }
        U128 sum;
        bool negative;
        if (a.negative_ == bNegative) {
          sum = x + y;
          negative = bNegative;
        } else if (x >= y) {
          sum = x - y;
          negative = a.negative_;
        } else {
          sum = y - x;
          negative = bNegative;
        }
        if (sum < pow10(Decimal::kMaxDigits) && exponent >= -static_cast<int64_t>(behavior.scale)) {
          // A zero difference is stored as positive, so 2 - 2 gives the same zero as 0.
          return make(sum, exponent, negative && sum != 0);
        }
      }
    }
    // addNarrow rounds half up only and knows no scale, so it is tried just for that behavior.
    if (behavior.mode == RoundingMode::Plain && behavior.scale == DecimalBehavior::kNoScale) {
      Decimal out;
      if (addNarrow(mantissa(a), a.exponent_, a.negative_, mantissa(b), b.exponent_, bNegative, &out)) return out;
    }
    return addWide(a, b, bNegative, behavior);
  }

  // Long values (running sums of converted amounts and shares): the sum of two
  // magnitudes below 10^38 whose exponents are at most 38 apart, rounded once (plain, no
  // scale) in 128-bit integers. Answers false, leaving it to addWide, for a difference
  // that would have to borrow below the kept digits or an exponent beyond the range.
  static bool addNarrow(U128 ma, int64_t ea, bool aNegative, U128 mb, int64_t eb, bool bNegative, Decimal* out) {
    // Ordered so that a has the higher exponent; d is how far a's digits shift left to meet b's.
    if (ea < eb) {
      std::swap(ma, mb);
      std::swap(ea, eb);
      std::swap(aNegative, bNegative);
    }
    const int64_t d = ea - eb;
    if (d > Decimal::kMaxDigits) return false;
    const U128 limit = pow10(Decimal::kMaxDigits);
    U128 kept;
    int64_t exponent = eb;
    bool negative = aNegative;
    bool away = false;
    // Example: a is 5 at exponent 2, b is 3 at exponent 0, so d is 2, x is 500, and the sum is 503
    // at exponent 0. Both terms are below 10^38, so a sum reaching 10^38 has 39 digits and drops
    // one, rounding half up.
    if (digitCount(ma) + d <= Decimal::kMaxDigits) {
      // Aligned exactly on b's exponent: the exact sum has at most 39 digits.
      const U128 x = ma * pow10(static_cast<int>(d));
      if (aNegative == bNegative) {
        kept = x + mb;
      } else if (x >= mb) {
        kept = x - mb;
      } else {
        kept = mb - x;
        negative = bNegative;
      }
      if (kept >= limit) {
        away = kept % 10 >= 5;
        kept /= 10;
        ++exponent;
      }
    } else {
      if (aNegative != bNegative) return false;
      // a x 10^d has more than 38 digits: exact = (ma + mb / 10^d) x 10^d + mb % 10^d,
      // of which the 38 leading digits are kept.
      const U128 p = pow10(static_cast<int>(d));
      const U128 high = ma + mb / p;
      const U128 low = mb % p;
      // When drop is at most d, only digits of low are dropped and the first dropped one decides.
      // When drop is d + 1, all of low goes along with the last digit of high; plain rounding
      // looks only at the first dropped digit, so high % 10 alone decides.
      const int64_t drop = digitCount(high) + d - Decimal::kMaxDigits;  // 1 .. d + 1
      if (drop <= d) {
        const U128 unit = pow10(static_cast<int>(drop));
        kept = high * pow10(static_cast<int>(d - drop)) + low / unit;
        away = low % unit >= 5 * pow10(static_cast<int>(drop - 1));
      } else {
        kept = high / 10;
        away = high % 10 >= 5;
      }
      exponent += drop;
    }
    if (away && ++kept == limit) {
      kept = pow10(Decimal::kMaxDigits - 1);
      ++exponent;
    }
    // Above the maximum exponent it gives up, and addWide decides between padding with zeros and
    // overflow.
    if (exponent > Decimal::kMaxExponent) return false;
    *out = make(kept, exponent, negative && kept != 0);
    return true;
  }

  // Out of line so the money path above stays a small leaf function.
  [[gnu::noinline]] static Decimal addWide(const Decimal& a, const Decimal& b, bool bNegative,
                                           const DecimalBehavior& behavior) {
    U128 ma = mantissa(a);
    U128 mb = mantissa(b);
    bool aNegative = a.negative_;
    int64_t ea = a.exponent_;
    int64_t eb = b.exponent_;
    U256 exact;
    int64_t exponent;
    bool negative;
    // A zero operand leaves the other one exactly, still passed through finish so that the scale
    // applies.
    if (mb == 0 || ma == 0) {
      bool aIsResult = mb == 0;
      exact = U256::from(aIsResult ? ma : mb);
      exponent = aIsResult ? ea : eb;
      negative = aIsResult ? aNegative : bNegative;
    } else {
      if (ea < eb) {
        std::swap(ma, mb);
        std::swap(ea, eb);
        std::swap(aNegative, bNegative);
      }
      int64_t na = digitCount(ma);
      int64_t nb = digitCount(mb);
      U256 x;
      U256 y;
      if (eb + nb <= ea + na - 40) {
        // b lies wholly below every digit the result can keep (at least two digits
        // below the round digit): it only tells that something non-zero is there, so
        // it stands in as one unit below a 41-digit scaled a.
        x = U256::from(ma).multiplyPow10(static_cast<int>(41 - na));
        y = U256::from(1);
        exponent = ea + na - 41;
      } else {
        // At most 77 digits: exact.
        x = U256::from(ma).multiplyPow10(static_cast<int>(ea - eb));
        y = U256::from(mb);
        exponent = eb;
      }
      if (aNegative == bNegative) {
        exact = decimal_detail::add(x, y);
        negative = aNegative;
      } else if (decimal_detail::compare(x, y) >= 0) {
        exact = decimal_detail::subtract(x, y);
        negative = aNegative;
      } else {
        exact = decimal_detail::subtract(y, x);
        negative = bNegative;
      }
    }
    Decimal out;
    // strip is false: a sum keeps its finer exponent, so 1.50 + 1.50 stays 3.00 (300 at exponent
    // -2), here as on the fast path.
    Fault fault = finish(exact, exponent, false, negative, behavior.mode, behavior.scale, false, &out);
    return settle(fault, out, behavior);
  }

  static Decimal multiply(const Decimal& a, const Decimal& b, const DecimalBehavior& behavior) {
    if (a.nan_ || b.nan_) return nan();
    bool negative = a.negative_ != b.negative_;
    int64_t exponent = int64_t{a.exponent_} + b.exponent_;
    // Two 64-bit mantissas multiply exactly into 128 bits. Example: 2.50 times 4 gives 1000 at
    // exponent -2, which stripZeros turns into 1 at exponent 1, the value 10; unlike sums,
    // products drop trailing zeros.
    if ((a.mantissaHigh_ | b.mantissaHigh_) == 0) {
      U128 p = static_cast<U128>(a.mantissaLow_) * b.mantissaLow_;
      // A zero product is a plain positive zero, whatever the signs and exponents.
      if (p == 0) return Decimal();
      if (p < pow10(Decimal::kMaxDigits) && exponent >= Decimal::kMinExponent &&
          exponent >= -static_cast<int64_t>(behavior.scale)) {
        stripZeros(p, exponent, Decimal::kMaxExponent);
        // When the stripped exponent is still above the maximum, the wide path decides whether
        // padding fits or the product overflows.
        if (exponent <= Decimal::kMaxExponent) return make(p, exponent, negative);
      }
    }
    return multiplyWide(a, b, behavior);
  }

  [[gnu::noinline]] static Decimal multiplyWide(const Decimal& a, const Decimal& b,
                                                const DecimalBehavior& behavior) {
    bool negative = a.negative_ != b.negative_;
    int64_t exponent = int64_t{a.exponent_} + b.exponent_;
    Decimal out;
    Fault fault = finish(decimal_detail::multiply(mantissa(a), mantissa(b)), exponent, false, negative,
                         behavior.mode, behavior.scale, true, &out);
    return settle(fault, out, behavior);
  }

  static Decimal divide(const Decimal& a, const Decimal& b, const DecimalBehavior& behavior) {
    if (a.nan_ || b.nan_) return nan();
    // The divisor is checked first, so 0 / 0 is a division by zero, not zero.
    if (b.mantissaIsZero()) return settle(Fault::DivideByZero, Decimal(), behavior);
    if (a.mantissaIsZero()) return Decimal();
    U128 ma = mantissa(a);
    U128 mb = mantissa(b);
    // Scale the dividend so the quotient has at least 39 digits (and the dividend at
    // most 77): the 39th digit and the remainder decide the rounding exactly.
    int shift = 39 + digitCount(mb) - digitCount(ma);
    bool remainder;
    U256 q = decimal_detail::divide(U256::from(ma).multiplyPow10(shift), mb, &remainder);
    int64_t exponent = int64_t{a.exponent_} - b.exponent_ - shift;
    Decimal out;
    Fault fault = finish(q, exponent, remainder, a.negative_ != b.negative_, behavior.mode,
                         behavior.scale, true, &out);
    return settle(fault, out, behavior);
  }

  static Decimal round(const Decimal& d, const DecimalBehavior& behavior) {
    if (d.nan_) return nan();
    // A value already at the scale or coarser is returned unchanged. Example: 1.005 (1005, -3)
    // rounded to scale 2 in Plain drops the 5 and rounds away, giving 1.01.
    if (d.mantissaIsZero() || d.exponent_ >= -static_cast<int64_t>(behavior.scale)) return d;
    Decimal out;
    Fault fault = finish(U256::from(mantissa(d)), d.exponent_, false, d.negative_, behavior.mode,
                         behavior.scale, false, &out);
    return settle(fault, out, behavior);
  }

  static int compareMagnitude(const Decimal& a, const Decimal& b) {
    U128 ma = mantissa(a);
    U128 mb = mantissa(b);
    if (a.exponent_ != b.exponent_) {
      // adjusted is the position just above the leading digit, and a higher one means a larger
      // magnitude. Example: 1.5 (15, -1) gives 1 and 0.25 (25, -2) gives 0. Callers pass only
      // non-zero values.
      int adjustedA = a.exponent_ + digitCount(ma);
      int adjustedB = b.exponent_ + digitCount(mb);
      if (adjustedA != adjustedB) return adjustedA < adjustedB ? -1 : 1;
      // Same leading position: the difference of exponents is below 38, so the
      // aligned mantissa still has at most 38 digits.
      if (a.exponent_ > b.exponent_) {
        ma *= pow10(a.exponent_ - b.exponent_);
      } else {
        mb *= pow10(b.exponent_ - a.exponent_);
      }
    }
    return ma == mb ? 0 : (ma < mb ? -1 : 1);
  }

  // What reading a text found: a value (rounded or not), no number, or a number out of range.
  enum class Read { Exact, Rounded, Syntax, OutOfRange };

  static std::optional<Decimal> parse(std::string_view text, std::string_view separator) {
    // Only the exact text "NaN" is read as NaN. A text that needed rounding is still accepted,
    // while a syntax error or an out-of-range value gives nothing.
    if (text == "NaN") return nan();
    Decimal out;
    Read read = readNumber(text, separator, &out);
    if (read == Read::Exact || read == Read::Rounded) return out;
    return std::nullopt;
  }

  // The grammar of parse without "NaN".
  static Read readNumber(std::string_view text, std::string_view separator, Decimal* result) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negative = text[i] == '-';
      ++i;
    }
    // Keeps 39 significant digits exactly; later ones only count as "something non-zero".
    U256 digits;
    int significant = 0;
    int64_t exponent = 0;
    bool sticky = false;
    bool anyDigit = false;
    bool fraction = false;
    while (i < text.size()) {
      char c = text[i];
      if (c >= '0' && c <= '9') {
        anyDigit = true;
        unsigned d = static_cast<unsigned>(c - '0');
        // Keeps 39 digits, one past the 38 a Decimal holds, so that finish sees the round digit
        // itself. Leading zeros are skipped but still move a fraction's exponent: "0.0012" gives
        // 12 at exponent -4.
        if (significant < Decimal::kMaxDigits + 1) {
          if (significant > 0 || d != 0) {
            digits = digits.multiplyAdd(10, d);
            ++significant;
          }
          if (fraction) --exponent;
        } else {
          sticky = sticky || d != 0;
          if (!fraction) ++exponent;
        }
        ++i;
      } else if (!fraction && !separator.empty() && text.compare(i, separator.size(), separator) == 0) {
        fraction = true;
        i += separator.size();
      } else {
        break;
      }
    }
    // Text with no digit at all, such as "", "-" or a lone separator, is not a number.
    if (!anyDigit) return Read::Syntax;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      bool exponentNegative = false;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        exponentNegative = text[i] == '-';
        ++i;
      }
      size_t start = i;
      int64_t value = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Far beyond any representable exponent; saturating keeps the sum from overflowing.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), 1'000'000'000);
        ++i;
      }
      // An e needs at least one digit after its optional sign.
      if (i == start) return Read::Syntax;
      exponent += exponentNegative ? -value : value;
    }
    // Anything left over, a space included, makes the whole text invalid.
    if (i != text.size()) return Read::Syntax;
    bool rounded = false;
    // sticky is set only after 39 digits were kept, which meets finish's requirement that at least
    // one digit be dropped.
    if (finish(digits, exponent, sticky, negative, RoundingMode::Plain, DecimalBehavior::kNoScale,
               false, result, &rounded) != Fault::None) {
      return Read::OutOfRange;
    }
    return rounded ? Read::Rounded : Read::Exact;
  }

  static std::string describe(const Decimal& d, std::string_view separator) {
    if (d.nan_) return "NaN";
    if (d.mantissaIsZero()) return "0";
    // Room for the at most 38 digits a mantissa has.
    char digits[40];
    int count = writeDigits(mantissa(d), digits);
    int exponent = d.exponent_;
    // Only trailing zeros right of the separator are trimmed: 1500 at exponent -2 reads "15", 15
    // at exponent -3 reads "0.015", and 1 at exponent 1 reads "10". No exponent notation is used.
    while (exponent < 0 && digits[count - 1] == '0') {
      --count;
      ++exponent;
    }
    std::string out;
    out.reserve(static_cast<size_t>(count + (exponent < 0 ? -exponent : exponent)) + separator.size() + 3);
    if (d.negative_) out += '-';
    if (exponent >= 0) {
      out.append(digits, static_cast<size_t>(count));
      out.append(static_cast<size_t>(exponent), '0');
      return out;
    }
    int integerDigits = count + exponent;
    if (integerDigits > 0) {
      out.append(digits, static_cast<size_t>(integerDigits));
      out += separator;
      out.append(digits + integerDigits, static_cast<size_t>(count - integerDigits));
    } else {
      out += '0';
      out += separator;
      out.append(static_cast<size_t>(-integerDigits), '0');
      out.append(digits, static_cast<size_t>(count));
    }
    return out;
  }

  static double toDouble(const Decimal& d) {
    if (d.nan_) return std::numeric_limits<double>::quiet_NaN();
    char text[64];
    char* end = text;
    if (d.negative_) *end++ = '-';
    // The text sign, digits, e, exponent fits in 64 bytes and is read back with from_chars.
    end += writeDigits(mantissa(d), end);
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, static_cast<int>(d.exponent_)).ptr;
    double value = 0;
    std::from_chars(text, end, value);  // correctly rounded, independent of the C locale
    return value;
  }

  static int64_t toInt64(const Decimal& d) {
    if (d.nan_ || d.mantissaIsZero()) return 0;
    U128 m = mantissa(d);
    U128 magnitude;
    bool saturated = false;
    // Truncates toward zero and saturates: 123.9 gives 123, -123.9 gives -123, and anything beyond
    // the int64_t range gives the nearest end of that range. An exponent that would bring the
    // total past 19 digits always saturates.
    if (d.exponent_ >= 0) {
      saturated = digitCount(m) + d.exponent_ > 19;
      magnitude = saturated ? 0 : m * pow10(d.exponent_);
    } else {
      // Dividing by more than 10^38 leaves nothing of a mantissa below 10^38.
      magnitude = -d.exponent_ > Decimal::kMaxDigits ? 0 : m / pow10(-d.exponent_);
    }
    const U128 limit = static_cast<U128>(1) << 63;  // |INT64_MIN|
    if (d.negative_) {
      if (saturated || magnitude >= limit) return std::numeric_limits<int64_t>::min();
      return -static_cast<int64_t>(magnitude);
    }
    if (saturated || magnitude >= limit) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(magnitude);
  }

  static size_t hash(const Decimal& d) {
    // Every NaN shares one hash, and every zero hashes to 0 whatever its sign or exponent.
    // Trailing zeros are stripped first, so 1.5 and 1.50, which compare equal, hash alike.
    if (d.nan_) return static_cast<size_t>(mix(0x7ff8000000000000ULL));
    if (d.mantissaIsZero()) return 0;
    U128 m = mantissa(d);
    int64_t exponent = d.exponent_;
    stripZeros(m, exponent, std::numeric_limits<int64_t>::max());
    uint64_t h = mix(static_cast<uint64_t>(exponent) * 2 + (d.negative_ ? 1 : 0));
    h = mix(h ^ static_cast<uint64_t>(m >> 64));
    h = mix(h ^ static_cast<uint64_t>(m));
    return static_cast<size_t>(h);
  }
};

// The magnitude is negated in unsigned arithmetic, so INT64_MIN yields 2^63 without overflow.
Decimal::Decimal(int64_t value)
    : mantissaLow_(value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value)),
      negative_(value < 0) {}

// Rounded plainly to 38 digits and the exponent range; a fault always throws, whatever a behavior
// might say.
Decimal Decimal::fromMantissa(uint64_t mantissa, int exponent, bool negative) {
  Decimal out;
  Fault fault = DecimalKernel::finish(U256::from(mantissa), exponent, false, negative, RoundingMode::Plain,
                                      DecimalBehavior::kNoScale, false, &out);
  if (fault != Fault::None) raise(fault);
  return out;
}

Decimal Decimal::notANumber() { return DecimalKernel::nan(); }

std::optional<Decimal> Decimal::parse(std::string_view text, std::string_view decimalSeparator) {
  return DecimalKernel::parse(text, decimalSeparator);
}

// Any value that would need rounding or cannot be held is reported as too many digits, together
// with a zero. "NaN" is not accepted here.
DecimalParse parseDecimalExactly(std::string_view text, std::string_view decimalSeparator) {
  Decimal value;
  switch (DecimalKernel::readNumber(text, decimalSeparator, &value)) {
    case DecimalKernel::Read::Exact:
      return {DecimalParse::Status::Exact, value};
    case DecimalKernel::Read::Rounded:
    case DecimalKernel::Read::OutOfRange:
      return {DecimalParse::Status::TooManyDigits, Decimal()};
    case DecimalKernel::Read::Syntax:
      break;
  }
  return {DecimalParse::Status::NotANumber, Decimal()};
}

Decimal Decimal::operator+(const Decimal& other) const {
  // The operators use a default-constructed DecimalBehavior; the methods ending in -ing take one
  // as an argument.
  return DecimalKernel::add(*this, other, false, DecimalBehavior());
}

Decimal Decimal::operator-(const Decimal& other) const {
  return DecimalKernel::add(*this, other, true, DecimalBehavior());
}

Decimal Decimal::operator*(const Decimal& other) const {
  return DecimalKernel::multiply(*this, other, DecimalBehavior());
}

Decimal Decimal::operator/(const Decimal& other) const {
  return DecimalKernel::divide(*this, other, DecimalBehavior());
}

// A NaN is returned as it is; any other value, zero included, has its sign flipped.
Decimal Decimal::operator-() const {
  Decimal d = *this;
  if (!d.nan_) d.negative_ = !d.negative_;
  return d;
}

Decimal Decimal::power(unsigned exponent) const {
  if (nan_) return *this;
  if (exponent == 0) return one();
  // From the top bit down, so every intermediate is a power no higher than the result's:
  // no step overflows or underflows unless the result itself does.
  Decimal result = *this;
  // Starts one bit below the top set bit, since the top bit is *this itself. Example: exponent 5
  // (101) squares to x^2, then squares to x^4 and multiplies to x^5. Each product is rounded on
  // its own.
  for (int bit = 30 - __builtin_clz(exponent); bit >= 0; --bit) {
    result = result * result;
    if ((exponent >> bit) & 1) result = result * *this;
  }
  return result;
}

Decimal Decimal::adding(const Decimal& other, const DecimalBehavior& behavior) const {
  return DecimalKernel::add(*this, other, false, behavior);
}

Decimal Decimal::subtracting(const Decimal& other, const DecimalBehavior& behavior) const {
  return DecimalKernel::add(*this, other, true, behavior);
}

Decimal Decimal::multiplying(const Decimal& other, const DecimalBehavior& behavior) const {
  return DecimalKernel::multiply(*this, other, behavior);
}

Decimal Decimal::dividing(const Decimal& other, const DecimalBehavior& behavior) const {
  return DecimalKernel::divide(*this, other, behavior);
}

Decimal Decimal::rounding(const DecimalBehavior& behavior) const { return DecimalKernel::round(*this, behavior); }

Decimal Decimal::rounded(int scale, RoundingMode mode) const {
  return rounding(DecimalBehavior::noRaise(mode, scale));
}

int Decimal::compare(const Decimal& other) const {
  // NaN sorts below every number and equal to itself, giving a total order. Values that isZero
  // reports get sign 0, so any two of them compare equal.
  if (nan_ || other.nan_) return nan_ == other.nan_ ? 0 : (nan_ ? -1 : 1);
  int sign = isZero() ? 0 : (negative_ ? -1 : 1);
  int otherSign = other.isZero() ? 0 : (other.negative_ ? -1 : 1);
  if (sign != otherSign) return sign < otherSign ? -1 : 1;
  if (sign == 0) return 0;
  int magnitude = DecimalKernel::compareMagnitude(*this, other);
  return sign > 0 ? magnitude : -magnitude;
}

// Unlike compare, every relational operator is false when either side is NaN, so a NaN is not even
// equal to itself.
bool Decimal::operator==(const Decimal& other) const { return !nan_ && !other.nan_ && compare(other) == 0; }
bool Decimal::operator<(const Decimal& other) const { return !nan_ && !other.nan_ && compare(other) < 0; }
bool Decimal::operator<=(const Decimal& other) const { return !nan_ && !other.nan_ && compare(other) <= 0; }
bool Decimal::operator>(const Decimal& other) const { return !nan_ && !other.nan_ && compare(other) > 0; }
bool Decimal::operator>=(const Decimal& other) const { return !nan_ && !other.nan_ && compare(other) >= 0; }

std::string Decimal::description(std::string_view decimalSeparator) const {
  return DecimalKernel::describe(*this, decimalSeparator);
}

double Decimal::doubleValue() const { return DecimalKernel::toDouble(*this); }

int64_t Decimal::int64Value() const { return DecimalKernel::toInt64(*this); }

size_t Decimal::hash() const { return DecimalKernel::hash(*this); }

}  // namespace foundation
