/*
 * Implements unsigned 256-bit arithmetic on four 64-bit limbs, least significant first. It covers
 * scaling by powers of ten, division by a 64-bit or 128-bit divisor, comparison, addition and
 * subtraction with carry and borrow, the full 128×128-bit product and decimal digit counting.
 * divide sends a one-limb divisor to divideSmall and any wider one to divideLong, which normalizes
 * both operands first. digitCount relies on bitLength, compare and the 256-bit power table.
 * Carries out of the top limb are dropped, so callers must keep every result within 256 bits.
 */
#include "platform/foundation/DecimalWide.h"

namespace foundation::decimal_detail {

// Multiplies in chunks of at most 19 because 10^19 is the largest power in the 64-bit table. For
// example, k = 40 multiplies by 10^19, 10^19 and then 10^2. A k of zero or less returns the value
// unchanged.
U256 U256::multiplyPow10(int k) const {
  U256 r = *this;
  while (k > 0) {
    int step = k < 19 ? k : 19;
    r = r.multiplyAdd(kPow10x64.v[step], 0);
    k -= step;
  }
  return r;
}

U256 U256::divideSmall(uint64_t divisor, uint64_t* remainder) const {
  U256 q;
  uint64_t rest = 0;
  // Walks from the top limb down. rest is always either a remainder or a limb smaller than
  // divisor, so it stays below divisor, which divide128By64 requires.
  for (int i = 3; i >= 0; --i) {
    if (rest == 0 && limb[i] < divisor) {
      rest = limb[i];  // quotient limb 0; skips the division for leading zero limbs
      continue;
    }
    q.limb[i] = divide128By64(rest, limb[i], divisor, &rest);
  }
  *remainder = rest;
  return q;
}

// The result is the position of the highest set bit plus one. For example, limb[1] = 1 with higher
// limbs zero gives 64 + 64 - 63 = 65. The loop never passes 0 to __builtin_clzll, because zero
// limbs are skipped and an all-zero value returns 0.
int U256::bitLength() const {
  for (int i = 3; i >= 0; --i) {
    if (limb[i] != 0) return 64 * i + 64 - __builtin_clzll(limb[i]);
  }
  return 0;
}

// The most significant differing limb decides the order, so limbs are scanned from the top.
int compare(const U256& a, const U256& b) {
  for (int i = 3; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  }
  return 0;
}

U256 add(const U256& a, const U256& b) {
  U256 r;
  uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    // Widening to 128 bits keeps the carry. The sum is at most 2·(2^64 - 1) + 1, which fits, and
    // the final carry is dropped.
    U128 s = static_cast<U128>(a.limb[i]) + b.limb[i] + carry;
    r.limb[i] = static_cast<uint64_t>(s);
    carry = static_cast<uint64_t>(s >> 64);
  }
  return r;
}

U256 subtract(const U256& a, const U256& b) {
  U256 r;
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    uint64_t x = a.limb[i];
    uint64_t y = b.limb[i];
    r.limb[i] = x - y - borrow;
    // A borrow goes out when x < y, or when x == y with a borrow coming in (x - y - 1 wraps). When
    // x > y, the difference is at least 1 and absorbs the borrow.
    borrow = (x < y || (x == y && borrow != 0)) ? 1 : 0;
  }
  return r;
}

U256 multiply(U128 a, U128 b) {
  uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
  uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
  // Four 64×64-bit partial products, each at most 128 bits, are then added in by limb position.
  U128 p00 = static_cast<U128>(a0) * b0;
  U128 p01 = static_cast<U128>(a0) * b1;
  U128 p10 = static_cast<U128>(a1) * b0;
  U128 p11 = static_cast<U128>(a1) * b1;
  U256 r;
  r.limb[0] = static_cast<uint64_t>(p00);
  // Three terms below 2^64 each sum to less than 3·2^64, so middle cannot overflow U128.
  U128 middle = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
  r.limb[1] = static_cast<uint64_t>(middle);
  U128 upper = (middle >> 64) + (p01 >> 64) + (p10 >> 64) + static_cast<uint64_t>(p11);
  r.limb[2] = static_cast<uint64_t>(upper);
  // The top limb takes the remaining carries without overflow, because a product of two 128-bit
  // values is below 2^256.
  r.limb[3] = static_cast<uint64_t>((upper >> 64) + (p11 >> 64));
  return r;
}

namespace {

// Long division of u (m limbs) by v (n >= 2 limbs, top limb non-zero), base 2^64
// (Knuth's algorithm D). Writes m - n + 1 quotient limbs to q; answers whether the
// remainder is non-zero.
bool divideLong(const uint64_t* u, int m, const uint64_t* v, int n, uint64_t* q) {
  // Normalization shifts both operands left until the top divisor limb has its high bit set, which
  // keeps the qhat estimate close. Shift 0 is handled separately because shifting a 64-bit value
  // by 64 is undefined in C++. The fixed arrays limit n to 4 and m to 4.
  int shift = __builtin_clzll(v[n - 1]);
  uint64_t vn[4] = {0, 0, 0, 0};
  uint64_t un[5] = {0, 0, 0, 0, 0};
  for (int i = n - 1; i > 0; --i) {
    vn[i] = shift == 0 ? v[i] : (v[i] << shift) | (v[i - 1] >> (64 - shift));
  }
  vn[0] = v[0] << shift;
  // un gets one extra top limb to hold the bits shifted out of u's top limb.
  un[m] = shift == 0 ? 0 : u[m - 1] >> (64 - shift);
  for (int i = m - 1; i > 0; --i) {
    un[i] = shift == 0 ? u[i] : (u[i] << shift) | (u[i - 1] >> (64 - shift));
  }
  un[0] = u[0] << shift;

  const U128 base = static_cast<U128>(1) << 64;
  for (int j = m - n; j >= 0; --j) {
    U128 numerator = (static_cast<U128>(un[j + n]) << 64) | un[j + n - 1];
    // The estimate divides the top two remainder limbs by the top divisor limb. It can be too
    // large but never too small.
    U128 qhat = numerator / vn[n - 1];
    U128 rhat = numerator % vn[n - 1];
    // Lowers qhat while it exceeds one limb or the second divisor limb shows it too large. Once
    // rhat reaches 2^64 the test can no longer hold and rhat << 64 would lose bits, so the loop
    // stops. Reading vn[n - 2] needs n >= 2.
    while (qhat >= base ||
           qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= base) break;
    }
    uint64_t digit = static_cast<uint64_t>(qhat);
    uint64_t carry = 0;
    // Subtracts digit·vn from the window un[j .. j+n]. carry collects both the product's high part
    // and the borrow from each limb.
    for (int i = 0; i < n; ++i) {
      U128 p = static_cast<U128>(digit) * vn[i] + carry;
      uint64_t low = static_cast<uint64_t>(p);
      carry = static_cast<uint64_t>(p >> 64);
      uint64_t t = un[i + j];
      un[i + j] = t - low;
      if (t < low) ++carry;
    }
    uint64_t top = un[j + n];
    un[j + n] = top - carry;
    if (top < carry) {  // qhat was one too large: add the divisor back
      --digit;
      uint64_t c = 0;
      for (int i = 0; i < n; ++i) {
        U128 s = static_cast<U128>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<uint64_t>(s);
        c = static_cast<uint64_t>(s >> 64);
      }
      // This carry cancels the wrap left in the top limb by the subtraction that went below zero.
      un[j + n] += c;
    }
    q[j] = digit;
  }
  // The remainder is left (shifted) in the low n limbs. Shifting keeps zero and non-zero apart, so
  // testing them is enough.
  for (int i = 0; i < n; ++i) {
    if (un[i] != 0) return true;
  }
  return false;
}

}  // namespace

U256 divide(const U256& u, U128 v, bool* remainderNonZero) {
  uint64_t vLimbs[2] = {static_cast<uint64_t>(v), static_cast<uint64_t>(v >> 64)};
  // A divisor that fits in one limb takes the cheaper single-limb path. That path also handles a
  // zero divisor, which the contract excludes.
  if (vLimbs[1] == 0) {
    uint64_t rest;
    U256 q = u.divideSmall(vLimbs[0], &rest);
    *remainderNonZero = rest != 0;
    return q;
  }
  // m becomes the count of significant limbs of u.
  int m = 4;
  while (m > 0 && u.limb[m - 1] == 0) --m;
  U256 q;
  // When u < v, the quotient is 0 and the remainder is u itself. With m < 2, u is below 2^64,
  // while v has a non-zero high limb.
  if (m < 2 || (m == 2 && u.low128() < v)) {
    *remainderNonZero = !u.isZero();
    return q;
  }
  *remainderNonZero = divideLong(u.limb, m, vLimbs, 2, q.limb);
  return q;
}

int digitCount(const U256& v) {
  int bits = v.bitLength();
  if (bits == 0) return 0;
  // 1233/4096 approximates log10(2). For v = 1000: bits = 10, estimate = 12330 >> 12 = 3, and 1000
  // >= 10^3 gives 4. For v = 999 the estimate 3 stands. 256 bits gives an estimate of 77, the
  // table's last index.
  int estimate = (bits * 1233) >> 12;  // floor(bits * log10(2)), off by at most one
  return estimate + (compare(v, kPow10x256.v[estimate]) >= 0 ? 1 : 0);
}

}  // namespace foundation::decimal_detail
