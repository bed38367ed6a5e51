#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>

#include "export/NumberFormat.h"

namespace fishtap {
namespace {

TEST(NumberFormat, Integers) {
    EXPECT_EQ(FormatInt(0), "0");
    EXPECT_EQ(FormatInt(3), "3");
    EXPECT_EQ(FormatInt(-42), "-42");
    EXPECT_EQ(FormatInt(1234567), "1234567");
    EXPECT_EQ(FormatInt(INT32_MAX), "2147483647");
    EXPECT_EQ(FormatInt(INT32_MIN), "-2147483648");
}

struct FloatCase {
    float value;
    const char* general;
    const char* fixed2;
};

// Each value is the float nearest the literal; where that float's exact value decides the outcome, it is
// given in the comment.
const FloatCase kFloatCases[] = {
    {2.0f, "2", "2.00"},
    {1.6f, "1.6", "1.60"},
    {1.0f / 3.0f, "0.3333333", "0.33"},
    {0.42f, "0.42", "0.42"},  // 0.41999998688...
    {-1.5f, "-1.5", "-1.50"},
    {-1.25f, "-1.25", "-1.25"},
    {0.0f, "0", "0.00"},
    {-0.0f, "0", "0.00"},
    {0.1f, "0.1", "0.10"},        // 0.10000000149...
    {1.0000001f, "1", "1.00"},    // 1.00000011920...: the 8th digit is dropped
    {1e-5f, "1E-05", "0.00"},     // 9.99999974e-06 rounds up to 1.000000E-05
    {0.0001f, "0.0001", "0.00"},  // 9.99999974e-05 rounds up into the next decade: fixed, not 9.999999E-05
    {0.00009999999f, "9.999999E-05", "0.00"},  // 9.99999901e-05
    {0.00001234f, "1.234E-05", "0.00"},
    {0.00012345678f, "0.0001234568", "0.00"},
    {1e6f, "1000000", "1000000.00"},
    {9999999.0f, "9999999", "9999999.00"},
    {9999999.5f, "1E+07", "10000000.00"},  // the float is exactly 10000000
    {1e7f, "1E+07", "10000000.00"},
    {12345678.0f, "1.234568E+07", "12345680.00"},
    {16777216.0f, "1.677722E+07", "16777220.00"},
    {123456789.0f, "1.234568E+08", "123456800.00"},  // 123456792
    {12345.625f, "12345.63", "12345.63"},            // exact tie at the 8th digit: away from zero
    {1234567.5f, "1234568", "1234568.00"},           // exact tie, and F2 sees only the 7 digits
    {-1e-10f, "-1E-10", "0.00"},
    {1.401298e-45f, "1.401298E-45", "0.00"},  // smallest subnormal
    {FLT_MAX, "3.402823E+38", "340282300000000000000000000000000000000.00"},
    {1.005f, "1.005", "1.01"},     // 1.00499999523...: 1.005000 after 7 digits, then the tie rounds up
    {2.675f, "2.675", "2.68"},     // 2.67499995...
    {0.125f, "0.125", "0.13"},     // exact tie
    {0.995f, "0.995", "1.00"},     // carry into the units
    {-0.005f, "-0.005", "-0.01"},  // -0.00499999988... is -0.005000000 after 7 digits
    {-0.001f, "-0.001", "0.00"},   // rounds to zero: no sign
    {-0.9876f, "-0.9876", "-0.99"},
    {1234.5f, "1234.5", "1234.50"},
    {std::numeric_limits<float>::quiet_NaN(), "NaN", "NaN"},
    {std::numeric_limits<float>::infinity(), "Infinity", "Infinity"},
    {-std::numeric_limits<float>::infinity(), "-Infinity", "-Infinity"},
};

TEST(NumberFormat, FloatsGeneralAndFixed2) {
    for (const FloatCase& c : kFloatCases) {
        SCOPED_TRACE(testing::Message() << "value " << static_cast<double>(c.value));
        EXPECT_EQ(FormatFloat(c.value), c.general);
        EXPECT_EQ(FormatFixed2(c.value), c.fixed2);
    }
}

}  // namespace
}  // namespace fishtap
