// The units of printing: paper sizes and unprintable borders in millimetres
// (as printers report them), margins and paper sizes in inches held as
// 16.16 fixed-point numbers (0x8000 is half an inch), and page geometry in
// twips (1/1440 inch).
#pragma once

#include <cstdint>

namespace qm {

// Inches in 16.16 fixed point: the whole inches in the high 16 bits, the
// fraction in 65536ths in the low 16 bits.
using FixedInches = int32_t;

inline constexpr int32_t kTwipsPerInch = 1440;
inline constexpr int32_t kTwipsPerPoint = 20;

// Millimetres to inches: the whole part of mm / 25.4 in the high half, its
// fraction times 65536 rounded to the nearest unit in the low half (a
// fraction that rounds up to a whole inch carries into the high half).
// Negative and non-finite values give 0.
FixedInches millimetresToInches(double millimetres);

// A decimal number of inches (as typed in a margin field) the same way.
FixedInches decimalToInches(double inches);

// The number of inches as a decimal, for showing.
double inchesToDecimal(FixedInches inches);

// Inches to twips: whole inches times 1440, plus the fraction times 1440
// shifted right by 16 (the rest of a twip is cut off).
int32_t inchesToTwips(FixedInches inches);

// Millimetres to twips: mm / 25.4 * 1440, cut to a whole twip.
int32_t millimetresToTwips(double millimetres);

// Font points to twips.
constexpr int32_t pointsToTwips(int32_t points) { return points * kTwipsPerPoint; }

} // namespace qm
