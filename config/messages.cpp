// The tool's message boxes.
#include "model.h"
#include "vcfg_ids.h"

namespace vcfg {

namespace {
constexpr UINT kCaptionString = IDS_CAPTION;
constexpr int kMessageTextSize = 400;
}  // namespace

int ShowMessage(UINT stringId, UINT iconStyle) {
  char text[kMessageTextSize + 1] = {};
  char caption[kMessageTextSize + 1] = {};
  // A language library without the string leaves the tool's own text.
  for (HINSTANCE module : {gConfig.resourceModule, gConfig.ownModule}) {
    if (text[0] == 0) LoadStringA(module, stringId, text, sizeof text);
    if (caption[0] == 0) LoadStringA(module, kCaptionString, caption, sizeof caption);
  }
  MessageBeep(MB_ICONEXCLAMATION);
  return MessageBoxA(gConfig.activeDialog, text, caption, iconStyle);
}

}  // namespace vcfg
