#pragma once

// Internal to Decimal: the unsigned integers wider than 64 bits that exact decimal
// arithmetic needs. A 38-digit mantissa fits in 128 bits; a product of two of them, or a
// dividend scaled up for a 39-digit quotient, fits in 256 bits (10^77 < 2^256). Nothing
// here allocates. Not part of the platform's interface.

#include <cstdint>

namespace foundation::decimal_detail {

__extension__ typedef unsigned __int128 U128;

// 10^k for k in [0, 19]: every power of ten that fits in 64 bits.
struct Pow10Table64 {
  uint64_t v[20];
  constexpr Pow10Table64() : v() {
    v[0] = 1;
    for (int i = 1; i < 20; ++i) v[i] = v[i - 1] * 10;
  }
};
inline constexpr Pow10Table64 kPow10x64{};

// 10^k for k in [0, 38]: every power of ten that fits in 128 bits.
struct Pow10Table128 {
  U128 v[39];
  constexpr Pow10Table128() : v() {
    v[0] = 1;
    for (int i = 1; i < 39; ++i) v[i] = v[i - 1] * 10;
  }
};
inline constexpr Pow10Table128 kPow10x128{};

inline U128 pow10(int k) { return kPow10x128.v[k]; }

// Decimal digits of `v`; 0 for 0.
inline int digitCount(U128 v) {
  if (v == 0) return 0;
  uint64_t high = static_cast<uint64_t>(v >> 64);
  int bits = high != 0 ? 128 - __builtin_clzll(high)
                       : 64 - __builtin_clzll(static_cast<uint64_t>(v));
  int estimate = (bits * 1233) >> 12;  // floor(bits * log10(2)), off by at most one
  return estimate + (v >= kPow10x128.v[estimate] ? 1 : 0);
}

// (high * 2^64 + low) / divisor and its remainder. Requires high < divisor, so the quotient
// fits in 64 bits.
inline uint64_t divide128By64(uint64_t high, uint64_t low, uint64_t divisor, uint64_t* remainder) {
#if defined(__x86_64__)
  uint64_t quotient;
  uint64_t rest;
  __asm__("divq %4" : "=a"(quotient), "=d"(rest) : "a"(low), "d"(high), "rm"(divisor) : "cc");
  *remainder = rest;
  return quotient;
#else
  U128 value = (static_cast<U128>(high) << 64) | low;
  *remainder = static_cast<uint64_t>(value % divisor);
  return static_cast<uint64_t>(value / divisor);
#endif
}

// v / divisor with the remainder in *remainder (divisor != 0).
inline U128 divide(U128 v, uint64_t divisor, uint64_t* remainder) {
  uint64_t high = static_cast<uint64_t>(v >> 64);
  uint64_t low = static_cast<uint64_t>(v);
  if (high == 0) {
    *remainder = low % divisor;
    return low / divisor;
  }
  uint64_t highRest;
  uint64_t quotientHigh = divide128By64(0, high, divisor, &highRest);
  uint64_t quotientLow = divide128By64(highRest, low, divisor, remainder);
  return (static_cast<U128>(quotientHigh) << 64) | quotientLow;
}

// An unsigned 256-bit integer, four 64-bit limbs, least significant first.
struct U256 {
  uint64_t limb[4] = {0, 0, 0, 0};

  static constexpr U256 from(U128 v) {
    U256 r;
    r.limb[0] = static_cast<uint64_t>(v);
    r.limb[1] = static_cast<uint64_t>(v >> 64);
    return r;
  }
  constexpr bool isZero() const { return (limb[0] | limb[1] | limb[2] | limb[3]) == 0; }
  constexpr bool fits128() const { return (limb[2] | limb[3]) == 0; }
  constexpr U128 low128() const { return (static_cast<U128>(limb[1]) << 64) | limb[0]; }

  // this * factor + addend. The caller guarantees the result fits in 256 bits.
  constexpr U256 multiplyAdd(uint64_t factor, uint64_t addend) const {
    U256 r;
    uint64_t carry = addend;
    for (int i = 0; i < 4; ++i) {
      U128 p = static_cast<U128>(limb[i]) * factor + carry;
      r.limb[i] = static_cast<uint64_t>(p);
      carry = static_cast<uint64_t>(p >> 64);
    }
    return r;
  }
  // this * 10^k. The caller guarantees the result fits.
  U256 multiplyPow10(int k) const;
  // this / divisor (divisor != 0) with the remainder in *remainder.
  U256 divideSmall(uint64_t divisor, uint64_t* remainder) const;
  int bitLength() const;
};

// 10^k for k in [0, 77].
struct Pow10Table256 {
  U256 v[78];
  constexpr Pow10Table256() : v() {
    v[0] = U256::from(1);
    for (int i = 1; i < 78; ++i) v[i] = v[i - 1].multiplyAdd(10, 0);
  }
};
inline constexpr Pow10Table256 kPow10x256{};

int compare(const U256& a, const U256& b);
// a + b; the caller guarantees no carry out of 256 bits.
U256 add(const U256& a, const U256& b);
// a - b; requires a >= b.
U256 subtract(const U256& a, const U256& b);
// The full product of two 128-bit numbers.
U256 multiply(U128 a, U128 b);
// u / v (v != 0); *remainderNonZero tells whether the division left a remainder.
U256 divide(const U256& u, U128 v, bool* remainderNonZero);
// Decimal digits of `v`; 0 for 0.
int digitCount(const U256& v);

}  // namespace foundation::decimal_detail
