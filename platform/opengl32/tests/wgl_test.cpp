// Loading the client driver and the life of a rendering context.
#include <latch>
#include <thread>

#include "gl32_fixture.h"

namespace {

constexpr DWORD kErrorBusy = 170;
constexpr DWORD kErrorInvalidPixelFormat = 2000;
constexpr DWORD kErrorBadDriver = 2001;

// Two creates share one load: DllMain and DrvValidateVersion are logged once, ahead of both
// DrvCreateContext calls.
TEST_F(Gl32Test, FirstCreateLoadsTheDriverOnce) {
  ASSERT_NE(Create(), 0u);
  ASSERT_NE(Create(kOtherDc), 0u);
  auto calls = fake_icd::TakeCalls();
  EXPECT_EQ(Names(calls), (std::vector<std::string>{"DllMain", "DrvValidateVersion", "DrvCreateContext",
                                                    "DrvCreateContext"}));
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"1"});  // process attach
  EXPECT_EQ(calls[1].args, std::vector<std::string>{"1"});
  // The double logs handles in decimal, so kOtherDc, 0x52, is expected as "82".
  EXPECT_EQ(calls[3].args, std::vector<std::string>{std::to_string(kOtherDc)});
}

// One way for a load to fail. attach and version become the double's answers, and matter only when
// driver names the double itself.
struct LoadFailure {
  const char* label;
  const char* driver;
  BOOL attach;
  BOOL version;
  DWORD error;
};

TEST_F(Gl32Test, RefusedLoadCreatesNothing) {
  const LoadFailure cases[] = {
      {"no board", "gl32_fake_icd", FALSE, TRUE, ERROR_DLL_INIT_FAILED},
      {"wrong version", "gl32_fake_icd", TRUE, FALSE, kErrorBadDriver},
      {"no such library", "gl32_no_such_driver", TRUE, TRUE, ERROR_MOD_NOT_FOUND},
      {"no driver exports", "gl32_fake_icd_state", TRUE, TRUE, ERROR_PROC_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(kmx::test::SetGlClientDriver(c.driver));
    // Has to follow SetGlClientDriver, whose unloading of the previous driver may be logged, and
    // come before the case's answers, which it would overwrite.
    fake_icd::Reset();
    fake_icd::Control().attachAnswer = c.attach;
    fake_icd::Control().versionAnswer = c.version;
    EXPECT_EQ(Create(), 0u);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(wglGetCurrentContext(), 0u);
    EXPECT_EQ(kmx::test::LiveGlContexts(), 0u);
    // A refused load may still log DllMain or DrvValidateVersion, but it must never get as far as
    // creating a context.
    for (const auto& call : fake_icd::TakeCalls()) EXPECT_NE(call.what, "DrvCreateContext");
    EXPECT_EQ(wglGetProcAddress("glBindTextureEXT"), nullptr);
    glBegin(GL_POINTS);
    EXPECT_TRUE(fake_icd::TakeCalls().empty());

    // The next create tries the load again.
    ASSERT_TRUE(kmx::test::SetGlClientDriver("gl32_fake_icd"));
    // Without fresh controls the double would go on refusing, and the retry would fail for the old
    // reason.
    fake_icd::Control() = fake_icd::Controls();
    // Created directly and deleted at once, because the next case cannot change the driver while a
    // context exists.
    HGLRC rc = wglCreateContext(kDc);
    EXPECT_NE(rc, 0u);
    EXPECT_TRUE(wglDeleteContext(rc));
  }
}

TEST_F(Gl32Test, CreateNeedsAWindowWithAPixelFormat) {
  // kNoFormatDc has a window but format 0, while kNoWindowDc has no window at all. The two errors
  // tell these cases apart.
  EXPECT_EQ(Create(kNoFormatDc), 0u);
  EXPECT_EQ(GetLastError(), kErrorInvalidPixelFormat);
  EXPECT_EQ(Create(kNoWindowDc), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  for (const auto& call : fake_icd::TakeCalls()) EXPECT_NE(call.what, "DrvCreateContext");

  // Here the driver loads and then returns null from DrvCreateContext, so the library must not
  // keep a context of its own.
  fake_icd::Control().failCreate = true;
  EXPECT_EQ(Create(), 0u);
  EXPECT_EQ(kmx::test::LiveGlContexts(), 0u);
}

TEST_F(Gl32Test, MakeCurrentSwitchesAndReleases) {
  HGLRC a = Create();
  HGLRC b = Create(kOtherDc);
  fake_icd::TakeCalls();
  // The context was created for kDc. Both device contexts have format 3, and that is what allows
  // the move.
  ASSERT_TRUE(wglMakeCurrent(kOtherDc, a));  // another window of the same format
  EXPECT_EQ(wglGetCurrentContext(), a);
  EXPECT_EQ(wglGetCurrentDC(), kOtherDc);
  GlDriverContext slotA = KmxGlGetThreadContext();
  ASSERT_TRUE(wglMakeCurrent(kOtherDc, b));
  ASSERT_TRUE(wglMakeCurrent(kDc, b));  // the same context again: no release
  auto calls = fake_icd::TakeCalls();
  // The first call sets a, the second releases a and sets b, and the third only sets b again for
  // its new device context.
  EXPECT_EQ(Names(calls), (std::vector<std::string>{"DrvSetContext", "DrvReleaseContext", "DrvSetContext",
                                                    "DrvSetContext"}));
  // The context released is the one set first: args[1] of DrvSetContext is the context's address
  // as text.
  EXPECT_EQ(calls[1].args, std::vector<std::string>{calls[0].args[1]});
  EXPECT_EQ(calls[0].args[0], std::to_string(kOtherDc));
  EXPECT_NE(KmxGlGetThreadContext(), slotA);

  ASSERT_TRUE(wglMakeCurrent(0, 0));
  EXPECT_EQ(Names(fake_icd::TakeCalls()), std::vector<std::string>{"DrvReleaseContext"});
  EXPECT_EQ(wglGetCurrentContext(), 0u);
  EXPECT_EQ(wglGetCurrentDC(), 0u);
  EXPECT_EQ(KmxGlGetThreadContext(), nullptr);
  EXPECT_TRUE(wglMakeCurrent(0, 0));  // nothing current: still fine
  EXPECT_TRUE(fake_icd::TakeCalls().empty());
}

// One failing make-current. failSet and shortTable go to the double, while dc and bogusHandle
// choose what is passed to the library.
struct MakeCurrentFailure {
  const char* label;
  bool failSet;
  bool shortTable;
  HDC dc;
  bool bogusHandle;
  DWORD error;
};

TEST_F(Gl32Test, FailedMakeCurrentLeavesNoContextCurrent) {
  const MakeCurrentFailure cases[] = {
      {"driver refuses", true, false, kDc, false, DWORD(ERROR_GEN_FAILURE)},
      {"short table", false, true, kDc, false, DWORD(ERROR_GEN_FAILURE)},
      {"other pixel format", false, false, kFormat5Dc, false, kErrorInvalidPixelFormat},
      {"not a device context", false, false, kNoWindowDc, false, DWORD(ERROR_INVALID_HANDLE)},
      {"not a context", false, false, kDc, true, DWORD(ERROR_INVALID_HANDLE)},
  };
  HGLRC target = Create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Must come before the controls are set, because it calls DrvSetContext too and would fail
    // with them. The extra contexts are left for TearDown.
    CreateCurrent(kOtherDc);  // something current before
    fake_icd::Control().failSet = c.failSet;
    fake_icd::Control().shortTable = c.shortTable;
    // target was created with format 3, so kFormat5Dc is refused although it is a real window.
    EXPECT_FALSE(wglMakeCurrent(c.dc, c.bogusHandle ? HGLRC(0x1234) : target));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(wglGetCurrentContext(), 0u);
    EXPECT_EQ(wglGetCurrentDC(), 0u);
    EXPECT_EQ(KmxGlGetThreadContext(), nullptr);
    auto calls = Names(fake_icd::TakeCalls());
    ASSERT_FALSE(calls.empty());
    // The last driver call is a release in every case. When the driver refuses or hands out a
    // short table, it has already filled the thread's slot, and only a release empties it.
    EXPECT_EQ(calls.back(), "DrvReleaseContext");
    glBegin(GL_POINTS);
    EXPECT_TRUE(fake_icd::TakeCalls().empty());
    // Restores the normal answers for the next round and for the final make-current after the
    // loop.
    fake_icd::Control() = fake_icd::Controls();
  }
  // A context whose make-current failed can be made current afterwards.
  EXPECT_TRUE(wglMakeCurrent(kDc, target));
}

TEST_F(Gl32Test, DeleteReleasesFirstWhenCurrentHere) {
  HGLRC keep = Create(kOtherDc);
  HGLRC rc = CreateCurrent();
  ASSERT_TRUE(wglDeleteContext(keep));  // not current: the current one stays
  EXPECT_EQ(wglGetCurrentContext(), rc);
  fake_icd::TakeCalls();
  ASSERT_TRUE(wglDeleteContext(rc));
  // The order matters: the driver must let go of the context before freeing it, or the thread's
  // slot would point to deleted memory.
  EXPECT_EQ(Names(fake_icd::TakeCalls()), (std::vector<std::string>{"DrvReleaseContext", "DrvDeleteContext"}));
  EXPECT_EQ(wglGetCurrentContext(), 0u);
  glBegin(GL_POINTS);
  EXPECT_TRUE(fake_icd::TakeCalls().empty());

  // A deleted handle is refused from then on, so TearDown can try it again without harm; it
  // ignores the result.
  EXPECT_FALSE(wglDeleteContext(rc));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(wglMakeCurrent(kDc, rc));
  EXPECT_FALSE(wglDeleteContext(0));
  EXPECT_EQ(fake_icd::LiveContexts(), 0);
}

TEST_F(Gl32Test, ContextCurrentOnAnotherThreadIsRefused) {
  HGLRC rc = Create();
  // current makes this thread wait until the owner has the context, and tried keeps the owner
  // holding it until both refusals have been checked.
  std::latch current(2), tried(1);
  std::thread owner([&] {
    EXPECT_TRUE(wglMakeCurrent(kDc, rc));
    current.arrive_and_wait();
    tried.wait();
    wglMakeCurrent(0, 0);
  });
  current.arrive_and_wait();
  EXPECT_FALSE(wglMakeCurrent(kDc, rc));
  EXPECT_EQ(GetLastError(), kErrorBusy);
  EXPECT_EQ(wglGetCurrentContext(), 0u);
  // A refused delete leaves the context whole, as the make-current after the owner has ended
  // shows.
  EXPECT_FALSE(wglDeleteContext(rc));
  EXPECT_EQ(GetLastError(), kErrorBusy);
  tried.count_down();
  owner.join();
  EXPECT_TRUE(wglMakeCurrent(kDc, rc));
  EXPECT_TRUE(wglDeleteContext(rc));
}

TEST_F(Gl32Test, ThreadExitGivesUpItsContext) {
  HGLRC rc = Create();
  DWORD ownerId = 0;
  std::thread owner([&] {
    EXPECT_TRUE(wglMakeCurrent(kDc, rc));
    ownerId = GetCurrentThreadId();
    // Empties the log inside the thread, so that what remains afterwards was logged as the thread
    // ended.
    fake_icd::TakeCalls();
  });  // ends with the context current
  owner.join();
  auto calls = fake_icd::TakeCalls();
  ASSERT_EQ(Names(calls), std::vector<std::string>{"DrvReleaseContext"});
  // The release has to run on the exiting thread itself, because the context slot belongs to that
  // thread.
  EXPECT_EQ(calls[0].thread, ownerId);
  // Thread exit releases the context but does not delete it, so another thread can take it over.
  EXPECT_TRUE(wglMakeCurrent(kDc, rc));
}

TEST_F(Gl32Test, DriverCannotBeSwappedWhileContextsExist) {
  HGLRC rc = Create();
  // Even the same driver name is refused while a context lives, since a change of driver unloads
  // the code that must later delete it.
  EXPECT_FALSE(kmx::test::SetGlClientDriver("gl32_fake_icd"));
  ASSERT_TRUE(wglDeleteContext(rc));
  EXPECT_TRUE(kmx::test::SetGlClientDriver("gl32_fake_icd"));
}

}  // namespace
