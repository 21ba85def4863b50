// Display lists: names and storage, the compile table and recording, and
// replay with nesting, glCallLists types and the list base.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "state/display_list.h"
#include "state/list_ops.h"
#include "state_fixture.h"

namespace kmx::icd::test {
namespace {

// Calls written Gl().glX go through whichever table InstallTable was last given, so they record
// while a list is open; kmx::icd::glX calls enter the executing versions directly, even then. The
// tests build lists through the first path, then compare name ranges, stored words and context
// state with expected values, or replay the list and look at its effect. Stored words are read
// straight from a list's blocks, so the expected values depend on opcode numbers and on the order
// of fields in a record. The last part feeds hand-made records to the replay functions and
// compares them with the matching entry points.
const GlProcTable* installedTable = nullptr;
// The callback receives only a table, with no context or user pointer, so the fixture and this
// function have to share a file-level variable.
void InstallTable(const GlProcTable* table) { installedTable = table; }

// A plain copy of one ListNameRange node, so that a whole chain can be compared in a single
// EXPECT_EQ. {1, 5} stands for names 1 to 5.
struct Range {
  uint32_t first, count;
  bool operator==(const Range&) const = default;
};

class DisplayList : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    // The starting table comes back as the return value, while later switches arrive through the
    // callback. That is why installedTable is also set by hand below: it would otherwise keep the
    // pointer an earlier test left.
    ASSERT_EQ(DrvSetContext(dc, ctx, &InstallTable), &ExecuteProcTable);
    installedTable = &ExecuteProcTable;
  }

  // The table the system library dispatches through.
  const GlProcTable& Gl() const { return *installedTable; }

  // Copies the chain in its own order without sorting or joining, so the expected values also
  // check that ranges stay ascending and that neighbours are merged.
  std::vector<Range> Ranges() const {
    std::vector<Range> out;
    for (const ListNameRange* r = ctx->listNamespace->ranges; r; r = r->next) out.push_back({r->first, r->count});
    return out;
  }
  // FindList moves the list it finds to the front of its hash chain, so even this lookup changes
  // the bucket order. It returns a null slot when nothing is stored under the name.
  ListHeader* List(uint32_t name) {
    ListHeader** slot = FindList(ctx, name);
    return slot ? *slot : nullptr;
  }
  // The 32-bit words of every record of a list, blocks one after another.
  std::vector<uint32_t> Words(uint32_t name) {
    std::vector<uint32_t> out;
    ListHeader* list = List(name);
    if (!list) return out;
    for (ListBlock* b = list->head; b; b = b->next) {
      // An open or empty list can have a block with nothing in it; there are no words to copy from
      // it.
      if (b->used == 0) continue;
      const size_t first = out.size();
      // The used field counts bytes. A glColor3f record has 16 of them and becomes four words
      // here: the opcode and three floats.
      out.resize(first + size_t(b->used) / 4);
      std::memcpy(out.data() + first, ListBlockData(b), size_t(b->used));
    }
    return out;
  }
  // Gl() is looked up again for each call because glNewList and glEndList swap the table. The body
  // must do the same, so it calls Gl() inside the lambda rather than keeping a reference from
  // before.
  void Compile(uint32_t name, const std::function<void()>& body, GLenum mode = GL_COMPILE) {
    Gl().glNewList(name, mode);
    body();
    Gl().glEndList();
  }
  std::vector<float> CurrentColor() {
    std::vector<float> c(4);
    kmx::icd::glGetFloatv(GL_CURRENT_COLOR, c.data());
    return c;
  }
  // GL keeps the first error until it is read, so the field is cleared here; otherwise one
  // expected error would hide the result of the next check.
  GLenum TakeError() {
    const GLenum e = ctx->errorCode;
    ctx->errorCode = 0;
    return e;
  }
};

// Copies the bit pattern instead of converting the value: 0.5f gives 0x3F000000, which is how a
// float appears among the words of a record.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// ---- Names ------------------------------------------------------------------------

TEST_F(DisplayList, GenListsTakesTheFirstGapAfterAUsedRangeAndJoinsRanges) {
  EXPECT_EQ(kmx::icd::glGenLists(3), 1u);
  EXPECT_EQ(kmx::icd::glGenLists(2), 4u);
  EXPECT_EQ(Ranges(), (std::vector<Range>{{1, 5}}));
  // Compiling a list claims its name even though glGenLists never gave it out, here as a separate
  // range of one.
  Compile(10, [] {});
  EXPECT_EQ(Ranges(), (std::vector<Range>{{1, 5}, {10, 1}}));
  // The gap from 6 to 9 holds exactly four names. Filling it touches both neighbours, so {1, 5},
  // the new names and {10, 1} become one range.
  EXPECT_EQ(kmx::icd::glGenLists(4), 6u);
  EXPECT_EQ(Ranges(), (std::vector<Range>{{1, 10}}));
  EXPECT_EQ(kmx::icd::glGenLists(1), 11u);
  EXPECT_EQ(kmx::icd::glGenLists(0), 0u);
  EXPECT_EQ(kmx::icd::glGenLists(-1), 0u);
  EXPECT_EQ(TakeError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(DisplayList, NamesBelowACompiledListAreNeverHandedOut) {
  Compile(100, [] {});
  // The search begins after the end of the first used range, not at name 1, so the 99 free names
  // below 100 are passed over.
  EXPECT_EQ(kmx::icd::glGenLists(1), 101u);
  EXPECT_EQ(Ranges(), (std::vector<Range>{{100, 2}}));
}

TEST_F(DisplayList, NoNameAbove2To31Minus1) {
  EXPECT_EQ(kmx::icd::glGenLists(0x7FFFFFFE), 1u);
  // Only 0x7FFFFFFF is left. Two names would reach 0x80000000, so the call returns 0, and running
  // out of names raises no error.
  EXPECT_EQ(kmx::icd::glGenLists(2), 0u);
  EXPECT_EQ(TakeError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(kmx::icd::glGenLists(1), 0x7FFFFFFFu);
  EXPECT_EQ(kmx::icd::glGenLists(1), 0u);
  // A list named at the very top of the 32-bit range: its range ends past
  // 2^32 - 1 without wrapping round to name 0.
  kmx::icd::glDeleteLists(1, 0x7FFFFFFF);
  Compile(0xFFFFFFFFu, [] {});
  // The search starts after the only range, at 2^32, which is already over the limit. Names 1 to 5
  // are free but lie below that range.
  EXPECT_EQ(kmx::icd::glGenLists(5), 0u);
  EXPECT_EQ(Ranges(), (std::vector<Range>{{0xFFFFFFFFu, 1}}));
  EXPECT_EQ(kmx::icd::glIsList(0), GL_FALSE);
  // In 32 bits the end of this range, 0xFFFFFFFF + 1, would be 0, and a test of the form name <
  // end would then miss the list.
  EXPECT_EQ(kmx::icd::glIsList(0xFFFFFFFFu), GL_TRUE);
}

TEST_F(DisplayList, IsListAnswersFromTheRangesNotTheHashTable) {
  const GLuint given = kmx::icd::glGenLists(1);
  // Reserving the name is enough for it to count as a list, although nothing has been compiled
  // under it.
  EXPECT_EQ(kmx::icd::glIsList(given), GL_TRUE);
  Gl().glNewList(7, GL_COMPILE);
  EXPECT_EQ(Gl().glIsList(7), GL_FALSE);  // being compiled for the first time
  Gl().glEndList();
  // The name enters the ranges at glEndList, which is why the same question was answered with
  // GL_FALSE while the list was open.
  EXPECT_EQ(kmx::icd::glIsList(7), GL_TRUE);
  EXPECT_EQ(kmx::icd::glIsList(8), GL_FALSE);
}

TEST_F(DisplayList, DeleteListsTrimsSplitsAndRemovesRanges) {
  struct Case {
    const char* what;
    GLuint list;
    GLsizei range;
    std::vector<Range> left;
  };
  // Each case starts from the single range {1, 10}. Deleting 3 and 4 leaves 1 to 2 and 5 to 10,
  // written {1, 2} and {5, 6}; deleting 8 to 17 runs past the end and just cuts the range to {1,
  // 7}.
  const Case cases[] = {
      {"middle splits", 3, 2, {{1, 2}, {5, 6}}},
      {"front trims", 1, 4, {{5, 6}}},
      {"back trims", 8, 10, {{1, 7}}},
      {"whole range goes", 1, 10, {}},
      {"names not in use", 20, 5, {{1, 10}}},
      {"range 0", 3, 0, {{1, 10}}},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left, so that glGenLists finds no range and starts at 1 again.
    kmx::icd::glDeleteLists(1, 100);
    ASSERT_EQ(kmx::icd::glGenLists(10), 1u);
    // Ranges and stored lists are separate structures, and deletion has to update both. Compiling
    // every name lets the loop below check the stored lists as well as the ranges.
    for (GLuint n = 1; n <= 10; ++n) Compile(n, [] {});
    kmx::icd::glDeleteLists(c.list, c.range);
    EXPECT_EQ(Ranges(), c.left) << c.what;
    EXPECT_EQ(TakeError(), GLenum(GL_NO_ERROR)) << c.what;
    for (GLuint n = 1; n <= 10; ++n) {
      const bool deleted = c.range > 0 && n >= c.list && n < c.list + GLuint(c.range);
      EXPECT_EQ(List(n) == nullptr, deleted) << c.what << " list " << n;
    }
  }
  kmx::icd::glDeleteLists(1, -1);
  EXPECT_EQ(TakeError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(DisplayList, DeletingAHugeSpanWalksTheListsNotTheNames) {
  ASSERT_EQ(kmx::icd::glGenLists(0x7FFFFFFF), 1u);
  for (GLuint n : {5u, 1021u + 5u, 0x40000000u, 0x7FFFFFFEu}) Compile(n, [] {});
  // The span ends at 2 + 0x7FFFFFFF = 0x80000001, which no longer fits a signed int, so the end
  // must be computed unsigned or wider. A loop over the names would also take about two billion
  // steps to find four lists.
  kmx::icd::glDeleteLists(2, 0x7FFFFFFF);
  EXPECT_EQ(Ranges(), (std::vector<Range>{{1, 1}}));
  for (GLuint n : {5u, 1021u + 5u, 0x40000000u, 0x7FFFFFFEu}) EXPECT_EQ(List(n), nullptr) << n;
}

TEST_F(DisplayList, DeletingTheOpenListLeavesItWholeUntilEndList) {
  ASSERT_EQ(kmx::icd::glGenLists(1), 1u);
  Gl().glNewList(1, GL_COMPILE);
  Gl().glColor3f(0.25f, 0.5f, 0.75f);
  // The name leaves the ranges at once, but the list being recorded is held by the context and is
  // not touched, so the next glColor3f still has somewhere to go.
  Gl().glDeleteLists(1, 1);
  EXPECT_EQ(Gl().glIsList(1), GL_FALSE);
  Gl().glColor3f(0.5f, 0.25f, 0.125f);
  Gl().glEndList();
  // glEndList enters the name again, so the deletion has no lasting effect on a list that was open
  // at the time.
  EXPECT_EQ(kmx::icd::glIsList(1), GL_TRUE);
  kmx::icd::glCallList(1);
  EXPECT_EQ(CurrentColor(), (std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}));
}

TEST_F(DisplayList, LookupMovesAListToTheFrontOfItsChain) {
  // The three names differ by multiples of kListBuckets and so share bucket 3. Each new list goes
  // in at the front, which leaves the newest first and name 3 last.
  for (GLuint n : {3u, 3u + kListBuckets, 3u + 2 * kListBuckets}) Compile(n, [] {});
  ListHeader** bucket = &ctx->listNamespace->buckets[3];
  EXPECT_EQ((*bucket)->name, 3u + 2 * kListBuckets);
  ASSERT_NE(FindList(ctx, 3), nullptr);
  EXPECT_EQ((*bucket)->name, 3u);
  // The slot returned is the pointer that holds the list. After the move that is the bucket head
  // itself, not the next field the list hung from before.
  EXPECT_EQ(FindList(ctx, 3), bucket);
  // Only the list that was found changes place: the chain was 3 + 2B, 3 + B, 3 and is now 3, 3 +
  // 2B, 3 + B, with B for kListBuckets.
  EXPECT_EQ((*bucket)->next->name, 3u + 2 * kListBuckets);
}

// ---- Storage ------------------------------------------------------------------------

TEST_F(DisplayList, ALargeRecordGetsABlockOfItsOwn) {
  std::vector<GLubyte> names(4988, 0);  // a record of 5000 bytes
  Gl().glNewList(1, GL_COMPILE);
  Gl().glColor3f(1, 1, 1);
  // The names take 4988 of the 5000 bytes. The open block has 4080 bytes left and an ordinary
  // block holds 4096 in all, so neither can take the record.
  Gl().glCallLists(GLsizei(names.size()), GL_UNSIGNED_BYTE, names.data());
  Gl().glColor3f(1, 1, 1);
  Gl().glEndList();
  const ListBlock* b = List(1)->head;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->capacity, 4096);
  EXPECT_EQ(b->used, 16);
  ASSERT_NE(b->next, nullptr);
  // The block is sized for this record with four bytes over. The next glColor3f needs 16 and
  // therefore starts a third block of the ordinary size.
  EXPECT_EQ(b->next->capacity, 5004);
  EXPECT_EQ(b->next->used, 5000);
  ASSERT_NE(b->next->next, nullptr);
  EXPECT_EQ(b->next->next->capacity, 4096);
  EXPECT_EQ(b->next->next->used, 16);
}

TEST_F(DisplayList, ARecordTooLargeForAnyBlockEndsTheListWithoutReadingTheNames) {
  const GLint one = 1;
  Gl().glNewList(1, GL_COMPILE);
  // The names would take 0x7FFFFFFF * 4 = 0x1FFFFFFFC bytes, more than 32 bits can count, while
  // the caller's array holds a single int. The size has to be refused before any name is copied.
  Gl().glCallLists(0x7FFFFFFF, GL_INT, &one);
  EXPECT_EQ(TakeError(), GLenum(GL_OUT_OF_MEMORY));
  // The failure closes the list as glEndList would: the execute table is back and the name is in
  // use, so the application's next calls run instead of being recorded.
  EXPECT_EQ(ctx->openList, nullptr);
  EXPECT_EQ(installedTable, &ExecuteProcTable);
  EXPECT_EQ(kmx::icd::glIsList(1), GL_TRUE);
}

TEST_F(DisplayList, InsideBeginEndARefusedRecordLeavesTheListOpen) {
  const GLint one = 1;
  Gl().glNewList(1, GL_COMPILE);
  EnterBegin();
  Gl().glCallLists(0x7FFFFFFF, GL_INT, &one);
  LeaveBegin();
  EXPECT_EQ(TakeError(), GLenum(GL_OUT_OF_MEMORY));
  // Between glBegin and glEnd the list stays open after the same failure, so the application's own
  // glEndList still finds a list to close and raises no error.
  EXPECT_NE(ctx->openList, nullptr);
  Gl().glEndList();
  EXPECT_EQ(TakeError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(installedTable, &ExecuteProcTable);
}

// ---- Opening, closing and the compile table ---------------------------------------

TEST_F(DisplayList, NewListAndEndListErrors) {
  ExpectErrors({
      {"end with no list open", [&] { kmx::icd::glEndList(); }, GL_INVALID_OPERATION},
      {"list 0", [&] { kmx::icd::glNewList(0, GL_COMPILE); }, GL_INVALID_VALUE},
      {"mode 0x1302", [&] { kmx::icd::glNewList(1, 0x1302); }, GL_INVALID_ENUM},
      {"inside Begin/End",
       [&] {
         EnterBegin();
         kmx::icd::glNewList(1, GL_COMPILE);
         LeaveBegin();
       },
       GL_INVALID_OPERATION},
  });
  // A refused glNewList must leave no trace; a list left open here would swallow the commands that
  // follow.
  EXPECT_EQ(ctx->openList, nullptr);
  EXPECT_EQ(installedTable, &ExecuteProcTable);

  Gl().glNewList(1, GL_COMPILE);
  EXPECT_EQ(ErrorOf([&] { Gl().glNewList(2, GL_COMPILE); }), GLenum(GL_INVALID_OPERATION));
  Gl().glColor3f(0.5f, 0.5f, 0.5f);  // the first list goes on recording
  Gl().glEndList();
  EXPECT_EQ(List(2), nullptr);
  // Opcode 7 and three raw floats. The refused glNewList(2) neither ended list 1 nor added a
  // record to it.
  EXPECT_EQ(Words(1), (std::vector<uint32_t>{7, Bits(0.5f), Bits(0.5f), Bits(0.5f)}));
}

TEST_F(DisplayList, TheCompileTableIsInstalledWhileAListIsOpen) {
  Gl().glNewList(1, GL_COMPILE);
  EXPECT_EQ(installedTable, &CompileProcTable);
  EXPECT_EQ(ctx->currentProcTable, &CompileProcTable);
  // Making the context current again while a list is open has to return the compile table; with
  // the execute table the rest of the list would run instead of being recorded.
  EXPECT_EQ(DrvSetContext(dc, ctx, &InstallTable), &CompileProcTable);
  Gl().glEndList();
  EXPECT_EQ(installedTable, &ExecuteProcTable);
  EXPECT_EQ(DrvSetContext(dc, ctx, &InstallTable), &ExecuteProcTable);
}

TEST_F(DisplayList, The42CommandsThatRunAtOnceShareTheExecuteEntries) {
  const std::set<std::string> atOnce = {
      "glNewList", "glEndList", "glDeleteLists", "glGenLists", "glIsList", "glFeedbackBuffer", "glSelectBuffer",
      "glRenderMode", "glFinish", "glFlush", "glPixelStoref", "glPixelStorei", "glReadPixels", "glGetBooleanv",
      "glGetClipPlane", "glGetDoublev", "glGetError", "glGetFloatv", "glGetIntegerv", "glGetLightfv",
      "glGetLightiv", "glGetMapdv", "glGetMapfv", "glGetMapiv", "glGetMaterialfv", "glGetMaterialiv",
      "glGetPixelMapfv", "glGetPixelMapuiv", "glGetPixelMapusv", "glGetPolygonStipple", "glGetString",
      "glGetTexEnvfv", "glGetTexEnviv", "glGetTexGendv", "glGetTexGenfv", "glGetTexGeniv", "glGetTexImage",
      "glGetTexParameterfv", "glGetTexParameteriv", "glGetTexLevelParameterfv", "glGetTexLevelParameteriv",
      "glIsEnabled"};
  // A set drops duplicates, so a name typed twice in the list above would show up here as a count
  // below 42.
  ASSERT_EQ(atOnce.size(), 42u);
  for (uint32_t i = 0; i < kGlEntryCount; ++i) {
    const std::string name = GlEntryName(i);
    const bool shared = GlProcTableEntry(CompileProcTable, i) == GlProcTableEntry(ExecuteProcTable, i);
    // Checked in both directions: a listed command with its own compile entry fails, and so does
    // an unlisted one that shares the execute entry and would never be recorded.
    EXPECT_EQ(shared, atOnce.count(name) == 1) << name;
  }
  EXPECT_EQ(CompileProcTable.count, kGlEntryCount);
}

TEST_F(DisplayList, CommandsThatRunAtOnceAddNoRecord) {
  Gl().glNewList(1, GL_COMPILE);
  Gl().glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  EXPECT_EQ(ctx->unpack.alignment, 2);
  Gl().glFlush();
  Gl().glIsList(1);
  Gl().glGetError();
  // The open list already has its first block, so an unused one proves that none of these calls
  // wrote a record.
  EXPECT_EQ(ctx->openList->head->used, 0);
  Gl().glEndList();
}

TEST_F(DisplayList, CompileRecordsAndCompileAndExecuteAlsoRuns) {
  const std::vector<float> white = {1, 1, 1, 1};
  Compile(1, [&] { Gl().glColor3f(0.25f, 0.5f, 0.75f); });
  // White is GL's initial colour. Finding it unchanged shows that GL_COMPILE only stored the
  // command.
  EXPECT_EQ(CurrentColor(), white);
  Compile(2, [&] { Gl().glColor3f(0.25f, 0.5f, 0.75f); }, GL_COMPILE_AND_EXECUTE);
  EXPECT_EQ(CurrentColor(), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  // The mode decides whether a command also runs and has no influence on what is stored.
  EXPECT_EQ(Words(1), Words(2));
}

TEST_F(DisplayList, AVectorFormRecordsTheSameOpAsItsCommand) {
  const GLshort s[3] = {1, -2, 3};
  const GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1};
  Compile(1, [&] {
    Gl().glColor3s(1, -2, 3);
    Gl().glColor3sv(s);
    Gl().glRectf(1, 2, 3, 4);
    Gl().glMultMatrixf(m);
    Gl().glTexGend(GL_S, GL_TEXTURE_GEN_MODE, 2.0);
    Gl().glEnd();
  });
  // Shorts are packed two to a word, the first in the low half: 1 and -2 give 0xFFFE0001, and the
  // third stands alone with zeros above it. The array form yields the same three words because the
  // values are copied, not the pointer.
  std::vector<uint32_t> want = {9, 0xFFFE0001u, 3, 9, 0xFFFE0001u, 3, 45, Bits(1), Bits(2), Bits(3), Bits(4), 178};
  for (float f : m) want.push_back(Bits(f));
  const double two = 2.0;
  uint32_t d[2];
  std::memcpy(d, &two, 8);
  // The double comes before the two enums, so the fields of a record need not follow the order of
  // the arguments. The final 22 is glEnd, recorded although no glBegin came before it.
  for (uint32_t w : {114u, d[0], d[1], uint32_t(GL_S), uint32_t(GL_TEXTURE_GEN_MODE), 22u}) want.push_back(w);
  EXPECT_EQ(Words(1), want);
}

TEST_F(DisplayList, VariableSizeRecordsFollowTheirDecidingArgument) {
  const GLfloat v[4] = {0.5f, 0.25f, 0.125f, 1.0f};
  Compile(1, [&] {
    Gl().glFogfv(GL_FOG_DENSITY, v);
    Gl().glFogfv(GL_FOG_COLOR, v);
    Gl().glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, v);
    Gl().glMaterialfv(GL_FRONT, GL_SHININESS, v);
    Gl().glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0, nullptr);
    Gl().glCallLists(0, GL_INT, nullptr);
  });
  // The parameter name sets the length: GL_FOG_DENSITY copies one float and GL_FOG_COLOR four from
  // the same array. An empty pixel map still gets a record with size 0, while glCallLists with n =
  // 0 leaves none, so nothing follows the last 166 record.
  const std::vector<uint32_t> want = {
      80, GL_FOG_DENSITY, Bits(0.5f),
      80, GL_FOG_COLOR, Bits(0.5f), Bits(0.25f), Bits(0.125f), Bits(1.0f),
      86, GL_LIGHT1, GL_SPOT_DIRECTION, Bits(0.5f), Bits(0.25f), Bits(0.125f),
      96, GL_FRONT, GL_SHININESS, Bits(0.5f),
      166, GL_PIXEL_MAP_R_TO_R, 0};
  EXPECT_EQ(Words(1), want);
  EXPECT_EQ(TakeError(), GLenum(GL_NO_ERROR));
}

// An invalid deciding argument records nothing under GL_COMPILE_AND_EXECUTE
// (the command reported it when it ran), and under GL_COMPILE an error record
// that raises it whenever the list runs.
TEST_F(DisplayList, AnInvalidDecidingArgumentBecomesAnErrorRecordUnderCompile) {
  const GLfloat v[4] = {};
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
  };
  // Each call is wrong in the argument that decides how much data to copy, so no normal record can
  // be built. Three cases pass null data, which shows that the argument is checked before the data
  // is read.
  const Case cases[] = {
      {"fog pname 0x0B60", [&] { Gl().glFogfv(0x0B60, v); }, GL_INVALID_ENUM},
      {"light pname", [&] { Gl().glLightiv(GL_LIGHT0, GL_SHININESS, nullptr); }, GL_INVALID_ENUM},
      {"tex env pname", [&] { Gl().glTexEnvfv(GL_TEXTURE_ENV, 0x2202, v); }, GL_INVALID_ENUM},
      {"call lists n < 0", [&] { Gl().glCallLists(-1, GL_INT, nullptr); }, GL_INVALID_VALUE},
      {"call lists type", [&] { Gl().glCallLists(1, 0x140A, v); }, GL_INVALID_ENUM},
      {"pixel map size < 0", [&] { Gl().glPixelMapfv(GL_PIXEL_MAP_R_TO_R, -1, v); }, GL_INVALID_VALUE},
      {"prioritize n < 0", [&] { glPrioritizeTexturesEXT(-1, nullptr, nullptr); }, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    Compile(1, c.call);
    EXPECT_EQ(TakeError(), GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(Words(1), (std::vector<uint32_t>{kListOpError, c.error})) << c.what;
    kmx::icd::glCallList(1);
    EXPECT_EQ(TakeError(), c.error) << c.what;

    Compile(2, c.call, GL_COMPILE_AND_EXECUTE);
    EXPECT_EQ(TakeError(), c.error) << c.what;
    EXPECT_TRUE(Words(2).empty()) << c.what;
  }
}

TEST_F(DisplayList, ExtensionCommandsRecordThemselvesWhileAListIsOpen) {
  Compile(1, [&] {
    // The extension functions are called directly rather than through the table, so swapping
    // tables cannot redirect them and they have to look for an open list themselves.
    glBlendEquationEXT(GL_LOGIC_OP);
    glBindTextureEXT(GL_TEXTURE_2D, 5);
    const GLuint names[2] = {5, 6};
    const GLclampf priorities[2] = {0.5f, 0.25f};
    glPrioritizeTexturesEXT(2, names, priorities);
  });
  EXPECT_EQ(ctx->colorBuffer.blendEquation, GLenum(GL_FUNC_ADD_EXT));
  EXPECT_EQ(ctx->texture.boundName2D, 0u);
  // The last record holds the count, then all names, then all priorities. The three records take 2
  // + 3 + 6 = 11 words, the size checked again at the end to show that a closed list does not
  // grow.
  EXPECT_EQ(Words(1), (std::vector<uint32_t>{197, GL_LOGIC_OP, 195, GL_TEXTURE_2D, 5, 196, 2, 5, 6, Bits(0.5f),
                                             Bits(0.25f)}));
  kmx::icd::glCallList(1);
  EXPECT_EQ(ctx->colorBuffer.blendEquation, GLenum(GL_LOGIC_OP));
  EXPECT_EQ(ctx->texture.boundName2D, 5u);
  glBlendEquationEXT(GL_FUNC_ADD_EXT);  // no list open: only sets it
  EXPECT_EQ(ctx->colorBuffer.blendEquation, GLenum(GL_FUNC_ADD_EXT));
  EXPECT_EQ(Words(1).size(), 11u);
}

struct DrawCall {
  int32_t width, height;
  uint32_t format, type;
  std::vector<uint8_t> image;
  bool fromList;
};
std::vector<DrawCall> draws;
// Stands in for the context's draw procedure. It copies the pixels during the call and takes 3 * w
// * h bytes, which fits only tightly packed RGB bytes with positive sizes.
void NoteDraw(RenderContext*, int32_t w, int32_t h, uint32_t format, uint32_t type, const void* pixels, bool fromList) {
  const auto* p = static_cast<const uint8_t*>(pixels);
  draws.push_back({w, h, format, type, std::vector<uint8_t>(p, p + 3 * w * h), fromList});
}
bool validated = false;
void NoteValidate(RenderContext*) { validated = true; }

TEST_F(DisplayList, DrawnPixelsAreStoredUnpackedAndReplayedFromTheList) {
  // Two rows of three RGB pixels, rows 12 bytes apart under alignment 4.
  const GLubyte image[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  Compile(1, [&] {
    // The three zero bytes after each row are not stored: the third image word, 0x0D0C0B09, is
    // byte 9 of the first row followed directly by 11, 12 and 13 of the second.
    Gl().glDrawPixels(3, 2, GL_RGB, GL_UNSIGNED_BYTE, image);
    Gl().glDrawPixels(-1, 2, GL_RGB, GL_UNSIGNED_BYTE, image);
  });
  // 18 image bytes and two pad bytes, read as 0.
  const std::vector<uint32_t> want = {171,        20,         3,          2,      GL_RGB,       GL_UNSIGNED_BYTE,
                                      0x04030201, 0x08070605, 0x0D0C0B09, 0x11100F0E, 0x00001312, kListOpError,
                                      GL_INVALID_VALUE};
  EXPECT_EQ(Words(1), want);

  draws.clear();
  ctx->pixelProcs.draw = &NoteDraw;
  ctx->validateProc = &NoteValidate;
  // Marks the state as changed, so the replay has a reason to call validateProc before drawing.
  ctx->dirtyWords[kDirtySummary] = 1;
  kmx::icd::glCallList(1);
  EXPECT_EQ(TakeError(), GLenum(GL_INVALID_VALUE));
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_TRUE(draws[0].fromList);
  EXPECT_EQ(draws[0].image, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_TRUE(validated);  // dirty state is validated before the image is drawn
}

TEST_F(DisplayList, ABitmapKeepsTheBitOrderOfCompileTime) {
  const GLubyte msbFirst[2] = {0x80, 0x01}, lsbFirst[2] = {0x01, 0x80};
  // The rows are one byte each. Under the default alignment of 4 the second row would be read from
  // offset 4, beyond these two-byte arrays.
  kmx::icd::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  Compile(1, [&] { Gl().glBitmap(8, 2, 0.5f, 0.0f, 3.0f, 0.0f, msbFirst); });
  kmx::icd::glPixelStorei(GL_UNPACK_LSB_FIRST, 1);
  Compile(2, [&] { Gl().glBitmap(8, 2, 0.5f, 0.0f, 3.0f, 0.0f, lsbFirst); });
  // Both arrays describe the same pixels in opposite bit orders and are stored alike, least
  // significant bit first: bytes 0x01 and 0x80 make the word 0x00008001.
  const std::vector<uint32_t> want = {4, 4, 8, 2, Bits(0.5f), 0, Bits(3.0f), 0, 0x00008001};
  EXPECT_EQ(Words(1), want);
  EXPECT_EQ(Words(2), want);
  const float x = ctx->rasterPosVertex.window[0];
  kmx::icd::glCallList(1);
  // The bitmap's x move of 3 advances the raster position. GL_UNPACK_LSB_FIRST is still 1 at this
  // call, although list 1 was compiled with it at 0.
  EXPECT_EQ(ctx->rasterPosVertex.window[0], x + 3.0f);
}

TEST_F(DisplayList, ClipPlaneStencilAndCopyRecords) {
  const GLdouble plane[4] = {1.0, -0.5, 0.25, 2.0};
  GLubyte stipple[128];
  for (int i = 0; i < 128; ++i) stipple[i] = GLubyte(i);
  Compile(1, [&] {
    Gl().glClipPlane(GL_CLIP_PLANE2, plane);
    Gl().glPolygonStipple(stipple);
    Gl().glCopyPixels(1, 2, 3, 4, GL_DEPTH);
    Gl().glCopyPixels(1, 2, -3, 4, GL_COLOR);
    Gl().glCopyPixels(1, 2, 3, 4, 0x1803);
  });
  // One opcode, eight words for the four doubles, and the plane name last. With opcode 101 after
  // these ten words, the stipple rows begin at index 11.
  std::vector<uint32_t> want(10);
  want[0] = 76;
  std::memcpy(&want[1], plane, 32);
  want.back() = GL_CLIP_PLANE2;
  want.push_back(101);
  for (int w = 0; w < 32; ++w) want.push_back(uint32_t(4 * w) | uint32_t(4 * w + 1) << 8 | uint32_t(4 * w + 2) << 16 | uint32_t(4 * w + 3) << 24);
  for (uint32_t w : {170u, 1u, 2u, 3u, 4u, uint32_t(GL_DEPTH), kListOpError, uint32_t(GL_INVALID_VALUE), kListOpError,
                     uint32_t(GL_INVALID_ENUM)})
    want.push_back(w);
  // Stipple rows as the unpacker gives them: the byte order of a row kept,
  // the bits of each byte turned round (the default order is most
  // significant bit first).
  for (int w = 0; w < 32; ++w) {
    uint32_t& row = want[11 + w];
    // Bit b moves to 7 - (b & 7) within its own byte, so bit 0 goes to 7 and bit 9 to 14. Row 0
    // goes from 0x03020100 to 0xC0408000.
    uint32_t turned = 0;
    for (int b = 0; b < 32; ++b)
      if (row >> b & 1) turned |= 1u << ((b & ~7) | (7 - (b & 7)));
    row = turned;
  }
  EXPECT_EQ(Words(1), want);

  kmx::icd::glCallList(1);
  EXPECT_EQ(ctx->transform.eyeClipPlanes[2][1], -0.5f);
  EXPECT_EQ(ctx->polygonStipple.rows[1], want[12]);
  // Two error records run, but GL keeps the first error, so GL_INVALID_VALUE from the negative
  // width hides GL_INVALID_ENUM from the bad type.
  EXPECT_EQ(TakeError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(DisplayList, RedefiningAListDeletesTheOldOneAtNewList) {
  Compile(1, [&] { Gl().glColor3f(0.5f, 0.5f, 0.5f); });
  Gl().glNewList(1, GL_COMPILE_AND_EXECUTE);
  Gl().glColor3f(0.25f, 0.25f, 0.25f);
  // Sets white without recording it. The result below then tells the cases apart: 0.5 would be the
  // old list, 1 no list at all, and 0.25 the list still open.
  kmx::icd::glColor3f(1, 1, 1);
  kmx::icd::glCallList(1);  // runs what the new list holds so far
  EXPECT_EQ(CurrentColor(), (std::vector<float>{0.25f, 0.25f, 0.25f, 1.0f}));
  Gl().glEndList();
}

// ---- Replay ---------------------------------------------------------------------------

TEST_F(DisplayList, ASelfCallingListNestsSixtyFourDeep) {
  Compile(1, [&] {
    Gl().glCallList(1);
    Gl().glTranslatef(1, 0, 0);
  });
  kmx::icd::glCallList(1);
  EXPECT_EQ(TakeError(), GLenum(GL_INVALID_OPERATION));
  // Each level calls itself before it translates, so the moves happen on the way back out. The
  // refused call ends only itself, and all 64 levels above it still add their 1.
  EXPECT_EQ(ctx->modelviewTop->matrix[12], 64.0f);
  EXPECT_EQ(ctx->listNesting, 0);
}

TEST_F(DisplayList, CallListsTypesAndTheListBase) {
  // Each list n adds n to the x translation, so the sum names what ran.
  for (GLuint n : {2u, 15u, 268u, 7u, 0x01020304u + 1u}) Compile(n, [&] { Gl().glTranslatef(float(n), 0, 0); });
  struct Case {
    const char* what;
    GLsizei n;
    GLenum type;
    std::vector<uint8_t> bytes;
    GLuint base;
    float ran;
    GLenum error;
  };
  auto f = [](float v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // GL_2_BYTES and its relatives put the high byte first: 0x0102 + 10 = 268 and 0x0005 + 10 = 15.
  // Floats are cut toward zero, so 2.7 runs list 2, and negative offsets count back from the base:
  // 10 - 3 = 7. Names without a list are skipped silently, and with n = 0 the type is not even
  // checked.
  const Case cases[] = {
      {"2 bytes with base 10", 2, GL_2_BYTES, {0x01, 0x02, 0x00, 0x05}, 10, 268 + 15, GL_NO_ERROR},
      {"float 2.7", 1, GL_FLOAT, f(2.7f), 0, 2, GL_NO_ERROR},
      {"float -3 with base 10", 1, GL_FLOAT, f(-3.0f), 10, 7, GL_NO_ERROR},
      {"float not a number", 1, GL_FLOAT, f(nan), 0, 0, GL_NO_ERROR},
      {"float far out of range", 1, GL_FLOAT, f(1e30f), 0, 0, GL_NO_ERROR},
      {"signed byte -3 with base 10", 1, GL_BYTE, {0xFD}, 10, 7, GL_NO_ERROR},
      {"unsigned short", 1, GL_UNSIGNED_SHORT, {0x0C, 0x01}, 0, 268, GL_NO_ERROR},
      {"3 bytes", 1, GL_3_BYTES, {0x00, 0x01, 0x0C}, 0, 268, GL_NO_ERROR},
      {"4 bytes", 1, GL_4_BYTES, {0x01, 0x02, 0x03, 0x04}, 1, float(0x01020305), GL_NO_ERROR},
      {"missing names", 4, GL_UNSIGNED_BYTE, {50, 51, 52, 53}, 0, 0, GL_NO_ERROR},
      {"bad type, n 0", 0, 0x1410, {}, 0, 0, GL_NO_ERROR},
      {"bad type, n 1", 1, 0x1410, {2}, 0, 0, GL_INVALID_ENUM},
      {"n < 0", -1, GL_UNSIGNED_BYTE, {2}, 0, 0, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    // Starts each case with no translation, so the sum holds only the lists this case ran.
    kmx::icd::glLoadIdentity();
    kmx::icd::glListBase(c.base);
    kmx::icd::glCallLists(c.n, c.type, c.bytes.data());
    EXPECT_EQ(ctx->modelviewTop->matrix[12], c.ran) << c.what;
    EXPECT_EQ(TakeError(), c.error) << c.what;
  }
}

TEST_F(DisplayList, AListBaseSetByACalledListAppliesOnlyToLaterCalls) {
  Compile(1, [&] {
    Gl().glListBase(100);
    Gl().glTranslatef(1, 0, 0);
  });
  Compile(2, [&] { Gl().glTranslatef(2, 0, 0); });
  Compile(102, [&] { Gl().glTranslatef(100, 0, 0); });
  const GLubyte names[2] = {1, 2};
  kmx::icd::glCallLists(2, GL_UNSIGNED_BYTE, names);
  // The base is read once, when glCallLists starts: names 1 and 2 run as they are, giving 1 + 2 =
  // 3. Had the new base taken effect at once, the second name would have run list 102, for a total
  // of 101.
  EXPECT_EQ(ctx->modelviewTop->matrix[12], 3.0f);
  EXPECT_EQ(ctx->listBase, 100u);
  kmx::icd::glCallLists(1, GL_UNSIGNED_BYTE, names + 1);
  // The base outlives the list that set it: name 2 now means list 102, which adds 100 to the 3
  // already there.
  EXPECT_EQ(ctx->modelviewTop->matrix[12], 103.0f);
}

TEST_F(DisplayList, ACallRecordedUnderCompileAndExecuteRunsThenAndEveryTime) {
  Compile(5, [&] { Gl().glTranslatef(1, 0, 0); });
  Compile(6, [&] { Gl().glCallList(5); }, GL_COMPILE_AND_EXECUTE);
  EXPECT_EQ(ctx->modelviewTop->matrix[12], 1.0f);
  kmx::icd::glCallList(6);
  kmx::icd::glCallList(6);
  // One run while compiling and one for each later call. If the commands of list 5 had also been
  // recorded into list 6, each call would add 2 and the total would be 5.
  EXPECT_EQ(ctx->modelviewTop->matrix[12], 3.0f);
}

TEST_F(DisplayList, ColorReplaysKeepTheRecordedTypes) {
  const GLdouble third = 1.0 / 3.0;
  Compile(1, [&] { Gl().glColor3b(127, -128, 64); });
  Compile(2, [&] { Gl().glColor3d(third, 0.1, 0.7); });
  // The bytes are 0x7F, 0x80 and 0x40 from the low end upward.
  EXPECT_EQ(Words(1), (std::vector<uint32_t>{5, 0x0040807Fu}));  // the pad byte is 0
  std::vector<uint32_t> doubles(7);
  doubles[0] = 6;
  const GLdouble d[3] = {third, 0.1, 0.7};
  // The doubles are stored whole, right after a four-byte opcode. Rounding to float is thus left
  // to the replay, which must give the same colour as the direct call.
  std::memcpy(&doubles[1], d, 24);
  EXPECT_EQ(Words(2), doubles);

  kmx::icd::glColor3b(127, -128, 64);
  const std::vector<float> immediateB = CurrentColor();
  kmx::icd::glColor3d(third, 0.1, 0.7);
  const std::vector<float> immediateD = CurrentColor();
  // Sets black between the direct calls and the replays, so a replay that did nothing could not
  // pass on the colour left behind.
  kmx::icd::glColor3f(0, 0, 0);
  kmx::icd::glCallList(1);
  EXPECT_EQ(CurrentColor(), immediateB);
  kmx::icd::glCallList(2);
  EXPECT_EQ(CurrentColor(), immediateD);
}

// ---- Records replayed straight into the vertex stores --------------------------------

template <class>
struct StoreRow : std::false_type {};
// Matches the table rows whose type is a listop::StoreOp and exposes the family. Other rows fall
// back to the false primary template, which is how CheckStoreReplay tells them apart at compile
// time.
template <uint32_t Op, auto Scalar, auto Vector, class Family>
struct StoreRow<listop::StoreOp<Op, Scalar, Vector, Family>> : std::true_type {
  using F = Family;
};

float capturedVertex[5];  // object coordinates, then the component count
// Takes the place of a vertex procedure. The component count comes from the template argument, so
// the captured data also shows which of the three procedures was called.
template <int Components>
void CaptureVertex(RenderContext* c) {
  std::memcpy(capturedVertex, c->vertexRing[0]->object, 16);
  capturedVertex[4] = float(Components);
}

// What the stores hold: colour, normal, texture coordinates, raster position
// and validity, the last vertex handed on.
std::vector<float> Stores() {
  // Twenty floats: colour at 0, normal at 4, texture coordinates at 7, raster position at 11, its
  // validity at 15 and the captured vertex at 16. The component count is added as the 21st.
  std::vector<float> out(20);
  kmx::icd::glGetFloatv(GL_CURRENT_COLOR, &out[0]);
  kmx::icd::glGetFloatv(GL_CURRENT_NORMAL, &out[4]);
  kmx::icd::glGetFloatv(GL_CURRENT_TEXTURE_COORDS, &out[7]);
  kmx::icd::glGetFloatv(GL_CURRENT_RASTER_POSITION, &out[11]);
  kmx::icd::glGetFloatv(GL_CURRENT_RASTER_POSITION_VALID, &out[15]);
  std::memcpy(&out[15] + 1, capturedVertex, 16);
  out.push_back(capturedVertex[4]);
  return out;
}

// Both halves of a comparison must start from the same state. The raster position gets w = 1
// because its window coordinates come from a division by w.
void ResetStores() {
  kmx::icd::glColor4f(0, 0, 0, 0);
  kmx::icd::glNormal3f(0, 0, 0);
  kmx::icd::glTexCoord4f(0, 0, 0, 0);
  kmx::icd::glRasterPos4f(0, 0, 0, 1);
  std::memset(capturedVertex, 0, sizeof capturedVertex);
}

// The op's replay leaves the stores as its vector entry point does.
template <uint32_t Op>
int CheckStoreReplay(RenderContext* ctx) {
  using R = typename listop::Row<Op>::Type;
  // Other kinds of row count as 0. The compile-time test also discards the code below for them,
  // since it needs members of a store row.
  if constexpr (!StoreRow<R>::value) {
    return 0;
  } else {
    using T = typename R::T;
    T values[4];
    // The components are nonzero and differ from one another, 0.125, 0.375, 0.625, 0.875 or 3, 5,
    // 7, 9, so a swapped or dropped one shows. The fractions are exact in float and double alike.
    for (int i = 0; i < 4; ++i) values[i] = std::is_floating_point_v<T> ? T(0.125 + 0.25 * i) : T(3 + 2 * i);
    // Room for the largest case, four doubles. The replay function is given the arguments alone,
    // without the opcode word in front.
    uint8_t record[32] = {};
    std::memcpy(record, values, R::N * sizeof(T));
    const bool vertex = std::is_same_v<typename StoreRow<R>::F, vertex::VertexFamily>;
    // Vertices are caught as the vertex procedures get them, only around the
    // call: the stand-ins would read as inside glBegin to the other stores.
    const auto capturing = [&](const std::function<void()>& call) {
      ContextProc saved[3];
      // The three procedures are put back after each call, because Stores and ResetStores must run
      // with the real ones in place.
      std::memcpy(saved, ctx->vertexProcs, sizeof saved);
      if (vertex) {
        ctx->vertexProcs[0] = &CaptureVertex<2>;
        ctx->vertexProcs[1] = &CaptureVertex<3>;
        ctx->vertexProcs[2] = &CaptureVertex<4>;
      }
      call();
      std::memcpy(ctx->vertexProcs, saved, sizeof saved);
    };
    const char* name = listop::Row<Op>::kVectorName.data();
    ResetStores();
    const std::vector<float> before = Stores();
    capturing([&] { R::kVector(values); });
    const std::vector<float> entry = Stores();
    ResetStores();
    capturing([&] { EXPECT_EQ(ListOpTable[Op](ctx, record), R::kBytes) << name; });
    EXPECT_EQ(Stores(), entry) << name;
    // Without this the comparison above could pass for an entry point whose effect Stores cannot
    // see.
    EXPECT_NE(entry, before) << name << " changes what the check can see";
    return 1;
  }
}

template <uint32_t... Ops>
int CheckStoreReplays(RenderContext* ctx, std::integer_sequence<uint32_t, Ops...>) {
  // Each store row adds 1, so the sum is the number of rows that were really compared.
  return (CheckStoreReplay<Ops>(ctx) + ...);
}

TEST_F(DisplayList, StoreReplaysLeaveWhatTheirEntryPointsLeave) {
  // The exact count guards against a match that quietly fails: if StoreRow recognised no row,
  // every check would be skipped and the test would still pass.
  EXPECT_EQ(CheckStoreReplays(ctx, std::make_integer_sequence<uint32_t, kListOps>{}), 61)
      << "colours, normals, raster positions, texture coordinates and vertices";
  EXPECT_EQ(TakeError(), GLenum(GL_NO_ERROR));
}

TEST_F(DisplayList, ALightPositionIsTransformedWhenTheListRuns) {
  const GLfloat position[4] = {1, 2, 3, 1};
  Compile(1, [&] { Gl().glLightfv(GL_LIGHT0, GL_POSITION, position); });
  kmx::icd::glTranslatef(10, 0, 0);
  kmx::icd::glCallList(1);
  const float* eye = ctx->lighting.lights[0].eyePosition;
  // The translation comes after compiling, so 1 + 10 = 11 shows that the list stored the position
  // as given. Transformed while compiling, it would have stayed at 1.
  EXPECT_EQ(eye[0], 11.0f);
  EXPECT_EQ(eye[1], 2.0f);
}

TEST_F(DisplayList, ListBaseInsideBeginEndIsRefused) {
  EnterBegin();
  EXPECT_EQ(ErrorOf([] { kmx::icd::glListBase(4); }), GLenum(GL_INVALID_OPERATION));
  LeaveBegin();
  // The refused call must not have stored its 4 either.
  EXPECT_EQ(ctx->listBase, 0u);
}

}  // namespace
}  // namespace kmx::icd::test
