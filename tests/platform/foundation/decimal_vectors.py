#!/usr/bin/env python3
"""Writes decimal_vectors.txt: expected results of Decimal's parse, print, +, -, *, /,
comparison and rounding, computed by Python's decimal module, for Decimal_test.cpp.

Python standard library only; the seed is fixed, so the output is the same on every run.
Run it again after changing it: python3 tests/platform/foundation/decimal_vectors.py

One case per line, fields separated by single spaces:
  parse SEP TEXT EXPECTED      TEXT parsed with the decimal separator SEP ("." or ",")
  add A B EXPECTED             likewise sub, mul, div: A op B under the default behaviour
  add/MODE A B EXPECTED        the same rounding to 38 digits in MODE
  cmp A B EXPECTED             -1, 0 or 1
  round MODE SCALE A EXPECTED  A rounded to SCALE digits in MODE (plain|down|up|bankers)
Operands are "digits[e[-]exponent]" texts (optionally signed) of representable values.
EXPECTED is the description text ("." separator, no exponent, no trailing zeros, "0"
never "-0"), or Overflow, Underflow, DivideByZero for a fault, or none for text that
does not parse.
"""

import decimal
import os
import random
from decimal import Context, Decimal

SEED = 20240611
MAX_DIGITS = 38
MIN_EXPONENT = -128
MAX_EXPONENT = 127

# 38 digits, halves away from zero. Python bounds the adjusted exponent (that of the
# leading digit): the largest value is (10^38 - 1) x 10^127, adjusted 164; the
# smallest exponent of a subnormal is Emin - prec + 1 = -128, which is where a tiny
# result keeps what digits it can.
ARITHMETIC = Context(prec=MAX_DIGITS, rounding=decimal.ROUND_HALF_UP,
                     Emin=MIN_EXPONENT + MAX_DIGITS - 1, Emax=MAX_EXPONENT + MAX_DIGITS - 1,
                     traps=[], clamp=0)
# Rounding to a scale is exact apart from the one rounding asked for.
WIDE = Context(prec=1000, Emin=-5000, Emax=5000, traps=[])

MODES = {
    "plain": decimal.ROUND_HALF_UP,
    "down": decimal.ROUND_FLOOR,
    "up": decimal.ROUND_CEILING,
    "bankers": decimal.ROUND_HALF_EVEN,
}


def describe(value):
    if value.is_zero():
        return "0"
    text = format(value, "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def fit(value):
    """The value as sign, coefficient and exponent that Decimal can hold, or None."""
    sign, digits, exponent = value.as_tuple()
    coefficient = int("".join(map(str, digits)) or "0")
    if coefficient == 0:
        return sign, 0, 0
    while coefficient % 10 == 0 and (exponent < MIN_EXPONENT or len(str(coefficient)) > MAX_DIGITS):
        coefficient //= 10
        exponent += 1
    if exponent > MAX_EXPONENT:
        coefficient *= 10 ** (exponent - MAX_EXPONENT)
        exponent = MAX_EXPONENT
    if len(str(coefficient)) > MAX_DIGITS or exponent < MIN_EXPONENT:
        return None
    return sign, coefficient, exponent


def operand(value):
    sign, coefficient, exponent = fit(value)
    text = ("-" if sign else "") + str(coefficient)
    return text if exponent == 0 else "%se%d" % (text, exponent)


def outcome(compute, context=ARITHMETIC):
    context.clear_flags()
    result = compute(context)
    flags = context.flags
    if flags[decimal.DivisionByZero] or flags[decimal.InvalidOperation]:
        return "DivideByZero"
    if flags[decimal.Overflow]:
        return "Overflow"
    if flags[decimal.Underflow] and result.is_zero():
        return "Underflow"
    return describe(result)


class Values:
    def __init__(self, rng):
        self.rng = rng

    def make(self, coefficient, exponent, negative=None):
        if negative is None:
            negative = self.rng.random() < 0.4
        assert 0 <= coefficient < 10 ** MAX_DIGITS
        assert MIN_EXPONENT <= exponent <= MAX_EXPONENT
        return Decimal((1 if negative else 0, tuple(int(c) for c in str(coefficient)), exponent))

    def digits(self, count):
        if count == 0:
            return 0
        return self.rng.randrange(10 ** (count - 1), 10 ** count)

    def money(self):
        whole = self.rng.choice([0, self.rng.randrange(100), self.rng.randrange(10 ** 6),
                                 self.rng.randrange(10 ** 12)])
        decimals = self.rng.randrange(5)
        return self.make(whole * 10 ** decimals + self.rng.randrange(10 ** decimals), -decimals)

    def long(self):
        return self.make(self.digits(MAX_DIGITS), self.rng.randrange(-60, 21))

    def anywhere(self):
        return self.make(self.digits(self.rng.randrange(1, MAX_DIGITS + 1)),
                         self.rng.randrange(MIN_EXPONENT, MAX_EXPONENT + 1))

    def tiny(self):
        return self.make(self.digits(self.rng.randrange(1, MAX_DIGITS + 1)),
                         self.rng.randrange(MIN_EXPONENT, MIN_EXPONENT + 30))

    def huge(self):
        return self.make(self.digits(self.rng.randrange(1, MAX_DIGITS + 1)),
                         self.rng.randrange(MAX_EXPONENT - 30, MAX_EXPONENT + 1))

    def zero(self):
        return self.make(0, self.rng.randrange(-4, 3))

    def special(self):
        n = self.rng.randrange(1, MAX_DIGITS + 1)
        coefficient = self.rng.choice([10 ** n - 1, 10 ** (n - 1), 5 * 10 ** (n - 1), 1, 2, 3, 7])
        return self.make(coefficient, self.rng.choice([0, -1, -2, self.rng.randrange(-40, 40),
                                                       MIN_EXPONENT, MAX_EXPONENT]))

    def any(self):
        kind = self.rng.choices(
            [self.money, self.long, self.anywhere, self.tiny, self.huge, self.zero, self.special],
            weights=[30, 15, 15, 8, 8, 4, 10])[0]
        return kind()

    def odd_long(self):
        # At least 2 x 10^37 and odd: halved or multiplied by 5, exactly half a unit in
        # the 38th digit remains.
        return self.make(self.rng.randrange(10 ** 37, 5 * 10 ** 37) * 2 + 1,
                         self.rng.randrange(-40, 20))


def arithmetic_cases(values, rng, lines):
    ops = {
        "add": lambda a, b: lambda c: c.add(a, b),
        "sub": lambda a, b: lambda c: c.subtract(a, b),
        "mul": lambda a, b: lambda c: c.multiply(a, b),
        "div": lambda a, b: lambda c: c.divide(a, b),
    }

    def emit(name, a, b):
        lines.append("%s %s %s %s" % (name, operand(a), operand(b), outcome(ops[name](a, b))))

    for name, count in (("add", 700), ("sub", 500), ("mul", 700), ("div", 700)):
        for _ in range(count):
            emit(name, values.any(), values.any())
    for _ in range(60):
        # Ties at the 38th digit: a 38-digit value plus half a unit of its last digit.
        a = values.long()
        half = values.make(5, a.as_tuple().exponent - 1, rng.random() < 0.5)
        emit(rng.choice(["add", "sub"]), a, half)
        emit("mul", values.odd_long(), values.make(5, -1, rng.random() < 0.5))
        emit("div", values.odd_long(), values.make(2, 0, rng.random() < 0.5))
    for _ in range(60):
        # Near cancellation and far-apart magnitudes.
        a = values.any()
        b = WIDE.add(a, values.make(1, max(MIN_EXPONENT, a.as_tuple().exponent)))
        emit("sub", a, b if fit(b) else a)
        emit(rng.choice(["add", "sub"]), values.huge(), values.tiny())
        emit(rng.choice(["add", "sub"]), values.make(10 ** rng.randrange(0, 38), rng.randrange(-60, 60)),
             values.make(values.digits(rng.randrange(1, 10)), rng.randrange(-128, -60)))
    for _ in range(40):
        # Overflow and underflow edges, division by zero.
        emit("mul", values.huge(), values.huge())
        emit("mul", values.tiny(), values.tiny())
        emit("div", values.tiny(), values.huge())
        emit("div", values.huge(), values.tiny())
        emit("mul", values.make(values.digits(rng.randrange(1, 4)), MIN_EXPONENT + rng.randrange(0, 5)),
             values.make(rng.randrange(1, 10), -rng.randrange(1, 3)))
        emit("div", values.any(), values.zero())
    for a, b in (("100", "3"), ("2", "3"), ("1", "3"), ("1", "7"), ("10", "4"), ("0", "0"), ("1e127", "1e-128"),
                 ("99999999999999999999999999999999999999e127", "1"),
                 ("99999999999999999999999999999999999999e127", "10"), ("5e-128", "10"), ("6e-128", "10"),
                 ("4e-128", "10"), ("15e-128", "10"), ("1e-128", "3"), ("2e-128", "3")):
        emit("div", Decimal(a), Decimal(b))


def mode_cases(values, rng, lines):
    ops = {"add": Context.add, "sub": Context.subtract, "mul": Context.multiply, "div": Context.divide}

    def emit(name, mode, a, b):
        context = ARITHMETIC.copy()
        context.rounding = MODES[mode]
        expected = outcome(lambda c: ops[name](c, a, b), context)
        lines.append("%s/%s %s %s %s" % (name, mode, operand(a), operand(b), expected))

    for mode in MODES:
        for name in ops:
            for _ in range(60):
                emit(name, mode, values.any(), values.any())
    # Quotients whose 39th digit is 5 (or 0) with a remainder of a few units further on:
    # only the remainder tells "above half" from "exactly half" (and "inexact" from
    # "exact"). A x 10^t = B x T + delta, so A / B is T x 10^-t plus delta / B units.
    for _ in range(40):
        for delta in (5, -5, 10, -10):
            digits = rng.randrange(2, 30)
            b = rng.randrange(10 ** (digits - 1), 10 ** digits)
            while b % 2 == 0 or b % 5 == 0 or b <= 10:
                b += 1
            t = digits + 1
            t0 = (-delta * pow(b, -1, 10 ** t)) % 10 ** t
            quotient = values.digits(39)
            quotient += t0 - quotient % 10 ** t
            if quotient < 10 ** 38:
                quotient += 10 ** t
            a = (b * quotient + delta) // 10 ** t
            assert (b * quotient + delta) % 10 ** t == 0 and 0 < a < 10 ** MAX_DIGITS
            exponent = rng.randrange(-40, 40)
            negative = rng.random() < 0.5
            for mode in MODES:
                emit("div", mode, values.make(a, exponent, negative), values.make(b, 0, False))


def long_sum_cases(values, rng, lines):
    # Sums of long values whose exponents lie close together (running sums of converted
    # amounts and shares): exact, carrying into a 39th digit, or keeping the 38 leading
    # digits of a long operand with the other's digits partly below them; both signs.
    def emit(name, a, b):
        op = ARITHMETIC.add if name == "add" else ARITHMETIC.subtract
        lines.append("%s %s %s %s" % (name, operand(a), operand(b), outcome(lambda c: op(a, b))))

    for _ in range(600):
        exponent = rng.randrange(-60, 20)
        a = values.make(values.digits(rng.choice([MAX_DIGITS, MAX_DIGITS, rng.randrange(20, MAX_DIGITS + 1)])),
                        exponent)
        b = values.make(values.digits(rng.choice([MAX_DIGITS, rng.randrange(1, MAX_DIGITS + 1)])),
                        exponent - rng.choice([0, 1, 2, rng.randrange(3, 40)]))
        if rng.random() < 0.5:
            a, b = b, a
        emit(rng.choice(["add", "add", "sub"]), a, b)
    for _ in range(100):
        # Ties and carries: nines that round up into a new digit, halves in the dropped part.
        d = rng.randrange(1, 38)
        a = values.make(10 ** MAX_DIGITS - 1 - rng.randrange(10), rng.randrange(-40, 20), False)
        b = values.make(rng.choice([5, 50, 49, 51, 95]) * 10 ** rng.randrange(0, 30) % 10 ** MAX_DIGITS or 5,
                        a.as_tuple().exponent - d, False)
        emit("add", a, b)


def compare_cases(values, rng, lines):
    for _ in range(300):
        a = values.any()
        if rng.random() < 0.3:
            # The same value in another form: 1.5 and 1.50.
            sign, digits, exponent = a.as_tuple()
            extra = rng.randrange(1, 5)
            if len(digits) + extra <= MAX_DIGITS and exponent - extra >= MIN_EXPONENT and a != 0:
                b = Decimal((sign, digits + (0,) * extra, exponent - extra))
            else:
                b = a
        elif rng.random() < 0.3:
            # A neighbour one unit of the last digit away.
            unit = values.make(1, max(MIN_EXPONENT, a.as_tuple().exponent))
            b = WIDE.add(a, unit)
            b = b if fit(b) else a
        else:
            b = values.any()
        lines.append("cmp %s %s %d" % (operand(a), operand(b), (a > b) - (a < b)))


def rounding_cases(values, rng, lines):
    for name, mode in MODES.items():
        for scale in (0, 2, 4):
            for i in range(110):
                if i % 3 == 0:
                    # Exactly half a unit at the rounding digit.
                    whole = rng.choice([0, rng.randrange(10), rng.randrange(10 ** 9), values.digits(30)])
                    a = values.make(whole * 10 + 5, -(scale + 1))
                elif i % 3 == 1:
                    decimals = scale + rng.randrange(1, 4)
                    a = values.make(rng.randrange(10 ** (decimals + rng.randrange(0, 8))), -decimals)
                else:
                    a = values.any()
                quantum = Decimal(1).scaleb(-scale)
                expected = describe(a.quantize(quantum, rounding=mode, context=WIDE))
                lines.append("round %s %d %s %s" % (name, scale, operand(a), expected))


def parse_cases(values, rng, lines):
    def emit(text, separator):
        expected = outcome(lambda c: c.create_decimal(text))
        if expected in ("Overflow", "Underflow"):
            expected = "none"
        lines.append("parse %s %s %s" % (separator, text.replace(".", separator), expected))

    for i in range(500):
        value = values.any()
        form = i % 5
        if form == 0:
            text = format(value, "f")
        elif form == 1:
            text = format(value, "f")
            if "." not in text:
                text += "."
            text = rng.choice(["", "+", "00"]) + text.lstrip("-") + "0" * rng.randrange(4)
            text = ("-" if value.is_signed() and text[0] != "+" else "") + text
        elif form == 2:
            text = str(value).replace("E", rng.choice(["e", "E"]))
        elif form == 3:
            # More digits than fit: they round.
            digits = str(values.digits(rng.randrange(39, 70)))
            if rng.random() < 0.3:
                digits = digits[:38] + "5" + "0" * rng.randrange(0, 20)
            point = rng.randrange(0, len(digits) + 1)
            text = digits[:point] + "." + digits[point:]
            if rng.random() < 0.5:
                text += "e%d" % rng.randrange(-170, 130)
        else:
            # Near and beyond the ends of the range.
            text = "%se%d" % (str(values.digits(rng.randrange(1, 40))),
                              rng.choice([rng.randrange(-175, -120), rng.randrange(120, 170), 200, -200]))
        emit(text, rng.choice([".", ","]))
    for text in ("1e200", "1e-200", "0e-999999", "1.5e-129", "5e-129", "4.9e-129",
                 "99999999999999999999999999999999999999e127", "999999999999999999999999999999999999995e126",
                 ".5", "5.", "-0.000", "+0"):
        emit(text, ".")


def main():
    rng = random.Random(SEED)
    values = Values(rng)
    lines = []
    parse_cases(values, rng, lines)
    arithmetic_cases(values, rng, lines)
    mode_cases(values, rng, lines)
    compare_cases(values, rng, lines)
    rounding_cases(values, rng, lines)
    # Added later, from a generator of its own so the cases above stay as they were.
    sums = random.Random(SEED + 1)
    long_sum_cases(Values(sums), sums, lines)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "decimal_vectors.txt")
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    print("%d cases written to %s" % (len(lines), path))


if __name__ == "__main__":
    main()
