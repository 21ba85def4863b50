// OpenGL 1.0 for applications of this platform: types, constants, the 306
// entry points (declared from the one dispatch list in kmx/gl_dispatch.h), the
// extensions the installed client driver offers, and the window-system calls
// of kmx/wgl.h. Every call goes through the calling thread's current context.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Types -----------------------------------------------------------------
using GLenum = uint32_t;
using GLboolean = uint8_t;
using GLbitfield = uint32_t;
using GLbyte = int8_t;
using GLshort = int16_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLubyte = uint8_t;
using GLushort = uint16_t;
using GLuint = uint32_t;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;
using GLclampd = double;
using GLvoid = void;

// Lets an application test at compile time for the OpenGL version this header declares.
#define GL_VERSION_1_0 1

// ---- Boolean, errors -------------------------------------------------------
#define GL_FALSE 0
// Small values are shared between groups: 1 is also GL_ONE, GL_LINES and GL_CURRENT_BIT. A value
// can therefore be interpreted only together with the parameter it was passed for.
#define GL_TRUE 1

// What glGetError returns when nothing is recorded. Reading an error clears it, so a second call
// does not repeat the first answer.
#define GL_NO_ERROR 0
#define GL_INVALID_ENUM 0x0500
#define GL_INVALID_VALUE 0x0501
#define GL_INVALID_OPERATION 0x0502
#define GL_STACK_OVERFLOW 0x0503
#define GL_STACK_UNDERFLOW 0x0504
#define GL_OUT_OF_MEMORY 0x0505

// ---- Primitives ------------------------------------------------------------
#define GL_POINTS 0x0000
// The primitive modes run from 0 to 9 without a gap, so one comparison checks the range and the
// mode can index a table.
#define GL_LINES 0x0001
#define GL_LINE_LOOP 0x0002
#define GL_LINE_STRIP 0x0003
#define GL_TRIANGLES 0x0004
#define GL_TRIANGLE_STRIP 0x0005
#define GL_TRIANGLE_FAN 0x0006
#define GL_QUADS 0x0007
#define GL_QUAD_STRIP 0x0008
#define GL_POLYGON 0x0009

// ---- Attribute mask --------------------------------------------------------
#define GL_CURRENT_BIT 0x00000001
// Each attribute group has a bit of its own, so masks are combined with OR and tested with AND.
#define GL_POINT_BIT 0x00000002
#define GL_LINE_BIT 0x00000004
#define GL_POLYGON_BIT 0x00000008
#define GL_POLYGON_STIPPLE_BIT 0x00000010
#define GL_PIXEL_MODE_BIT 0x00000020
#define GL_LIGHTING_BIT 0x00000040
#define GL_FOG_BIT 0x00000080
#define GL_DEPTH_BUFFER_BIT 0x00000100
#define GL_ACCUM_BUFFER_BIT 0x00000200
#define GL_STENCIL_BUFFER_BIT 0x00000400
#define GL_VIEWPORT_BIT 0x00000800
#define GL_TRANSFORM_BIT 0x00001000
#define GL_ENABLE_BIT 0x00002000
// The buffer bits serve both glPushAttrib and glClear. Clearing colour and depth together passes
// 0x4000 | 0x0100 = 0x4100.
#define GL_COLOR_BUFFER_BIT 0x00004000
#define GL_HINT_BIT 0x00008000
#define GL_EVAL_BIT 0x00010000
#define GL_LIST_BIT 0x00020000
#define GL_TEXTURE_BIT 0x00040000
#define GL_SCISSOR_BIT 0x00080000
// The 20 group bits together: the highest is 0x80000, and twice that less one is 0xFFFFF.
#define GL_ALL_ATTRIB_BITS 0x000FFFFF

// ---- Accumulation, comparison, blending ------------------------------------
#define GL_ACCUM 0x0100
#define GL_LOAD 0x0101
#define GL_RETURN 0x0102
#define GL_MULT 0x0103
#define GL_ADD 0x0104

// The low three bits say when the test passes: 1 for less, 2 for equal, 4 for greater. GL_LEQUAL
// is 1 | 2 = 3 and GL_NOTEQUAL is 1 | 4 = 5, so the order of these values matters to code that
// uses the bits.
#define GL_NEVER 0x0200
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
#define GL_LEQUAL 0x0203
#define GL_GREATER 0x0204
#define GL_NOTEQUAL 0x0205
#define GL_GEQUAL 0x0206
#define GL_ALWAYS 0x0207

// These two blend factors lie outside the 0x0300 range, so a table indexed by factor minus 0x0300
// has to treat them separately. GL_ZERO is a stencil operation as well.
#define GL_ZERO 0
#define GL_ONE 1
#define GL_SRC_COLOR 0x0300
#define GL_ONE_MINUS_SRC_COLOR 0x0301
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#define GL_DST_ALPHA 0x0304
#define GL_ONE_MINUS_DST_ALPHA 0x0305
#define GL_DST_COLOR 0x0306
#define GL_ONE_MINUS_DST_COLOR 0x0307
// In OpenGL 1.0 this is a source factor only; as a destination factor it is an invalid enum.
#define GL_SRC_ALPHA_SATURATE 0x0308

// ---- Buffers ---------------------------------------------------------------
#define GL_NONE 0
#define GL_FRONT_LEFT 0x0400
#define GL_FRONT_RIGHT 0x0401
#define GL_BACK_LEFT 0x0402
#define GL_BACK_RIGHT 0x0403
// From here to GL_FRONT_AND_BACK the names can stand for several colour buffers at once, unlike
// the four single ones above.
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
#define GL_LEFT 0x0406
#define GL_RIGHT 0x0407
// Also selects both faces in calls such as glMaterial and glPolygonMode, as GL_FRONT and GL_BACK
// select one.
#define GL_FRONT_AND_BACK 0x0408
#define GL_AUX0 0x0409
#define GL_AUX1 0x040A
#define GL_AUX2 0x040B
#define GL_AUX3 0x040C

// ---- Feedback --------------------------------------------------------------
#define GL_2D 0x0600
// The type fixes how many floats each feedback vertex takes. In RGBA mode GL_3D_COLOR takes 3 + 4
// = 7 and GL_4D_COLOR_TEXTURE takes 4 + 4 + 4 = 12, which a reader needs to step through the
// buffer.
#define GL_3D 0x0601
#define GL_3D_COLOR 0x0602
#define GL_3D_COLOR_TEXTURE 0x0603
#define GL_4D_COLOR_TEXTURE 0x0604

// Tokens are stored in the feedback buffer as floats, so 0x0700 appears there as 1792.0 and has to
// be converted before it is compared.
#define GL_PASS_THROUGH_TOKEN 0x0700
#define GL_POINT_TOKEN 0x0701
#define GL_LINE_TOKEN 0x0702
// Followed by a vertex count before the vertices, because a polygon, unlike a point or a line, has
// no fixed length.
#define GL_POLYGON_TOKEN 0x0703
#define GL_BITMAP_TOKEN 0x0704
#define GL_DRAW_PIXEL_TOKEN 0x0705
#define GL_COPY_PIXEL_TOKEN 0x0706
#define GL_LINE_RESET_TOKEN 0x0707

// ---- Fog, faces, maps ------------------------------------------------------
#define GL_EXP 0x0800
#define GL_EXP2 0x0801

#define GL_CW 0x0900
#define GL_CCW 0x0901

#define GL_COEFF 0x0A00
#define GL_ORDER 0x0A01
#define GL_DOMAIN 0x0A02

// ---- State names -----------------------------------------------------------
#define GL_CURRENT_COLOR 0x0B00
#define GL_CURRENT_INDEX 0x0B01
#define GL_CURRENT_NORMAL 0x0B02
#define GL_CURRENT_TEXTURE_COORDS 0x0B03
#define GL_CURRENT_RASTER_COLOR 0x0B04
#define GL_CURRENT_RASTER_INDEX 0x0B05
#define GL_CURRENT_RASTER_TEXTURE_COORDS 0x0B06
#define GL_CURRENT_RASTER_POSITION 0x0B07
// Has to be checked before the other raster position values are relied on: a position that was
// clipped away leaves them undefined.
#define GL_CURRENT_RASTER_POSITION_VALID 0x0B08
#define GL_CURRENT_RASTER_DISTANCE 0x0B09
#define GL_POINT_SMOOTH 0x0B10
#define GL_POINT_SIZE 0x0B11
// Returns two values, the smallest and the largest size, so the caller's array needs room for
// both.
#define GL_POINT_SIZE_RANGE 0x0B12
#define GL_POINT_SIZE_GRANULARITY 0x0B13
#define GL_LINE_SMOOTH 0x0B20
#define GL_LINE_WIDTH 0x0B21
#define GL_LINE_WIDTH_RANGE 0x0B22
#define GL_LINE_WIDTH_GRANULARITY 0x0B23
#define GL_LINE_STIPPLE 0x0B24
#define GL_LINE_STIPPLE_PATTERN 0x0B25
#define GL_LINE_STIPPLE_REPEAT 0x0B26
#define GL_LIST_MODE 0x0B30
#define GL_MAX_LIST_NESTING 0x0B31
#define GL_LIST_BASE 0x0B32
#define GL_LIST_INDEX 0x0B33
// Returns two values, the front mode and then the back mode.
#define GL_POLYGON_MODE 0x0B40
#define GL_POLYGON_SMOOTH 0x0B41
#define GL_POLYGON_STIPPLE 0x0B42
#define GL_EDGE_FLAG 0x0B43
#define GL_CULL_FACE 0x0B44
#define GL_CULL_FACE_MODE 0x0B45
#define GL_FRONT_FACE 0x0B46
#define GL_LIGHTING 0x0B50
#define GL_LIGHT_MODEL_LOCAL_VIEWER 0x0B51
#define GL_LIGHT_MODEL_TWO_SIDE 0x0B52
#define GL_LIGHT_MODEL_AMBIENT 0x0B53
#define GL_SHADE_MODEL 0x0B54
#define GL_COLOR_MATERIAL_FACE 0x0B55
#define GL_COLOR_MATERIAL_PARAMETER 0x0B56
#define GL_COLOR_MATERIAL 0x0B57
#define GL_FOG 0x0B60
#define GL_FOG_INDEX 0x0B61
#define GL_FOG_DENSITY 0x0B62
#define GL_FOG_START 0x0B63
#define GL_FOG_END 0x0B64
#define GL_FOG_MODE 0x0B65
#define GL_FOG_COLOR 0x0B66
#define GL_DEPTH_RANGE 0x0B70
#define GL_DEPTH_TEST 0x0B71
#define GL_DEPTH_WRITEMASK 0x0B72
#define GL_DEPTH_CLEAR_VALUE 0x0B73
#define GL_DEPTH_FUNC 0x0B74
#define GL_ACCUM_CLEAR_VALUE 0x0B80
#define GL_STENCIL_TEST 0x0B90
#define GL_STENCIL_CLEAR_VALUE 0x0B91
#define GL_STENCIL_FUNC 0x0B92
#define GL_STENCIL_VALUE_MASK 0x0B93
#define GL_STENCIL_FAIL 0x0B94
#define GL_STENCIL_PASS_DEPTH_FAIL 0x0B95
#define GL_STENCIL_PASS_DEPTH_PASS 0x0B96
#define GL_STENCIL_REF 0x0B97
#define GL_STENCIL_WRITEMASK 0x0B98
#define GL_MATRIX_MODE 0x0BA0
#define GL_NORMALIZE 0x0BA1
#define GL_VIEWPORT 0x0BA2
// The depth counts the current matrix, so it is 1 with nothing pushed; GL_ATTRIB_STACK_DEPTH
// starts at 0 instead.
#define GL_MODELVIEW_STACK_DEPTH 0x0BA3
#define GL_PROJECTION_STACK_DEPTH 0x0BA4
#define GL_TEXTURE_STACK_DEPTH 0x0BA5
// Sixteen values in column order, so the translation is found in elements 12 to 14.
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_PROJECTION_MATRIX 0x0BA7
#define GL_TEXTURE_MATRIX 0x0BA8
#define GL_ATTRIB_STACK_DEPTH 0x0BB0
#define GL_ALPHA_TEST 0x0BC0
#define GL_ALPHA_TEST_FUNC 0x0BC1
#define GL_ALPHA_TEST_REF 0x0BC2
#define GL_DITHER 0x0BD0
#define GL_BLEND_DST 0x0BE0
#define GL_BLEND_SRC 0x0BE1
#define GL_BLEND 0x0BE2
#define GL_LOGIC_OP_MODE 0x0BF0
// The name of an enable switch, and the same value is also a mode of glBlendEquationEXT below.
#define GL_LOGIC_OP 0x0BF1
#define GL_AUX_BUFFERS 0x0C00
#define GL_DRAW_BUFFER 0x0C01
#define GL_READ_BUFFER 0x0C02
#define GL_SCISSOR_BOX 0x0C10
#define GL_SCISSOR_TEST 0x0C11
#define GL_INDEX_CLEAR_VALUE 0x0C20
#define GL_INDEX_WRITEMASK 0x0C21
#define GL_COLOR_CLEAR_VALUE 0x0C22
#define GL_COLOR_WRITEMASK 0x0C23
#define GL_INDEX_MODE 0x0C30
#define GL_RGBA_MODE 0x0C31
#define GL_DOUBLEBUFFER 0x0C32
#define GL_STEREO 0x0C33
#define GL_RENDER_MODE 0x0C40
#define GL_PERSPECTIVE_CORRECTION_HINT 0x0C50
#define GL_POINT_SMOOTH_HINT 0x0C51
#define GL_LINE_SMOOTH_HINT 0x0C52
#define GL_POLYGON_SMOOTH_HINT 0x0C53
#define GL_FOG_HINT 0x0C54
// The four coordinates are consecutive in the order S, T, R, Q, so GL_TEXTURE_GEN_S + i names the
// switch of coordinate i.
#define GL_TEXTURE_GEN_S 0x0C60
#define GL_TEXTURE_GEN_T 0x0C61
#define GL_TEXTURE_GEN_R 0x0C62
#define GL_TEXTURE_GEN_Q 0x0C63
#define GL_PIXEL_MAP_I_TO_I 0x0C70
#define GL_PIXEL_MAP_S_TO_S 0x0C71
#define GL_PIXEL_MAP_I_TO_R 0x0C72
#define GL_PIXEL_MAP_I_TO_G 0x0C73
#define GL_PIXEL_MAP_I_TO_B 0x0C74
#define GL_PIXEL_MAP_I_TO_A 0x0C75
#define GL_PIXEL_MAP_R_TO_R 0x0C76
#define GL_PIXEL_MAP_G_TO_G 0x0C77
#define GL_PIXEL_MAP_B_TO_B 0x0C78
#define GL_PIXEL_MAP_A_TO_A 0x0C79
// Each size name is its map name plus 0x40: GL_PIXEL_MAP_I_TO_I 0x0C70 becomes 0x0CB0, and this
// holds up to A_TO_A.
#define GL_PIXEL_MAP_I_TO_I_SIZE 0x0CB0
#define GL_PIXEL_MAP_S_TO_S_SIZE 0x0CB1
#define GL_PIXEL_MAP_I_TO_R_SIZE 0x0CB2
#define GL_PIXEL_MAP_I_TO_G_SIZE 0x0CB3
#define GL_PIXEL_MAP_I_TO_B_SIZE 0x0CB4
#define GL_PIXEL_MAP_I_TO_A_SIZE 0x0CB5
#define GL_PIXEL_MAP_R_TO_R_SIZE 0x0CB6
#define GL_PIXEL_MAP_G_TO_G_SIZE 0x0CB7
#define GL_PIXEL_MAP_B_TO_B_SIZE 0x0CB8
#define GL_PIXEL_MAP_A_TO_A_SIZE 0x0CB9
#define GL_UNPACK_SWAP_BYTES 0x0CF0
#define GL_UNPACK_LSB_FIRST 0x0CF1
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#define GL_UNPACK_SKIP_ROWS 0x0CF3
#define GL_UNPACK_SKIP_PIXELS 0x0CF4
// Rows start at multiples of this many bytes. With the default of 4, five RGB byte pixels take 15
// bytes and the next row begins at 16.
#define GL_UNPACK_ALIGNMENT 0x0CF5
// The pack names repeat the unpack names 0x10 higher, in the same order.
#define GL_PACK_SWAP_BYTES 0x0D00
#define GL_PACK_LSB_FIRST 0x0D01
#define GL_PACK_ROW_LENGTH 0x0D02
#define GL_PACK_SKIP_ROWS 0x0D03
#define GL_PACK_SKIP_PIXELS 0x0D04
#define GL_PACK_ALIGNMENT 0x0D05
#define GL_MAP_COLOR 0x0D10
#define GL_MAP_STENCIL 0x0D11
#define GL_INDEX_SHIFT 0x0D12
#define GL_INDEX_OFFSET 0x0D13
#define GL_RED_SCALE 0x0D14
#define GL_RED_BIAS 0x0D15
// The zoom pair sits between red and green, so the scale and bias names of the four colours cannot
// be walked with one fixed step from GL_RED_SCALE.
#define GL_ZOOM_X 0x0D16
#define GL_ZOOM_Y 0x0D17
#define GL_GREEN_SCALE 0x0D18
#define GL_GREEN_BIAS 0x0D19
#define GL_BLUE_SCALE 0x0D1A
#define GL_BLUE_BIAS 0x0D1B
#define GL_ALPHA_SCALE 0x0D1C
#define GL_ALPHA_BIAS 0x0D1D
#define GL_DEPTH_SCALE 0x0D1E
#define GL_DEPTH_BIAS 0x0D1F
#define GL_MAX_EVAL_ORDER 0x0D30
#define GL_MAX_LIGHTS 0x0D31
#define GL_MAX_CLIP_PLANES 0x0D32
#define GL_MAX_TEXTURE_SIZE 0x0D33
#define GL_MAX_PIXEL_MAP_TABLE 0x0D34
#define GL_MAX_ATTRIB_STACK_DEPTH 0x0D35
#define GL_MAX_MODELVIEW_STACK_DEPTH 0x0D36
#define GL_MAX_NAME_STACK_DEPTH 0x0D37
#define GL_MAX_PROJECTION_STACK_DEPTH 0x0D38
#define GL_MAX_TEXTURE_STACK_DEPTH 0x0D39
// Returns two values, width and height.
#define GL_MAX_VIEWPORT_DIMS 0x0D3A
#define GL_SUBPIXEL_BITS 0x0D50
#define GL_INDEX_BITS 0x0D51
#define GL_RED_BITS 0x0D52
#define GL_GREEN_BITS 0x0D53
#define GL_BLUE_BITS 0x0D54
#define GL_ALPHA_BITS 0x0D55
#define GL_DEPTH_BITS 0x0D56
#define GL_STENCIL_BITS 0x0D57
#define GL_ACCUM_RED_BITS 0x0D58
#define GL_ACCUM_GREEN_BITS 0x0D59
#define GL_ACCUM_BLUE_BITS 0x0D5A
#define GL_ACCUM_ALPHA_BITS 0x0D5B
#define GL_NAME_STACK_DEPTH 0x0D70
#define GL_AUTO_NORMAL 0x0D80
#define GL_MAP1_COLOR_4 0x0D90
#define GL_MAP1_INDEX 0x0D91
#define GL_MAP1_NORMAL 0x0D92
#define GL_MAP1_TEXTURE_COORD_1 0x0D93
#define GL_MAP1_TEXTURE_COORD_2 0x0D94
#define GL_MAP1_TEXTURE_COORD_3 0x0D95
#define GL_MAP1_TEXTURE_COORD_4 0x0D96
#define GL_MAP1_VERTEX_3 0x0D97
#define GL_MAP1_VERTEX_4 0x0D98
// Two-dimensional map targets are the one-dimensional ones plus 0x20, from 0x0D90 to 0x0DB0 up to
// 0x0D98 to 0x0DB8.
#define GL_MAP2_COLOR_4 0x0DB0
#define GL_MAP2_INDEX 0x0DB1
#define GL_MAP2_NORMAL 0x0DB2
#define GL_MAP2_TEXTURE_COORD_1 0x0DB3
#define GL_MAP2_TEXTURE_COORD_2 0x0DB4
#define GL_MAP2_TEXTURE_COORD_3 0x0DB5
#define GL_MAP2_TEXTURE_COORD_4 0x0DB6
#define GL_MAP2_VERTEX_3 0x0DB7
#define GL_MAP2_VERTEX_4 0x0DB8
#define GL_MAP1_GRID_DOMAIN 0x0DD0
#define GL_MAP1_GRID_SEGMENTS 0x0DD1
// Four values, two for each direction, where the one-dimensional domain has two.
#define GL_MAP2_GRID_DOMAIN 0x0DD2
#define GL_MAP2_GRID_SEGMENTS 0x0DD3
#define GL_TEXTURE_1D 0x0DE0
#define GL_TEXTURE_2D 0x0DE1

// ---- Textures: level parameters --------------------------------------------
#define GL_TEXTURE_WIDTH 0x1000
#define GL_TEXTURE_HEIGHT 0x1001
// The value 0x1002 is left out, so the level parameters are not a gapless range.
#define GL_TEXTURE_COMPONENTS 0x1003
#define GL_TEXTURE_BORDER_COLOR 0x1004
#define GL_TEXTURE_BORDER 0x1005

// ---- Hints -----------------------------------------------------------------
#define GL_DONT_CARE 0x1100
#define GL_FASTEST 0x1101
#define GL_NICEST 0x1102

// ---- Lights and materials --------------------------------------------------
#define GL_AMBIENT 0x1200
// The ambient, diffuse and specular names are shared by light and material calls; the call decides
// which of the two is set.
#define GL_DIFFUSE 0x1201
#define GL_SPECULAR 0x1202
#define GL_POSITION 0x1203
#define GL_SPOT_DIRECTION 0x1204
#define GL_SPOT_EXPONENT 0x1205
#define GL_SPOT_CUTOFF 0x1206
#define GL_CONSTANT_ATTENUATION 0x1207
#define GL_LINEAR_ATTENUATION 0x1208
#define GL_QUADRATIC_ATTENUATION 0x1209

#define GL_EMISSION 0x1600
#define GL_SHININESS 0x1601
#define GL_AMBIENT_AND_DIFFUSE 0x1602
#define GL_COLOR_INDEXES 0x1603

// Light i is GL_LIGHT0 + i. Names exist for eight, from 0 to 7.
#define GL_LIGHT0 0x4000
#define GL_LIGHT1 0x4001
#define GL_LIGHT2 0x4002
#define GL_LIGHT3 0x4003
#define GL_LIGHT4 0x4004
#define GL_LIGHT5 0x4005
#define GL_LIGHT6 0x4006
#define GL_LIGHT7 0x4007

// ---- Display lists ---------------------------------------------------------
#define GL_COMPILE 0x1300
#define GL_COMPILE_AND_EXECUTE 0x1301

// ---- Data types ------------------------------------------------------------
#define GL_BYTE 0x1400
#define GL_UNSIGNED_BYTE 0x1401
#define GL_SHORT 0x1402
#define GL_UNSIGNED_SHORT 0x1403
#define GL_INT 0x1404
#define GL_UNSIGNED_INT 0x1405
#define GL_FLOAT 0x1406
// The multi-byte types are for glCallLists, which reads them high byte first whatever the
// machine's order: bytes 1 and 2 name list 1 * 256 + 2 = 258.
#define GL_2_BYTES 0x1407
#define GL_3_BYTES 0x1408
#define GL_4_BYTES 0x1409

// ---- Logic operations ------------------------------------------------------
#define GL_CLEAR 0x1500
// The low four bits are the truth table of the operation: bit 0 is the result for source 1 and
// destination 1, bit 1 for 1 and 0, bit 2 for 0 and 1, bit 3 for 0 and 0. GL_XOR is thus 2 + 4 =
// 6, and GL_COPY is 1 + 2 = 3.
#define GL_AND 0x1501
#define GL_AND_REVERSE 0x1502
#define GL_COPY 0x1503
#define GL_AND_INVERTED 0x1504
#define GL_NOOP 0x1505
#define GL_XOR 0x1506
#define GL_OR 0x1507
#define GL_NOR 0x1508
#define GL_EQUIV 0x1509
// Also a stencil operation, although it lies apart from the group that begins with GL_KEEP.
#define GL_INVERT 0x150A
#define GL_OR_REVERSE 0x150B
#define GL_COPY_INVERTED 0x150C
#define GL_OR_INVERTED 0x150D
#define GL_NAND 0x150E
#define GL_SET 0x150F

// ---- Matrices, pixels ------------------------------------------------------
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
#define GL_TEXTURE 0x1702

// These three name buffers for glCopyPixels; the pixel formats that describe data in memory follow
// in the 0x1900 range.
#define GL_COLOR 0x1800
#define GL_DEPTH 0x1801
#define GL_STENCIL 0x1802

#define GL_COLOR_INDEX 0x1900
#define GL_STENCIL_INDEX 0x1901
#define GL_DEPTH_COMPONENT 0x1902
#define GL_RED 0x1903
#define GL_GREEN 0x1904
#define GL_BLUE 0x1905
#define GL_ALPHA 0x1906
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_LUMINANCE 0x1909
// Two components a pixel, while GL_LUMINANCE has one, GL_RGB three and GL_RGBA four; row sizes are
// computed from these counts.
#define GL_LUMINANCE_ALPHA 0x190A

// A data type with one bit a pixel, so rows are measured in bits and rounded up to bytes. It goes
// with the index formats, not with colour components.
#define GL_BITMAP 0x1A00

// ---- Polygon, render and shade modes, stencil ------------------------------
#define GL_POINT 0x1B00
// The singular names are polygon modes, not the primitives GL_POINTS and GL_LINES; mixing them up
// gives an invalid enum.
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02

#define GL_RENDER 0x1C00
// Results come back when the mode is left: the next glRenderMode call returns the number of values
// written, or -1 if the buffer overflowed.
#define GL_FEEDBACK 0x1C01
#define GL_SELECT 0x1C02

#define GL_FLAT 0x1D00
#define GL_SMOOTH 0x1D01

#define GL_KEEP 0x1E00
#define GL_REPLACE 0x1E01
// Stops at the largest value instead of wrapping: with 8 stencil bits, 255 stays 255. GL_DECR
// stops at 0 in the same way.
#define GL_INCR 0x1E02
#define GL_DECR 0x1E03

// ---- Strings ---------------------------------------------------------------
#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
// The string is a list separated by spaces. Compare whole names, since one extension name can be
// the beginning of another.
#define GL_EXTENSIONS 0x1F03

// ---- Texture coordinates, environment, generation, filters -----------------
#define GL_S 0x2000
#define GL_T 0x2001
#define GL_R 0x2002
#define GL_Q 0x2003

#define GL_MODULATE 0x2100
#define GL_DECAL 0x2101

#define GL_TEXTURE_ENV_MODE 0x2200
#define GL_TEXTURE_ENV_COLOR 0x2201

#define GL_TEXTURE_ENV 0x2300

#define GL_EYE_LINEAR 0x2400
#define GL_OBJECT_LINEAR 0x2401
// Defined for S and T only; asking for it on R or Q is an error.
#define GL_SPHERE_MAP 0x2402

#define GL_TEXTURE_GEN_MODE 0x2500
#define GL_OBJECT_PLANE 0x2501
#define GL_EYE_PLANE 0x2502

#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601

// Bit 0 chooses linear filtering within a level and bit 1 linear blending between two levels, so
// 0x2701 filters inside the nearest level. These four are minification filters; magnification
// takes GL_NEAREST or GL_LINEAR.
#define GL_NEAREST_MIPMAP_NEAREST 0x2700
#define GL_LINEAR_MIPMAP_NEAREST 0x2701
#define GL_NEAREST_MIPMAP_LINEAR 0x2702
#define GL_LINEAR_MIPMAP_LINEAR 0x2703

#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803

#define GL_CLAMP 0x2900
#define GL_REPEAT 0x2901

// Plane i is GL_CLIP_PLANE0 + i, for the six planes 0 to 5.
#define GL_CLIP_PLANE0 0x3000
#define GL_CLIP_PLANE1 0x3001
#define GL_CLIP_PLANE2 0x3002
#define GL_CLIP_PLANE3 0x3003
#define GL_CLIP_PLANE4 0x3004
#define GL_CLIP_PLANE5 0x3005

// ---- Extension: texture objects --------------------------------------------
#define GL_EXT_texture_object 1
#define GL_TEXTURE_PRIORITY_EXT 0x8066
#define GL_TEXTURE_RESIDENT_EXT 0x8067
// Queries the name bound to the target, where 0 stands for the default texture.
#define GL_TEXTURE_1D_BINDING_EXT 0x8068
#define GL_TEXTURE_2D_BINDING_EXT 0x8069

// ---- Extension: blend equation with logic operation ------------------------
// glBlendEquationEXT takes GL_FUNC_ADD_EXT (ordinary blending) or GL_LOGIC_OP
// (the colour logic operation of glLogicOp in place of blending).
#define GL_EXT_blend_logic_op 1
#define GL_FUNC_ADD_EXT 0x8006
#define GL_BLEND_EQUATION_EXT 0x8009

// ---- Extension: multiple palettes ------------------------------------------
// Every pixel carries a palette number beside its colour; the display shows it
// through that palette of the board.
#define GL_XOLT_multiple_palette 1
#define GL_PALETTE_INDEX_XOLT 0x80C0           // pixel format of the palette-number plane
#define GL_PALETTE_COUNT_XOLT 0x80C1           // palettes of the board (7 or 8)
#define GL_MAX_PALETTE_COLORS_XOLT 0x80C2      // most colours one load takes: 256
#define GL_CURRENT_PALETTE_XOLT 0x80C3
#define GL_PALETTE_MASK_XOLT 0x80C4
#define GL_CURRENT_RASTER_PALETTE_XOLT 0x80C5
#define GL_CLEAR_PALETTE_XOLT 0x80C6

// The 306 OpenGL 1.0 entry points.
#include "kmx/gl_dispatch.h"

// Extension entry points. The client driver exports them; these forward to the
// installed driver's export and do nothing without a current context.
extern "C" {
// The first binding of an unused name creates the texture, and its target is fixed from then on.
void glBindTextureEXT(GLenum target, GLuint texture);
// Names that are 0 or unused are skipped. Deleting a bound texture puts the default texture 0 back
// in its place.
void glDeleteTexturesEXT(GLsizei n, const GLuint* textures);
void glGenTexturesEXT(GLsizei n, GLuint* textures);
// A name that was generated but never bound is not a texture yet and gives GL_FALSE.
GLboolean glIsTextureEXT(GLuint texture);
// If all textures are resident, the result is GL_TRUE and `residences` is left unwritten, so read
// the array only after GL_FALSE.
GLboolean glAreTexturesResidentEXT(GLsizei n, const GLuint* textures, GLboolean* residences);
// Priorities are clamped to the range 0 to 1.
void glPrioritizeTexturesEXT(GLsizei n, const GLuint* textures, const GLclampf* priorities);
void glBlendEquationEXT(GLenum mode);
void glPaletteXOLT(GLuint palette);
// Only the low byte of `mask` counts.
void glPaletteMaskXOLT(GLuint mask);
void glClearPaletteXOLT(GLuint palette);
// Loads `count` colour words (1..256) into palette `palette` (1 and up) of the
// board; the display driver's answer, 0 after an argument error.
int wglLoadPaletteXOLT(GLuint palette, GLint count, const GLuint* colors);
}

using PFNGLBINDTEXTUREEXTPROC = void (*)(GLenum target, GLuint texture);
using PFNGLDELETETEXTURESEXTPROC = void (*)(GLsizei n, const GLuint* textures);
using PFNGLGENTEXTURESEXTPROC = void (*)(GLsizei n, GLuint* textures);
using PFNGLISTEXTUREEXTPROC = GLboolean (*)(GLuint texture);
using PFNGLARETEXTURESRESIDENTEXTPROC = GLboolean (*)(GLsizei n, const GLuint* textures, GLboolean* residences);
using PFNGLPRIORITIZETEXTURESEXTPROC = void (*)(GLsizei n, const GLuint* textures, const GLclampf* priorities);
using PFNGLBLENDEQUATIONEXTPROC = void (*)(GLenum mode);
using PFNGLPALETTEXOLTPROC = void (*)(GLuint palette);
using PFNGLPALETTEMASKXOLTPROC = void (*)(GLuint mask);
using PFNGLCLEARPALETTEXOLTPROC = void (*)(GLuint palette);
using PFNWGLLOADPALETTEXOLTPROC = int (*)(GLuint palette, GLint count, const GLuint* colors);

// Contexts, make-current and extension lookup.
#include "kmx/wgl.h"
