/*
 * Fills a GlCalls table with the linked OpenGL library's functions; texCoord2f stays null, so
 * DrawTorus sends no texture coordinates.
 */
#include "GL/gl.h"
#include "scene.h"

namespace kmx::demo {

namespace {
void Begin(unsigned mode) { glBegin(mode); }
}  // namespace

GlCalls SystemGlCalls() { return {&Begin, &glEnd, &glNormal3f, &glColor3f, &glVertex3f}; }

}  // namespace kmx::demo
