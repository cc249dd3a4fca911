#pragma once
// The fixture every test builds on: a host with a fixed frame time that runs frames or seconds,
// finds objects by path, clicks and toggles through the UI input, and reads the log.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/PanelGroup.h"
#include "support/LogLines.h"
#include "support/RunUntil.h"

namespace trainer::testing {

// Records every post; a test finishes them when it likes.
class FakeWebClient : public WebClient {
 public:
  struct Post {
    std::string url;
    std::string body;
    std::shared_ptr<WebRequest> request;
  };
  std::shared_ptr<WebRequest> postForm(const std::string& url, const std::string& body) override {
    posts.push_back({url, body, std::make_shared<WebRequest>()});
    if (autoStatus) posts.back().request->finish(autoStatus, "");
    return posts.back().request;
  }
  void poll() override {}
  std::vector<Post> posts;
  long autoStatus = 0;  // when set, requests finish at once with this status
};

class TestHost {
 public:
  explicit TestHost(double fps = 72.0, Services services = {}, Settings settings = {})
      : host(std::move(services), std::move(settings)), dt(1.0 / fps), log_(host.log()) {}

  Host host;
  double dt;

  void frame(int count = 1) {
    for (int i = 0; i < count; ++i) host.runFrame(dt);
  }
  // Runs the frames that fall within the next `s` seconds of scene time.
  void seconds(double s) { frame(static_cast<int>(std::ceil(s / (dt * host.timeScale()) - 1e-6))); }
  // Runs frames until `done` holds; false if it did not within `maxSeconds`.
  bool runUntil(const std::function<bool()>& done, double maxSeconds = 60) {
    return testing::runUntil(
        done, [this] { frame(); }, [this] { return host.time(); }, maxSeconds);
  }

  void scene(const std::function<void(Host&)>& build, const std::string& name = "Test Scene") {
    host.startScene(name, build);
  }

  SceneObject& obj(const std::string& path) {
    SceneObject* o = host.find(path);
    if (!o) throw std::runtime_error("no object at " + path);
    return *o;
  }
  template <class T>
  T& get(const std::string& path) {
    T* c = obj(path).getComponent<T>();
    if (!c) throw std::runtime_error("no such component at " + path);
    return *c;
  }

  // Clicks (or flips) the control at `path` through the UI input of the next frame.
  bool click(const std::string& path) {
    Selectable* control = obj(path).getComponent<Selectable>();
    if (!control) throw std::runtime_error("no control at " + path);
    bool clicked = false;
    Ref<Selectable> ref(control);
    host.queueInput([&, ref] { clicked = ref && host.click(*ref); });
    frame();
    return clicked;
  }

  // The host's log lines since the fixture was made (or last cleared), in order.
  const std::vector<std::string>& logLines() const { return log_.lines(); }
  void clearLog() { log_.clear(); }
  bool logged(const std::string& line) const {
    for (const auto& l : logLines())
      if (l == line) return true;
    return false;
  }
  // The frame index whose time is the first at or after `t` seconds.
  std::uint64_t frameAt(double t) const { return static_cast<std::uint64_t>(std::ceil(t / dt - 1e-6)); }

 private:
  LogLines log_;
};

}  // namespace trainer::testing
