/*
 * Checks the layout of a planned scene before any live object exists. It makes temporary
 * components from the plan's values, hands them to `checkUi` as a tree of nodes, and turns each
 * problem that comes back into an error or warning. A map from each temporary component to its
 * object and slot leads from a problem back to the place in the file.
 */
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "content/JsonPosition.h"
#include "content/SceneReaders.h"
#include "platform/Button.h"
#include "platform/Selectable.h"
#include "platform/StackLayout.h"
#include "platform/TextLabel.h"
#include "platform/UiCanvas.h"
#include "platform/UiGeometry.h"
#include "platform/UiRect.h"

namespace trainer::content::detail {

namespace {

// Stand-ins for the layout components of one object, given the file's values.
struct LayoutParts {
  // The nodes given to `checkUi` hold plain pointers to these, so the parts must live until it has
  // returned and its problems are handled.
  std::unique_ptr<UiCanvas> canvas;
  std::unique_ptr<UiRect> rect;
  std::unique_ptr<StackLayout> stack;
  std::unique_ptr<TextLabel> label;
  std::unique_ptr<Button> control;  // any button or toggle: only its place is looked at
};

template <class T>
T* fill(std::unique_ptr<T>& part, const PlannedComponent& pc) {
  if (!part) part = std::make_unique<T>();
  // Values that name an object or component are skipped: they are positions in the plan, with no
  // live target yet, so the part keeps its default there.
  for (const PlannedField& f : pc.fields)
    if (f.value.kind != ValueKind::Object && f.value.kind != ValueKind::Component)
      f.field->set(*part, f.value.literal);
  return part.get();
}

}  // namespace

void checkLayout(const SceneDraft& draft, ValueReader& values, IssueList& issues) {
  const auto& objects = draft.plan->objects;
  std::vector<LayoutParts> parts(objects.size());
  std::vector<UiNode> nodes(objects.size());
  std::vector<UiCheckNode> extras(objects.size());
  // Where each stand-in came from, so a problem names the component in the file.
  std::map<const Component*, std::pair<std::size_t, std::size_t>> origin;
  static const ValueType selectable = trainer::detail::componentType<Selectable>();

  for (std::size_t i = 0; i < objects.size(); ++i) {
    const PlannedObject& po = objects[i];
    UiNode& node = nodes[i];
    node.parent = po.parent;
    node.shown = true;  // every child in place: the tightest layout the scene can reach
    for (std::size_t slot = 1; slot < po.components.size(); ++slot) {
      const PlannedComponent& pc = po.components[slot];
      if (!pc.type) continue;
      const std::type_index type = pc.type->type;
      const Component* made = nullptr;
      // The first component of each kind becomes the node's part; the null tests keep a later one
      // from replacing it.
      if (type == typeid(UiCanvas) && !node.canvas) {
        made = node.canvas = fill(parts[i].canvas, pc);
      } else if (type == typeid(UiRect) && !node.rect) {
        made = node.rect = fill(parts[i].rect, pc);
      } else if (type == typeid(StackLayout) && !node.stack) {
        made = node.stack = fill(parts[i].stack, pc);
      } else if (type == typeid(TextLabel) && !extras[i].label) {
        made = extras[i].label = fill(parts[i].label, pc);
      } else if (!extras[i].control && values.fits(selectable, *pc.type)) {
        // A plain Button stands for whatever Selectable the file names, and none of the file's
        // fields are set on it.
        parts[i].control = std::make_unique<Button>();
        made = extras[i].control = parts[i].control.get();
      }
      if (made) origin.emplace(made, std::pair(i, slot));
    }
  }

  for (const UiProblem& p : checkUi(nodes, extras)) {
    // at() throws for an unknown component, so `checkUi` must name only components it was given.
    const auto [object, slot] = origin.at(p.component);
    const int o = static_cast<int>(object), s = static_cast<int>(slot);
    std::string at = draft.componentPointer(o, s);
    // A problem may concern a value the file leaves at its default. Then there is no field to
    // point at, and the pointer stays on the component.
    if (!p.field.empty()) {
      const Json* c = draft.component(o, s).json;
      const auto fields = c ? c->find("fields") : Json::const_iterator();
      if (c && fields != c->end() && fields->is_object() && fields->contains(p.field))
        at += "/fields/" + pointerStep(p.field);
    }
    const std::string& typeName = objects[object].components[slot].type->name;
    if (p.warning)
      issues.warning(at, draft.pathOf(object), p.field, typeName + ": " + p.message);
    else
      issues.error(at, draft.pathOf(object), p.field, typeName + ": " + p.message);
  }
}

}  // namespace trainer::content::detail
