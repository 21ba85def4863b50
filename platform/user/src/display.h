// The display driver as the engine runs it: loading the library, the enable
// sequence, mode switches and shut-down, and the Display calls turned into
// driver calls, or into the engine's own renderer where the driver does not
// hook them.
#pragma once

#include <map>
#include <memory>
#include <string>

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
  // is dropped, the desktop is painted again on return.
  void AssertMode(bool enable);
  // A new device in `mode` replaces the current one; on failure the current
  // one stays. Window objects are moved to the new surface.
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
  void Fill(const Region& clip, const Box& box, DWORD rop, const GdiObject* brush, COLORREF text,
            COLORREF bk, POINT brushOrigin) override;
  void Copy(const Region& clip, const Box& dest, POINT src, DWORD rop) override;
  void Line(const Region& clip, const POINT* points, int count, const GdiObject& pen, int mix) override;
  void Text(const Region& clip, int x, int y, const char* text, int count, COLORREF fg, COLORREF bk,
            bool opaque) override;
  COLORREF Pixel(int x, int y) override;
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
  // The driver's entry when it hooks the call, else null (the engine draws).
  template <typename F>
  F Hooked(FLONG hook, ULONG index) const {
    return (pdev_.hooks & hook) ? Fn<F>(index) : nullptr;
  }
  bool ModeListed(const DisplayMode& mode) const;
  bool EnablePdev(const DisplayMode& mode, Pdev& pdev);
  void DisablePdev(Pdev& pdev);
  ULONG DevicePixel(COLORREF color) const;
  kmx::gdi::Brush MakeBrush(const GdiObject* brush, COLORREF text, COLORREF bk) const;
  void SetPointer();

  HMODULE module_ = 0;
  HANDLE miniport_ = INVALID_HANDLE_VALUE;
  bool driverEnabled_ = false;
  std::map<ULONG, PFN> table_;
  Pdev pdev_;
  WNDOBJ* surfaceObject_ = nullptr;  // for the surface notifications
  bool pointerShaped_ = false;
  bool switchedAway_ = false;  // drawing is dropped while the display is elsewhere
};

}  // namespace kmx::user
