// The exported entry points against the driver's procedure tables.
#include <functional>
#include <latch>
#include <sstream>
#include <thread>

#include "gl32_fixture.h"

namespace {

// CallEveryEntryPoint walks KMX_GL_ENTRY_POINTS, the list that also fills the double's tables, so
// call i has to log entry i. Two slots exchanged in the library's dispatch would show up as a
// mismatch at both indexes.
TEST_F(Gl32Test, EveryEntryPointReachesItsOwnSlotInOrder) {
  CreateCurrent();
  GlDriverContext slot = KmxGlGetThreadContext();
  ASSERT_NE(slot, nullptr);
  CallEveryEntryPoint();
  auto calls = fake_icd::TakeCalls();
  // Stops here on a wrong count, because the loop below indexes calls up to kGlEntryCount - 1.
  ASSERT_EQ(calls.size(), kGlEntryCount);
  for (uint32_t i = 0; i < kGlEntryCount; ++i) {
    SCOPED_TRACE(GlEntryName(i));
    EXPECT_EQ(calls[i].entry, int(i));
    EXPECT_EQ(calls[i].slot, slot);
    // glNewList (0) opened a list: glEndList (1) came through the compile table.
    EXPECT_EQ(calls[i].compile, i == 1);
  }
}

// One call and the record it must leave. args holds the text made by the double's Format, so enums
// appear as decimal numbers: GL_TRIANGLES is "4".
struct CallCase {
  const char* label;
  std::function<void()> call;
  int entry;
  std::vector<std::string> args;
};

TEST_F(Gl32Test, ArgumentsArriveUnchanged) {
  // Static storage lets the captureless lambdas below name the array. The double logs pointers as
  // addresses, so the expected text is made with the same stream conversion.
  static const GLubyte bitmap[1] = {0};
  const std::string bitmapText = [] {
    std::ostringstream s;
    s << static_cast<const void*>(bitmap);
    return s.str();
  }();
  // The values tell neighbouring parameters apart and print exactly: 0xF0F0 becomes "61680", 3.0f
  // becomes "3", and GL_TRUE becomes "1" because the double promotes byte types before printing. A
  // null pointer is logged as "null".
  const CallCase cases[] = {
      {"glBegin", [] { glBegin(GL_TRIANGLES); }, 7, {"4"}},
      {"glBitmap", [] { glBitmap(8, 16, 0.5f, -1.5f, 9, 0, bitmap); }, 8,
       {"8", "16", "0.5", "-1.5", "9", "0", bitmapText}},
      {"glColor3b", [] { glColor3b(-1, 2, -128); }, 9, {"-1", "2", "-128"}},
      {"glColor4ub", [] { glColor4ub(255, 0, 128, 1); }, 35, {"255", "0", "128", "1"}},
      {"glEdgeFlag", [] { glEdgeFlag(GL_TRUE); }, 41, {"1"}},
      {"glEnd", [] { glEnd(); }, 43, {}},
      {"glVertex3f", [] { glVertex3f(1.5f, -2.25f, 3.0f); }, 136, {"1.5", "-2.25", "3"}},
      {"glLineStipple", [] { glLineStipple(3, 0xF0F0); }, 167, {"3", "61680"}},
      {"glClearDepth", [] { glClearDepth(0.125); }, 208, {"0.125"}},
      {"glMap2d", [] { glMap2d(GL_MAP2_VERTEX_3, 0.0, 1.0, 3, 2, -1.0, 2.0, 6, 4, nullptr); }, 222,
       {"3511", "0", "1", "3", "2", "-1", "2", "6", "4", "null"}},
      {"glEvalMesh2", [] { glEvalMesh2(GL_FILL, 1, 2, 3, 4); }, 238, {"6914", "1", "2", "3", "4"}},
      {"glRotated", [] { glRotated(90.0, 0.0, -0.5, 1.0); }, 299, {"90", "0", "-0.5", "1"}},
      {"glViewport", [] { glViewport(1, -2, 640, 480); }, 305, {"1", "-2", "640", "480"}},
  };
  CreateCurrent();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.call();
    // Taking the log after each call keeps the cases apart, so calls[0] belongs to this case
    // alone.
    auto calls = fake_icd::TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, c.label);
    EXPECT_EQ(calls[0].entry, c.entry);
    EXPECT_EQ(calls[0].args, c.args);
  }
}

TEST_F(Gl32Test, ResultsComeBackFromTheDriver) {
  CreateCurrent();
  // The double answers with its slot number.
  EXPECT_EQ(glGenLists(3), 5u);
  EXPECT_EQ(glRenderMode(GL_SELECT), 196);
  EXPECT_EQ(glGetError(), 261u);
  // A pointer result cannot carry a slot number, so the double returns the fixed text "fake" for
  // it.
  EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_VENDOR)), "fake");
}

// Covers two states: no driver loaded at all, then a driver loaded with its context released
// again. In both, results are zero or null and nothing reaches the driver.
TEST_F(Gl32Test, WithoutCurrentContextCallsDoNothing) {
  CallEveryEntryPoint();  // the driver is not even loaded yet
  CreateCurrent();
  wglMakeCurrent(0, 0);
  // Drops the DrvReleaseContext record, so the empty log checked at the end speaks only for the
  // calls made after the release, the flush included.
  fake_icd::TakeCalls();
  CallEveryEntryPoint();
  EXPECT_EQ(glGetError(), 0u);
  EXPECT_EQ(glGenLists(1), 0u);
  EXPECT_EQ(glGetString(GL_VERSION), nullptr);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
  KmxGlFlushCurrentContext();
  EXPECT_TRUE(fake_icd::TakeCalls().empty());
  EXPECT_EQ(KmxGlGetThreadContext(), nullptr);
}

TEST_F(Gl32Test, TableSwitchTakesEffectOnTheNextCall) {
  HGLRC rc = CreateCurrent();
  glNewList(1, GL_COMPILE);  // the double installs its compile table
  glVertex2f(0, 0);
  glEndList();  // and its execute table again
  glVertex2f(0, 0);
  auto calls = fake_icd::TakeCalls();
  ASSERT_EQ(calls.size(), 4u);
  // glNewList itself still came through the execute table, since the double switches only while
  // handling it. glEndList likewise arrives through the compile table and switches back on its way
  // out.
  EXPECT_FALSE(calls[0].compile);
  EXPECT_TRUE(calls[1].compile);
  EXPECT_TRUE(calls[2].compile);
  EXPECT_FALSE(calls[3].compile);

  // Made current again while a list is open: the driver hands back its
  // compile table and calls keep being compiled.
  glNewList(2, GL_COMPILE);
  wglMakeCurrent(0, 0);
  ASSERT_TRUE(wglMakeCurrent(kDc, rc));
  // Throws away the records of glNewList, the release and the new make-current, leaving only the
  // vertex call to examine.
  fake_icd::TakeCalls();
  glVertex2f(0, 0);
  calls = fake_icd::TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].compile);
  glEndList();
}

TEST_F(Gl32Test, TableWithAWrongCountIsNotInstalled) {
  CreateCurrent();
  fake_icd::Control().shortOnNewList = true;
  // The short table is a copy of the compile table, so had it been installed, the glVertex2f below
  // would be logged with compile set. A false there shows that the execute table stayed in place.
  glNewList(1, GL_COMPILE);  // the double hands the callback a table of 305
  glVertex2f(0, 0);
  auto calls = fake_icd::TakeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[1].compile);
  EXPECT_EQ(calls[1].entry, int(GlEntry::glVertex2f));
}

TEST_F(Gl32Test, FlushCurrentContextGoesThroughTheTable) {
  CreateCurrent();
  KmxGlFlushCurrentContext();
  auto calls = fake_icd::TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The double sees an ordinary glFlush slot call, with its table index, and not a separate driver
  // export.
  EXPECT_EQ(calls[0].entry, int(GlEntry::glFlush));
}

TEST_F(Gl32Test, ContextSlotAndTableArePerThread) {
  HGLRC a = Create();
  HGLRC b = Create(kOtherDc);
  GlDriverContext slotA = nullptr, slotB = nullptr;
  // bothCurrent counts the two workers and this thread, so nobody goes on until both contexts are
  // current. done then keeps them current while this thread makes its checks.
  std::latch bothCurrent(3), done(1);
  auto run = [&](HDC dc, HGLRC rc, GlDriverContext* slot) {
    // EXPECT is used because a failed ASSERT would return from the lambda before it arrives at the
    // latch, and the other threads would wait for ever.
    EXPECT_TRUE(wglMakeCurrent(dc, rc));
    *slot = KmxGlGetThreadContext();
    EXPECT_EQ(wglGetCurrentContext(), rc);
    EXPECT_EQ(wglGetCurrentDC(), dc);
    bothCurrent.arrive_and_wait();
    glBegin(GL_POINTS);
    done.wait();
    wglMakeCurrent(0, 0);
  };
  std::thread ta(run, kDc, a, &slotA);
  std::thread tb(run, kOtherDc, b, &slotB);
  bothCurrent.arrive_and_wait();
  // This thread has nothing current while the others do.
  EXPECT_EQ(KmxGlGetThreadContext(), nullptr);
  EXPECT_EQ(wglGetCurrentContext(), 0u);
  // The workers never call glEnd, so a glEnd record could only have come from this thread.
  glEnd();
  done.count_down();
  ta.join();
  tb.join();

  ASSERT_NE(slotA, nullptr);
  ASSERT_NE(slotB, nullptr);
  EXPECT_NE(slotA, slotB);
  int begins = 0;
  for (const auto& c : fake_icd::TakeCalls()) {
    if (c.what == "glEnd") ADD_FAILURE() << "a call without a current context reached the driver";
    if (c.what != "glBegin") continue;
    ++begins;
    // The two glBegin calls may be logged in either order, so each record is matched against both
    // slots.
    EXPECT_TRUE(c.slot == slotA || c.slot == slotB);
  }
  EXPECT_EQ(begins, 2);
}

TEST_F(Gl32Test, ExtensionsForwardToTheDriverWhenCurrent) {
  GLuint colors[256] = {0x00FF00};
  // Create loads the driver but makes nothing current, so the calls below test the missing context
  // and not a missing driver.
  Create();
  fake_icd::TakeCalls();
  glBindTextureEXT(GL_TEXTURE_2D, 7);  // nothing current yet
  EXPECT_EQ(wglLoadPaletteXOLT(1, 256, colors), 0);
  EXPECT_TRUE(fake_icd::TakeCalls().empty());

  CreateCurrent();
  glBindTextureEXT(GL_TEXTURE_2D, 7);
  glPaletteMaskXOLT(0x100);
  EXPECT_EQ(wglLoadPaletteXOLT(1, 256, colors), 256);
  // Missing from the driver: answered here, not by a call back into ourselves.
  EXPECT_EQ(glIsTextureEXT(3), GL_FALSE);
  glPaletteXOLT(1);
  auto calls = fake_icd::TakeCalls();
  // Only three of the five calls are logged: the double exports neither glIsTextureEXT nor
  // glPaletteXOLT.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].what, "glBindTextureEXT");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"3553", "7"}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"256"}));
  // The last argument is the first palette colour, 0x00FF00, which is 65280 in decimal.
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{"1", "256", "65280"}));
  EXPECT_NE(calls[0].slot, nullptr);
}

TEST_F(Gl32Test, GetProcAddressGivesOnlyTheDriversExtensions) {
  EXPECT_EQ(wglGetProcAddress("glBindTextureEXT"), nullptr);  // no driver loaded yet
  CreateCurrent();
  FARPROC bind = wglGetProcAddress("glBindTextureEXT");
  ASSERT_NE(bind, nullptr);
  // The address must be the driver's own function, not the library's export of the same name. The
  // call through it then lands directly in the double.
  EXPECT_NE(bind, reinterpret_cast<FARPROC>(&glBindTextureEXT));
  reinterpret_cast<PFNGLBINDTEXTUREEXTPROC>(bind)(GL_TEXTURE_1D, 2);
  EXPECT_EQ(Names(fake_icd::TakeCalls()), std::vector<std::string>{"glBindTextureEXT"});
  EXPECT_NE(wglGetProcAddress("wglLoadPaletteXOLT"), nullptr);
  // Each name fails for its own reason: an extension the double lacks, a core entry point, driver
  // exports that are not extensions, an empty name, and a wrong spelling in lower case.
  for (const char* name : {"glIsTextureEXT", "glBegin", "DrvCreateContext", "DllMain", "", "glbindtextureext"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(wglGetProcAddress(name), nullptr);
  }
  EXPECT_EQ(wglGetProcAddress(nullptr), nullptr);
}

}  // namespace
