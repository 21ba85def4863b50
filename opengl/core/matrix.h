// Matrix operations shared by the transform state, validation, texture
// coordinate generation and lighting. Matrices are 16 floats, column-major.
#pragma once

#include "core/render_context.h"

namespace kmx::icd {

// result := b x a (result may be b).
void MultMatrix4x4(const float* a, const float* b, float* result);
// Gauss-Jordan with partial pivoting on the 16 values taken as four rows; a
// singular source leaves the partly reduced result.
void InvertMatrix4x4(const float* source, float* result);
// out := in x M^-1 with M the top of the modelview stack.
void TransformByInverseModelview(RenderContext* ctx, const float* in, float* out);
// Brings the top modelview entry's inverse transpose up to date.
void RefreshInverseTranspose(MatrixStackEntry* entry);
// Builds the rotation and multiplies the current matrix with it.
void RotateCurrentMatrix(RenderContext* ctx, float angle, float x, float y, float z);

// The window's client size; 0 x 0 without a window (a memory device
// context) or when the size cannot be read.
void ReadClientSize(HWND window, int32_t* width, int32_t* height);

// GL window coordinates have their origin at the bottom-left corner of the
// client area whatever its size, while the rows the engine draws count from
// the top. When the client height has changed since the viewport and scissor
// tops were derived, derives them again for the current height and marks the
// viewport and scissor for validation; true when it did. Commands already in
// the buffer keep the placement they were encoded with.
bool FollowWindowSize(RenderContext* ctx);
// The scissor's top row for the current window height.
int32_t ScissorTop(const RenderContext* ctx);

extern const float kIdentityMatrix[16];

}  // namespace kmx::icd
