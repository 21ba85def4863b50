// kmxbench_store_icd: a client driver that keeps the last normal and vertex it
// is given and does nothing else. kmxbench runs the long strip through it to
// show the floor of the front end: the cost of the calls themselves, from the
// application through the system library's dispatch into a driver entry that
// reads its context, with no work behind them.
#include <cstdint>

#include "kmx/gl_dispatch.h"

namespace {

struct StoreContext {
  float normal[3];
  float vertex[3];
  uint64_t vertices;
};

StoreContext* Current() { return static_cast<StoreContext*>(kmxGlThreadContext); }

void Normal3f(GLfloat x, GLfloat y, GLfloat z) {
  if (StoreContext* c = Current()) {
    c->normal[0] = x;
    c->normal[1] = y;
    c->normal[2] = z;
  }
}

void Vertex3f(GLfloat x, GLfloat y, GLfloat z) {
  if (StoreContext* c = Current()) {
    c->vertex[0] = x;
    c->vertex[1] = y;
    c->vertex[2] = z;
    ++c->vertices;
  }
}

GlProcTable MakeTable() {
  GlProcTable t = {
      kGlEntryCount,
#define KMX_STORE_NOOP_SLOT(ret, name, params, args) &GlNoopEntry<decltype(GlProcTable::name)>::Call,
      KMX_GL_ENTRY_POINTS(KMX_STORE_NOOP_SLOT)
#undef KMX_STORE_NOOP_SLOT
  };
  t.glNormal3f = &Normal3f;
  t.glVertex3f = &Vertex3f;
  return t;
}

const GlProcTable kTable = MakeTable();

}  // namespace

extern "C" {
BOOL DrvValidateVersion(ULONG version) { return version == 1; }
GlDriverContext DrvCreateContext(HDC) { return new StoreContext{}; }
const GlProcTable* DrvSetContext(HDC, GlDriverContext context, GlSetProcTableCallback) {
  KmxGlSetThreadContext(context);
  return &kTable;
}
BOOL DrvReleaseContext(GlDriverContext) {
  KmxGlSetThreadContext(nullptr);
  return TRUE;
}
BOOL DrvDeleteContext(GlDriverContext context) {
  delete static_cast<StoreContext*>(context);
  return TRUE;
}
}
