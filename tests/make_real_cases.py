#!/usr/bin/env python3
"""Writes the table the unit tests read, to the file named or to standard
output (the build writes tests/real_cases.txt in its folder): decimal texts
with the bits of their correctly rounded 80-bit extended value, computed with
exact rationals.

After the chosen cases come, for every power of ten of the range, 1eN and
40-digit texts either side of the midpoints at the edges of its binade.

Each line is "SSSS MMMMMMMMMMMMMMMM text": sign and biased exponent, then the
64-bit significand with its explicit integer bit, both hex; or "overflow text".
The output is fixed by the seed.
"""
import random
import sys

sys.set_int_max_str_digits(0)
from fractions import Fraction

LEAST_EXPONENT = -16445          # unit of the least subnormal: 2^-16445
BIAS = 16383


def round_half_even(fraction):
    whole, rest = divmod(fraction.numerator, fraction.denominator)
    twice = 2 * rest
    if twice > fraction.denominator or (twice == fraction.denominator and whole % 2 == 1):
        whole += 1
    return whole


def extended_bits(value, negative):
    """(sign_exponent, significand) or None on overflow, for a Fraction; the
    sign is given apart, since a Fraction has no minus zero."""
    sign = 0x8000 if negative else 0
    magnitude = abs(value)
    if magnitude == 0:
        return sign, 0
    exponent = magnitude.numerator.bit_length() - magnitude.denominator.bit_length() - 64
    while magnitude >= Fraction(2) ** (exponent + 64):
        exponent += 1
    while magnitude < Fraction(2) ** (exponent + 63):
        exponent -= 1
    exponent = max(exponent, LEAST_EXPONENT)
    significand = round_half_even(magnitude / Fraction(2) ** exponent)
    if significand == 1 << 64:
        significand >>= 1
        exponent += 1
    if exponent + 63 + BIAS > 0x7FFE:
        return None
    biased = exponent + 63 + BIAS if significand >> 63 else 0
    return sign | biased, significand


def exact_decimal(value):
    """The finite decimal text of a Fraction whose denominator is a power of two."""
    numerator, denominator = value.numerator, value.denominator
    shift = denominator.bit_length() - 1
    assert denominator == 1 << shift
    digits = str(numerator * 5 ** shift)
    if shift == 0:
        return digits
    digits = digits.rjust(shift + 1, "0")
    return digits[:-shift] + "." + digits[-shift:]


def value_of(text):
    """The exact magnitude of a text, and whether it is negative."""
    mantissa, _, exponent = text.lower().partition("e")
    negative = mantissa.startswith("-")
    mantissa = mantissa.lstrip("+-")
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction) or "0"
    return Fraction(int(digits)) * Fraction(10) ** (int(exponent or "0") - len(fraction)), negative


def neighbours_midpoint(significand, exponent):
    """The midpoint above significand * 2^exponent."""
    return Fraction(2 * significand + 1) * Fraction(2) ** (exponent - 1)


def leading_digits(value, count):
    """(w, q) with w of count digits and w * 10^q <= value < (w + 1) * 10^q."""
    # Started from the value's size in bits, so that the loops below take a
    # step or two, not thousands, for the tiniest values.
    bits = value.numerator.bit_length() - value.denominator.bit_length()
    q = (bits * 30103) // 100000 - count + 1
    while Fraction(10) ** (q + count - 1) > value:
        q -= 1
    while Fraction(10) ** (q + count) <= value:
        q += 1
    scaled = value / Fraction(10) ** q
    return scaled.numerator // scaled.denominator, q


def near(value, rng):
    """Texts of 20 to 38 digits just below, at and above a value: its leading
    digits, and one unit more and less in the last of them."""
    texts = []
    for count in (20, rng.randint(21, 33), 34, 36, 37, 38):
        w, q = leading_digits(value, count)
        texts += [f"{w}e{q}", f"{w + 1}e{q}", f"{w - 1}e{q}"]
    return texts


def significant_digits(value):
    """(digits, q) with value = int(digits) * 10^q, digits without leading or
    trailing zeros, for a Fraction whose denominator is a power of two."""
    whole, _, fraction = exact_decimal(value).partition(".")
    digits = (whole + fraction).lstrip("0")
    stripped = digits.rstrip("0")
    return stripped, len(digits) - len(stripped) - len(fraction)


def scientific(w, q):
    """The text d.ddd...e of w * 10^q."""
    digits = str(w)
    return f"{digits[0]}.{digits[1:]}e{q + len(digits) - 1}"


def with_digit_count(value, count):
    """Texts of count significant digits at a value and one unit in their last
    digit to either side: the value itself padded with zeros when it has no
    more digits, else its leading digits (just below) and one more (above)."""
    digits, q = significant_digits(value)
    if len(digits) <= count:
        w = int(digits) * 10 ** (count - len(digits))
        return [scientific(w + step, q - (count - len(digits))) for step in (-1, 0, 1)]
    w = int(digits[:count])
    return [scientific(w + step, q + len(digits) - count) for step in (0, 1)]


def beyond_kept_digits(value, count):
    """Texts of count digits (more than the conversion keeps) just above and
    just below a value: its digits, zeros and a last 1; its digits less one
    unit in the last, then nines."""
    digits, q = significant_digits(value)
    pad = count - len(digits)
    return [f"0.{digits}{'0' * (pad - 1)}1e{q + len(digits)}",
            f"0.{int(digits) - 1}{'9' * pad}e{q + len(digits)}"]


def cases(rng):
    texts = [
        "0", "-0", "1", "-1", "0.5", ".75", "5.", "1e3", "-1E3", "1e+3", "1.5e-3", "123456789012345678",
        "1.0000000000000000001", "1.00000000000000000005421", "1.00000000000000000005422",
        "0.1", "0.2", "0.3", "3.14159265358979323846264338327950288", "2.718281828459045235360287",
        "1.18973149535723176505351158982948866796625400e4932",
        "1.18973149535723176505351158982948866796625401e4932",
        "1.822599765941237301264202e-4951", "1.822599765941237301264203e-4951",
        "-1.822599765941237301264203e-4951", "3.3621031431120935063e-4932",
        "1e-4940", "3.6e-4951", "1e-5000", "-1e-5000", "1e4932", "1e4933", "9999999999999999999",
        "18446744073709551615", "18446744073709551616", "18446744073709551617", "36893488147419103231",
        "0.000000000000000000000000000001", "1e27", "1e28", "1e-27", "1e-28", "12345e40", "9e46", "9e47",
        "00000000000000000000000000000012.5000000000000000000000000000000", "1" + "0" * 40, "0." + "0" * 40 + "7",
        "99999999999999999999999999999999999999e-4990", "1e-4990", "99999999999999999999999999999999999999e-4991",
        "99999999999999999999999999999999999999e4894", "1e4932", "1.189731495357231765021263853030970205169e4932",
        "1.189731495357231765085759326628007016196e4932", "3.362103143112093506262677817321752602596e-4932",
        "3.362103143112093506080336833619484296245e-4932",
    ]
    # Midpoints between neighbours and texts a hair to either side, where
    # rounding is decided by the last of thousands of digits.
    places = [(1 << 63, -63), ((1 << 63) + 1, -63), ((1 << 64) - 1, 16320), ((1 << 64) - 2, 16320),
              (1, LEAST_EXPONENT), (2, LEAST_EXPONENT), ((1 << 63) - 1, LEAST_EXPONENT),
              (0, LEAST_EXPONENT)]
    for _ in range(60):
        places.append((rng.randrange(1 << 63, 1 << 64), rng.randrange(-16445, 16321)))
    for _ in range(12):
        places.append((rng.randrange(1, 1 << 63), LEAST_EXPONENT))
    for significand, exponent in places:
        texts += near(neighbours_midpoint(significand, exponent), rng)
        middle = exact_decimal(neighbours_midpoint(significand, exponent))
        texts.append(middle)
        texts.append(middle + "0" * 50 + "1")
        if "." in middle:
            stem = middle.rstrip("0")
            last = stem[-1]
            if last != ".":
                texts.append(stem[:-1] + str(int(last) - 1) + "9" * 60)
    # Midpoints with at most 38 digits, and one unit to either side in the last
    # digit: whole ones w * 10^q, exact ties for 0 <= q <= 27, and ones a few
    # halvings below 1, which no power of ten gives exactly.
    for q in range(28):
        odd = rng.randrange((1 << 64) // 5 ** q + 1, (1 << 65) // 5 ** q) | 1
        w = odd * 2 ** rng.randint(0, 8)  # midpoint = odd * 5^q * 2^(halvings + q)
        texts += [f"{w}e{q}", f"{w + 1}e{q}", f"{w - 1}e{q}"]
    for halvings in range(1, 27):
        middle = exact_decimal(neighbours_midpoint(rng.randrange(1 << 63, 1 << 64), -halvings - 63))
        digits = middle.lstrip("0.")
        exponent = -len(middle.partition(".")[2])
        w = int(digits)
        texts += [f"{w}e{exponent}", f"{w + 1}e{exponent}", f"{w - 1}e{exponent}"]
    # 20 to 38 digits at every power of ten.
    for _ in range(2000):
        count = rng.randint(20, 38)
        digits = str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(count - 1))
        point = rng.randint(0, count)
        texts.append(f"{digits[:point]}.{digits[point:]}e{rng.randint(-4990, 4933)}")
    # Random texts of every shape the grammar allows.
    for _ in range(3000):
        count = rng.randint(1, 28)
        digits = "".join(rng.choice("0123456789") for _ in range(count))
        point = rng.randint(0, count)
        mantissa = digits[:point] + "." + digits[point:] if rng.random() < 0.7 else digits
        text = ("-" if rng.random() < 0.3 else "") + mantissa
        roll = rng.random()
        if roll < 0.4:
            text += "e" + str(rng.randint(-30, 30))
        elif roll < 0.8:
            text += rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 4990))
        texts.append(text)
    # Midpoints that only a comparison of every digit decides, as texts of
    # 20 to 12,500 digits: ties, and one unit in the last digit either side.
    places = [((1 << 64) - 1, 16320),                      # the overflow threshold
              (0, LEAST_EXPONENT), (1, LEAST_EXPONENT),    # half, 1.5 and 3.5 times the least subnormal
              (3, LEAST_EXPONENT), ((1 << 63) - 1, LEAST_EXPONENT),  # rounding up to the least normal
              ((1 << 64) - 1, LEAST_EXPONENT),             # the most digits a midpoint has
              (1 << 63, -63)]
    for exponent in (1, 2, 64, -28, -116, -1404):          # midpoints of about 20, 39, 100 and 1,000 digits
        places.append((rng.randrange(1 << 63, 1 << 64), exponent))
    for _ in range(4):
        places.append((rng.randrange(1 << 63, 1 << 64), rng.randrange(-16445, 16321)))
        places.append((rng.randrange(1, 1 << 63), LEAST_EXPONENT))
    for significand, exponent in places:
        middle = neighbours_midpoint(significand, exponent)
        for count in (20, 39, 100, 1000, 11600):
            texts += with_digit_count(middle, count)
        texts += beyond_kept_digits(middle, 12500)
    texts += product_cases(random.Random(7001)) + deep_subnormal_cases(random.Random(7002))
    return texts


def above_midpoint_by_less_than_low_word(w, q):
    """Whether w * 10^q, 0 <= q <= 55, lies above a midpoint by less than the
    low 128 bits of the conversion's exact product: w and 10^q each shifted to
    put their top bit at 127, multiplied, the bits below the 64 kept ones then
    read "exactly half" in the top 128 bits of the product and are not zero
    below them."""
    power = 10 ** q
    shift = 128 - power.bit_length()  # 10^q = 5^q * 2^q: dropping 2^q's bits drops no others
    power = power << shift if shift >= 0 else power >> -shift
    product = (w << (128 - w.bit_length())) * power
    dropped = product.bit_length() - 64
    rest = product & ((1 << dropped) - 1)
    return rest >> 128 == 1 << (dropped - 129) and rest & ((1 << 128) - 1) != 0


def product_cases(rng):
    """38-digit significands times the powers of ten that are exact in 128 bits,
    a hair above a midpoint below an even neighbour: only the low half of the
    product tells them from a tie."""
    texts = []
    for q in range(56):
        found = 0
        for _ in range(4000):
            even = rng.randrange(1 << 62, 1 << 63) * 2
            target = rng.randrange(10 ** 37, 10 ** 38) * 10 ** q
            shift = target.bit_length() - 65
            middle = (2 * even + 1) << shift if shift >= 0 else Fraction(2 * even + 1, 1 << -shift)
            w = int(middle // 10 ** q) + 1
            if len(str(w)) == 38 and above_midpoint_by_less_than_low_word(w, q):
                texts.append(f"{w}e{q}")
                found += 1
                if found == 2:
                    break
    return texts


def deep_subnormal_cases(rng):
    """38-digit texts at every exponent from -4990 to -4955, where the values
    are subnormal and the table's powers are far apart: random ones, and ones
    beside midpoints between subnormal neighbours."""
    texts = []
    for q in range(-4990, -4954):
        for _ in range(3):
            texts.append(f"{rng.randrange(10 ** 37, 10 ** 38)}e{q}")
        low = Fraction(10) ** (q + 37) / Fraction(2) ** LEAST_EXPONENT
        high = min(Fraction(10) ** (q + 38) / Fraction(2) ** LEAST_EXPONENT, Fraction(1 << 63))
        if int(high) <= int(low) + 1:
            continue
        for _ in range(2):
            units = rng.randrange(int(low) + 1, int(high))
            w, exponent = leading_digits(neighbours_midpoint(units, LEAST_EXPONENT), 38)
            texts += [f"{w}e{exponent}", f"{w + 1}e{exponent}"]
    return texts


def ratio_bits(numerator, denominator):
    """(biased exponent, significand) of numerator / denominator > 0 rounded
    to nearest, ties to even, or None on overflow: extended_bits with whole
    numbers alone, for the thousands of rows of every power of ten."""
    exponent = numerator.bit_length() - denominator.bit_length() - 64
    def scaled(e):  # the value / 2^e, as a whole part and a remainder over the divisor
        if e >= 0:
            return divmod(numerator, denominator << e) + (denominator << e,)
        return divmod(numerator << -e, denominator) + (denominator,)
    while scaled(exponent)[0] >= 1 << 64:
        exponent += 1
    while scaled(exponent)[0] < 1 << 63:
        exponent -= 1
    exponent = max(exponent, LEAST_EXPONENT)
    whole, rest, divisor = scaled(exponent)
    if 2 * rest > divisor or (2 * rest == divisor and whole % 2 == 1):
        whole += 1
    if whole == 1 << 64:
        whole >>= 1
        exponent += 1
    if exponent + 63 + BIAS > 0x7FFE:
        return None
    return (exponent + 63 + BIAS if whole >> 63 else 0), whole


def power_of_ten_bits(w, q):
    """ratio_bits of w * 10^q."""
    return ratio_bits(w * 10 ** q, 1) if q >= 0 else ratio_bits(w, 10 ** -q)


def leading_forty(odd, twos):
    """(w, q): the first 40 digits of odd * 2^twos and the place of the last."""
    q = ((odd.bit_length() + twos) * 30103) // 100000 - 39
    while True:
        numerator, denominator = odd << max(twos, 0), 1 << max(-twos, 0)
        if q >= 0:
            denominator *= 10 ** q
        else:
            numerator *= 10 ** -q
        w = numerator // denominator
        if w >= 10 ** 40:
            q += 1
        elif w < 10 ** 39:
            q -= 1
        else:
            return w, q


def edge_midpoints(power):
    """The midpoints next to 2^power, as (odd, twos): below it, toward the
    binade under it, and above it, in its own; units are 2^-16445 in the
    subnormal range and at its top. None where 2^power is the overflow edge
    (above) or below the least subnormal."""
    least_normal = LEAST_EXPONENT + 63
    below_unit = LEAST_EXPONENT if power <= least_normal else power - 64
    above_unit = LEAST_EXPONENT if power < least_normal else power - 63
    below = ((1 << (power - below_unit + 1)) - 1, below_unit - 1)
    above = ((1 << (power - above_unit + 1)) + 1, above_unit - 1) if power < 16384 else None
    return [m for m in (below, above) if m is not None]


def every_power_of_ten():
    """For every decimal exponent from the least subnormal's to the largest
    finite value's: 1eN, and 40-digit texts just below and just above the
    midpoints at both edges of the binade 10^N lies in, with their bits from
    whole-number arithmetic. Lines of the table's format."""
    lines = []
    for n in range(-4951, 4933):
        power = (10 ** n).bit_length() - 1 if n >= 0 else -((10 ** -n - 1).bit_length())  # 2^power <= 10^n
        rows = [(1, n)]
        for edge in (power, power + 1):
            if edge < LEAST_EXPONENT:
                continue
            for odd, twos in edge_midpoints(edge):
                w, q = leading_forty(odd, twos)
                rows += [(w, q), (w + 1, q)]
        for w, q in rows:
            bits = power_of_ten_bits(w, q)
            text = f"{w}e{q}"
            lines.append(f"overflow {text}" if bits is None else f"{bits[0]:04X} {bits[1]:016X} {text}")
    return lines


def main():
    rng = random.Random(20261222)
    out = sys.stdout if len(sys.argv) < 2 else open(sys.argv[1], "w")
    for text in cases(rng):
        bits = extended_bits(*value_of(text))
        if bits is None:
            out.write(f"overflow {text}\n")
        else:
            out.write(f"{bits[0]:04X} {bits[1]:016X} {text}\n")
    for line in every_power_of_ten():
        out.write(line + "\n")


if __name__ == "__main__":
    main()
