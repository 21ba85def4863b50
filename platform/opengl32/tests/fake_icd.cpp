// The client driver double: every table slot records its own index, glNewList
// and glEndList switch between its execute and compile tables through the
// system library's callback, as a real driver does while a list is open.
#include <cstdio>
#include <sstream>
#include <type_traits>

#include "fake_icd.h"

namespace {

// What a GlDriverContext points to in this double. It remembers the table in use, so a context
// made current again in the middle of a list gets its compile table back.
struct FakeContext {
  HDC dc = 0;
  // SwitchTable calls this without a check, so DrvSetContext must have stored it before a list is
  // opened or closed.
  GlSetProcTableCallback callback = nullptr;
  const GlProcTable* table = nullptr;
};

template <typename T>
std::string Format(T value) {
  std::ostringstream s;
  // Pointers go through const void* so that a character pointer is logged as an address and not
  // read as a string.
  if constexpr (std::is_pointer_v<T>) {
    if (value)
      s << static_cast<const void*>(value);
    else
      s << "null";
  } else if constexpr (std::is_integral_v<T>) {
    // Unary plus promotes character types to int: a GLubyte of 255 is logged as "255" and not as a
    // single character.
    s << +value;
  } else {
    s << value;
  }
  return s.str();
}

// Logs a driver export. entry keeps its default of -1, which tells these records from table slot
// calls.
void RecordExport(const char* what, std::vector<std::string> args = {}) {
  fake_icd::Call call;
  call.what = what;
  call.slot = KmxGlGetThreadContext();
  call.thread = GetCurrentThreadId();
  call.args = std::move(args);
  fake_icd::Record(std::move(call));
}

// Declared ahead because of a cycle: the tables hold addresses of Slot::Call, and Slot::Call
// switches between the tables.
extern GlProcTable g_execute;
extern GlProcTable g_compile;
extern const GlProcTable g_short;

void SwitchTable(const GlProcTable* table) {
  auto* c = static_cast<FakeContext*>(KmxGlGetThreadContext());
  if (!c) return;
  // Stored as well as reported, since DrvSetContext later returns this field.
  c->table = table;
  c->callback(table);
}

template <uint32_t I, bool Compile, typename F>
struct Slot;
// Splits a table member's pointer type into result and parameters. The index and the table kind
// are template arguments, so every slot is a distinct function that knows its own place without
// being told.
template <uint32_t I, bool Compile, typename R, typename... A>
struct Slot<I, Compile, R (*)(A...)> {
  static R Call(A... a) {
    fake_icd::Call call;
    call.what = GlEntryName(I);
    call.entry = int(I);
    call.compile = Compile;
    call.slot = KmxGlGetThreadContext();
    call.thread = GetCurrentThreadId();
    call.args = {Format(a)...};
    // Recorded before any switch, so the log shows the table through which the call arrived.
    fake_icd::Record(std::move(call));
    if (!Compile && I == uint32_t(GlEntry::glNewList))
      SwitchTable(fake_icd::Control().shortOnNewList ? &g_short : &g_compile);
    if (Compile && I == uint32_t(GlEntry::glEndList)) SwitchTable(&g_execute);
    if constexpr (std::is_pointer_v<R>)
      return reinterpret_cast<R>("fake");
    else if constexpr (!std::is_void_v<R>)
      return static_cast<R>(I);  // tells the caller which slot answered
  }
};

// The entry list supplies the slots in table order, and decltype takes each signature from the
// table member itself.
GlProcTable g_execute = {
    kGlEntryCount,
#define FAKE_EXECUTE_SLOT(ret, name, params, args) \
  &Slot<uint32_t(GlEntry::name), false, decltype(GlProcTable::name)>::Call,
    KMX_GL_ENTRY_POINTS(FAKE_EXECUTE_SLOT)
#undef FAKE_EXECUTE_SLOT
};
GlProcTable g_compile = {
    kGlEntryCount,
#define FAKE_COMPILE_SLOT(ret, name, params, args) \
  &Slot<uint32_t(GlEntry::name), true, decltype(GlProcTable::name)>::Call,
    KMX_GL_ENTRY_POINTS(FAKE_COMPILE_SLOT)
#undef FAKE_COMPILE_SLOT
};

// The compile table with a wrong count: calls through it would say so.
extern const GlProcTable g_short = [] {
  // g_compile is defined earlier in the same file, so it is already filled when copied. Only the
  // count differs; all slots still hold working functions.
  GlProcTable t = g_compile;
  t.count = kGlEntryCount - 1;
  return t;
}();

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  RecordExport("DllMain", {Format(reason)});
  return reason == DLL_PROCESS_ATTACH ? fake_icd::Control().attachAnswer : TRUE;
}

BOOL DrvValidateVersion(ULONG version) {
  RecordExport("DrvValidateVersion", {Format(version)});
  return version == 1 && fake_icd::Control().versionAnswer;
}

GlDriverContext DrvCreateContext(HDC dc) {
  RecordExport("DrvCreateContext", {Format(dc)});
  // Leaves before the count goes up, so a refused create does not appear as a live context.
  if (fake_icd::Control().failCreate) return nullptr;
  auto* c = new FakeContext;
  c->dc = dc;
  c->table = &g_execute;
  fake_icd::CountContext(1);
  return c;
}

const GlProcTable* DrvSetContext(HDC dc, GlDriverContext context, GlSetProcTableCallback callback) {
  // The slot is filled before the refusal below, so a failed call leaves it set and the library
  // has to get it cleared.
  KmxGlSetThreadContext(context);
  RecordExport("DrvSetContext", {Format(dc), Format(context)});
  if (fake_icd::Control().failSet) return nullptr;
  auto* c = static_cast<FakeContext*>(context);
  c->dc = dc;
  c->callback = callback;
  // A short answer does not touch c->table, so a later make-current with default controls gets the
  // right table.
  return fake_icd::Control().shortTable ? &g_short : c->table;
}

BOOL DrvReleaseContext(GlDriverContext context) {
  // Logged before the slot is cleared, so the record still names the context being released.
  RecordExport("DrvReleaseContext", {Format(context)});
  KmxGlSetThreadContext(nullptr);
  return TRUE;
}

BOOL DrvDeleteContext(GlDriverContext context) {
  RecordExport("DrvDeleteContext", {Format(context)});
  delete static_cast<FakeContext*>(context);
  fake_icd::CountContext(-1);
  return TRUE;
}

// Some of the extension exports; the others are missing on purpose.
void glBindTextureEXT(GLenum target, GLuint texture) {
  RecordExport("glBindTextureEXT", {Format(target), Format(texture)});
}
void glBlendEquationEXT(GLenum mode) { RecordExport("glBlendEquationEXT", {Format(mode)}); }
void glPaletteMaskXOLT(GLuint mask) { RecordExport("glPaletteMaskXOLT", {Format(mask)}); }
int wglLoadPaletteXOLT(GLuint palette, GLint count, const GLuint* colors) {
  // Only the first colour is logged, or 0 for a null array, which is enough to show that the
  // pointer arrived.
  RecordExport("wglLoadPaletteXOLT", {Format(palette), Format(count), Format(colors ? colors[0] : 0u)});
  return count;
}

}  // extern "C"
