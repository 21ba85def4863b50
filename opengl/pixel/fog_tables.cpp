// Logarithm and exponential lookup tables of the lighting and fog procedures,
// and the two lookups they are read with.
#include <cmath>

#include "core/lighting.h"
#include "core/services.h"

namespace kmx::icd {

float LnTable[1024];
float ExpTable[1024];
float LnTableScale;
float ExpTableFloor;
float ExpTableScale;

void InitFogTables() {
  LnTableScale = 1023.0f;
  ExpTableFloor = -7.0f;
  ExpTableScale = -146.142853f;
  LnTable[0] = -896.0f;
  const long double step = 0.00097751710f;  // 1/1023 as a float
  for (int i = 1; i < 1023; ++i) LnTable[i] = float(std::log(i * step));
  LnTable[1023] = 0.0f;  // ln 1: the float step would leave it a hair below
  const long double k = -0.0068426197f;  // -7/1023 as a float
  for (int i = 0; i < 1024; ++i) ExpTable[i] = float(std::exp(i * k));
}

namespace {
// Integer part of x, held to the tables' 1024 entries; not-a-number reads 0.
int TableIndex(float x) { return x >= 1023.0f ? 1023 : x > 0.0f ? int(x) : 0; }

float ExpOfNegative(float e) {
  if (!(e >= ExpTableFloor)) return 0.0f;
  return ExpTable[TableIndex(e * ExpTableScale + 0.5f)];
}
}  // namespace

float ExpLookup(float t) { return ExpOfNegative(-t); }

float PowerLookup(float x, float s) { return ExpOfNegative(LnTable[TableIndex(x * LnTableScale + 0.5f)] * s); }

}  // namespace kmx::icd
