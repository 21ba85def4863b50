// Texture state of a new context and the default texture objects.
#include <GL/gl.h>

#include "core/render_context.h"
#include "core/services.h"

namespace kmx::icd {

// Sets just these fields. Border colour, levels and maxLevel keep what the storage held, so the
// caller provides them. `target` is the number of dimensions.
void InitTextureObject(TextureObject* tex, uint32_t name, int32_t target) {
  tex->params.wrapS = tex->params.wrapT = GL_REPEAT;
  tex->params.minFilter = GL_NEAREST_MIPMAP_LINEAR;
  tex->params.magFilter = GL_LINEAR;
  tex->params.priority = 1.0f;
  tex->target = target;
  tex->name = name;
  tex->imageChanged = 1;
}

void InitTextureState(RenderContext* ctx) {
  TextureState& t = ctx->texture;
  t.texEnvMode = GL_MODULATE;
  for (float& c : t.texEnvColor) c = 0.0f;
  for (int i = 0; i < 4; ++i) {
    TexGenState& g = t.texGen[i];
    g.mode = GL_EYE_LINEAR;
    // S starts with the plane (1, 0, 0, 0) and T with (0, 1, 0, 0); R and Q start with zero
    // planes.
    for (int j = 0; j < 4; ++j) g.eyePlane[j] = g.objectPlane[j] = (i < 2 && i == j) ? 1.0f : 0.0f;
  }
  InitTextureObject(&ctx->defaultTexture1D, 0, 1);
  InitTextureObject(&ctx->defaultTexture2D, 0, 2);
  ctx->currentTexture1D = &ctx->defaultTexture1D;
  ctx->currentTexture2D = &ctx->defaultTexture2D;
  // Copied after both objects are initialized, so context and objects start out equal, as
  // TexParameter later keeps them.
  t.texParams1D = ctx->defaultTexture1D.params;
  t.texParams2D = ctx->defaultTexture2D.params;
  t.boundName1D = t.boundName2D = 0;
  TexCoordRecord* tc = &ctx->texCoordRing[0];
  tc->s = tc->t = tc->r = 0.0f;
  // With q at 1, the division by q in the samplers leaves s and t unchanged.
  tc->q = 1.0f;
  ctx->current.texCoordCursor = tc;
}

}  // namespace kmx::icd
