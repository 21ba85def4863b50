// Library entry, context lifecycle and the defaults a context gets at its
// first make-current, against a recording display driver.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "core/gl_entries.h"
#include "core/lighting.h"
#include "core/services.h"
#include "fake_display.h"
#include "kmx/base_test.h"

namespace kmx::icd::test {
namespace {

// Runs the driver's entry points in the order a program reaches them: version check, process
// attach, then create, make-current, release and delete of a context. A fake display supplies the
// board flags and ids and records the escapes sent to it, so tests can check which were sent and
// in what order. Create obtains the ids and mappings, while the first successful make-current
// fills in the state defaults. Leak checks compare allocation and handle counts taken after Start
// with those left once the context is gone or its creation has failed.
TEST(DriverVersion, OnlyVersionOneIsAccepted) {
  EXPECT_FALSE(DrvValidateVersion(0));
  EXPECT_TRUE(DrvValidateVersion(1));
  EXPECT_FALSE(DrvValidateVersion(2));
}

// The four limits are compared only when loads is true, so the zeros in the refused rows are never
// read.
struct BoardCase {
  uint32_t flags;
  bool loads;
  uint32_t maxSize, maxLevels, memLimit, mipLimit;
};

// The level counts follow from the sizes: 1024 halves down to 1 in 11 levels and 512 in 10. Adding
// the geometry and texture bits to 204 must leave its limits unchanged.
TEST(LibraryEntry, BoardAnswerDecidesLoadAndTextureLimits) {
  kmx::test::HeadlessDesktop desktop;
  ASSERT_TRUE(desktop.ok());
  FakeDisplay display;
  const BoardCase cases[] = {
      {0, false, 0, 0, 0, 0},
      {0xFFFFFFFF, false, 0, 0, 0, 0},  // no vendor escape at all
      {201, true, 1024, 11, 0x800000, 0x600000},
      {202, true, 1024, 11, 0x800000, 0x600000},
      {204, true, 512, 10, 0x200000, 0x140000},
      {204 | kBoardGeometryEngine | kBoardTextureAccel, true, 512, 10, 0x200000, 0x140000},
  };
  for (const BoardCase& c : cases) {
    SCOPED_TRACE(c.flags);
    display.boardFlags = c.flags;
    // Cleared for each row because neighbouring rows expect equal limits; without this, values
    // left by 201 would let 202 pass even if attach set nothing.
    MaxTextureSize = MaxTextureLevels = TextureMemoryLimit = MipTextureMemoryLimit = 0;
    EXPECT_EQ(IcdDllEntry(0, DLL_PROCESS_ATTACH, nullptr), c.loads ? TRUE : FALSE);
    if (!c.loads) continue;
    EXPECT_EQ(BoardFlags, c.flags);
    EXPECT_EQ(MaxTextureSize, c.maxSize);
    EXPECT_EQ(MaxTextureLevels, c.maxLevels);
    EXPECT_EQ(TextureMemoryLimit, c.memLimit);
    EXPECT_EQ(MipTextureMemoryLimit, c.mipLimit);
  }
}

TEST(LibraryEntry, ProcessAttachBuildsTheLookupTablesThreadAttachEmptiesTheSlot) {
  kmx::test::HeadlessDesktop desktop;
  ASSERT_TRUE(desktop.ok());
  FakeDisplay display;
  ASSERT_TRUE(IcdDllEntry(0, DLL_PROCESS_ATTACH, nullptr));
  EXPECT_EQ(PowerLookup(0.0f, 1.0f), 0.0f);
  EXPECT_EQ(PowerLookup(1.0f, 128.0f), 1.0f);
  // The end points 0 and 1 must come out exact, but a value between them is only held to the
  // precision of the lookup, here 0.002 around 0.5 squared.
  EXPECT_NEAR(PowerLookup(0.5f, 2.0f), 0.25f, 2e-3f);
  // With the scale checked below, entry 146 stands for 146 / 146.142853 = 0.99902, and e^-0.99902
  // is 0.36824. That is why the expected value lies slightly above 0.36788, which the tolerance
  // would reject.
  EXPECT_NEAR(ExpTable[146], 0.3682f, 1e-4f);  // e^-1
  EXPECT_EQ(ExpTableScale, -146.142853f);
  int dummy = 0;
  // The slot needs a non-null value first, otherwise the null check at the end would pass even if
  // thread attach left it alone.
  KmxGlSetThreadContext(&dummy);
  display.boardFlags = 0;  // asked only at process attach
  EXPECT_TRUE(IcdDllEntry(0, DLL_THREAD_ATTACH, nullptr));
  EXPECT_EQ(KmxGlGetThreadContext(), nullptr);
}

class Lifecycle : public ContextFixture {};

TEST_F(Lifecycle, CreateMakeCurrentReleaseDeleteEscapes) {
  Start(MakeFormat(true, 32, 8, 24, 8));
  auto* ctx = static_cast<RenderContext*>(DrvCreateContext(dc));
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(display.Subs(), (std::vector<uint32_t>{GlCmdAllocMappingId}));
  EXPECT_EQ(ctx->bufferId, 0x1Au);
  // Zero means the defaults have not been set yet. Create leaves them to the first make-current,
  // which needs the window's pixel format.
  EXPECT_EQ(ctx->maxViewportDims, 0u);

  const GlProcTable* table = DrvSetContext(dc, ctx, &NoteTable);
  EXPECT_EQ(table, &ExecuteProcTable);
  EXPECT_EQ(table->count, 306u);
  EXPECT_EQ(KmxGlGetThreadContext(), ctx);
  EXPECT_EQ(display.commands.size(), 1u);  // making current sends nothing

  EXPECT_TRUE(DrvReleaseContext(ctx));
  EXPECT_EQ(KmxGlGetThreadContext(), nullptr);
  EXPECT_TRUE(DrvDeleteContext(ctx));
  ASSERT_EQ(display.Subs(), (std::vector<uint32_t>{GlCmdAllocMappingId, GlCmdReleaseMappingId}));
  // The release must name the same id that create stored in bufferId.
  EXPECT_EQ(display.commands[1].payload, (std::vector<uint32_t>{0x1A}));
}

TEST_F(Lifecycle, DeleteWithoutMakeCurrentLeavesNothingBehind) {
  Start(MakeFormat(true, 32, 8, 24, 8));
  // Counted after Start, so that what the fixture itself allocates is part of the baseline.
  size_t blocks = kmx::test::LiveLocalAllocations();
  size_t handles = kmx::test::LiveHandles();
  void* ctx = DrvCreateContext(dc);
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(DrvDeleteContext(ctx));
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), blocks);
  EXPECT_EQ(kmx::test::LiveHandles(), handles);
}

// Unlike a context that was only created, this one has been through state initialisation, so
// delete must also free what that step allocated.
TEST_F(Lifecycle, InitialisedContextFreesEverythingItAllocated) {
  Start(MakeFormat(true, 32, 8, 24, 8));
  size_t blocks = kmx::test::LiveLocalAllocations();
  size_t handles = kmx::test::LiveHandles();
  RenderContext* ctx = MakeCurrent();
  ASSERT_NE(ctx, nullptr);
  DrvReleaseContext(ctx);
  EXPECT_TRUE(DrvDeleteContext(ctx));
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), blocks);
  EXPECT_EQ(kmx::test::LiveHandles(), handles);
}

TEST_F(Lifecycle, NoMappingIdFailsTheCreate) {
  Start(MakeFormat(true, 32, 8, 24, 8));
  display.idsLeft = 0;
  size_t blocks = kmx::test::LiveLocalAllocations();
  EXPECT_EQ(DrvCreateContext(dc), nullptr);
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), blocks);
}

TEST_F(Lifecycle, BufferIdWithoutAWholeMappingIsGivenBack) {
  Start(MakeFormat(true, 32, 8, 24, 8));
  char name[kSharedMapNameSize];
  // Takes the name belonging to id 0x1A before the driver does. Creating a file mapping under an
  // existing name opens the existing object at its old size, here 4096 bytes, so create receives
  // an id but cannot map the whole buffer.
  MakeSharedMapName(0x1A, name);
  // Another mapping of the buffer's name, too small to hold it.
  HANDLE squatter = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
  ASSERT_NE(squatter, 0u);
  size_t blocks = kmx::test::LiveLocalAllocations();
  // The squatter's handle is already open and belongs to the baseline, so it may be closed only
  // after the comparison.
  size_t handles = kmx::test::LiveHandles();
  EXPECT_EQ(DrvCreateContext(dc), nullptr);
  ASSERT_EQ(display.Subs(), (std::vector<uint32_t>{GlCmdAllocMappingId, GlCmdReleaseMappingId}));
  EXPECT_EQ(display.commands[1].payload, (std::vector<uint32_t>{0x1A}));
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), blocks);
  EXPECT_EQ(kmx::test::LiveHandles(), handles);
  CloseHandle(squatter);
}

TEST_F(Lifecycle, FailedCreateGivesTheEngineContextBack) {
  Start(MakeFormat(true, 32, 8, 24, 8), 320, 200, 201 | kBoardGeometryEngine);
  display.idsLeft = 0;
  EXPECT_EQ(DrvCreateContext(dc), nullptr);
  // The engine context is created before the mapping id is requested. The refused request is still
  // recorded, but no id was obtained, so only the engine context is given back.
  EXPECT_EQ(display.Subs(), (std::vector<uint32_t>{GlCmdCreateEngineContext, GlCmdAllocMappingId,
                                                   GlCmdDeleteEngineContext}));
  EXPECT_EQ(display.commands.back().payload, (std::vector<uint32_t>{0x77}));
}

TEST_F(Lifecycle, EngineAreaThatCannotBeMappedIsGivenBack) {
  Start(MakeFormat(true, 32, 8, 24, 8), 320, 200, 201 | kBoardGeometryEngine);
  display.engineContextBytes = 0;  // nonsense size from the driver
  EXPECT_EQ(DrvCreateContext(dc), nullptr);
  // Create fails before it asks for a mapping id, so neither the allocation nor the release of one
  // appears.
  EXPECT_EQ(display.Subs(), (std::vector<uint32_t>{GlCmdCreateEngineContext, GlCmdDeleteEngineContext}));
}

TEST_F(Lifecycle, GeometryBoardMarksTheEngineAreaAndDeletesItLast) {
  Start(MakeFormat(true, 32, 8, 24, 8), 320, 200, 201 | kBoardGeometryEngine);
  RenderContext* ctx = MakeCurrent();
  ASSERT_NE(ctx, nullptr);
  uint32_t marker;
  std::memcpy(&marker, ctx->engineAreaView, 4);
  EXPECT_EQ(marker, 0x82000000u);
  uint32_t word68;
  // Word 68 starts at byte 68 × 4 = 272. It holds the engine context's handle, the same 0x77 that
  // the delete escape carries.
  std::memcpy(&word68, ctx->bufferView + 272, 4);
  EXPECT_EQ(word68, 0x77u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->hwBlockHeader), ctx->bufferView + 300);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->halfStart), ctx->bufferView + 400);
  // The geometry bit selects the Hw routines; plain board 201 gets FlushCommandBuffer instead. The
  // begin table is indexed by primitive, and 4 is GL_TRIANGLES.
  EXPECT_EQ(ctx->flushProc, &HwFlushCommandBuffer);
  EXPECT_EQ(ctx->beginProcs[4], &HwBeginTriangles);
  DrvReleaseContext(ctx);
  DrvDeleteContext(ctx);
  // Teardown mirrors creation: the buffer's mapping id goes first and the engine context last.
  EXPECT_EQ(display.Subs(), (std::vector<uint32_t>{GlCmdCreateEngineContext, GlCmdAllocMappingId,
                                                   GlCmdReleaseMappingId, GlCmdDeleteEngineContext}));
}

TEST_F(Lifecycle, FailedMakeCurrentLeavesNoContextCurrent) {
  Start(MakeFormat(true, 32, 8, 24, 8));
  HWND bare = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, nullptr);
  HDC bareDc = GetDC(bare);  // a window without a pixel format
  void* ctx = DrvCreateContext(bareDc);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(DrvSetContext(bareDc, ctx, &NoteTable), nullptr);
  EXPECT_EQ(KmxGlGetThreadContext(), nullptr);
  // Still zero, so the failed attempt did not count as initialisation and the next make-current
  // runs it in full.
  EXPECT_EQ(static_cast<RenderContext*>(ctx)->maxViewportDims, 0u);
  // The next make-current on a window with a format initialises it.
  EXPECT_EQ(DrvSetContext(dc, ctx, &NoteTable), &ExecuteProcTable);
  EXPECT_EQ(static_cast<RenderContext*>(ctx)->maxViewportDims, 2048u);
  DrvReleaseContext(ctx);
  DrvDeleteContext(ctx);
  ReleaseDC(bare, bareDc);
  DestroyWindow(bare);
}

TEST_F(Lifecycle, LaterMakeCurrentKeepsStateAndFollowsTheWindowHeight) {
  Start(MakeFormat(true, 32, 8, 24, 8), 320, 200);
  RenderContext* ctx = MakeCurrent();
  ASSERT_NE(ctx, nullptr);
  kmx::icd::glViewport(10, 20, 100, 50);
  ctx->fog.density = 0.25f;
  // GL measures y from the bottom and the window from the top. The viewport's upper edge is 20 +
  // 50 = 70 above the bottom, so it lies at row 130 of 200, and at row 230 once the window is 300
  // high.
  EXPECT_EQ(ctx->viewport.viewportTop, 200 - 70);
  ASSERT_TRUE(MoveWindow(window, 10, 10, 320, 300, FALSE));
  ctx->currentProcTable = &CompileProcTable;  // a list is being compiled
  // A later make-current returns the table the context was using, not the execute table, so a list
  // under construction survives it.
  EXPECT_EQ(DrvSetContext(dc, ctx, &NoteTable), &CompileProcTable);
  EXPECT_EQ(ctx->viewport.viewportTop, 300 - 70);
  EXPECT_EQ(ctx->fog.density, 0.25f);
  // No list was really opened, so the table is put back by hand before the context is released.
  ctx->currentProcTable = &ExecuteProcTable;
  DrvReleaseContext(ctx);
  DrvDeleteContext(ctx);
}

TEST_F(Lifecycle, ContextWithoutWindowGetsAnEmptyOne) {
  Start(MakeFormat(false, 32, 0, 16, 0));
  auto* ctx = static_cast<RenderContext*>(DrvCreateContext(dc));
  ASSERT_NE(ctx, nullptr);
  // These assignments stand in for DrvSetContext, so that InitContextState can run with a device
  // context but no window.
  KmxGlSetThreadContext(ctx);
  ctx->dc = dc;
  ctx->window = 0;  // as for a memory device context
  ASSERT_TRUE(InitContextState(ctx));
  EXPECT_EQ(ctx->clientWidth, 0);
  EXPECT_EQ(ctx->clientHeight, 0);
  EXPECT_EQ(ctx->viewport.viewport[2], 0.0f);
  EXPECT_EQ(ctx->viewport.viewportTop, 0);
  DrvReleaseContext(ctx);
  DrvDeleteContext(ctx);
}

// Stencil masks cover exactly the format's stencil bits, 2^bits - 1: 8 bits give 255, 4 give 15
// and none give 0. The buffer is the back one for double-buffered formats and the front one
// otherwise.
struct FormatCase {
  PIXELFORMATDESCRIPTOR pfd;
  uint32_t buffer;
  int rgbBits, alphaBits;
  uint32_t stencilMask;
  uint32_t bufferSelect;
};

TEST_F(Lifecycle, DefaultsFollowThePixelFormat) {
  const FormatCase cases[] = {
      {MakeFormat(true, 32, 8, 24, 8), GL_BACK, 8, 8, 255, 0x22},
      {MakeFormat(false, 16, 0, 16, 0), GL_FRONT, 0, 0, 0, 0x12},
      {MakeFormat(true, 24, 0, 24, 4), GL_BACK, 8, 0, 15, 0x22},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(int(c.pfd.cColorBits));
    Start(c.pfd);
    RenderContext* ctx = MakeCurrent();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->colorBuffer.drawBuffer, c.buffer);
    EXPECT_EQ(ctx->readBuffer.resolved, c.buffer);
    EXPECT_EQ(ctx->readBuffer.given, c.buffer);
    EXPECT_EQ(ctx->format.redBits, c.rgbBits);
    EXPECT_EQ(ctx->format.blueBits, c.rgbBits);
    EXPECT_EQ(ctx->format.alphaBits, c.alphaBits);
    EXPECT_EQ(ctx->stencil.valueMask, c.stencilMask);
    EXPECT_EQ(ctx->stencil.writeMask, c.stencilMask);
    EXPECT_EQ(ctx->prologueImage[kProBufferSelect], c.bufferSelect);
    EXPECT_EQ(ctx->maxViewportDims, 2048u);
    DrvReleaseContext(ctx);
    DrvDeleteContext(ctx);
    // Ends this row's setup so that the next Start begins afresh. The test framework calls
    // TearDown again after the body, so it must tolerate a second call.
    TearDown();
  }
}

TEST_F(Lifecycle, FirstMakeCurrentSetsTheGlDefaults) {
  Start(MakeFormat(true, 32, 8, 24, 8), 320, 200);
  RenderContext* ctx = MakeCurrent();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->renderMode, GLenum(GL_RENDER));
  for (uint32_t w : ctx->dirtyWords) EXPECT_EQ(w, kAllDirty);
  EXPECT_EQ(ctx->changedBits, 0x3FFFu);
  // A 24-bit depth value occupies the upper bits of a 32-bit word, leaving the low 8 clear:
  // 0xFFFFFF shifted left by 8.
  EXPECT_EQ(ctx->depthMax, 0xFFFFFF00u);
  // Normalised depth runs from -1 to 1, a span of 2, so half the maximum stretches it over the
  // full range.
  EXPECT_EQ(ctx->viewport.depthScale, float(0xFFFFFF00u) * 0.5f);
  EXPECT_EQ(ctx->scissor.scissorBox[2], 320);
  EXPECT_EQ(ctx->scissor.scissorBox[3], 200);
  EXPECT_EQ(ctx->enable.dither, 1);
  EXPECT_EQ(ctx->colorBuffer.blendEquation, GLenum(GL_FUNC_ADD_EXT));
  EXPECT_EQ(ctx->colorBuffer.indexWriteMask, 255u);
  EXPECT_EQ(ctx->palette.paletteCount, 8u);
  EXPECT_EQ(ctx->hints.fog, GLenum(GL_DONT_CARE));
  EXPECT_EQ(ctx->line.stipplePattern, 0xFFFFu);
  // Current values are read through cursors into the record rings, so these lines also check that
  // the cursors point at initialised records.
  EXPECT_EQ(ctx->current.colorCursor->a, 1.0f);
  EXPECT_EQ(ctx->current.lightingCursor->normal->nz, 1.0f);
  EXPECT_EQ(ctx->current.texCoordCursor->q, 1.0f);
  EXPECT_EQ(ctx->current.lightingCursor->frontColor->diffuse[0], 0.8f);
  EXPECT_EQ(ctx->lighting.lights[0].diffuse[0], 1.0f);
  // Only light 0 starts with a white diffuse colour; GL gives the other lights black.
  EXPECT_EQ(ctx->lighting.lights[1].diffuse[0], 0.0f);
  EXPECT_EQ(ctx->currentTexture2D, &ctx->defaultTexture2D);
  EXPECT_EQ(ctx->texture.texParams2D.minFilter, GLenum(GL_NEAREST_MIPMAP_LINEAR));
  EXPECT_EQ(ctx->defaultTexture2D.target, 2);
  EXPECT_NE(ctx->listNamespace, nullptr);
  EXPECT_EQ(ctx->pixel.maps[9].size, 1);
  EXPECT_EQ(ctx->map1[0].points[0], 1.0f);
  EXPECT_EQ(ctx->rasterPosVertex.window[0], 4096.0f);
  // This slot shows whether a glBegin is open; IdleHandler means none is.
  EXPECT_EQ(ctx->vertexProcs[1], &IdleHandler);
  EXPECT_EQ(ctx->clearProc, &HwClearProc);
  EXPECT_EQ(ctx->flushProc, &FlushCommandBuffer);
  EXPECT_EQ(ctx->beginProcs[0], &BeginPoints);
  // Rings close on themselves; the pinned records sit outside.
  EXPECT_EQ(ctx->colorRing[3].next, &ctx->colorRing[0]);
  // Index kRingSize lies just past the ring, and the pinned lighting record must pair with the
  // pinned normal, not with one that the ring reuses.
  EXPECT_EQ(ctx->lightingRing[kRingSize].normal, &ctx->normalRing[kRingSize]);
  EXPECT_EQ(ctx->vertices[0].lightInputRecord, &ctx->lightingRing[0]);
  DrvReleaseContext(ctx);
  DrvDeleteContext(ctx);
}

TEST_F(Lifecycle, PaletteCountOnBoard202) {
  Start(MakeFormat(true, 32, 8, 24, 8), 64, 64, 202);
  RenderContext* ctx = MakeCurrent();
  ASSERT_NE(ctx, nullptr);
  // One less than the 8 that board 201 gets with the same pixel format.
  EXPECT_EQ(ctx->palette.paletteCount, 7u);
  DrvReleaseContext(ctx);
  DrvDeleteContext(ctx);
}

}  // namespace
}  // namespace kmx::icd::test
