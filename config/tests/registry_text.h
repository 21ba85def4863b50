// Lines of the display driver's Device0 key as a registry file shows them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vcfg::test {

constexpr char kDeviceKeyLine[] = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0]\n";

inline std::string Dword(const std::string& name, uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "dword:%08x", v);
  return "\"DefaultSettings." + name + "\"=" + buf + "\n";
}

// One screen's gamma table from its bytes as "hex:" shows them.
inline std::string Table(int screen, const std::string& hex) {
  return "\"DefaultSettings.GammaCorrectionTable" + std::to_string(screen) + "\"=hex:" + hex + "\n";
}

inline std::string Hex(const void* data, size_t size) {
  std::string hex;
  char byte[4];
  const auto* b = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, i ? ",%02x" : "%02x", b[i]);
    hex += byte;
  }
  return hex;
}

}  // namespace vcfg::test
