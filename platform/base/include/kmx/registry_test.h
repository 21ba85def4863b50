// Test hooks of the registry: fixtures as .reg text, per-key access, failures.
#pragma once

#include <string>
#include <string_view>

#include "kmx/winreg.h"

namespace kmx::test {

// Replaces the whole tree by the keys and values of `text`, written as a .reg
// file: an optional "REGEDIT4" line, "[HKEY_LOCAL_MACHINE\path]" lines, and
// value lines "name"="text", "name"=dword:0000001a, "name"=hex:01,02 or
// "name"=hex(N):.. for any other type ("@" names the default value; a line
// ending in '\' continues on the next). On an error the tree is left as it was
// and *error names the line.
bool LoadRegistry(std::string_view text, std::string* error = nullptr);
// The tree as text in the same form, keys and values in the order they were
// made: every key holding values or no sub-keys, one blank line between keys.
std::string SaveRegistry();
// Empties the tree and clears every access setting and failure hook.
void ResetRegistry();

// Access a test grants on one key (path below HKEY_LOCAL_MACHINE, with or
// without that prefix), checked when the key is opened or created.
// ReadOnly refuses any write access and the making of sub-keys.
enum class KeyAccess { Full, ReadOnly, None };
void SetKeyAccess(std::string_view path, KeyAccess access);

// The nth RegSetValueExA from now on fails (1 = the next); 0 turns it off.
void FailNthRegistryWrite(unsigned n);
// Every write of the value of this name fails (empty: off).
void FailRegistryValue(std::string_view name);
// RegFlushKey fails while on.
void FailRegistryFlush(bool on);
// RegCreateKeyExA of this key path fails (empty: off).
void FailKeyCreation(std::string_view path);
// Completed RegFlushKey calls since the last reset.
unsigned RegistryFlushCount();

}  // namespace kmx::test
