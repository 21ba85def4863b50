// The attribute stack: each group comes back after a push, a change and a
// pop, with its dirty bits; the stack's limits and errors; and the restores
// that are more than a copy.
#include <array>
#include <functional>
#include <vector>

#include "core/services.h"
#include "kmx/base_test.h"
#include "state/attrib.h"
#include "state/state_entry.h"
#include "state_fixture.h"

namespace kmx::icd::test {
namespace {

using namespace kmx::icd;

using AttribStack = StateTest;
using DirtyWords = std::array<uint32_t, kDirtyWordCount>;  // S, T, L, R, X, F

// What a group's change shows: GL queries, capabilities and, where no entry
// point exists yet, the context field the owner keeps.
using Snapshot = std::function<std::vector<double>(RenderContext*)>;

Snapshot Get(std::initializer_list<GLenum> pnames) {
  // The names are copied because the array behind an initializer_list dies with the calling
  // expression, while the returned function runs later.
  std::vector<GLenum> names(pnames);
  return [names](RenderContext*) {
    std::vector<double> all;
    for (GLenum p : names) {
      // Each query adds all 16 slots, zeroed first, so a query that writes fewer values still
      // compares equal from one run to the next.
      double v[16] = {};
      glGetDoublev(p, v);
      all.insert(all.end(), v, v + 16);
    }
    return all;
  };
}

Snapshot Enabled(std::initializer_list<GLenum> caps) {
  std::vector<GLenum> names(caps);
  return [names](RenderContext*) {
    std::vector<double> all;
    for (GLenum c : names) all.push_back(glIsEnabled(c));
    return all;
  };
}

// Joins two snapshots into one vector, a's values first, for groups whose state needs two ways of
// reading.
Snapshot Both(Snapshot a, Snapshot b) {
  return [a, b](RenderContext* ctx) {
    std::vector<double> v = a(ctx), w = b(ctx);
    v.insert(v.end(), w.begin(), w.end());
    return v;
  };
}

// One row of the round-trip table: the push bit, a change to the group's state, a reader that
// shows the change, and the exact dirty words the pop must leave. An empty dirty list stands for
// six zero words, so the pop of that group must mark nothing.
struct GroupCase {
  const char* what;
  GLbitfield bit;
  std::function<void(RenderContext*)> change;
  Snapshot read;
  DirtyWords dirty;
};

// Runs every row twice, each time on a fresh fixture: once with the group's bit pushed, where the
// pop must undo the change, and once with other bits pushed, where the change must survive.
TEST_F(AttribStack, EachGroupRoundTrips) {
  const std::vector<GroupCase> cases = {
      {"accum", GL_ACCUM_BUFFER_BIT, [](RenderContext*) { glClearAccum(0.5f, 0.25f, 0, 1); },
       Get({GL_ACCUM_CLEAR_VALUE}), {}},
      {"colour buffer", GL_COLOR_BUFFER_BIT,
       [](RenderContext* c) {
         glBlendFunc(GL_SRC_ALPHA, GL_ONE);
         glEnable(GL_BLEND);
         glDisable(GL_DITHER);
         glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
         glDrawBuffer(GL_FRONT);
         // Written straight into the context rather than through entry points; the reader still
         // sees them through the GL queries.
         c->palette.currentPalette = 3;
         c->palette.clearPalette = 2;
         c->palette.paletteMask = 1;
       },
       Get({GL_BLEND_SRC, GL_BLEND_DST, GL_BLEND, GL_DITHER, GL_COLOR_CLEAR_VALUE, GL_DRAW_BUFFER,
            GL_CURRENT_PALETTE_XOLT, GL_CLEAR_PALETTE_XOLT, GL_PALETTE_MASK_XOLT}),
       {0x10, 0, 0, 0, 0, 0x7E3F}},
      {"current", GL_CURRENT_BIT,
       [](RenderContext* c) {
         glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
         glNormal3f(1, 0, 0);
         glTexCoord2f(0.5f, 0.75f);
         glEdgeFlag(GL_FALSE);
         c->rasterPosVertex.window[0] = 4200.0f;
         c->rasterPos.valid = 0;
       },
       Get({GL_CURRENT_COLOR, GL_CURRENT_NORMAL, GL_CURRENT_TEXTURE_COORDS, GL_EDGE_FLAG,
            GL_CURRENT_RASTER_POSITION, GL_CURRENT_RASTER_POSITION_VALID}),
       {}},
      {"depth", GL_DEPTH_BUFFER_BIT,
       [](RenderContext*) {
         glDepthFunc(GL_ALWAYS);
         glDepthMask(GL_FALSE);
         glClearDepth(0.5);
         glEnable(GL_DEPTH_TEST);
       },
       Get({GL_DEPTH_FUNC, GL_DEPTH_WRITEMASK, GL_DEPTH_CLEAR_VALUE, GL_DEPTH_TEST}), {0x10, 0, 0, 0, 0, 0x1C0}},
      {"enable", GL_ENABLE_BIT,
       [](RenderContext*) {
         // The capabilities come from several groups, which is why the expected dirty words touch
         // all six. GL_DITHER starts enabled, so it is switched off to make a change.
         for (GLenum c : {GL_CLIP_PLANE3, GL_LIGHT2, GL_MAP1_VERTEX_3, GL_TEXTURE_GEN_Q, GL_FOG, GL_SCISSOR_TEST})
           glEnable(c);
         glDisable(GL_DITHER);
       },
       Enabled({GL_CLIP_PLANE3, GL_LIGHT2, GL_MAP1_VERTEX_3, GL_TEXTURE_GEN_Q, GL_FOG, GL_SCISSOR_TEST, GL_DITHER}),
       {0x1F, 0x80063, 0x40065, 0xE03, 0x21, 0x60A45}},
      {"eval", GL_EVAL_BIT,
       [](RenderContext* c) {
         c->eval.grid1 = {2.0f, 3.0f, 7};
         glEnable(GL_AUTO_NORMAL);
         glEnable(GL_MAP2_COLOR_4);
       },
       Get({GL_MAP1_GRID_DOMAIN, GL_MAP1_GRID_SEGMENTS, GL_AUTO_NORMAL, GL_MAP2_COLOR_4}), {0x1, 0x61, 0, 0, 0, 0}},
      {"fog", GL_FOG_BIT,
       [](RenderContext*) {
         glFogf(GL_FOG_DENSITY, 0.25f);
         glFogi(GL_FOG_MODE, GL_LINEAR);
         glEnable(GL_FOG);
       },
       Get({GL_FOG_DENSITY, GL_FOG_MODE, GL_FOG}), {0x2, 0, 0xC, 0, 0, 0}},
      {"hint", GL_HINT_BIT, [](RenderContext*) { glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST); },
       Get({GL_PERSPECTIVE_CORRECTION_HINT}), {}},
      {"lighting", GL_LIGHTING_BIT,
       [](RenderContext*) {
         glShadeModel(GL_FLAT);
         glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
         glColorMaterial(GL_BACK, GL_SPECULAR);
         glEnable(GL_LIGHTING);
         glEnable(GL_LIGHT7);
       },
       Both(Get({GL_SHADE_MODEL, GL_LIGHT_MODEL_TWO_SIDE, GL_COLOR_MATERIAL_FACE, GL_COLOR_MATERIAL_PARAMETER,
                 GL_LIGHTING}),
            Enabled({GL_LIGHT7})),
       {0x2, 0, 0xBFFE3, 0, 0, 0}},
      {"line", GL_LINE_BIT,
       [](RenderContext* c) {
         glLineWidth(3.5f);
         c->line.stipplePattern = 0x0F0F;
         glEnable(GL_LINE_STIPPLE);
       },
       Get({GL_LINE_WIDTH, GL_LINE_STIPPLE_PATTERN, GL_LINE_STIPPLE}), {0x4, 0, 0, 0xF, 0, 0}},
      {"list", GL_LIST_BIT, [](RenderContext* c) { c->listBase = 40; }, Get({GL_LIST_BASE}), {}},
      {"pixel mode", GL_PIXEL_MODE_BIT,
       [](RenderContext* c) {
         c->pixel.zoomX = 2.0f;
         c->pixel.indexShift = 3;
         glReadBuffer(GL_FRONT);
       },
       Get({GL_ZOOM_X, GL_INDEX_SHIFT, GL_READ_BUFFER}), {0x14, 0, 0, 0xD0, 0, 0x8000}},
      {"point", GL_POINT_BIT,
       [](RenderContext*) {
         glPointSize(4.0f);
         glEnable(GL_POINT_SMOOTH);
       },
       Get({GL_POINT_SIZE, GL_POINT_SMOOTH}), {0x4, 0, 0, 0x300, 0, 0}},
      {"polygon", GL_POLYGON_BIT,
       [](RenderContext* c) {
         c->polygon.frontMode = GL_LINE;
         c->polygon.frontFace = GL_CW;
         glEnable(GL_CULL_FACE);
         glEnable(GL_POLYGON_STIPPLE);
       },
       Get({GL_POLYGON_MODE, GL_FRONT_FACE, GL_CULL_FACE, GL_POLYGON_STIPPLE}), {0x5, 0x816, 0, 0xC00, 0, 0}},
      {"polygon stipple", GL_POLYGON_STIPPLE_BIT, [](RenderContext* c) { c->polygonStipple.rows[9] = 0x1234; },
       [](RenderContext* c) { return std::vector<double>{double(c->polygonStipple.rows[9])}; },
       {0x4, 0, 0, 0x1000, 0, 0}},
      {"scissor", GL_SCISSOR_BIT,
       [](RenderContext*) {
         glScissor(1, 2, 3, 4);
         glEnable(GL_SCISSOR_TEST);
       },
       Get({GL_SCISSOR_BOX, GL_SCISSOR_TEST}), {0x10, 0, 0, 0, 0, 0x30000}},
      {"stencil", GL_STENCIL_BUFFER_BIT, [](RenderContext* c) { c->stencil.func = GL_NEVER; },
       Get({GL_STENCIL_FUNC}), {0x10, 0, 0, 0, 0, 0x3C0000}},
      {"texture", GL_TEXTURE_BIT,
       [](RenderContext* c) {
         c->texture.texEnvMode = GL_DECAL;
         c->texture.texParams2D.wrapS = GL_CLAMP;
         glEnable(GL_TEXTURE_2D);
         glEnable(GL_TEXTURE_GEN_S);
       },
       Both(Get({GL_TEXTURE_2D, GL_TEXTURE_GEN_S}),
            [](RenderContext* c) {
              // The wrap mode is read from the context's copy and from the bound object's own
              // parameters, so a pop that leaves either of them wrong shows.
              return std::vector<double>{double(c->texture.texEnvMode), double(c->texture.texParams2D.wrapS),
                                         double(c->currentTexture2D->params.wrapS)};
            }),
       {0x8, 0, 0, 0, 0x437, 0}},
      {"transform", GL_TRANSFORM_BIT,
       [](RenderContext*) {
         glMatrixMode(GL_TEXTURE);
         glEnable(GL_NORMALIZE);
         glEnable(GL_CLIP_PLANE5);
       },
       Both(Get({GL_MATRIX_MODE, GL_NORMALIZE}), Enabled({GL_CLIP_PLANE5})), {0x3, 0x7E000, 0x40000, 0, 0, 0}},
      {"viewport", GL_VIEWPORT_BIT,
       [](RenderContext*) {
         glViewport(4, 5, 60, 70);
         glDepthRange(0.25, 0.5);
       },
       Get({GL_VIEWPORT, GL_DEPTH_RANGE}), {0x1, 0x100008, 0, 0, 0, 0}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is already set up when the test body starts and is torn down once after it, so
    // each restart tears down first and the calls stay paired. Without it, one row's changes would
    // become the next row's starting state.
    TearDown();
    SetUp();
    const std::vector<double> before = c.read(ctx);
    glPushAttrib(c.bit);
    c.change(ctx);
    // A fatal check: if the reader could not see the change, the comparison after the pop would
    // pass even when nothing was restored. One differing value in the snapshot is enough.
    ASSERT_NE(c.read(ctx), before) << "the change shows";
    // Drops the marks left by the change itself, so that the words compared below hold only what
    // the pop marks.
    ClearDirty();
    glPopAttrib();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(c.read(ctx), before);
    DirtyWords dirty;
    // Copied into a std::array so that all six words are compared, and printed on failure, as one
    // value.
    std::copy(std::begin(ctx->dirtyWords), std::end(ctx->dirtyWords), dirty.begin());
    EXPECT_EQ(dirty, c.dirty);

    // A block that does not name the group leaves the change in place.
    TearDown();
    // The second half needs the starting state again, and an empty attribute stack.
    SetUp();
    // (The enable group shares its flags with most others.)
    const GLbitfield others = c.bit == GL_ENABLE_BIT ? GL_CURRENT_BIT | GL_HINT_BIT | GL_LIST_BIT
                                                      : GL_ALL_ATTRIB_BITS & ~c.bit & ~GL_ENABLE_BIT;
    // The enable bit is left out because it would bring back flags that belong to the tested
    // group. For the enable row itself, only three groups that hold none of its flags are pushed.
    glPushAttrib(others);
    c.change(ctx);
    // Read after the change and before the pop: this pop must leave the group as it was changed,
    // not as it was at the push.
    const std::vector<double> changed = c.read(ctx);
    glPopAttrib();
    EXPECT_EQ(c.read(ctx), changed) << "restored without its bit";
  }
}

// Fills the stack with a different line width in each block, then checks that neither the refused
// push nor the refused pop disturbs anything.
TEST_F(AttribStack, SixteenDeepThenOverflowAndUnderflow) {
  for (int i = 0; i < kAttribStackDepth; ++i) {
    // The width is set before the push, so the first block holds 1, the second 2, and so on up to
    // kAttribStackDepth.
    glLineWidth(float(i + 1));
    glPushAttrib(GL_LINE_BIT);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // A width no block holds: had the refused push overwritten the top block, the first pop below
  // would give 99.
  glLineWidth(99.0f);
  glPushAttrib(GL_LINE_BIT);
  EXPECT_EQ(glGetError(), GLenum(GL_STACK_OVERFLOW));
  // Starts at a value no depth can have, so a query that writes nothing is noticed.
  GLint depth = -1;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, kAttribStackDepth);
  // Counts down with the stack: the first pop gives the width kAttribStackDepth, the last gives 1.
  for (int i = kAttribStackDepth; i > 0; --i) {
    glPopAttrib();
    EXPECT_EQ(ctx->line.width, float(i)) << "block " << i << " intact";
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // The successful pops marked the line state; clearing that lets the check of the summary word
  // show that a failed pop marks nothing.
  ClearDirty();
  glPopAttrib();
  EXPECT_EQ(glGetError(), GLenum(GL_STACK_UNDERFLOW));
  EXPECT_EQ(ctx->line.width, 1.0f);
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], 0u);
  // The blocks stay for reuse.
  EXPECT_NE(ctx->attribStack[kAttribStackDepth - 1], nullptr);
}

// A push that saves no group still takes a level. Its pop gives that level back without an error,
// keeps the width set in between and marks no dirty word.
TEST_F(AttribStack, EmptyMaskStillPops) {
  glPushAttrib(0);
  glLineWidth(5.0f);
  ClearDirty();
  glPopAttrib();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->line.width, 5.0f);
  for (uint32_t w : ctx->dirtyWords) EXPECT_EQ(w, 0u);
  GLint depth = -1;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 0);
}

TEST_F(AttribStack, Errors) {
  // One block is pushed first, so that the pop inside Begin/End has something to take and is
  // refused only for where it stands.
  glPushAttrib(GL_LINE_BIT);
  EnterBegin();
  ExpectErrors({
      {"push inside Begin/End", [] { glPushAttrib(GL_ALL_ATTRIB_BITS); }, GL_INVALID_OPERATION},
      {"pop inside Begin/End", [] { glPopAttrib(); }, GL_INVALID_OPERATION},
  });
  LeaveBegin();
  // Still one block: neither refused call moved the stack.
  EXPECT_EQ(ctx->attribStackTop - ctx->attribStack, 1);

  // A block that cannot be made: nothing pushed, the slot stays empty.
  kmx::test::FailNthAllocation(1);
  // The second slot has not been used yet, so this push has to allocate its block and meets the
  // forced failure.
  EXPECT_EQ(ErrorOf([] { glPushAttrib(GL_ALL_ATTRIB_BITS); }), GLenum(GL_OUT_OF_MEMORY));
  kmx::test::FailNthAllocation(0);
  EXPECT_EQ(ctx->attribStackTop - ctx->attribStack, 1);
  EXPECT_EQ(ctx->attribStack[1], nullptr);
  // The same push succeeds once allocations work again, so the failure left the slot usable.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->attribStackTop - ctx->attribStack, 2);
  glPopAttrib();
  // Together with the pop above, this empties the stack of the two blocks the test pushed.
  glPopAttrib();
}

// Values sent with a vertex keep their records: the restore writes fresh ones.
TEST_F(AttribStack, CurrentRestoreLeavesSentVerticesAlone) {
  // The values to be restored: each differs from what is set after the push, so the sent vertex
  // and the current state can be told apart.
  glColor4f(0.25f, 0.25f, 0.25f, 1.0f);
  glNormal3f(0, 1, 0);
  glTexCoord2f(0.5f, 0.5f);
  glPushAttrib(GL_CURRENT_BIT);
  glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
  glNormal3f(1, 0, 0);
  glTexCoord2f(0.125f, 0.125f);
  glVertex3f(0, 0, 0);
  // The ring entry points at the colour, lighting and texture coordinate records in use when the
  // vertex was sent. It is taken before the pop, and a restore that wrote into those records would
  // change the vertex afterwards.
  const VertexRecord* sent = ctx->vertexRing[0];
  glPopAttrib();
  EXPECT_EQ(sent->colorRecord->r, 1.0f);
  EXPECT_EQ(sent->lightInputRecord->normal->nx, 1.0f);
  EXPECT_EQ(sent->texCoordRecord->s, 0.125f);
  // The cursors have moved on to records that hold the pushed values.
  EXPECT_EQ(ctx->current.colorCursor->r, 0.25f);
  EXPECT_EQ(ctx->current.lightingCursor->normal->ny, 1.0f);
  EXPECT_EQ(ctx->current.texCoordCursor->s, 0.5f);
  EXPECT_TRUE(ctx->changedBits & kChangedColor);
  EXPECT_TRUE(ctx->changedBits & kChangedNormal);
  EXPECT_TRUE(ctx->changedBits & kChangedTexCoord);
  // The edge flag was not touched by this test, yet the pop marks it too: the restore marks the
  // current values without comparing them.
  EXPECT_TRUE(ctx->changedBits & kChangedEdgeFlag);
}

// The same rule for materials, which hang off the lighting record. The last check expects the five
// bits 0x1F0 and the same five shifted up by 5, together 0x3FF0; its mask reaches up to bit 18, so
// bits 14 to 18 must be clear.
TEST_F(AttribStack, MaterialRestoreLeavesSentVerticesAlone) {
  glMaterialf(GL_FRONT, GL_SHININESS, 5.0f);
  glPushAttrib(GL_LIGHTING_BIT);
  glMaterialf(GL_FRONT, GL_SHININESS, 50.0f);
  const GLfloat red[4] = {1, 0, 0, 1};
  // The back face is changed only after the push, so its restored diffuse is the GL default of
  // 0.8, 0.8, 0.8, 1.
  glMaterialfv(GL_BACK, GL_DIFFUSE, red);
  glVertex3f(0, 0, 0);
  const LightInputRecord* sent = ctx->vertexRing[0]->lightInputRecord;
  glPopAttrib();
  // The sent vertex keeps the values set between push and pop, 50 and red.
  EXPECT_EQ(sent->frontSpecular->shininess, 50.0f);
  EXPECT_EQ(sent->backColor->diffuse[0], 1.0f);
  const LightInputRecord* now = ctx->current.lightingCursor;
  EXPECT_EQ(now->frontSpecular->shininess, 5.0f);
  EXPECT_EQ(now->backColor->diffuse[0], 0.8f);
  EXPECT_EQ(now->backColor->diffuse[3], 1.0f);
  // Every property of both faces counts as changed, face by face.
  EXPECT_EQ(ctx->changedBits & 0x7FFF0, 0x1F0u | 0x1F0u << 5);
}

TEST_F(AttribStack, ColorMaterialFollowsTheRestoredFaceAndMode) {
  glEnable(GL_COLOR_MATERIAL);  // both faces, ambient and diffuse
  glPushAttrib(GL_LIGHTING_BIT);
  // Narrows the tracking to one face and one property; the pop must widen it again to both faces,
  // ambient and diffuse.
  glColorMaterial(GL_FRONT, GL_DIFFUSE);
  glPopAttrib();
  // Sent after the pop, so it reaches the materials through the restored settings. Its four
  // components differ, which lets each check below tell which one arrived.
  glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
  const LightInputRecord* in = ctx->current.lightingCursor;
  EXPECT_EQ(in->backColor->ambient[1], 0.2f);
  EXPECT_EQ(in->backColor->diffuse[2], 0.3f);
  EXPECT_EQ(in->frontColor->ambient[0], 0.1f);
}

TEST_F(AttribStack, DeletedTextureFallsBackToTheDefault) {
  // A 2-D object bound under name 5 that is gone by the pop.
  TextureObject named{};
  // The object lives only in this test and is never entered under its name, so the pop finds
  // nothing called 5.
  InitTextureObject(&named, 5, 2);
  named.params.magFilter = GL_NEAREST;
  // Binds the object by hand: the pointer, the name and the context's copy of the parameters have
  // to agree before the push. The object ends with this function, so the pop must also move the
  // pointer off it.
  ctx->currentTexture2D = &named;
  ctx->texture.boundName2D = 5;
  ctx->texture.texParams2D = named.params;
  // Sets the default object apart from the saved parameters. After the pop, GL_CLAMP can come only
  // from the default, and a GL_NEAREST magnification filter would mean the deleted object's
  // parameters were used.
  ctx->defaultTexture2D.params.wrapT = GL_CLAMP;
  glPushAttrib(GL_TEXTURE_BIT);
  glPopAttrib();
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_2D_BINDING_EXT, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(ctx->currentTexture2D, &ctx->defaultTexture2D);
  EXPECT_EQ(ctx->texture.texParams2D.wrapT, GLenum(GL_CLAMP)) << "parameters reloaded from the default";
  EXPECT_EQ(ctx->texture.texParams2D.magFilter, GLenum(GL_LINEAR));

  // Name 0: the default object takes the restored parameters.
  glPushAttrib(GL_TEXTURE_BIT);
  // Only the context's copies change here; the checks after the pop read the default objects
  // themselves.
  ctx->texture.texParams1D.minFilter = GL_NEAREST;
  ctx->texture.texParams2D.wrapS = GL_CLAMP;
  glPopAttrib();
  EXPECT_EQ(ctx->currentTexture1D, &ctx->defaultTexture1D);
  EXPECT_EQ(ctx->defaultTexture1D.params.minFilter, GLenum(GL_NEAREST_MIPMAP_LINEAR));
  EXPECT_EQ(ctx->defaultTexture2D.params.wrapS, GLenum(GL_REPEAT));
}

// A pixel-map load as the pixel-map entry points make it: a table held by a
// save is replaced, not freed.
void LoadMap(RenderContext* ctx, PixelMapDesc& d, float value) {
  // Frees the old table only if the context owns it alone. A shared one is still needed by a block
  // on the attribute stack.
  if (d.table && !d.shared) ContextFree(ctx, d.table);
  auto* table = static_cast<float*>(ContextCalloc(ctx, 2, sizeof(float)));
  table[0] = table[1] = value;
  // The fields are the shared flag, the size and the table: the new table has 2 entries and
  // belongs to the context alone.
  d = {0, 2, table};
}

TEST_F(AttribStack, PixelMapsStayWithOneHolder) {
  // The map enumerants are consecutive, so their distance from GL_PIXEL_MAP_I_TO_I is the index,
  // here 6.
  PixelMapDesc& r = ctx->pixel.maps[GL_PIXEL_MAP_R_TO_R - GL_PIXEL_MAP_I_TO_I];
  LoadMap(ctx, r, 0.5f);
  void* original = r.table;
  // Counted after the first load. The test ends at this number plus 2, as the two save blocks stay
  // allocated for reuse after their pops.
  const size_t live = kmx::test::LiveLocalAllocations();
  glPushAttrib(GL_PIXEL_MODE_BIT);
  // The push copies no table: block and context point at the same ones, and the flag tells the
  // context not to free them.
  for (const PixelMapDesc& d : ctx->pixel.maps) EXPECT_EQ(d.shared, 1);
  glPushAttrib(GL_PIXEL_MODE_BIT);
  glPopAttrib();
  EXPECT_EQ(r.table, original);
  EXPECT_EQ(r.shared, 1) << "still held by the outer save";
  // The original stays alive because it is shared; the new table belongs to the context, and the
  // outer pop has to free it.
  LoadMap(ctx, r, 0.75f);
  glPopAttrib();
  EXPECT_EQ(r.table, original);
  // No block holds the table any more, so the context is its only owner again.
  EXPECT_EQ(r.shared, 0);
  EXPECT_EQ(static_cast<float*>(r.table)[0], 0.5f);
  GLint size = 0;
  glGetIntegerv(GL_PIXEL_MAP_R_TO_R_SIZE, &size);
  EXPECT_EQ(size, 2);
  // Two save blocks made; the table loaded in between is released.
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), live + 2);
}

// A context deleted with pixel modes still pushed: each table has one owner
// to free it, the saves' tables through the stack's release.
TEST_F(AttribStack, PixelMapsOfOutstandingSavesAreReleased) {
  // Taken while the ten default tables exist. The test adds one table and three blocks and then
  // releases all fourteen allocations, so the count ends ten lower.
  const size_t live = kmx::test::LiveLocalAllocations();
  PixelMapDesc& r = ctx->pixel.maps[GL_PIXEL_MAP_R_TO_R - GL_PIXEL_MAP_I_TO_I];
  glPushAttrib(GL_PIXEL_MODE_BIT);
  // The first block now holds the default table of this map and the context the loaded one; the
  // next push shares the loaded one as well.
  LoadMap(ctx, r, 0.5f);
  glPushAttrib(GL_PIXEL_MODE_BIT | GL_LINE_BIT);
  glPushAttrib(GL_PIXEL_MODE_BIT);
  glPopAttrib();  // a popped block's descriptors are stale, not owners
  // The order matters: the saved descriptors lie inside the blocks, so their tables must be
  // released before FreeAttributeStack frees the blocks.
  ReleaseSavedPixelMaps(ctx);
  FreePixelMaps(ctx);
  FreeAttributeStack(ctx);
  // Ten default tables and the loaded one, three blocks: all released.
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), live - kPixelMaps);
}

// The distance from the window's top depends on the window height, so the pop has to compute it
// afresh instead of copying the saved value.
TEST_F(AttribStack, ViewportTopFromTheCurrentWindowHeight) {
  glViewport(5, 7, 50, 60);
  glPushAttrib(GL_VIEWPORT_BIT);
  glViewport(0, 0, 10, 10);
  ctx->viewport.windowHeight = 150;  // the window grew since the push
  glPopAttrib();
  EXPECT_EQ(ctx->viewport.windowHeight, 150);
  // The restored box starts at y 7 and is 60 high, so its top edge is at 67 and 150 - 67 = 83 rows
  // lie above it.
  EXPECT_EQ(ctx->viewport.viewportTop, 150 - (7 + 60));
  EXPECT_EQ(ctx->viewport.viewport[2], 50.0f);
}

}  // namespace
}  // namespace kmx::icd::test
