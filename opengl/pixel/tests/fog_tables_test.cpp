// The logarithm and exponential tables and the two lookups read from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/lighting.h"
#include "core/services.h"

namespace kmx::icd {
namespace {

// Checks the logarithm and exponential tables at chosen entries, then ExpLookup and PowerLookup
// exactly at edge inputs and approximately against the maths library. The tables are shared
// globals, filled once before the first test runs, and every test reads them.
class FogTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitFogTables(); }
};

TEST_F(FogTables, TablesAndConstants) {
  // Entry 0 stands for ln 0, so it holds a finite value in place of minus infinity.
  EXPECT_EQ(LnTable[0], -896.0f);
  EXPECT_EQ(LnTable[1023], 0.0f);
  EXPECT_EQ(ExpTable[0], 1.0f);
  EXPECT_NEAR(ExpTable[1023], std::exp(-7.0), 1e-7);
  EXPECT_NEAR(LnTable[512], std::log(512.0 / 1023), 1e-6);
  uint32_t bits;
  std::memcpy(&bits, &ExpTableScale, 4);
  // These bits are -1023/7, about -146.14: an exponent of -1 scales to 146.14, hence entry 146
  // below.
  EXPECT_EQ(bits, 0xC3122492u);
  EXPECT_EQ(LnTableScale, 1023.0f);
  EXPECT_EQ(ExpTableFloor, -7.0f);
}

struct LookupCase {
  const char* what;
  float x, s;  // PowerLookup(x, s); s < 0 selects ExpLookup(x)
  float want;
};

TEST_F(FogTables, LookupsStayInsideTheTables) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Built inside the test because it copies ExpTable entries, which must already be filled.
  const LookupCase cases[] = {
      {"e^-1 reads entry 146", 1.0f, -1, ExpTable[146]},
      {"e^-7 is the last entry", 7.0f, -1, ExpTable[1023]},
      {"e^-7.01 is 0", 7.01f, -1, 0.0f},
      {"e^0 is 1", 0.0f, -1, 1.0f},
      {"e^+5 reads the first entry", -5.0f, -1, 1.0f},
      {"e^+inf reads the first entry", -inf, -1, 1.0f},
      {"e^-inf is 0", inf, -1, 0.0f},
      {"e^nan is 0", nan, -1, 0.0f},
      {"0^s is 0", 0.0f, 2.0f, 0.0f},
      {"1^s is 1", 1.0f, 50.0f, 1.0f},
      {"x^0 is 1", 0.3f, 0.0f, 1.0f},
      {"above 1 reads the last entry", 3.5f, 10.0f, 1.0f},
      {"negative is 0", -0.5f, 10.0f, 0.0f},
      {"nan is 0", nan, 10.0f, 0.0f},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Zero is a real power here, so only a negative s picks ExpLookup, which takes the exponent
    // negated.
    EXPECT_EQ(c.s < 0 ? ExpLookup(c.x) : PowerLookup(c.x, c.s), c.want);
  }
}

TEST_F(FogTables, PowersAndExponentialsAreCloseToTheLibrary) {
  // Steps of 0.125 are exact in binary, so the loop does reach 7.0.
  for (float t = 0.0f; t <= 7.0f; t += 0.125f) EXPECT_NEAR(ExpLookup(t), std::exp(-double(t)), 0.004) << t;
  for (float s : {1.0f, 8.0f, 30.0f, 128.0f})
    for (float x = 0.5f; x <= 1.0f; x += 0.0625f)
      EXPECT_NEAR(PowerLookup(x, s), std::pow(double(x), double(s)), 0.03) << x << "^" << s;
}

}  // namespace
}  // namespace kmx::icd
