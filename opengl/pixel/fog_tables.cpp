// Logarithm and exponential lookup tables of the lighting and fog procedures.
#include <cmath>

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
  for (int i = 1; i < 1024; ++i) LnTable[i] = float(std::log(i * step));
  const long double k = -0.0068426197f;  // -7/1023 as a float
  for (int i = 0; i < 1024; ++i) ExpTable[i] = float(std::exp(i * k));
}

}  // namespace kmx::icd
