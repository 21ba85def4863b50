// Lighting and material state: the defaults of a new context.
#include <GL/gl.h>

#include <initializer_list>

#include "core/render_context.h"
#include "core/services.h"

namespace kmx::icd {

namespace {
// Fills the lighting part of a context with the OpenGL defaults through a four-float helper,
// writing materials into the records the current lighting cursor points at, so that cursor and its
// four records must exist beforehand.
void Set4(float* v, float a, float b, float c, float d) {
  v[0] = a;
  v[1] = b;
  v[2] = c;
  v[3] = d;
}
}  // namespace

void InitLightingState(RenderContext* ctx) {
  LightingState& l = ctx->lighting;
  Set4(l.modelAmbient, 0.2f, 0.2f, 0.2f, 1.0f);
  LightInputRecord* in = ctx->current.lightingCursor;
  for (MaterialColorRecord* m : {in->frontColor, in->backColor}) {
    Set4(m->ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    Set4(m->diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
    // Model ambient times material ambient plus emission: 0.2 * 0.2 + 0 = 0.04.
    Set4(m->sceneColor, 0.04f, 0.04f, 0.04f, 1.0f);
    m->diffuseAlpha = 1.0f;
  }
  for (MaterialSpecularRecord* m : {in->frontSpecular, in->backSpecular}) {
    Set4(m->specular, 0.0f, 0.0f, 0.0f, 1.0f);
    Set4(m->emission, 0.0f, 0.0f, 0.0f, 1.0f);
  }
  for (int i = 0; i < 8; ++i) {
    LightSource& s = l.lights[i];
    // Light 0 alone starts with white diffuse and specular; the other seven start black.
    float lit = i == 0 ? 1.0f : 0.0f;
    Set4(s.ambient, 0, 0, 0, 1);
    Set4(s.diffuse, lit, lit, lit, 1);
    Set4(s.specular, lit, lit, lit, 1);
    Set4(s.position, 0, 0, 1, 0);
    Set4(s.eyePosition, 0, 0, 1, 0);
    Set4(s.spotDirection, 0, 0, -1, 0);
    s.spotExponent = 0.0f;
    s.spotCutoff = 180.0f;
    s.constantAttenuation = 1.0f;
    s.linearAttenuation = s.quadraticAttenuation = 0.0f;
    // Only z is written; x and y keep what the context already held.
    ctx->derivedLights[i].position[2] = 1.0f;
    ctx->derivedLights[i].spotDirection[2] = -1.0f;
  }
  l.colorMaterialFace = GL_FRONT_AND_BACK;
  l.colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
  l.shadeModel = GL_SMOOTH;
}

}  // namespace kmx::icd
