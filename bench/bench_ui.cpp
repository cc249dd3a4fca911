// UI at scale: a canvas with N controls (a button and its label each, in rows of panels), from 100
// to 30,000. For each size: a show/hide of one control with the frame that brings the UI geometry
// up to date (timed together, the whole frame), the same for a control in a stacked list beside
// the rows (its siblings move), and a steady view export (the sizes' exports timed in turns). Goals at 10,000
// controls: a show/hide at most 1 ms, a view export at most 2 ms; and the cost per control flat from 100 to
// 30,000 (the largest size's cost per control at most 1.5x the smallest's).
//
//   bench_ui
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Button.h"
#include "platform/Host.h"
#include "platform/PanelGroup.h"
#include "platform/Selectable.h"
#include "platform/StackLayout.h"
#include "platform/TextLabel.h"
#include "platform/UiCanvas.h"
#include "platform/UiRect.h"
#include "view/View.h"

namespace {

using namespace trainer;
using Clock = std::chrono::steady_clock;

constexpr double kFrame = 1.0 / 72.0;
constexpr int kPerRow = 50;
constexpr int kRepeats = 21;
constexpr int kRounds = 7;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  int controls;
  double showHideMs;
  double stackedShowHideMs;
  double exportMs;
};

// `target` shown or hidden, and the frame after it, timed together.
double showHideMs(Host& host, SceneObject& target) {
  std::vector<double> times;
  for (int i = 0; i < kRepeats; ++i) {
    host.runFrame(kFrame);
    const auto t0 = Clock::now();
    target.setActive(!target.activeSelf());
    host.runFrame(kFrame);
    times.push_back(ms(Clock::now() - t0));
  }
  return median(times);
}

// A list of a few controls stacked top to bottom on the canvas: showing or hiding one moves the
// ones below it. Returns the middle one.
SceneObject& addStackedList(SceneObject& canvas) {
  SceneObject& list = canvas.createChild("List");
  auto& rect = list.addComponent<UiRect>();
  rect.anchor = {1, 1};
  rect.size = {300, 400};
  rect.centre = {-150, -200};
  list.addComponent<StackLayout>().spacing = 4;
  SceneObject* middle = nullptr;
  for (int i = 0; i < 8; ++i) {
    SceneObject& item = list.createChild("Item " + std::to_string(i));
    item.addComponent<UiRect>().size = {0, 40};
    item.addComponent<Button>();
    item.createChild("Label").addComponent<TextLabel>().text = std::to_string(i);
    if (i == 4) middle = &item;
  }
  return *middle;
}

// One size's scene, built once; the exports of all sizes are timed in turns.
struct Scene {
  int controls = 0;
  std::unique_ptr<Host> host = std::make_unique<Host>();
  web::View view;
  SceneObject* target = nullptr;
  std::vector<double> exports;
};

void build(Scene& scene) {
  const int controls = scene.controls;
  scene.host->startScene("controls", [&](Host& h) {
    SceneObject& canvas = h.createObject("Canvas");
    canvas.transform().localPosition = {0, 1.5f, 2};
    canvas.addComponent<UiCanvas>().size = {kPerRow * 60.0f, (controls / kPerRow + 1) * 40.0f};
    SceneObject* row = nullptr;
    for (int i = 0; i < controls; ++i) {
      if (i % kPerRow == 0) {
        row = &canvas.createChild("Row " + std::to_string(i / kPerRow));
        row->addComponent<PanelGroup>();
        auto& rect = row->addComponent<UiRect>();
        rect.size = {kPerRow * 60.0f, 40};
        rect.centre = {0, -(i / kPerRow) * 40.0f};
      }
      SceneObject& b = row->createChild("B" + std::to_string(i));
      auto& rect = b.addComponent<UiRect>();
      rect.size = {50, 30};
      rect.centre = {(i % kPerRow) * 60.0f - kPerRow * 30.0f, 0};
      b.addComponent<Button>();
      b.createChild("Label").addComponent<TextLabel>().text = std::to_string(i);
      if (i == controls / 2) scene.target = &b;
    }
  });
  for (int i = 0; i < 3; ++i) {
    scene.host->runFrame(kFrame);
    scene.view.fill(*scene.host);
  }
}

// A few steady exports, each after a show/hide and the export that follows it.
void timeExports(Scene& scene, int count) {
  Host& host = *scene.host;
  for (int i = 0; i < count; ++i) {
    scene.target->setActive(!scene.target->activeSelf());
    host.runFrame(kFrame);
    scene.view.fill(host);
    // A steady export: nothing changed since the last.
    host.runFrame(kFrame);
    const auto t0 = Clock::now();
    scene.view.fill(host);
    scene.exports.push_back(ms(Clock::now() - t0));
  }
}

Figures measure(Scene& scene) {
  Figures f{scene.controls, showHideMs(*scene.host, *scene.target), 0, median(scene.exports)};
  // Added after the exports, which it would change.
  SceneObject& stacked = addStackedList(*scene.host->find("Canvas"));
  scene.host->runFrame(kFrame);
  f.stackedShowHideMs = showHideMs(*scene.host, stacked);
  return f;
}

}  // namespace

int main() {
  std::vector<Scene> scenes;
  scenes.reserve(5);
  for (int n : {100, 1000, 3000, 10000, 30000}) {
    scenes.emplace_back().controls = n;
    build(scenes.back());
  }
  // The sizes take turns, a few exports each, so a change in the machine's load meets every size
  // alike: the figure is a ratio of the largest size to the smallest.
  for (int round = 0; round < kRounds; ++round)
    for (Scene& scene : scenes) timeExports(scene, kRepeats / kRounds);
  std::vector<Figures> all;
  for (Scene& scene : scenes) {
    all.push_back(measure(scene));
    const Figures& f = all.back();
    fmt::print(
        "{:>6} controls: show/hide {:.2f} us ({:.5f} us a control), in a stack {:.2f} us, view export {:.3f} "
        "ms ({:.3f} us a control)\n",
        f.controls, f.showHideMs * 1000, f.showHideMs * 1000 / f.controls, f.stackedShowHideMs * 1000,
        f.exportMs, f.exportMs * 1000 / f.controls);
  }
  const Figures& at10k = all[3];
  const double worstShowHide = std::max(at10k.showHideMs, at10k.stackedShowHideMs);
  fmt::print(
      "show/hide at 10,000 controls (the slower of the two): {:.4f} ms   goal: at most 1 ms   ratio {:.4f}   "
      "{}\n",
      worstShowHide, worstShowHide / 1, worstShowHide <= 1 ? "met" : "MISSED");
  fmt::print("view export at 10,000 controls: {:.3f} ms   goal: at most 2 ms   ratio {:.2f}   {}\n",
             at10k.exportMs, at10k.exportMs / 2, at10k.exportMs <= 2 ? "met" : "MISSED");
  const auto perControl = [](const Figures& f, double value) { return value / f.controls; };
  const auto showHideFlat = [&](double Figures::*figure) {
    return perControl(all.back(), all.back().*figure) / perControl(all.front(), all.front().*figure);
  };
  const double showFlat =
      std::max(showHideFlat(&Figures::showHideMs), showHideFlat(&Figures::stackedShowHideMs));
  const double exportFlat =
      perControl(all.back(), all.back().exportMs) / perControl(all.front(), all.front().exportMs);
  fmt::print(
      "cost per control at 30,000 against 100: show/hide {:.4f}x, view export {:.2f}x   goal: at most 1.5x   "
      "{}\n",
      showFlat, exportFlat, showFlat <= 1.5 && exportFlat <= 1.5 ? "met" : "MISSED");
  const bool met = worstShowHide <= 1 && at10k.exportMs <= 2 && showFlat <= 1.5 && exportFlat <= 1.5;
  return met ? 0 : 1;
}
