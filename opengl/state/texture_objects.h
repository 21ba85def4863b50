// Texture objects: the process-wide name hash and the work of the texture
// object entry points, which the extension exports and display-list replay
// call.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

constexpr int kTextureNameBuckets = 32;
// Bucket heads; an object lives in bucket name & 31. Guarded by TextureNameLock.
extern TextureObject* TextureNameHash[kTextureNameBuckets];
// Last name handed out by glGenTexturesEXT. Guarded by TextureNameLock.
extern uint32_t NextTextureName;

// The texture object of a name, or null (always for 0); the caller holds TextureNameLock.
TextureObject* FindTextureObject(uint32_t name);

void ExecBindTexture(GLenum target, GLuint texture);
void ExecPrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities);
void DeleteTextures(GLsizei n, const GLuint* textures);
void GenTextures(GLsizei n, GLuint* textures);
GLboolean IsTexture(GLuint texture);
GLboolean AreTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences);

// Writes s and t of the sphere map for the vertex into out[0] and out[1].
void SphereMapCoords(RenderContext* ctx, VertexRecord* vertex, float* out);

}  // namespace kmx::icd
