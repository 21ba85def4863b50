// Pixel store, transfer, zoom and the pixel maps: stored values, dirty bits,
// errors, lookups and the ownership of map tables.
#include <cmath>
#include <cstring>

#include "kmx/base_test.h"
#include "state/pixel_map.h"
#include "state/state_entry.h"
#include "state_fixture.h"

namespace kmx::icd::test {
namespace {

using namespace kmx::icd;

// Calls the pixel entry points and compares the context's fields, dirty words and GL error with
// expected values. The store and transfer tests are tables: each row holds a call, its error and a
// function that edits a copy of the defaults into the expected result, while one loop resets,
// calls and compares. The map tests carry tables from one call to the next, so the order of their
// statements matters. Dirty words are compared whole, so ClearDirty has to run after any setup and
// before the call being checked.
constexpr PixelStoreModes kStoreDefaults = {0, 0, 0, 0, 0, 4};

// Compares field by field, so padding bytes play no part. A field added to PixelStoreModes goes
// unchecked until it is added here too.
bool Same(const PixelStoreModes& a, const PixelStoreModes& b) {
  return a.swapBytes == b.swapBytes && a.lsbFirst == b.lsbFirst && a.rowLength == b.rowLength &&
         a.skipRows == b.skipRows && a.skipPixels == b.skipPixels && a.alignment == b.alignment;
}

// The calls are plain function pointers, so the lambdas in the table cannot capture anything.
// expect receives both structures: a row edits one side, and the other is then checked for staying
// at its defaults.
struct StoreCase {
  const char* what;
  void (*call)();
  GLenum error;
  void (*expect)(PixelStoreModes& pack, PixelStoreModes& unpack);
};

void Unchanged(PixelStoreModes&, PixelStoreModes&) {}

using PixelState = StateTest;

// Numeric values given as floats are rounded before the range check: 1.6 becomes the valid
// alignment 2, -0.4 becomes 0, but -0.6 becomes -1 and is refused. Flags are tested against zero
// without rounding, so 0.25 sets one although it would round to 0, and -0.0 clears it.
TEST_F(PixelState, PixelStoreRoundsChecksAndPicksPackOrUnpack) {
  const StoreCase cases[] = {
      {"alignment 3.6 is 4", [] { glPixelStoref(GL_UNPACK_ALIGNMENT, 3.6f); }, GL_NO_ERROR, Unchanged},
      {"alignment 1.6 is 2", [] { glPixelStoref(GL_UNPACK_ALIGNMENT, 1.6f); }, GL_NO_ERROR,
       [](PixelStoreModes&, PixelStoreModes& u) { u.alignment = 2; }},
      {"row length -0.4 is 0", [] { glPixelStoref(GL_UNPACK_ROW_LENGTH, -0.4f); }, GL_NO_ERROR, Unchanged},
      {"row length -0.6", [] { glPixelStoref(GL_UNPACK_ROW_LENGTH, -0.6f); }, GL_INVALID_VALUE, Unchanged},
      {"row length 1e20 held", [] { glPixelStoref(GL_PACK_ROW_LENGTH, 1e20f); }, GL_NO_ERROR,
       [](PixelStoreModes& p, PixelStoreModes&) { p.rowLength = 2147483647; }},
      {"alignment not a number", [] { glPixelStoref(GL_PACK_ALIGNMENT, NAN); }, GL_INVALID_VALUE, Unchanged},
      {"skip rows not a number", [] { glPixelStoref(GL_UNPACK_SKIP_ROWS, NAN); }, GL_INVALID_VALUE, Unchanged},
      {"pack alignment 3", [] { glPixelStorei(GL_PACK_ALIGNMENT, 3); }, GL_INVALID_VALUE, Unchanged},
      {"pack alignment 16", [] { glPixelStorei(GL_PACK_ALIGNMENT, 16); }, GL_INVALID_VALUE, Unchanged},
      {"pack alignment 8", [] { glPixelStorei(GL_PACK_ALIGNMENT, 8); }, GL_NO_ERROR,
       [](PixelStoreModes& p, PixelStoreModes&) { p.alignment = 8; }},
      {"pack skip rows", [] { glPixelStorei(GL_PACK_SKIP_ROWS, 7); }, GL_NO_ERROR,
       [](PixelStoreModes& p, PixelStoreModes&) { p.skipRows = 7; }},
      {"unpack skip pixels", [] { glPixelStorei(GL_UNPACK_SKIP_PIXELS, 9); }, GL_NO_ERROR,
       [](PixelStoreModes&, PixelStoreModes& u) { u.skipPixels = 9; }},
      {"negative skip pixels", [] { glPixelStorei(GL_PACK_SKIP_PIXELS, -1); }, GL_INVALID_VALUE, Unchanged},
      {"pack row length", [] { glPixelStorei(GL_PACK_ROW_LENGTH, 640); }, GL_NO_ERROR,
       [](PixelStoreModes& p, PixelStoreModes&) { p.rowLength = 640; }},
      {"swap bytes 0.25 is set", [] { glPixelStoref(GL_UNPACK_SWAP_BYTES, 0.25f); }, GL_NO_ERROR,
       [](PixelStoreModes&, PixelStoreModes& u) { u.swapBytes = 1; }},
      {"lsb first -0.0 is clear", [] { glPixelStoref(GL_PACK_LSB_FIRST, -0.0f); }, GL_NO_ERROR, Unchanged},
      {"lsb first -5", [] { glPixelStorei(GL_PACK_LSB_FIRST, -5); }, GL_NO_ERROR,
       [](PixelStoreModes& p, PixelStoreModes&) { p.lsbFirst = 1; }},
      {"after the unpack names", [] { glPixelStorei(GL_UNPACK_ALIGNMENT + 1, 1); }, GL_INVALID_ENUM, Unchanged},
      {"after the pack names", [] { glPixelStorei(GL_PACK_ALIGNMENT + 1, 1); }, GL_INVALID_ENUM, Unchanged},
      {"a transfer name", [] { glPixelStorei(GL_MAP_COLOR, 1); }, GL_INVALID_ENUM, Unchanged},
  };
  for (const StoreCase& c : cases) {
    // Written straight into the context, so the reset does not depend on the setters being tested
    // and no row sees the values left by the one before.
    ctx->pack = ctx->unpack = kStoreDefaults;
    ClearDirty();
    EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;
    PixelStoreModes pack = kStoreDefaults, unpack = kStoreDefaults;
    c.expect(pack, unpack);
    EXPECT_TRUE(Same(ctx->pack, pack)) << c.what;
    EXPECT_TRUE(Same(ctx->unpack, unpack)) << c.what;
    // Worked out from the expected values, not the context. A call that succeeds but stores what
    // was already there must leave both words at 0, as the 3.6 alignment row does.
    const bool changed = !Same(pack, kStoreDefaults) || !Same(unpack, kStoreDefaults);
    EXPECT_EQ(ctx->dirtyWords[kDirtyRaster], changed ? dirty::kRasterPixelStore : 0u) << c.what;
    EXPECT_EQ(ctx->dirtyWords[kDirtySummary], changed ? dirty::kSummaryRaster : 0u) << c.what;
  }
}

// Same scheme as StoreCase, with a single structure to edit because transfer state has no pack and
// unpack halves.
struct TransferCase {
  const char* what;
  void (*call)();
  GLenum error;
  void (*expect)(PixelModeState&);
};

// Entries 0 to 4 of scale and bias are red, green, blue, alpha and depth. Integer fields round
// halves away from zero, so -2.5 gives -3, and the map flags store 1 for any non-zero value, be it
// 0.1 or 2. The two refused hex names lie between GL_RED_BIAS and GL_GREEN_SCALE, so one range
// check over the transfer names would wrongly let them in.
TEST_F(PixelState, PixelTransferSetsOnlyItsField) {
  const TransferCase cases[] = {
      {"index offset", [] { glPixelTransferi(GL_INDEX_OFFSET, 5); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.indexOffset = 5; }},
      {"index shift rounds away from zero", [] { glPixelTransferf(GL_INDEX_SHIFT, -2.5f); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.indexShift = -3; }},
      {"map colour 0.1", [] { glPixelTransferf(GL_MAP_COLOR, 0.1f); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.mapColor = 1; }},
      {"map stencil 2", [] { glPixelTransferi(GL_MAP_STENCIL, 2); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.mapStencil = 1; }},
      {"red scale from an integer", [] { glPixelTransferi(GL_RED_SCALE, 3); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.scale[0] = 3.0f; }},
      {"green scale", [] { glPixelTransferf(GL_GREEN_SCALE, 2.25f); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.scale[1] = 2.25f; }},
      {"blue bias", [] { glPixelTransferf(GL_BLUE_BIAS, -7.5f); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.bias[2] = -7.5f; }},
      {"alpha scale", [] { glPixelTransferf(GL_ALPHA_SCALE, 0.5f); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.scale[3] = 0.5f; }},
      {"alpha bias", [] { glPixelTransferi(GL_ALPHA_BIAS, -1); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.bias[3] = -1.0f; }},
      {"depth scale", [] { glPixelTransferf(GL_DEPTH_SCALE, 4.0f); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.scale[4] = 4.0f; }},
      {"depth bias", [] { glPixelTransferf(GL_DEPTH_BIAS, -0.25f); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.bias[4] = -0.25f; }},
      {"red bias", [] { glPixelTransferf(GL_RED_BIAS, 0.125f); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.bias[0] = 0.125f; }},
      {"green bias", [] { glPixelTransferf(GL_GREEN_BIAS, 9.0f); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.bias[1] = 9.0f; }},
      {"blue scale", [] { glPixelTransferf(GL_BLUE_SCALE, -1.0f); }, GL_NO_ERROR,
       [](PixelModeState& p) { p.scale[2] = -1.0f; }},
      {"0x0D16 is no name", [] { glPixelTransferf(0x0D16, 1.0f); }, GL_INVALID_ENUM, [](PixelModeState&) {}},
      {"0x0D17 is no name", [] { glPixelTransferi(0x0D17, 1); }, GL_INVALID_ENUM, [](PixelModeState&) {}},
      {"a store name", [] { glPixelTransferi(GL_PACK_ALIGNMENT, 1); }, GL_INVALID_ENUM, [](PixelModeState&) {}},
  };
  // This copies the map descriptors with their table pointers, not the tables. Restoring it for
  // each row works because no row here replaces a map; one that did would free a table this copy
  // still points to.
  const PixelModeState defaults = ctx->pixel;
  for (const TransferCase& c : cases) {
    ctx->pixel = defaults;
    ClearDirty();
    EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;
    PixelModeState want = defaults;
    c.expect(want);
    // Comparing the bytes of the whole structure also catches stray writes to the zoom or the map
    // descriptors, and tells -0.0 from 0.0.
    EXPECT_EQ(std::memcmp(&ctx->pixel, &want, sizeof want), 0) << c.what;
    // Depends on the error alone, unlike the store test, which looks for a changed value. Every
    // accepted row here is expected to mark the transfer bit.
    const uint32_t bits = c.error ? 0u : dirty::kRasterPixelTransfer;
    EXPECT_EQ(ctx->dirtyWords[kDirtyRaster], bits) << c.what;
    EXPECT_EQ(ctx->dirtyWords[kDirtySummary], bits ? dirty::kSummaryRaster : 0u) << c.what;
  }
}

// Zoom takes negative and fractional factors as they are. The second half uses the state left by
// the first as its baseline.
TEST_F(PixelState, ZoomIsStoredUncheckedAndInsideBeginEndNothingChanges) {
  ClearDirty();
  glPixelZoom(-2.0f, 0.5f);
  EXPECT_EQ(ctx->pixel.zoomX, -2.0f);
  EXPECT_EQ(ctx->pixel.zoomY, 0.5f);
  EXPECT_EQ(ctx->dirtyWords[kDirtyRaster], dirty::kRasterPixelZoom);
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], dirty::kSummaryRaster);

  const float map[2] = {0.5f, 0.5f};
  // Taken after the zoom call, so a refused glPixelZoom(3, 3) would show up against the stored -2
  // and 0.5.
  const PixelModeState before = ctx->pixel;
  // Cleared before EnterBegin, so the loop over all dirty words at the end covers entering and
  // leaving as well as the refused calls.
  ClearDirty();
  EnterBegin();
  ExpectErrors({
      {"zoom", [] { glPixelZoom(3.0f, 3.0f); }, GL_INVALID_OPERATION},
      {"store", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }, GL_INVALID_OPERATION},
      {"store float", [] { glPixelStoref(GL_PACK_ALIGNMENT, 1.0f); }, GL_INVALID_OPERATION},
      {"transfer", [] { glPixelTransferi(GL_INDEX_SHIFT, 1); }, GL_INVALID_OPERATION},
      {"transfer float", [] { glPixelTransferf(GL_RED_SCALE, 2.0f); }, GL_INVALID_OPERATION},
      {"map", [&] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, map); }, GL_INVALID_OPERATION},
  });
  LeaveBegin();
  EXPECT_EQ(std::memcmp(&ctx->pixel, &before, sizeof before), 0);
  // The refused store calls asked for alignment 1, so a 4 here proves that neither of them wrote
  // its value.
  EXPECT_EQ(ctx->unpack.alignment, 4);
  EXPECT_EQ(ctx->pack.alignment, 4);
  for (uint32_t w : ctx->dirtyWords) EXPECT_EQ(w, 0u);
}

// The map names run consecutively from I_TO_I to A_TO_A, which makes the difference an index.
// There is no range check, so pass only names in that run. The reference is to the live descriptor
// and shows later changes.
const PixelMapDesc& MapOf(RenderContext* ctx, GLenum map) { return ctx->pixel.maps[map - GL_PIXEL_MAP_I_TO_I]; }

// Maps looked up by colour index or stencil value need a power-of-two size, since their lookups
// wrap. Maps looked up by a colour component take 3 entries without complaint.
TEST_F(PixelState, PixelMapSizesAndNames) {
  const float v[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // The two rows with size 3 and a null pointer also show that the size is refused before any
  // value is read.
  ExpectErrors({
      {"below the first map", [&] { glPixelMapfv(GL_PIXEL_MAP_I_TO_I - 1, 1, v); }, GL_INVALID_ENUM},
      {"after the last map", [&] { glPixelMapfv(GL_PIXEL_MAP_A_TO_A + 1, 1, v); }, GL_INVALID_ENUM},
      {"negative size", [&] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, -1, v); }, GL_INVALID_VALUE},
      {"index map of 3", [&] { glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 3, v); }, GL_INVALID_VALUE},
      {"stencil map of 3", [&] { glPixelMapfv(GL_PIXEL_MAP_S_TO_S, 3, v); }, GL_INVALID_VALUE},
      {"index map of 3 unsigned", [&] { glPixelMapuiv(GL_PIXEL_MAP_I_TO_A, 3, nullptr); }, GL_INVALID_VALUE},
      {"index map of 3 short", [&] { glPixelMapusv(GL_PIXEL_MAP_I_TO_I, 3, nullptr); }, GL_INVALID_VALUE},
  });
  for (const PixelMapDesc& d : ctx->pixel.maps) EXPECT_EQ(d.size, 1) << "refused maps keep their default";
  ExpectErrors({
      {"colour map of 3", [&] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 3, v); }, GL_NO_ERROR},
      {"index map of 4", [&] { glPixelMapfv(GL_PIXEL_MAP_I_TO_G, 4, v); }, GL_NO_ERROR},
  });
  EXPECT_EQ(MapOf(ctx, GL_PIXEL_MAP_R_TO_R).size, 3);
  EXPECT_EQ(MapOf(ctx, GL_PIXEL_MAP_I_TO_G).size, 4);
  ClearDirty();
  // Size 0 is not an error: the map returns to a single zero entry and the null pointer is not
  // read. Going from 3 entries to 1 is a change, so the map bit is expected.
  glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0, nullptr);
  EXPECT_EQ(MapOf(ctx, GL_PIXEL_MAP_R_TO_R).size, 1);
  EXPECT_EQ(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_R_TO_R, 0), 0.0f);
  EXPECT_EQ(ctx->dirtyWords[kDirtyRaster], dirty::kRasterPixelMap);
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], dirty::kSummaryRaster);
}

// The stored form depends on the map, not on the call. I_TO_I and S_TO_S hold integers; the others
// hold floats, with unsigned input scaled so that its largest value becomes 1.0.
TEST_F(PixelState, PixelMapEntriesByFormAndMap) {
  const float fi[2] = {1.4f, -1.2f};
  const float fs[2] = {2.5f, 1e20f};
  const GLuint ui[2] = {4294967295u, 0};
  const GLushort us[2] = {65535, 32768};
  glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 2, fi);
  glPixelMapfv(GL_PIXEL_MAP_S_TO_S, 2, fs);
  glPixelMapuiv(GL_PIXEL_MAP_I_TO_R, 2, ui);
  glPixelMapusv(GL_PIXEL_MAP_G_TO_G, 2, us);
  glPixelMapuiv(GL_PIXEL_MAP_I_TO_B, 2, ui);  // kept through later maps
  const GLushort index[2] = {65535, 7};
  const GLuint big[2] = {4294967295u, 12};
  // These replace the float versions of both maps written above, so the integer lookups that
  // follow see only the unsigned input.
  glPixelMapusv(GL_PIXEL_MAP_I_TO_I + 0, 2, index);
  glPixelMapuiv(GL_PIXEL_MAP_S_TO_S, 2, big);
  // GL keeps an error until it is read, so one check covers all the map calls above.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(LookupPixelMapInt(ctx, GL_PIXEL_MAP_I_TO_I, 0), 65535) << "16-bit values zero-extended";
  EXPECT_EQ(LookupPixelMapInt(ctx, GL_PIXEL_MAP_I_TO_I, 1), 7);
  // 4294967295 keeps its 32 bits and reads back as the signed value -1. The 16-bit 65535 above
  // stays positive.
  EXPECT_EQ(LookupPixelMapInt(ctx, GL_PIXEL_MAP_S_TO_S, 0), -1) << "integers as given";
  EXPECT_EQ(LookupPixelMapInt(ctx, GL_PIXEL_MAP_S_TO_S, 1), 12);
  EXPECT_EQ(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_R, 0), 1.0f);
  EXPECT_EQ(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_R, 1), 0.0f);
  EXPECT_NEAR(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_G_TO_G, 0), 1.0f, 1e-6f);
  // 32768 / 65535 is about 0.5000076, hence the wider tolerance than for the full-scale entry.
  EXPECT_NEAR(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_G_TO_G, 1), 0.5f, 1e-5f);
  EXPECT_EQ(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_B, 0), 1.0f);

  // Float input to integer maps has 0.5 added and is then truncated: 1.4 gives 1.9 and so 1, and
  // 2.5 gives 3. Negative values thus round differently from the index shift in the transfer test,
  // where -2.5 became -3.
  glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 2, fi);
  glPixelMapfv(GL_PIXEL_MAP_S_TO_S, 2, fs);
  EXPECT_EQ(LookupPixelMapInt(ctx, GL_PIXEL_MAP_I_TO_I, 0), 1);
  EXPECT_EQ(LookupPixelMapInt(ctx, GL_PIXEL_MAP_I_TO_I, 1), 0) << "-1.2 + 0.5 truncates to 0";
  EXPECT_EQ(LookupPixelMapInt(ctx, GL_PIXEL_MAP_S_TO_S, 0), 3);
  EXPECT_EQ(LookupPixelMapInt(ctx, GL_PIXEL_MAP_S_TO_S, 1), 2147483647) << "held to 32 bits";
}

// An index is reduced modulo the size, here 4: 6 reads entry 2, 4 reads entry 0 and 0xFFFFFFFF
// reads entry 3. Float results are held to 0 to 1, so 1.7 reads as 1.0 and -0.3 as 0.0.
TEST_F(PixelState, LookupsClampFloatsAndWrapIndices) {
  const float v[4] = {1.7f, -0.3f, -0.0f, 0.25f};
  glPixelMapfv(GL_PIXEL_MAP_I_TO_A, 4, v);
  struct {
    uint32_t index;
    float want;
  } cases[] = {{0, 1.0f}, {1, 0.0f}, {3, 0.25f}, {6, 0.0f}, {7, 0.25f}, {4, 1.0f}, {0xFFFFFFFFu, 0.25f}};
  for (const auto& c : cases)
    EXPECT_EQ(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_A, c.index), c.want) << "index " << c.index;
  // Equality treats -0.0 and 0.0 as the same, so the case for index 6 cannot show this and the
  // sign bit has to be read.
  EXPECT_TRUE(std::signbit(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_A, 2))) << "-0.0 stays";
  // -9 + 0.5 is -8.5, which truncates to -8. With one entry, index 5 wraps to 0.
  const float negative[1] = {-9.0f};
  glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 1, negative);
  EXPECT_EQ(LookupPixelMapInt(ctx, GL_PIXEL_MAP_I_TO_I, 5), -8) << "integer lookups are unclamped";
}

// A descriptor marked shared does not own its table: replacing the map drops the pointer without
// freeing it, and the new table is owned again.
TEST_F(PixelState, SharedTableIsLeftToItsHolder) {
  const float a[2] = {0.5f, 0.75f};
  glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 2, a);
  PixelMapDesc& d = ctx->pixel.maps[GL_PIXEL_MAP_B_TO_B - GL_PIXEL_MAP_I_TO_I];
  // Once the map is replaced, this is the only pointer left to the old table, and the test has to
  // free it.
  void* held = d.table;
  d.shared = 1;
  const size_t live = kmx::test::LiveLocalAllocations();
  const float b[1] = {0.125f};
  glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 1, b);
  EXPECT_EQ(d.shared, 0);
  EXPECT_NE(d.table, held);
  // One table was added and none released. Had the old one been freed, the count would be back at
  // live.
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), live + 1) << "the held table is not freed";
  EXPECT_EQ(static_cast<const float*>(held)[1], 0.75f);
  // Brings the count back to live, which the last check relies on.
  ContextFree(ctx, held);
  glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 0, nullptr);
  glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 2, a);
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), live) << "owned tables are freed when replaced";
}

// When the table cannot be allocated, the map falls back to one zero entry. If that fails too, the
// table pointer is null and lookups must cope with it.
TEST_F(PixelState, RefusedTableLeavesAUsableDefault) {
  const float v[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, v);
  ClearDirty();
  // Only the first allocation fails, so the one-entry fallback that follows can succeed. Passing 0
  // afterwards turns the failures off.
  kmx::test::FailNthAllocation(1);
  EXPECT_EQ(ErrorOf([&] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, v); }), GLenum(GL_OUT_OF_MEMORY));
  kmx::test::FailNthAllocation(0);
  EXPECT_EQ(MapOf(ctx, GL_PIXEL_MAP_R_TO_R).size, 1);
  // Index 3 wraps to the single entry; a leftover of the old table would read 0.5.
  EXPECT_EQ(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_R_TO_R, 3), 0.0f);
  EXPECT_EQ(ctx->dirtyWords[kDirtyRaster], dirty::kRasterPixelMap) << "the map did change";

  // Every allocation fails from here on, the fallback included. The null values with size 4 also
  // require that nothing is read once the allocation has failed.
  kmx::test::FailAllocationsFrom(1);
  EXPECT_EQ(ErrorOf([&] { glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, 4, nullptr); }), GLenum(GL_OUT_OF_MEMORY));
  kmx::test::FailNthAllocation(0);
  EXPECT_EQ(MapOf(ctx, GL_PIXEL_MAP_I_TO_I).table, nullptr);
  EXPECT_EQ(LookupPixelMapInt(ctx, GL_PIXEL_MAP_I_TO_I, 9), 0) << "no table reads as 0";
  EXPECT_EQ(LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_I, 9), 0.0f);
  // A map without a table must still accept a new one, so the failure is not permanent.
  glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 0, nullptr);
  EXPECT_EQ(MapOf(ctx, GL_PIXEL_MAP_I_TO_I).size, 1);
}

}  // namespace
}  // namespace kmx::icd::test
