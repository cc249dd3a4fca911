#include "platform/UiGeometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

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
  if (!rect) return parent;
  CanvasRect out;
  out.size = {rect->size.x == 0 ? parent.size.x : rect->size.x,
              rect->size.y == 0 ? parent.size.y : rect->size.y};
  out.centre = parent.centre + rect->anchor * parent.size * 0.5f + rect->centre;
  return out;
}

namespace {

// The slots of a stack's children, top to bottom; hidden children get a slot where they would
// go, but the others do not move for it.
void stackChildren(const std::vector<UiNode>& nodes, const std::vector<int>& kids, const StackLayout& stack,
                   UiPlacement& panel, std::vector<CanvasRect>& slots) {
  const CanvasRect& r = panel.rect;
  const float innerWidth = std::max(0.0f, r.size.x - 2 * stack.padding);
  const float innerHeight = std::max(0.0f, r.size.y - 2 * stack.padding);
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
  const float needed = fixed + stack.spacing * static_cast<float>(std::max(0, shown - 1));
  const float share = flexible > 0 ? std::max(0.0f, innerHeight - needed) / static_cast<float>(flexible) : 0;
  panel.overflow = std::max(0.0f, needed - innerHeight);

  float top = r.centre.y + r.size.y * 0.5f - stack.padding;
  for (int k : kids) {
    float h = givenHeight(k);
    if (h == 0) h = share;
    CanvasRect slot{{r.centre.x, top - h * 0.5f}, {innerWidth, h}};
    slots[static_cast<std::size_t>(k)] = slot;
    if (nodes[static_cast<std::size_t>(k)].shown) top -= h + stack.spacing;
  }
}

}  // namespace

std::vector<UiPlacement> layoutUi(const std::vector<UiNode>& nodes) {
  const std::size_t n = nodes.size();
  std::vector<UiPlacement> out(n);
  std::vector<std::vector<int>> kids(n);
  for (std::size_t i = 0; i < n; ++i)
    if (nodes[i].parent >= 0) kids[static_cast<std::size_t>(nodes[i].parent)].push_back(static_cast<int>(i));
  std::vector<CanvasRect> slots(n);
  std::vector<bool> slotted(n, false);

  for (std::size_t i = 0; i < n; ++i) {
    const UiNode& node = nodes[i];
    UiPlacement& p = out[i];
    if (node.canvas) {
      p.canvas = static_cast<int>(i);
      p.rect = {{0, 0}, node.canvas->size};
    } else if (node.parent >= 0 && out[static_cast<std::size_t>(node.parent)].canvas >= 0) {
      const UiPlacement& parent = out[static_cast<std::size_t>(node.parent)];
      p.canvas = parent.canvas;
      p.rect = placeRect(node.rect, slotted[i] ? slots[i] : parent.rect);
    } else {
      continue;
    }
    if (node.stack) {
      stackChildren(nodes, kids[i], *node.stack, p, slots);
      for (int k : kids[i]) slotted[static_cast<std::size_t>(k)] = true;
    }
  }
  return out;
}

// ---------------------------------------------------------------- the world

CanvasPlane placeCanvas(const UiCanvas& canvas, const glm::vec3& pivot, const glm::quat& rotation) {
  return {pivot + rotation * glm::vec3(0, 0, canvas.distance), rotation, canvas.metresPerUnit};
}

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
  const float length = glm::length(direction);
  if (length < 1e-9f) return std::nullopt;
  const glm::vec3 dir = direction / length;
  const glm::vec3 normal = rect.forward();
  const float facing = glm::dot(dir, normal);
  if (std::abs(facing) < 1e-6f) return std::nullopt;  // along the plane
  const float t = glm::dot(rect.centre - origin, normal) / facing;
  if (t < 0) return std::nullopt;
  const glm::vec3 offset = origin + dir * t - rect.centre;
  const float x = glm::dot(offset, rect.right), y = glm::dot(offset, rect.up);
  const float slack = 1e-5f;
  if (std::abs(x) > rect.size.x * 0.5f + slack || std::abs(y) > rect.size.y * 0.5f + slack)
    return std::nullopt;
  return t;
}

// ---------------------------------------------------------------- text

namespace {

std::size_t glyphCount(std::string_view text) {
  // UTF-8 continuation bytes do not start a glyph.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

float lineWidth(std::string_view line, float fontSize) {
  return static_cast<float>(glyphCount(line)) * kGlyphAdvance * fontSize;
}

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
      while (pos <= paragraph.size()) {
        std::size_t space = paragraph.find(' ', pos);
        if (space == std::string_view::npos) space = paragraph.size();
        const std::string_view word = paragraph.substr(pos, space - pos);
        pos = space + 1;
        if (word.empty()) continue;
        const std::size_t wordGlyphs = glyphCount(word);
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
      lines.push_back(std::move(current));
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

std::string textFitProblem(std::string_view text, float fontSize, bool wrap, glm::vec2 size) {
  if (fontSize <= 0) return fmt::format("the font size is {}; it must be more than 0", fontSize);
  const auto lines = wrapText(text, fontSize, size.x, wrap);
  for (const std::string& line : lines) {
    const float w = lineWidth(line, fontSize);
    if (w > size.x + kSlack)
      return fmt::format("{} \"{}\" is {:.0f} canvas units wide at font size {}; the label is {:.0f} wide",
                         wrap ? "the word" : "the line", line, w, fontSize, size.x);
  }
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

std::vector<UiProblem> checkUi(const std::vector<UiNode>& nodes, const std::vector<UiCheckNode>& extras) {
  std::vector<UiProblem> out;
  const auto placed = layoutUi(nodes);
  auto problem = [&](std::size_t i, const Component* c, std::string field, std::string message) {
    out.push_back({static_cast<int>(i), c, std::move(field), std::move(message)});
  };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const UiNode& n = nodes[i];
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
        out.back().warning = true;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------- the host's rectangles

CanvasPlane UiGeometry::currentPlane(const CanvasEntry& entry) const {
  const Transform& t = entry.object->transform();
  const Camera* head = entry.canvas->followsHead ? host_.mainCamera() : nullptr;
  const glm::vec3 pivot = head ? head->object().transform().position() : t.position();
  return placeCanvas(*entry.canvas, pivot, t.rotation());
}

void UiGeometry::rebuild() {
  elements_.clear();
  canvases_.clear();
  index_.clear();
  std::vector<UiNode>& nodes = nodes_;
  std::vector<SceneObject*>& objects = nodeObjects_;
  nodes.clear();
  objects.clear();
  auto walk = [&](auto& self, SceneObject& o, int parentNode) -> void {
    if (!o.isAlive()) return;
    const UiCanvas* canvas = o.getComponent<UiCanvas>();
    int node = -1;
    if (canvas || parentNode >= 0) {
      node = static_cast<int>(nodes.size());
      nodes.push_back(
          {parentNode, o.activeSelf(), canvas, o.getComponent<UiRect>(), o.getComponent<StackLayout>()});
      objects.push_back(&o);
    }
    for (std::size_t i = 0; i < o.childCount(); ++i) self(self, *o.child(i), node);
  };
  for (SceneObject* root : host_.roots()) walk(walk, *root, -1);

  const std::vector<UiPlacement> placed = layoutUi(nodes);
  std::unordered_map<int, int> canvasOfNode;
  nodeElement_.assign(nodes.size(), -1);
  index_.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (placed[i].canvas < 0) continue;
    if (nodes[i].canvas) {
      canvasOfNode[static_cast<int>(i)] = static_cast<int>(canvases_.size());
      CanvasEntry entry{objects[i], nodes[i].canvas, {}};
      entry.plane = currentPlane(entry);
      canvases_.push_back(entry);
    }
    const int c = canvasOfNode.at(placed[i].canvas);
    const CanvasEntry& canvas = canvases_[static_cast<std::size_t>(c)];
    Element e;
    e.object = objects[i];
    e.canvasObject = canvas.object;
    e.canvas = canvas.canvas;
    e.control = objects[i]->getComponent<Selectable>();
    e.local = placed[i].rect;
    e.world = toWorld(canvas.plane, e.local);
    e.metresPerUnit = canvas.plane.metresPerUnit;
    e.canvasIndex = c;
    index_.emplace(e.object, elements_.size());
    nodeElement_[i] = static_cast<int>(elements_.size());
    elements_.push_back(e);
  }
}

// What is shown decides only where a stack puts its children, never which canvas an element lies
// on, so the elements stay and take their new rectangles.
void UiGeometry::relayout() {
  for (std::size_t i = 0; i < nodes_.size(); ++i) nodes_[i].shown = nodeObjects_[i]->activeSelf();
  const std::vector<UiPlacement> placed = layoutUi(nodes_);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const int e = nodeElement_[i];
    if (e < 0) continue;
    Element& element = elements_[static_cast<std::size_t>(e)];
    element.local = placed[i].rect;
    element.world = toWorld(canvases_[static_cast<std::size_t>(element.canvasIndex)].plane, element.local);
  }
}

void UiGeometry::refresh() {
  if (dirty_) {
    dirty_ = false;
    shownChanged_ = false;
    rebuild();
    ++version_;
    return;
  }
  bool moved = false;
  if (shownChanged_) {
    shownChanged_ = false;
    relayout();
    moved = true;
  }
  for (std::size_t c = 0; c < canvases_.size(); ++c) {
    CanvasEntry& entry = canvases_[c];
    const CanvasPlane plane = currentPlane(entry);
    if (plane == entry.plane) continue;
    entry.plane = plane;
    moved = true;
    for (Element& e : elements_)
      if (e.canvasIndex == static_cast<int>(c)) e.world = toWorld(plane, e.local);
  }
  if (moved) ++version_;
}

const UiGeometry::Element* UiGeometry::find(const SceneObject& object) {
  refresh();
  auto it = index_.find(&object);
  return it == index_.end() ? nullptr : &elements_[it->second];
}

std::optional<WorldRect> UiGeometry::worldRect(const SceneObject& object) {
  const Element* e = find(object);
  if (!e) return std::nullopt;
  return e->world;
}

const std::vector<UiGeometry::Element>& UiGeometry::elements() {
  refresh();
  return elements_;
}

}  // namespace trainer
