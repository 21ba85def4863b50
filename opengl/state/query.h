// The parameter switch of the typed state queries and its conversion of
// collected values into the caller's type.
#pragma once

#include <cstdint>

namespace kmx::icd {

// How a pname's values are held: integer (int32), float, boolean (one byte)
// or colour (float, scaled to the whole GLint range when read as integers).
enum class GetSourceKind { Integer, Float, Boolean, Color };
enum class GetTargetType { Boolean, Integer, Float, Double };

// Writes count values of kind into params as target elements; count <= 0
// writes nothing.
void ConvertGetValues(GetSourceKind kind, const void* values, GetTargetType target, void* params, int count);

// Writes the values of pname into params, or records the error of the query.
void GetStateValue(uint32_t pname, void* params, GetTargetType target);

}  // namespace kmx::icd
