/*
 * Converts between millimetres, decimal inches, 16.16 inches and twips by splitting off whole
 * inches and scaling the fraction separately.
 */
#include "tools/print_units.h"

#include <cmath>
#include <limits>

namespace qm {

FixedInches decimalToInches(double inches)
{
    if (!std::isfinite(inches) || inches <= 0)
        return 0;
    // Beyond 32767 inches nothing fits in the high half.
    if (inches >= 32767.0)
        return std::numeric_limits<FixedInches>::max();
    double whole = 0;
    const double fraction = std::modf(inches, &whole);
    auto high = static_cast<int32_t>(whole);
    auto low = static_cast<int32_t>(std::lround(fraction * 65536.0));
    // Without the carry, the OR below would merge the extra bit into the whole inches: 1.999999
    // rounds to 1 and 65536, which would come out as 1.0 instead of 2.0.
    if (low >= 65536) {
        ++high;
        low -= 65536;
    }
    return static_cast<FixedInches>((static_cast<uint32_t>(high) << 16) | static_cast<uint32_t>(low));
}

FixedInches millimetresToInches(double millimetres) { return decimalToInches(millimetres / 25.4); }

double inchesToDecimal(FixedInches inches)
{
    const auto bits = static_cast<uint32_t>(inches);
    return static_cast<double>(bits >> 16) + static_cast<double>(bits & 0xFFFFu) / 65536.0;
}

int32_t inchesToTwips(FixedInches inches)
{
    const auto bits = static_cast<uint32_t>(inches);
    const auto high = static_cast<int64_t>(bits >> 16);
    const auto low = static_cast<int64_t>(bits & 0xFFFFu);
    return static_cast<int32_t>(high * kTwipsPerInch + ((low * kTwipsPerInch) >> 16));
}

int32_t millimetresToTwips(double millimetres)
{
    if (!std::isfinite(millimetres))
        return 0;
    // Works directly in floating point and, unlike millimetresToInches, keeps a negative sign: -10
    // mm gives -566, cut towards zero.
    return static_cast<int32_t>(millimetres / 25.4 * kTwipsPerInch);
}

} // namespace qm
