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
  const HINSTANCE module = gConfig.resourceModule != 0 ? gConfig.resourceModule : gConfig.ownModule;
  LoadStringA(module, stringId, text, sizeof text);
  LoadStringA(module, kCaptionString, caption, sizeof caption);
  MessageBeep(MB_ICONEXCLAMATION);
  return MessageBoxA(gConfig.activeDialog, text, caption, iconStyle);
}

}  // namespace vcfg
