// Material-property setters: each writes one property of one face or of both
// faces into the current material records, copy on write, and returns the
// front and back change bits of what it wrote.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

using MaterialSetter = uint32_t (*)(RenderContext*, const float*);

// Face base 0 GL_FRONT, 6 GL_BACK, 12 GL_FRONT_AND_BACK, plus the property
// index 0 specular, 1 diffuse, 2 ambient, 3 emission, 4 ambient and diffuse,
// 5 shininess.
extern const MaterialSetter MaterialSetterTable[18];
// The same setters in the form of the colour-material slot.
extern const ColorMaterialFn ColorMaterialSetterTable[18];
extern const char* const MaterialSetterNames[18];

// Face base of a GL face, or -1.
int MaterialFaceBase(uint32_t face);
// Property index of a GL material parameter, or -1 (GL_SHININESS included).
int MaterialPropertyIndex(uint32_t pname);

}  // namespace kmx::icd
