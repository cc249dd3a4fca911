/*
 * Places UI rectangles in canvas units, carries them into the world, and keeps the results for a
 * host's scene so that readers pay only for what changed. The free functions do the arithmetic:
 * nodes arrive parents first, one forward pass gives each its rectangle, and a canvas plane then
 * turns that rectangle into metres. The checker runs the same layout and measures text against the
 * rectangles it yields. The class caches nodes, placements, planes and elements in parallel arrays
 * indexed by node. Its readers go through a refresh, which first settles tree and visibility
 * changes and then moves the canvases whose planes changed, raising the version when something was
 * redone.
 */
#include "platform/UiGeometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/Camera.h"
#include "platform/Host.h"
#include "platform/SceneObject.h"
#include "platform/Selectable.h"
#include "platform/TextLabel.h"

namespace trainer {

namespace {
// Canvas units and metres below which two lengths count as equal.
constexpr float kSlack = 1e-3f;
}  // namespace

// ---------------------------------------------------------------- layout

CanvasRect placeRect(const UiRect* rect, const CanvasRect& parent) {
  // An element without a rect of its own fills its parent exactly.
  if (!rect) return parent;
  CanvasRect out;
  // Each axis is decided alone, so a rect can have a fixed height and still take the parent's
  // width.
  out.size = {rect->size.x == 0 ? parent.size.x : rect->size.x,
              rect->size.y == 0 ? parent.size.y : rect->size.y};
  // The anchor picks a point of the parent, and the rect's centre is an offset from that point. In
  // a 1000 by 600 parent centred on 0, anchor (1, 1) gives (500, 300), and a centre of (-100, -50)
  // then puts the element's middle at (400, 250).
  out.centre = parent.centre + rect->anchor * parent.size * 0.5f + rect->centre;
  return out;
}

namespace {

// The slots of a stack's children, top to bottom; hidden children get a slot where they would
// go, but the others do not move for it.
void stackChildren(const std::vector<UiNode>& nodes, std::span<const int> kids, const StackLayout& stack,
                   UiPlacement& panel, std::vector<CanvasRect>& slots) {
  const CanvasRect& r = panel.rect;
  // Clamped at 0, so padding wider than the panel gives empty slots instead of negative sizes.
  const float innerWidth = std::max(0.0f, r.size.x - 2 * stack.padding);
  const float innerHeight = std::max(0.0f, r.size.y - 2 * stack.padding);
  // A height set in the child's own rect wins over the stack's childHeight. The result 0 marks a
  // flexible child, and both loops below must read it the same way for the slots to match the
  // sums.
  auto givenHeight = [&](int k) -> float {
    const UiRect* rect = nodes[static_cast<std::size_t>(k)].rect;
    if (rect && rect->size.y != 0) return rect->size.y;
    return stack.childHeight;  // 0: a share of what is left
  };
  float fixed = 0;
  int flexible = 0, shown = 0;
  for (int k : kids) {
    if (!nodes[static_cast<std::size_t>(k)].shown) continue;
    ++shown;
    const float h = givenHeight(k);
    if (h == 0)
      ++flexible;
    else
      fixed += h;
  }
  // Spacing lies only between shown children, hence one fewer gap than children; the clamp covers
  // a stack with none shown.
  const float needed = fixed + stack.spacing * static_cast<float>(std::max(0, shown - 1));
  // With an inner height of 180, spacing 5, one child 50 high and two flexible ones, needed is 50
  // + 2 * 5 = 60 and each flexible child gets (180 - 60) / 2 = 60. When the fixed heights already
  // use up the room, flexible children shrink to 0, so overflow counts fixed heights and gaps
  // alone.
  const float share = flexible > 0 ? std::max(0.0f, innerHeight - needed) / static_cast<float>(flexible) : 0;
  panel.overflow = std::max(0.0f, needed - innerHeight);

  // Canvas y grows upwards, so the stack starts at the upper edge and works down by lowering top.
  float top = r.centre.y + r.size.y * 0.5f - stack.padding;
  for (int k : kids) {
    float h = givenHeight(k);
    if (h == 0) h = share;
    CanvasRect slot{{r.centre.x, top - h * 0.5f}, {innerWidth, h}};
    slots[static_cast<std::size_t>(k)] = slot;
    // A hidden child leaves top alone, so the next child's slot begins at the same height as the
    // hidden one's.
    if (nodes[static_cast<std::size_t>(k)].shown) top -= h + stack.spacing;
  }
}

// Each node's children in their order: kids[start[i]] up to kids[start[i + 1]].
void indexKids(const std::vector<UiNode>& nodes, std::vector<int>& start, std::vector<int>& kids) {
  // A counting sort by parent. For parents -1, 0, 0, 1 the counts become start = {0, 2, 3, 3, 3}
  // and kids = {1, 2, 3}, so node 0 owns kids[0] and kids[1], and node 1 owns kids[2]. Filling in
  // node order keeps siblings in their order, which the stacks rely on.
  const std::size_t n = nodes.size();
  start.assign(n + 1, 0);
  for (const UiNode& node : nodes)
    if (node.parent >= 0) ++start[static_cast<std::size_t>(node.parent) + 1];
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  kids.resize(static_cast<std::size_t>(start[n]));
  // Each start serves as its node's cursor, which leaves it at the next node's start; one shift
  // puts them back.
  for (std::size_t i = 0; i < n; ++i)
    if (const int parent = nodes[i].parent; parent >= 0)
      kids[static_cast<std::size_t>(start[static_cast<std::size_t>(parent)]++)] = static_cast<int>(i);
  // Runs from the back so that each entry is read before it is overwritten.
  for (std::size_t i = n; i > 0; --i) start[i] = start[i - 1];
  start[0] = 0;
}

// Places nodes [from, to), parents first; the placements and slots of the nodes before `from`
// that these hang from must be in place.
void placeNodes(const std::vector<UiNode>& nodes, const std::vector<int>& kidStart,
                const std::vector<int>& kids, std::size_t from, std::size_t to,
                std::vector<UiPlacement>& placed, std::vector<CanvasRect>& slots) {
  for (std::size_t i = from; i < to; ++i) {
    const UiNode& node = nodes[i];
    UiPlacement& p = placed[i];
    // Clears what an earlier layout left here, since a relayout passes the same arrays in again;
    // overflow in particular is written only for stacks.
    p = UiPlacement{};
    // A canvas starts a coordinate system of its own, centred on 0. One nested below another
    // therefore ignores its parent's rectangle and any slot it was given.
    if (node.canvas) {
      p.canvas = static_cast<int>(i);
      p.rect = {{0, 0}, node.canvas->size};
    } else if (node.parent >= 0 && placed[static_cast<std::size_t>(node.parent)].canvas >= 0) {
      const auto parent = static_cast<std::size_t>(node.parent);
      p.canvas = placed[parent].canvas;
      // Below a stack the slot stands in for the parent's rectangle, so the child's anchor and
      // centre work within the slot. The slot is already filled, because the parent was visited
      // earlier in this pass or in the layout before it.
      p.rect = placeRect(node.rect, nodes[parent].stack ? slots[i] : placed[parent].rect);
    } else {
      continue;
    }
    // Must come after p.rect is set, as the slots are cut from it, and before the loop reaches the
    // children, which read them.
    if (node.stack) {
      const auto first = static_cast<std::size_t>(kidStart[i]),
                 last = static_cast<std::size_t>(kidStart[i + 1]);
      stackChildren(nodes, std::span<const int>(kids).subspan(first, last - first), *node.stack, p, slots);
    }
  }
}

}  // namespace

// The whole layout in one pass, with no state kept. UiGeometry calls the same two helpers itself
// so that it can keep the child index and slots for laying out parts again.
std::vector<UiPlacement> layoutUi(const std::vector<UiNode>& nodes) {
  std::vector<UiPlacement> out(nodes.size());
  std::vector<CanvasRect> slots(nodes.size());
  std::vector<int> kidStart, kids;
  indexKids(nodes, kidStart, kids);
  placeNodes(nodes, kidStart, kids, 0, nodes.size(), out, slots);
  return out;
}

// ---------------------------------------------------------------- the world

CanvasPlane placeCanvas(const UiCanvas& canvas, const glm::vec3& pivot, const glm::quat& rotation) {
  // The offset is turned with the canvas. With no turn, a pivot at (0, 1.6, 0) and a distance of
  // 2, the centre is (0, 1.6, 2).
  return {pivot + rotation * glm::vec3(0, 0, canvas.distance), rotation, canvas.metresPerUnit};
}

// Steps from the plane's centre along its own right and up axes. At 0.001 metres per unit, a rect
// centred on (400, 250) lies 0.4 m right of and 0.25 m above that centre.
WorldRect toWorld(const CanvasPlane& plane, const CanvasRect& rect) {
  WorldRect w;
  w.right = plane.rotation * glm::vec3(1, 0, 0);
  w.up = plane.rotation * glm::vec3(0, 1, 0);
  const glm::vec2 c = rect.centre * plane.metresPerUnit;
  w.centre = plane.centre + w.right * c.x + w.up * c.y;
  w.size = rect.size * plane.metresPerUnit;
  return w;
}

std::optional<float> intersectRect(const WorldRect& rect, const glm::vec3& origin,
                                   const glm::vec3& direction) {
  // The direction need not be of unit length: it is normalised here so that the result is in
  // metres. One too short to have a direction hits nothing.
  const float length = glm::length(direction);
  if (length < 1e-9f) return std::nullopt;
  const glm::vec3 dir = direction / length;
  const glm::vec3 normal = rect.forward();
  const float facing = glm::dot(dir, normal);
  if (std::abs(facing) < 1e-6f) return std::nullopt;  // along the plane
  // The signs of the two dot products cancel, which lets a ray hit from either side. For a rect at
  // z = 2 facing +z, a ray from z = 0 along +z gives 2 / 1 = 2, and one from z = 4 along -z gives
  // -2 / -1 = 2. A negative t means the plane is behind the origin.
  const float t = glm::dot(rect.centre - origin, normal) / facing;
  if (t < 0) return std::nullopt;
  const glm::vec3 offset = origin + dir * t - rect.centre;
  const float x = glm::dot(offset, rect.right), y = glm::dot(offset, rect.up);
  // In metres; keeps rounding from rejecting a ray that lands right on the edge.
  const float slack = 1e-5f;
  if (std::abs(x) > rect.size.x * 0.5f + slack || std::abs(y) > rect.size.y * 0.5f + slack)
    return std::nullopt;
  return t;
}

// ---------------------------------------------------------------- text

namespace {

// Counts code points by skipping bytes of the form 10xxxxxx, so a two-byte letter such as é counts
// once. A combining mark counts as a glyph of its own.
std::size_t glyphCount(std::string_view text) {
  // UTF-8 continuation bytes do not start a glyph.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// Four glyphs at font size 20 span 4 * 0.55 * 20 = 44 canvas units.
float lineWidth(std::string_view line, float fontSize) {
  return static_cast<float>(glyphCount(line)) * kGlyphAdvance * fontSize;
}

// Empty text takes no lines, but an empty paragraph takes one, so "a\n" gives two lines, the
// second empty. Without wrapping, each paragraph is kept as it stands; with it, leading and
// trailing spaces go and runs of spaces between words become one.
std::vector<std::string> wrapText(std::string_view text, float fontSize, float width, bool wrap) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find('\n', start);
    const std::string_view paragraph =
        text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    if (!wrap) {
      lines.emplace_back(paragraph);
    } else {
      // The line's width is kept as it grows: measuring it again for every word would make a
      // long paragraph cost its length squared.
      std::string current;
      std::size_t currentGlyphs = 0;
      auto widthOf = [fontSize](std::size_t glyphs) {
        return static_cast<float>(glyphs) * kGlyphAdvance * fontSize;
      };
      std::size_t pos = 0;
      bool any = false;
      // The last word sets pos to one past the paragraph's size, which ends the loop. The <= lets
      // pos equal the size after a trailing space; the empty word found there is skipped.
      while (pos <= paragraph.size()) {
        std::size_t space = paragraph.find(' ', pos);
        if (space == std::string_view::npos) space = paragraph.size();
        const std::string_view word = paragraph.substr(pos, space - pos);
        pos = space + 1;
        if (word.empty()) continue;
        const std::size_t wordGlyphs = glyphCount(word);
        // The first word is taken whatever its width, which is how a word too wide for the
        // rectangle ends up on a line by itself.
        if (!any) {
          current = word;
          currentGlyphs = wordGlyphs;
          any = true;
        } else if (widthOf(currentGlyphs) + widthOf(1) + widthOf(wordGlyphs) <= width + kSlack) {
          current += ' ';
          current += word;
          currentGlyphs += 1 + wordGlyphs;
        } else {
          lines.push_back(std::move(current));
          current = word;
          currentGlyphs = wordGlyphs;
        }
      }
      // Flushes the last line, and for a paragraph with no words adds the empty line that keeps
      // its height.
      lines.push_back(std::move(current));
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

// Checks the width of each line first, then the height of all of them, and reports the first
// failure only. Empty text has no lines and so needs no height.
std::string textFitProblem(std::string_view text, float fontSize, bool wrap, glm::vec2 size) {
  if (fontSize <= 0) return fmt::format("the font size is {}; it must be more than 0", fontSize);
  const auto lines = wrapText(text, fontSize, size.x, wrap);
  for (const std::string& line : lines) {
    const float w = lineWidth(line, fontSize);
    // With wrapping on, words are joined only while they fit, so a line that is still too wide is
    // a single word; the message names it as one.
    if (w > size.x + kSlack)
      return fmt::format("{} \"{}\" is {:.0f} canvas units wide at font size {}; the label is {:.0f} wide",
                         wrap ? "the word" : "the line", line, w, fontSize, size.x);
  }
  // Two lines at font size 20 need 2 * 1.2 * 20 = 48 canvas units.
  const float h = static_cast<float>(lines.size()) * kLineHeight * fontSize;
  if (h > size.y + kSlack)
    return fmt::format(
        "the text takes {} line{} ({:.0f} canvas units high at font size {}); the label is {:.0f} high",
        lines.size(), lines.size() == 1 ? "" : "s", h, fontSize, size.y);
  return {};
}

// ---------------------------------------------------------------- checking a layout

namespace {

std::string shownVec(glm::vec2 v) { return fmt::format("[{}, {}]", v.x, v.y); }

bool unitStep(float v) { return v == -1 || v == 0 || v == 1; }

}  // namespace

// Lays the tree out once, then tests each node's components on their own, so one node can yield
// several problems. They come out in node order.
std::vector<UiProblem> checkUi(const std::vector<UiNode>& nodes, const std::vector<UiCheckNode>& extras) {
  std::vector<UiProblem> out;
  const auto placed = layoutUi(nodes);
  auto problem = [&](std::size_t i, const Component* c, std::string field, std::string message) {
    out.push_back({static_cast<int>(i), c, std::move(field), std::move(message)});
  };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const UiNode& n = nodes[i];
    // A shorter extras list is allowed: nodes past its end count as having no label and no
    // control.
    const UiCheckNode extra = i < extras.size() ? extras[i] : UiCheckNode{};
    const UiPlacement& p = placed[i];
    if (const UiRect* r = n.rect) {
      if (r->size.x < 0 || r->size.y < 0)
        problem(i, r, "size",
                fmt::format("a size is 0 (the parent's) or more canvas units; this one is {}",
                            shownVec(r->size)));
      if (std::abs(r->anchor.x) > 1 || std::abs(r->anchor.y) > 1)
        problem(i, r, "anchor",
                fmt::format("an anchor runs from -1 (left, bottom) to 1 (right, top); this one is {}",
                            shownVec(r->anchor)));
    }
    if (const UiCanvas* c = n.canvas) {
      if (c->size.x <= 0 || c->size.y <= 0)
        problem(
            i, c, "size",
            fmt::format("a canvas is more than 0 canvas units each way; this one is {}", shownVec(c->size)));
      if (c->metresPerUnit <= 0)
        problem(i, c, "metresPerUnit", fmt::format("must be more than 0; it is {}", c->metresPerUnit));
    }
    if (const StackLayout* s = n.stack) {
      for (auto [name, v] :
           {std::pair{"padding", s->padding}, {"spacing", s->spacing}, {"childHeight", s->childHeight}})
        if (v < 0) problem(i, s, name, fmt::format("must be 0 or more canvas units; it is {}", v));
      // Overflow has a meaning only for a stack that was placed, and the slack keeps rounding from
      // being reported.
      if (p.canvas >= 0 && p.overflow > kSlack)
        problem(i, s, "",
                fmt::format("the stacked children need {:.0f} canvas units more than the panel's {:.0f}",
                            p.overflow, std::max(0.0f, p.rect.size.y - 2 * s->padding)));
    }
    if (const Selectable* control = extra.control) {
      if (p.canvas < 0) {
        problem(i, control, "",
                "a control must lie on a canvas (an object with a UiCanvas at or above it) to be pointed at");
      } else {
        // Both rectangles are in the units of the same canvas, so their corners compare directly.
        // The test is against the canvas, not the parent: a control may reach outside its parent.
        const CanvasRect& canvas = placed[static_cast<std::size_t>(p.canvas)].rect;
        const glm::vec2 lo = p.rect.min(), hi = p.rect.max(), clo = canvas.min(), chi = canvas.max();
        if (lo.x < clo.x - kSlack || lo.y < clo.y - kSlack || hi.x > chi.x + kSlack || hi.y > chi.y + kSlack)
          problem(i, control, "",
                  fmt::format(
                      "the control's rectangle (centre {}, size {}) reaches outside its canvas ({} by {})",
                      shownVec(p.rect.centre), shownVec(p.rect.size), canvas.size.x, canvas.size.y));
      }
    }
    if (const TextLabel* label = extra.label) {
      if (!unitStep(label->alignment.x) || !unitStep(label->alignment.y))
        problem(i, label, "alignment",
                fmt::format(
                    "each of the two is -1, 0 or 1 (left, centre, right; bottom, centre, top); this is {}",
                    shownVec(label->alignment)));
      // A bad font size is reported against its own field, and the fit test is then skipped, as it
      // would only report the same fault again under "text". Without a canvas there is no
      // rectangle to fit.
      if (label->fontSize <= 0)
        problem(i, label, "fontSize",
                fmt::format("must be more than 0 canvas units; it is {}", label->fontSize));
      else if (p.canvas >= 0)
        if (std::string why = textFitProblem(label->text, label->fontSize, label->wrap, p.rect.size);
            !why.empty())
          problem(i, label, "text", "the text cannot fit its rectangle: " + why);
      if (p.canvas < 0) {
        problem(i, label, "",
                "a label that lies on no canvas (an object with a UiCanvas at or above it) is shown nowhere");
        // Marks the entry that the call just above appended, so nothing may be added between the
        // two.
        out.back().warning = true;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------- the host's rectangles

bool UiGeometry::updatePlane(CanvasEntry& entry) const {
  const UiCanvas& canvas = *entry.canvas;
  const std::uint64_t revision = host_.treeRevision();
  // The poses are updated before anything is compared, and with |= rather than ||, so the head's
  // cache is brought up to date even when the object's own pose has already changed.
  bool changed = entry.pose.update(entry.object->transform(), revision);
  const Camera* head = canvas.followsHead ? host_.mainCamera() : nullptr;
  if (head) changed |= entry.headPose.update(head->object().transform(), revision);
  // Catches changes that no pose shows: a first placement, a main camera that appears or goes
  // away, and edits to distance or metresPerUnit.
  if (!changed && entry.placed && entry.followedHead == (head != nullptr) &&
      entry.distance == canvas.distance && entry.plane.metresPerUnit == canvas.metresPerUnit)
    return false;
  entry.placed = true;
  entry.followedHead = head != nullptr;
  entry.distance = canvas.distance;
  const CanvasPlane plane =
      placeCanvas(canvas, head ? entry.headPose.position() : entry.pose.position(), entry.pose.rotation());
  // A changed pose need not move the plane: an object that shifts without turning leaves a
  // head-following canvas where it was. Returning false then spares its elements the work.
  if (plane == entry.plane) return false;
  entry.plane = plane;
  return true;
}

// clear() keeps a vector's capacity, so this one reservation lasts as long as the object does.
UiGeometry::UiGeometry(Host& host) : host_(host) { pendingStacks_.reserve(kPendingStacks); }

void UiGeometry::rebuild() {
  elements_.clear();
  canvases_.clear();
  index_.clear();
  nodes_.clear();
  nodeObjects_.clear();
  nodeEnd_.clear();
  pendingStacks_.clear();
  relayoutAll_ = false;
  // Walks depth first and makes nodes only for canvases and what lies below them; above the first
  // canvas the parent passed down stays -1. An object that is not alive drops out with its whole
  // subtree.
  auto walk = [this](auto& self, SceneObject& o, int parentNode) -> void {
    if (!o.isAlive()) return;
    const UiCanvas* canvas = o.getComponent<UiCanvas>();
    int node = -1;
    if (canvas || parentNode >= 0) {
      node = static_cast<int>(nodes_.size());
      nodes_.push_back(
          {parentNode, o.activeSelf(), canvas, o.getComponent<UiRect>(), o.getComponent<StackLayout>()});
      nodeObjects_.push_back(&o);
      nodeEnd_.push_back(0);
    }
    for (std::size_t i = 0; i < o.childCount(); ++i) self(self, *o.child(i), node);
    // Written once the children are done, so a subtree is the run of nodes from its own index up
    // to this end. A node 3 with just the children 4 and 5 ends at 6.
    if (node >= 0) nodeEnd_[static_cast<std::size_t>(node)] = static_cast<int>(nodes_.size());
  };
  host_.forEachRoot([&walk](SceneObject& root) { walk(walk, root, -1); });

  const std::size_t n = nodes_.size();
  indexKids(nodes_, kidStart_, kids_);
  placed_.resize(n);
  slots_.resize(n);
  placeNodes(nodes_, kidStart_, kids_, 0, n, placed_, slots_);
  canvasOfNode_.assign(n, -1);
  nodeElement_.assign(n, -1);
  index_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    index_.emplace(nodeObjects_[i], i);
    if (placed_[i].canvas < 0) continue;
    if (nodes_[i].canvas) {
      canvasOfNode_[i] = static_cast<int>(canvases_.size());
      CanvasEntry& entry = canvases_.emplace_back();
      entry.object = nodeObjects_[i];
      entry.canvas = nodes_[i].canvas;
      entry.node = static_cast<int>(i);
      // The plane must be placed before the elements below are made, as their world rectangles are
      // computed from it.
      updatePlane(entry);
    }
    // Placements name a canvas by its node, elements by its index in canvases_. A canvas node
    // comes before its descendants, so its entry already exists here.
    const int c = canvasOfNode_[static_cast<std::size_t>(placed_[i].canvas)];
    const CanvasEntry& canvas = canvases_[static_cast<std::size_t>(c)];
    Element e;
    e.object = nodeObjects_[i];
    e.canvasObject = canvas.object;
    e.canvas = canvas.canvas;
    e.control = nodeObjects_[i]->getComponent<Selectable>();
    e.local = placed_[i].rect;
    e.world = toWorld(canvas.plane, e.local);
    e.metresPerUnit = canvas.plane.metresPerUnit;
    e.canvasIndex = c;
    nodeElement_[i] = static_cast<int>(elements_.size());
    elements_.push_back(e);
  }
}

void UiGeometry::markShownChanged(const SceneObject& object) {
  // Work already due covers this change. With dirty_ set, index_ and nodes_ may also no longer
  // match the tree.
  if (dirty_ || relayoutAll_) return;
  const auto it = index_.find(&object);
  if (it == index_.end()) return;
  // Only a stack places its children by what is shown; anywhere else nothing moves.
  const int parent = nodes_[it->second].parent;
  if (parent < 0 || !nodes_[static_cast<std::size_t>(parent)].stack) return;
  // Kept within what was reserved, so that no steady frame allocates for it.
  if (pendingStacks_.size() == pendingStacks_.capacity())
    relayoutAll_ = true;
  else
    pendingStacks_.push_back(parent);
}

// What is shown decides only where a stack puts its children, never which canvas an element lies
// on, so the elements stay and take their new rectangles. Only the subtrees of the stacks whose
// children were shown or hidden are laid out again.
bool UiGeometry::relayout() {
  bool changed = false;
  const auto redo = [this, &changed](std::size_t from, std::size_t to) {
    // Visibility must be read again for the whole run before placing, because a stack looks ahead
    // at its children's flags. The object pointers date from the last rebuild, so a change to the
    // tree has to go through markDirty().
    for (std::size_t i = from; i < to; ++i) nodes_[i].shown = nodeObjects_[i]->activeSelf();
    placeNodes(nodes_, kidStart_, kids_, from, to, placed_, slots_);
    for (std::size_t i = from; i < to; ++i) {
      const int e = nodeElement_[i];
      if (e < 0) continue;
      Element& element = elements_[static_cast<std::size_t>(e)];
      // Elements that stay put are left out, so the version does not rise when, say, hiding the
      // last child of a stack of fixed heights moves nothing.
      if (element.local == placed_[i].rect) continue;
      element.local = placed_[i].rect;
      element.world = toWorld(canvases_[static_cast<std::size_t>(element.canvasIndex)].plane, element.local);
      changed = true;
    }
  };
  if (relayoutAll_) {
    redo(0, nodes_.size());
  } else {
    // Subtrees are runs of nodes, nested or apart: a stack inside one already done is passed over.
    std::sort(pendingStacks_.begin(), pendingStacks_.end());
    std::size_t done = 0;
    for (const int stack : pendingStacks_) {
      const auto from = static_cast<std::size_t>(stack);
      // Sorting puts an outer stack before those inside it. With 2, 4 and 9 pending and node 2's
      // subtree ending at 7, 4 is skipped and 9 is done. A stack listed twice is skipped the
      // second time, as its end lies past its own index.
      if (from < done) continue;
      done = static_cast<std::size_t>(nodeEnd_[from]);
      redo(from, done);
    }
  }
  pendingStacks_.clear();
  relayoutAll_ = false;
  return changed;
}

void UiGeometry::settleChanges() {
  if (dirty_) {
    // Cleared before the rebuild, so that a markDirty() made during it would stay set for the next
    // call.
    dirty_ = false;
    rebuild();
    ++version_;
  } else if ((relayoutAll_ || !pendingStacks_.empty()) && relayout()) {
    ++version_;
  }
}

void UiGeometry::refresh() {
  if (dirty_) {
    settle();  // the planes are placed afresh too
    return;
  }
  // Settling comes first, so that the loop below works from the new local rectangles.
  settle();
  bool moved = false;
  for (std::size_t c = 0; c < canvases_.size(); ++c) {
    CanvasEntry& entry = canvases_[c];
    if (!updatePlane(entry)) continue;
    const CanvasPlane& plane = entry.plane;
    moved = true;
    // A canvas's elements lie in the subtree of its node.
    const auto from = static_cast<std::size_t>(entry.node);
    const auto to = static_cast<std::size_t>(nodeEnd_[from]);
    for (std::size_t i = from; i < to; ++i)
      if (const int e = nodeElement_[i]; e >= 0) {
        Element& element = elements_[static_cast<std::size_t>(e)];
        // The subtree may hold a nested canvas, whose elements lie on another plane and are
        // handled by that canvas's own entry.
        if (element.canvasIndex == static_cast<int>(c)) element.world = toWorld(plane, element.local);
      }
  }
  if (moved) ++version_;
}

// Refreshes on each call, then goes from object to node to element. The pointer leads into
// elements_, which a rebuild clears and fills again.
const UiGeometry::Element* UiGeometry::find(const SceneObject& object) {
  refresh();
  const auto it = index_.find(&object);
  if (it == index_.end()) return nullptr;
  const int e = nodeElement_[it->second];
  return e < 0 ? nullptr : &elements_[static_cast<std::size_t>(e)];
}

std::optional<WorldRect> UiGeometry::worldRect(const SceneObject& object) {
  const Element* e = find(object);
  if (!e) return std::nullopt;
  return e->world;
}

// The reference is to the live list, so a later refresh changes what the caller sees through it.
const std::vector<UiGeometry::Element>& UiGeometry::elements() {
  refresh();
  return elements_;
}

}  // namespace trainer
