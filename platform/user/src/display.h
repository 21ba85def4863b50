// The display driver as the engine runs it: loading the library, the enable
// sequence, mode switches and shut-down, and the Display calls turned into
// driver calls, or into the engine's own renderer where the driver does not
// hook them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "canvas.h"
#include "desktop.h"
#include "kmx/engine_private.h"

namespace kmx::user {

struct DisplayMode {
  uint32_t width = 1280;
  uint32_t height = 1024;
  uint32_t bitsPerPixel = 32;
  uint32_t frequency = 60;
};

class DriverDisplay final : public Display {
 public:
  // Loads `library`, enables the driver and a device in `mode` on the miniport
  // `miniport`. Null with the last error set on failure (nothing left behind).
  static std::unique_ptr<DriverDisplay> Load(const std::string& library, HANDLE miniport, const DisplayMode& mode);
  ~DriverDisplay() override;  // shut-down, in reverse order of the enable

  // The display switched away from the desktop and back; drawing while away
  // is dropped. Only a change of state reaches the driver; true for one.
  bool AssertMode(bool enable);
  bool away() const { return away_; }
  // A new device in `mode` replaces the current one; on failure the current
  // one stays. Window objects are moved to the new surface. Refused
  // (ERROR_ACCESS_DENIED) while the display is away.
  bool ChangeMode(Desktop& desktop, const DisplayMode& mode);

  int width() const override;
  int height() const override;
  int bitsPerPixel() const override;
  ULONG Escape(const DeviceContext& dc, Window& window, bool draw, ULONG code, ULONG inSize, void* in,
               ULONG outSize, void* out) override;
  int DescribePixelFormat(int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) override;
  BOOL SetPixelFormat(Window& window, int format) override;
  BOOL SwapBuffers(Window& window) override;
  void WindowsChanged(const std::vector<Before>& before, const Region& surfaceBefore,
                      const std::vector<Move>& moves) override;
  void WindowDestroyed(Window& window) override;
  SurfaceCanvas& canvas() override { return canvas_; }
  void MovePointer(int x, int y) override;
  bool asyncPointer() const override { return (pdev_.dev.flGraphicsCaps & GCAPS_ASYNCMOVE) != 0; }

  // The engine's answer to EngCreateWnd (the window system owns windows).
  WNDOBJ* CreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat);
  SURFOBJ* surface() const { return pdev_.pso; }
  FLONG hooks() const { return pdev_.hooks; }

 private:
  struct Pdev {
    DHPDEV dhpdev = nullptr;
    HDEV hdev = 0;
    HSURF hsurf = 0;
    SURFOBJ* pso = nullptr;
    GDIINFO gdi{};
    DEVINFO dev{};
    HSURF patterns[6] = {};
    FLONG hooks = 0;
    std::vector<PALETTEENTRY> palette;  // 8 bits per pixel: the device palette
  };
  DriverDisplay() = default;
  template <typename F>
  F Fn(ULONG index) const {
    auto it = table_.find(index);
    return it == table_.end() ? nullptr : reinterpret_cast<F>(it->second);
  }
  bool ModeListed(const DisplayMode& mode) const;
  bool EnablePdev(const DisplayMode& mode, Pdev& pdev);
  void DisablePdev(Pdev& pdev);
  void SetPointer();

  HMODULE module_ = 0;
  HANDLE miniport_ = INVALID_HANDLE_VALUE;
  bool driverEnabled_ = false;
  std::map<ULONG, PFN> table_;
  Pdev pdev_;
  SurfaceCanvas canvas_;
  WNDOBJ* surfaceObject_ = nullptr;  // for the surface notifications
  bool pointerShaped_ = false;
  bool away_ = false;  // switched away from the desktop
};

}  // namespace kmx::user
