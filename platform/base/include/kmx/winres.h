// Resources of modules (compiled from resource scripts into each library or
// program), string tables, version information and the system language.
#pragma once

#include <cstdint>

#include "kmx/win32.h"

using LANGID = WORD;
using PUINT = UINT*;
using HGLOBAL = void*;
struct KmxResource;  // one entry of a module's resource table
using HRSRC = const KmxResource*;

inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(uintptr_t(id)); }
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }
constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return LANGID(sub << 10 | primary); }

#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// The fixed part of a version block ("\" answers it).
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

extern "C" {
// Names and types are numbers (MAKEINTRESOURCEA, or "#123") or names compared
// without case. A null module is the program. The entry in the system
// language is preferred, then a neutral one, then any.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Copies at most size - 1 characters and a NUL; the characters copied, 0 for a
// missing string.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);

// `file` names a library as LoadLibraryA takes it; *handle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO, "\StringFileInfo\<lang>\<name>" a text
// (*length in characters with the NUL), "\VarFileInfo\Translation" its words
// (*length in bytes). Keys are compared without case.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
BOOL VerQueryValueW(LPCVOID block, const WCHAR* subBlock, LPVOID* buffer, PUINT length);

LANGID GetSystemDefaultLangID();
}

namespace kmx::test {
// The language GetSystemDefaultLangID answers (0x0409 until set).
void SetSystemLanguage(LANGID language);
}  // namespace kmx::test
