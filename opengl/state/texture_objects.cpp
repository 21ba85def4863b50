// Texture objects shared by every context of the process: the name hash, bind,
// generate, delete, query and priorities, and the exported extension entries.
#include "state/texture_objects.h"

#include <GL/gl.h>

#include <atomic>
#include <cstring>

#include "core/command_buffer.h"
#include "core/gl_entries.h"
#include "core/services.h"
#include "kmx/escape.h"
#include "state/list_ops.h"
#include "state/state_entry.h"

namespace kmx::icd {

// Keeps the named texture objects in one process-wide hash, while each context points to its
// current objects and holds a working copy of their parameters. TextureNameLock guards the hash
// and the name counter, and FindTextureObject takes no lock itself, so its callers hold it.
// Deleting an object frees it at once but repairs only the calling context. Other contexts notice
// by comparing their textureGeneration with the global count in RefreshTextureBindings, which bind
// and delete run before they use the current pointers.
TextureObject* TextureNameHash[kTextureNameBuckets];
// The last name handed out. It is raised before use, and names bound without being generated do
// not move it.
uint32_t NextTextureName;
// Goes up by one for each deleted object. Contexts test it for a difference, not for order.
std::atomic<uint32_t> TextureDeleteGeneration;

namespace {

// The mask picks a bucket correctly only if kTextureNameBuckets is a power of two. The result is a
// reference so that Link can replace the head.
TextureObject*& Bucket(uint32_t name) { return TextureNameHash[name & (kTextureNameBuckets - 1)]; }

// The name must be set before this call, as it selects the bucket. Duplicates are not checked, so
// callers look the name up first under the same lock.
void Link(TextureObject* tex) {
  TextureObject*& head = Bucket(tex->name);
  tex->hashNext = head;
  head = tex;
}

// Walks the links themselves rather than the objects, so removing the head needs no special case.
void Unlink(TextureObject* tex) {
  for (TextureObject** p = &Bucket(tex->name); *p; p = &(*p)->hashNext)
    if (*p == tex) {
      *p = tex->hashNext;
      return;
    }
}

float ClampPriority(float v) { return ClampUnitBits(v); }

// Makes `tex` the current object of its dimension in the context.
void MakeCurrent(RenderContext* ctx, int32_t dim, TextureObject* tex) {
  // The parameters are copied, not shared: a later change has to be written to both the object and
  // this copy.
  TextureState& t = ctx->texture;
  if (dim == 1) {
    ctx->currentTexture1D = tex;
    t.texParams1D = tex->params;
    t.boundName1D = tex->name;
    if (ctx->enable.texture1D) MarkDirty(ctx, kDirtyTexture, dirty::kTextureBinding, dirty::kSummaryTexture);
  } else {
    ctx->currentTexture2D = tex;
    t.texParams2D = tex->params;
    t.boundName2D = tex->name;
    if (ctx->enable.texture2D) MarkDirty(ctx, kDirtyTexture, dirty::kTextureBinding, dirty::kSummaryTexture);
  }
}

// Each part is released only if present, and the descriptor is then reset so that a second call
// releases nothing.
void ReleaseMapping(RenderContext* ctx, TextureMappingDesc& m) {
  if (m.view) UnmapViewOfFile(m.view);
  if (m.handle) CloseHandle(m.handle);
  if (m.id) ReleaseSharedBufferId(ctx, m.id);
  m = TextureMappingDesc{};
}

// Whether `tex` is still an object of the hash; the pointer is compared,
// never followed.
bool InHash(const TextureObject* tex) {
  // Searches all buckets, because choosing one would mean reading the name from an object that may
  // already be freed.
  for (TextureObject* head : TextureNameHash)
    for (TextureObject* t = head; t; t = t->hashNext)
      if (t == tex) return true;
  return false;
}

}  // namespace

void RefreshTextureBindings(RenderContext* ctx) {
  EnterCriticalSection(&TextureNameLock);
  // Nothing has been deleted since the last look, so the pointers still hold.
  if (ctx->textureGeneration != TextureDeleteGeneration.load()) {
    ctx->textureGeneration = TextureDeleteGeneration.load();
    TextureState& t = ctx->texture;
    auto gone = [&](const TextureObject* tex, uint32_t name, const TextureObject* fallback) {
      // Looks up the name kept in the context, since the object itself may be freed. Comparing the
      // pointer also catches a name that was deleted and then created again as another object.
      return tex != fallback && (name == 0 || FindTextureObject(name) != tex);
    };
    if (gone(ctx->currentTexture1D, t.boundName1D, &ctx->defaultTexture1D))
      MakeCurrent(ctx, 1, &ctx->defaultTexture1D);
    if (gone(ctx->currentTexture2D, t.boundName2D, &ctx->defaultTexture2D))
      MakeCurrent(ctx, 2, &ctx->defaultTexture2D);
    TextureObject* active = ctx->activeTexture;
    if (active && active != ctx->currentTexture1D && active != ctx->currentTexture2D &&
        active != &ctx->defaultTexture1D && active != &ctx->defaultTexture2D && !InHash(active)) {
      // The dimension of a freed object cannot be read, so the 2D default stands in for either.
      ctx->activeTexture = &ctx->defaultTexture2D;
      MarkDirty(ctx, kDirtyTexture, dirty::kTextureBinding, dirty::kSummaryTexture);
    }
  }
  LeaveCriticalSection(&TextureNameLock);
}

TextureObject* FindTextureObject(uint32_t name) {
  if (name == 0) return nullptr;
  for (TextureObject* t = Bucket(name); t; t = t->hashNext)
    if (t->name == name) return t;
  return nullptr;
}

void ExecBindTexture(GLenum target, GLuint texture) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  int32_t dim;
  if (target == GL_TEXTURE_1D)
    dim = 1;
  else if (target == GL_TEXTURE_2D)
    dim = 2;
  else
    return SetError(ctx, GL_INVALID_ENUM);

  // Must precede the comparison with the current object below: a new object could be allocated at
  // the address of a deleted one, and the stale pointer would make the bind look already done.
  RefreshTextureBindings(ctx);
  EnterCriticalSection(&TextureNameLock);
  TextureObject* tex = FindTextureObject(texture);
  // A target of 0 marks a name that was generated but never bound; its first bind fixes the
  // dimension.
  if (tex && tex->target != 0) {
    if (tex->target != dim) {
      LeaveCriticalSection(&TextureNameLock);
      return SetError(ctx, GL_INVALID_OPERATION);
    }
    if (tex == (dim == 1 ? ctx->currentTexture1D : ctx->currentTexture2D)) {
      LeaveCriticalSection(&TextureNameLock);
      return;
    }
  } else if (tex) {
    InitTextureObject(tex, texture, dim);
  } else if (texture != 0) {
    // Zeroed memory leaves the image and mipmap mappings empty, so deleting the object before it
    // gets an image releases nothing.
    tex = static_cast<TextureObject*>(ContextCalloc(ctx, 1, sizeof(TextureObject)));
    if (!tex) {
      LeaveCriticalSection(&TextureNameLock);
      return SetError(ctx, GL_OUT_OF_MEMORY);
    }
    InitTextureObject(tex, texture, dim);
    Link(tex);
  } else {
    tex = dim == 1 ? &ctx->defaultTexture1D : &ctx->defaultTexture2D;
  }
  LeaveCriticalSection(&TextureNameLock);
  MakeCurrent(ctx, dim, tex);
}

void DeleteTextures(GLsizei n, const GLuint* textures) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (n < 0) return SetError(ctx, GL_INVALID_VALUE);
  RefreshTextureBindings(ctx);
  EnterCriticalSection(&TextureNameLock);
  for (GLsizei i = 0; i < n; ++i) {
    TextureObject* tex = FindTextureObject(textures[i]);
    // Also covers a name listed twice: after the first deletion the second lookup finds nothing.
    if (!tex) continue;
    // The context takes over the new count because it repairs its own pointers right here.
    ctx->textureGeneration = ++TextureDeleteGeneration;
    if (tex->target != 0) {
      TextureObject* fallback = nullptr;
      if (tex == ctx->currentTexture2D) {
        fallback = &ctx->defaultTexture2D;
        MakeCurrent(ctx, 2, fallback);
      } else if (tex == ctx->currentTexture1D) {
        fallback = &ctx->defaultTexture1D;
        MakeCurrent(ctx, 1, fallback);
      } else if (tex == ctx->activeTexture) {
        // Chosen by the last validation though no longer current: the
        // rasterizers and the flush must not reach it once it is freed.
        fallback = tex->target == 1 ? &ctx->defaultTexture1D : &ctx->defaultTexture2D;
      }
      if (fallback) {
        ctx->activeTexture = fallback;
        // Queued commands that name the texture reach the display driver first.
        ctx->flushProc(ctx);
      }
      // Sent before ReleaseMapping, which clears the id.
      if (const uint32_t id = tex->image.id) SendGlCommand(ctx, GlCmdReleaseTexture, 0, &id, 1, nullptr, 0);
      ReleaseMapping(ctx, tex->image);
      ReleaseMapping(ctx, tex->mipChain);
    }
    Unlink(tex);
    ContextFree(ctx, tex);
  }
  LeaveCriticalSection(&TextureNameLock);
}

void GenTextures(GLsizei n, GLuint* textures) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (n < 0) return SetError(ctx, GL_INVALID_VALUE);
  EnterCriticalSection(&TextureNameLock);
  for (GLsizei made = 0; made < n;) {
    const uint32_t name = ++NextTextureName;
    // Skips 0 when the counter wraps around, and names the application bound without generating
    // them.
    if (name == 0 || FindTextureObject(name)) continue;
    auto* tex = static_cast<TextureObject*>(ContextCalloc(ctx, 1, sizeof(TextureObject)));
    if (!tex) {
      // Take back every object this call made; the counter stays.
      for (GLsizei i = 0; i < made; ++i) {
        // The lock has been held since these objects were linked, so no other thread can have
        // removed them.
        TextureObject* own = FindTextureObject(textures[i]);
        Unlink(own);
        ContextFree(ctx, own);
      }
      LeaveCriticalSection(&TextureNameLock);
      return SetError(ctx, GL_OUT_OF_MEMORY);
    }
    // The target stays 0, which leaves the choice of dimension to the first bind.
    tex->name = name;
    Link(tex);
    textures[made++] = name;
  }
  LeaveCriticalSection(&TextureNameLock);
}

GLboolean IsTexture(GLuint texture) {
  RenderContext* ctx = StateContext();
  if (!ctx || texture == 0) return GL_FALSE;
  EnterCriticalSection(&TextureNameLock);
  const bool found = FindTextureObject(texture) != nullptr;
  LeaveCriticalSection(&TextureNameLock);
  return found ? GL_TRUE : GL_FALSE;
}

// Every name found counts as resident. The residence array is left unwritten, as GL specifies when
// all textures are resident, so it may be null. A count of 0 gives GL_TRUE.
GLboolean AreTexturesResident(GLsizei n, const GLuint* textures, GLboolean*) {
  RenderContext* ctx = StateContext();
  if (!ctx) return GL_FALSE;
  if (n < 0) {
    SetError(ctx, GL_INVALID_VALUE);
    return GL_FALSE;
  }
  EnterCriticalSection(&TextureNameLock);
  for (GLsizei i = 0; i < n; ++i)
    if (!FindTextureObject(textures[i])) {
      LeaveCriticalSection(&TextureNameLock);
      SetError(ctx, GL_INVALID_VALUE);
      return GL_FALSE;
    }
  LeaveCriticalSection(&TextureNameLock);
  return GL_TRUE;
}

void ExecPrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (n < 0) return SetError(ctx, GL_INVALID_VALUE);
  EnterCriticalSection(&TextureNameLock);
  for (GLsizei i = 0; i < n; ++i) {
    TextureObject* tex = FindTextureObject(textures[i]);
    if (!tex) continue;
    const float p = ClampPriority(priorities[i]);
    tex->params.priority = p;
    // When the image is mapped, its copy of the priority at byte 8 has to be updated along with
    // the object's.
    if (tex->image.view) std::memcpy(static_cast<uint8_t*>(tex->image.view) + 8, &p, 4);
    if (tex == ctx->currentTexture2D)
      ctx->texture.texParams2D.priority = p;
    else if (tex == ctx->currentTexture1D)
      ctx->texture.texParams1D.priority = p;
  }
  LeaveCriticalSection(&TextureNameLock);
}

}  // namespace kmx::icd

// Exported extension entries: the system library finds them by name. Bind
// and prioritize record themselves while a display list is open.
extern "C" void glBindTextureEXT(GLenum target, GLuint texture) { kmx::icd::ListCompileBindTexture(target, texture); }
extern "C" void glPrioritizeTexturesEXT(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
  kmx::icd::ListCompilePrioritizeTextures(n, textures, priorities);
}
// Unlike bind and prioritize, the remaining entries run at once even while a display list is open.
extern "C" void glDeleteTexturesEXT(GLsizei n, const GLuint* textures) { kmx::icd::DeleteTextures(n, textures); }
extern "C" void glGenTexturesEXT(GLsizei n, GLuint* textures) { kmx::icd::GenTextures(n, textures); }
extern "C" GLboolean glIsTextureEXT(GLuint texture) { return kmx::icd::IsTexture(texture); }
extern "C" GLboolean glAreTexturesResidentEXT(GLsizei n, const GLuint* textures, GLboolean* residences) {
  return kmx::icd::AreTexturesResident(n, textures, residences);
}
