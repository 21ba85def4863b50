// Banded regions, clip objects and their enumeration.
#include "objects.h"

#include <algorithm>
#include <cstring>

namespace kmx::gdi {
namespace {

// Does set arithmetic on regions kept as banded rectangle lists, and exposes them as clip objects
// that drivers can enumerate. Combine carries out the set operations by cutting both inputs into
// strips. SetClipObject stores a region in a ClipState and derives the public complexity and
// bounds from it. StartEnumeration copies the rectangles into the wanted order and NextBatch hands
// them out piece by piece, both working on the cursor in that ClipState. The CLIPOBJ functions
// reach the state through ClipRegistry.
struct Span {
  LONG left, right;
};

bool EmptyRect(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

// The result is inverted when the inputs do not meet, so callers must test it with EmptyRect.
RECTL IntersectRect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

std::vector<Span> SpansAt(const std::vector<RECTL>& rects, LONG y) {
  std::vector<Span> spans;
  for (const RECTL& r : rects)
    if (r.top <= y && y < r.bottom) spans.push_back({r.left, r.right});
  return spans;  // banded input: already sorted and disjoint
}

bool Inside(const std::vector<Span>& spans, LONG x) {
  for (const Span& s : spans)
    if (s.left <= x && x < s.right) return true;
  return false;
}

}  // namespace

Region::Region(const RECTL& rect) {
  if (!EmptyRect(rect)) rects_.push_back(rect);
}

Region::Region(std::initializer_list<RECTL> rects) {
  // Adding the rectangles one at a time lets the list overlap, touch or come in random order;
  // empty ones vanish.
  for (const RECTL& r : rects) *this = Union(Region(r));
}

Region Region::Union(const Region& other) const { return Combine(other, Op::kUnion); }
Region Region::Intersect(const Region& other) const { return Combine(other, Op::kIntersect); }
Region Region::Subtract(const Region& other) const { return Combine(other, Op::kSubtract); }

Region Region::Offset(LONG dx, LONG dy) const {
  Region out = *this;
  for (RECTL& r : out.rects_) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
  return out;
}

RECTL Region::Bounds() const {
  if (rects_.empty()) return {0, 0, 0, 0};
  // The top needs no minimum in the loop: bands run downwards, so the first rectangle has the
  // smallest top.
  RECTL b = rects_.front();
  for (const RECTL& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

bool Region::Contains(LONG x, LONG y) const {
  for (const RECTL& r : rects_) {
    // Tops only increase along the list, so no later rectangle can hold this y.
    if (r.top > y) break;
    if (y < r.bottom && r.left <= x && x < r.right) return true;
  }
  return false;
}

bool Region::operator==(const Region& other) const {
  // Comparing lists is enough because Combine joins touching spans and matching bands, so equal
  // areas end up with equal lists.
  if (rects_.size() != other.rects_.size()) return false;
  for (size_t i = 0; i < rects_.size(); ++i) {
    const RECTL& a = rects_[i];
    const RECTL& b = other.rects_[i];
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom)
      return false;
  }
  return true;
}

// Walks the bands of both regions together; each output band is the span set
// the operation gives, merged with the band above when it continues it.
Region Region::Combine(const Region& other, Op op) const {
  // The union of (0,0,10,10) and (5,5,15,15) has the edges 0, 5, 10 and 15. It yields the bands
  // 0-5 with span 0-10, 5-10 with span 0-15 and 10-15 with span 5-15.
  std::vector<LONG> ys;
  for (const auto* list : {&rects_, &other.rects_})
    for (const RECTL& r : *list) {
      ys.push_back(r.top);
      ys.push_back(r.bottom);
    }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  Region out;
  // A count of 0 means no band yet. It cannot equal the size of a nonempty band, which keeps the
  // merge test from indexing an empty list.
  size_t prevBandStart = 0, prevBandCount = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    LONG y0 = ys[i], y1 = ys[i + 1];
    // No rectangle starts or ends between two neighbouring edges, so the spans at y0 hold for the
    // whole strip.
    std::vector<Span> a = SpansAt(rects_, y0), b = SpansAt(other.rects_, y0);
    std::vector<LONG> xs;
    for (const Span& s : a) xs.insert(xs.end(), {s.left, s.right});
    for (const Span& s : b) xs.insert(xs.end(), {s.left, s.right});
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<Span> band;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      // The same holds across: testing the left edge decides the whole piece up to the next x.
      bool inA = Inside(a, xs[k]), inB = Inside(b, xs[k]);
      bool in = op == Op::kUnion ? (inA || inB) : op == Op::kIntersect ? (inA && inB) : (inA && !inB);
      if (!in) continue;
      if (!band.empty() && band.back().right == xs[k])
        band.back().right = xs[k + 1];
      else
        band.push_back({xs[k], xs[k + 1]});
    }
    // A gap leaves the previous band's bottom above the next y0, so bands on either side of it are
    // not merged.
    if (band.empty()) continue;
    // Continue the previous band when it ends here with the same spans.
    bool same = prevBandCount == band.size() && out.rects_[prevBandStart].bottom == y0;
    for (size_t k = 0; same && k < band.size(); ++k)
      same = out.rects_[prevBandStart + k].left == band[k].left &&
             out.rects_[prevBandStart + k].right == band[k].right;
    if (same) {
      for (size_t k = 0; k < band.size(); ++k) out.rects_[prevBandStart + k].bottom = y1;
      continue;
    }
    prevBandStart = out.rects_.size();
    prevBandCount = band.size();
    for (const Span& s : band) out.rects_.push_back({s.left, y0, s.right, y1});
  }
  return out;
}

// ---- Clip objects ----------------------------------------------------------
Registry<ClipState>& ClipRegistry() {
  static Registry<ClipState> r;
  return r;
}

void SetClipObject(CLIPOBJ& co, ClipState& state, const Region& region, bool trivial,
                   const RECTL& trivialBounds) {
  // The enumeration state is cleared along with the region, or a half-finished walk would go on
  // over the old rectangles. The new iUniq marks the changed clip.
  state.region = trivial ? Region(trivialBounds) : region;
  state.order.clear();
  state.next = 0;
  state.started = false;
  co.iUniq = NextUniq();
  co.iMode = TC_RECTANGLES;
  co.fjOptions = 0;
  if (trivial) {
    co.iDComplexity = DC_TRIVIAL;
    co.iFComplexity = FC_RECT;
    co.rclBounds = trivialBounds;
    return;
  }
  size_t n = region.Rects().size();
  co.rclBounds = region.Bounds();
  // An empty region also becomes DC_RECT, with empty bounds, so ClipRects returns no rectangles
  // for it.
  co.iDComplexity = n > 1 ? DC_COMPLEX : DC_RECT;
  // One rectangle gives FC_RECT, two to four FC_RECT4, five or more FC_COMPLEX.
  co.iFComplexity = n > 4 ? FC_COMPLEX : n > 1 ? FC_RECT4 : FC_RECT;
}

ClipObject::ClipObject() : clip_(std::make_unique<EngClip>()) {
  clip_->co = {};
  ClipRegistry().Add(&clip_->co, &clip_->state);
}

ClipObject ClipObject::Trivial(const RECTL& bounds) {
  ClipObject c;
  SetClipObject(c.clip_->co, c.clip_->state, Region(), true, bounds);
  return c;
}

ClipObject::ClipObject(const Region& region) : ClipObject() { SetRegion(region); }
ClipObject::ClipObject(ClipObject&&) noexcept = default;
ClipObject& ClipObject::operator=(ClipObject&& other) noexcept {
  // Unregister first, while the old CLIPOBJ still exists; the moved one stays registered under its
  // unchanged heap address.
  if (clip_) ClipRegistry().Remove(&clip_->co);
  clip_ = std::move(other.clip_);
  return *this;
}
ClipObject::~ClipObject() {
  if (clip_) ClipRegistry().Remove(&clip_->co);
}
CLIPOBJ* ClipObject::get() const { return clip_ ? &clip_->co : nullptr; }
void ClipObject::SetRegion(const Region& region) {
  SetClipObject(clip_->co, clip_->state, region, false, {});
}
const Region& ClipObject::region() const { return clip_->state.region; }

// Clips target and fills out with the nonempty pieces. Null and trivial clips leave target whole,
// without looking at rclBounds. Only a complex clip needs its registered state; false means that
// was not found, and out is then empty.
bool ClipRects(CLIPOBJ* pco, const RECTL& target, std::vector<RECTL>& out) {
  out.clear();
  auto add = [&](const RECTL& r) {
    RECTL c = IntersectRect(r, target);
    if (!EmptyRect(c)) out.push_back(c);
  };
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
    add(target);
    return true;
  }
  if (pco->iDComplexity == DC_RECT) {
    add(pco->rclBounds);
    return true;
  }
  ClipState* state = ClipRegistry().Find(pco);
  if (state == nullptr) return false;
  for (const RECTL& r : state->region.Rects()) add(r);
  return true;
}

// Rectangles of a banded list in an enumeration direction.
static std::vector<RECTL> Ordered(const std::vector<RECTL>& rects, ULONG direction) {
  // The list is grouped into bands by top. Up directions reverse the bands, left directions
  // reverse the rectangles within a band. With A and B above C, CD_LEFTUP gives C, B, A and
  // CD_RIGHTUP gives C, A, B.
  bool up = direction == CD_RIGHTUP || direction == CD_LEFTUP;
  bool left = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
  std::vector<std::vector<RECTL>> bands;
  for (const RECTL& r : rects) {
    if (bands.empty() || bands.back().front().top != r.top) bands.emplace_back();
    bands.back().push_back(r);
  }
  if (up) std::reverse(bands.begin(), bands.end());
  std::vector<RECTL> out;
  out.reserve(rects.size());
  for (auto& band : bands) {
    if (left) std::reverse(band.begin(), band.end());
    out.insert(out.end(), band.begin(), band.end());
  }
  return out;
}

ULONG StartEnumeration(ClipState& state, ULONG iType, ULONG iDirection, ULONG cLimit) {
  state.next = 0;
  state.started = true;
  // A bad request still counts as started but has an empty order, so the next NextBatch reports
  // zero rectangles instead of beginning a default walk.
  if (iType != CT_RECTANGLES || iDirection > CD_ANY) {
    state.order.clear();
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0xFFFFFFFF;
  }
  state.order = Ordered(state.Enumerated().Rects(), iDirection == CD_ANY ? CD_RIGHTDOWN : iDirection);
  ULONG count = ULONG(state.order.size());
  // The count is given only when it fits the caller's limit: 5 rectangles return 5 for a limit of
  // 8, but 0xFFFFFFFF for a limit of 4 or 0.
  return cLimit != 0 && count <= cLimit ? count : 0xFFFFFFFF;
}

BOOL NextBatch(ClipState* state, ULONG cj, ULONG* pul) {
  if (pul == nullptr || cj < sizeof(ULONG)) return Fail(ERROR_INVALID_PARAMETER);
  ULONG zero = 0;
  if (state == nullptr) {
    std::memcpy(pul, &zero, sizeof zero);
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Enumerating without a start call walks right and down from the first rectangle.
  if (!state->started) StartEnumeration(*state, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  // The buffer is a ULONG count followed by rectangles. With 16-byte rectangles, 68 bytes hold 4,
  // so 6 rectangles arrive as 4 with TRUE and then 2 with FALSE.
  size_t room = (cj - sizeof(ULONG)) / sizeof(RECTL);
  size_t left = state->order.size() - state->next;
  ULONG n = ULONG(std::min(room, left));
  std::memcpy(pul, &n, sizeof n);
  if (n > 0)
    std::memcpy(reinterpret_cast<BYTE*>(pul) + sizeof(ULONG), state->order.data() + state->next,
                n * sizeof(RECTL));
  state->next += n;
  if (state->next < state->order.size() && n == 0)
    return Fail(ERROR_INSUFFICIENT_BUFFER);  // no room for one rectangle: stop the loop
  return state->next < state->order.size();
}

std::vector<RECTL> EnumerateClip(CLIPOBJ* pco, ULONG direction) {
  std::vector<RECTL> out;
  CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, direction, 0);
  ENUMRECTS8 batch;
  // A call that fails before writing a count then adds nothing to the result.
  batch.c = 0;
  BOOL more;
  do {
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    if (batch.c > 8) break;
    // Append before testing more, because the final batch arrives together with FALSE.
    out.insert(out.end(), batch.arcl, batch.arcl + batch.c);
  } while (more);
  return out;
}

}  // namespace kmx::gdi

using namespace kmx::gdi;

extern "C" {

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL, ULONG iType, ULONG iDirection, ULONG cLimit) {
  ClipState* state = ClipRegistry().Find(pco);
  if (state == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0xFFFFFFFF;
  }
  return StartEnumeration(*state, iType, iDirection, cLimit);
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  return NextBatch(ClipRegistry().Find(pco), cj, pul);
}

}  // extern "C"
