#include "tools/print_units.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(PrintUnits, MillimetresInchesAndTwips)
{
    struct Row {
        double millimetres;
        FixedInches inches;
        int32_t twipsViaInches;
        int32_t twipsDirect;
    };
    const Row rows[] = {
        {25.4, 0x10000, 1440, 1440},
        {12.7, 0x8000, 720, 720},
        // 10 mm = 0.393700787 inch: 25801.5... 65536ths round up to 25802.
        {10.0, 25802, 566, 566},
        // 279 mm = 10.984251968 inches; the fraction is 64503.9 65536ths.
        {279.0, (10 << 16) | 64504, 15817, 15817},
        // 216 mm = 8.503937 inches: 725.6 twips of fraction, cut to 725.
        {216.0, (8 << 16) | 33026, 12245, 12245},
        {0.0, 0, 0, 0},
        {-3.0, 0, 0, -170},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.millimetres);
        EXPECT_EQ(millimetresToInches(row.millimetres), row.inches);
        EXPECT_EQ(inchesToTwips(row.inches), row.twipsViaInches);
        EXPECT_EQ(millimetresToTwips(row.millimetres), row.twipsDirect);
    }
}

TEST(PrintUnits, DecimalInchesRoundToTheNearestUnitAndCarry)
{
    EXPECT_EQ(decimalToInches(0.5), 0x8000);
    EXPECT_EQ(decimalToInches(1.25), 0x14000);
    // A fraction within half a unit of a whole inch carries.
    EXPECT_EQ(decimalToInches(0.9999999), 0x10000);
    EXPECT_EQ(decimalToInches(-1), 0);
    EXPECT_DOUBLE_EQ(inchesToDecimal(0x18000), 1.5);
    EXPECT_EQ(pointsToTwips(10), 200);
}

} // namespace
} // namespace qm
