/*
 * Walks the restaurant scenario from its first panel to a chosen one, gives one answer there and
 * compares what that answer changed with a row of a table. Each check builds a fresh scene, drives
 * a route of earlier answers and notes counts, colours, flags and buttons before answering,
 * because the route has already changed them. The run then goes to the last frame before the next
 * panel opens or the next scene loads, so that a step one frame early is caught. Further tests
 * follow longer routes, where state left by earlier blocks matters, and check the stored run time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "RestaurantScene.h"
#include "records/Keys.h"

namespace trainer {
namespace {

using testing::RestaurantScene;
namespace routes = testing::routes;
using Blocks = std::vector<std::string>;

// The choices the controller remembers across blocks, which decide where a later block leads: with
// eightB set, FOURTEEN goes to TEN instead of FIFTEEN. The defaulted comparison covers every flag,
// so one set by mistake fails a check as surely as one left unset.
struct RouteFlags {
  bool eightA = false, eightB = false, thirteenC = false;
  friend bool operator==(const RouteFlags&, const RouteFlags&) = default;
};
RouteFlags routeFlags(const VideoControllerTamwickSampel& c) {
  return {c.eightAChosen(), c.eightBChosen(), c.thirteenCChosen()};
}

// Counts plays rather than asking what sounds now, because a route can have played the same
// voice-over before: on the way to THIRTEEN, VO_9 has already run once, and only the count shows
// its second play.
std::map<std::string, int> voiceCounts(RestaurantScene& s) {
  std::map<std::string, int> out;
  for (const char* v : RestaurantScene::kVoices) out[v] = s.voice(v).playCount();
  return out;
}

int goofs(const RestaurantScene& s) {
  const auto& lines = s.t.logLines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), "Menu choosing is goofed"));
}

// One row of the scenario graph, checked at the moment the next panel opens (for an ending, in
// the last frame before the scene changes).
struct Row {
  const char* open;
  routes::Route route;  // from ONE to `open`
  const char* clip;
  const char* next;   // "": the scenario ends
  const char* armed;  // the only armed block afterwards
  const char* voice;  // "": none
  const char* idle;   // the idle loop; "": Player2 keeps the clip it had
  // Overlays this answer fades: name+ faded in, name- faded out, name~ fading out.
  std::set<std::string> spheres = {};
  std::set<std::string> off = {};  // buttons this answer switches off
  RouteFlags chosen = {};          // route flags this answer sets
};

const std::set<std::string> kItemsOut{"EmptyTraySphere~", "CupSphere~", "MeatSphere~", "SidesSphere~",
                                      "BreadSphere~"};

void checkRow(const Row& r) {
  RestaurantScene s;
  s.build();
  s.finishIntro();
  s.drive(r.route);
  ASSERT_EQ(s.openPanels(), Blocks{r.open}) << "the route does not lead to the row";

  const auto voicesBefore = voiceCounts(s);
  std::map<std::string, int> writesBefore;
  std::map<std::string, Color> colorBefore;
  for (const char* o : RestaurantScene::kOverlays) {
    writesBefore[o] = s.material(o).writeCount();
    colorBefore[o] = s.material(o).getColor("_Color");
  }
  std::set<std::string> offBefore;
  for (const auto& b : RestaurantScene::kButtons)
    if (!s.button(b.field).activeSelf()) offBefore.insert(b.field);
  const RouteFlags flagsBefore = routeFlags(*s.ctl);
  const std::string idleBefore = s.idlePlayer().clip()->name;

  const std::string open = r.open;
  const bool ends = *r.next == '\0';
  const bool delayed = open == "5" || open == "9" || open == "18";
  // A clip starts 3 s after its answer, and the blocks of FIVE, NINE and EIGHTEEN add 3 s more, so
  // with the 4 s clip the next panel is due at 7 s or at 10 s.
  const double T = RestaurantScene::kClip + 3.0 + (delayed ? 3.0 : 0.0);
  // An ending loads the next scene 1.78 s after its fader step. FIFTEEN takes that step 1.3 s
  // before the clip's end, at 5.7 s, which gives about 7.48 s; NINETEEN takes it at the clip's
  // end, which gives 8.78 s.
  const double due = !ends ? T : open == "15" ? s.after(T - 1.3, 1.78) : T + 1.78;

  s.answer(r.clip);
  s.frame(static_cast<int>(s.t.frameAt(due)));
  // The frames run so far stop just short of the due one. For an ending that frame has to wait
  // until the end of this function, because the checks in between read scene objects that are gone
  // once the scene changes.
  if (ends) {
    ASSERT_FALSE(s.ended()) << "ended early";
  } else {
    EXPECT_FALSE(s.isOpen(r.next)) << "opened before the clip's end";
    s.frame();
    EXPECT_EQ(s.openPanels(), Blocks{r.next});
    EXPECT_FLOAT_EQ(s.panel(r.next).alpha, 1.0f);
    EXPECT_EQ(s.panel(r.open).alpha, 0.0f);
  }

  EXPECT_EQ(s.ctl->armedBlocks(), Blocks{r.armed});
  std::set<std::string> played;
  for (const auto& [name, count] : voiceCounts(s))
    if (count != voicesBefore.at(name)) played.insert(name);
  EXPECT_EQ(played, *r.voice ? std::set<std::string>{r.voice} : std::set<std::string>{});

  std::set<std::string> faded;
  for (const char* o : RestaurantScene::kOverlays) {
    if (s.material(o).writeCount() == writesBefore[o]) continue;
    const float a = s.tint(o);
    // An ending is read before its fades need be over, so any alpha below 1 counts as fading out
    // there. Otherwise the fade must be within 0.05 of either end; a half-done one gives "?",
    // which no row expects.
    faded.insert(std::string(o) + (ends && a < 1 ? "~" : a >= 0.95f ? "+" : a <= 0.05f ? "-" : "?"));
  }
  EXPECT_EQ(faded, r.spheres);
  // The fade-out of the items together writes "_Tint" only.
  if (ends) {
    for (const char* o : RestaurantScene::kOverlays)
      EXPECT_EQ(s.material(o).getColor("_Color"), colorBefore[o]) << o << " \"_Color\"";
  }

  std::set<std::string> off;
  for (const auto& b : RestaurantScene::kButtons)
    if (!s.button(b.field).activeSelf() && !offBefore.count(b.field)) off.insert(b.field);
  EXPECT_EQ(off, r.off);

  const RouteFlags expectedFlags{flagsBefore.eightA || r.chosen.eightA, flagsBefore.eightB || r.chosen.eightB,
                                 flagsBefore.thirteenC || r.chosen.thirteenC};
  EXPECT_EQ(routeFlags(*s.ctl), expectedFlags);

  EXPECT_EQ(s.idlePlayer().clip()->name, *r.idle ? r.idle : idleBefore);
  // NINETEEN has no step that restarts the idle player.
  EXPECT_EQ(s.idlePlayer().isPlaying(), open != "19");

  if (ends) {
    s.frame();
    EXPECT_TRUE(s.ended()) << "the scene at build index 4 was not loaded";
  }
}

// Some rows share a panel and an answer and differ in the route, since the remembered flags change
// the outcome: SIXTEEN answered "x" goes to TEN after "8A" and to SEVENTEEN when reached from
// THIRTEEN. Answers go through the binding and not through a button, so a route can give one even
// after its button was switched off.
TEST(RestaurantGraph, EveryAnswerLeadsWhereTheScenarioGraphSays) {
  using namespace routes;
  const Row rows[] = {
      {"1", {}, "1A", "1A", "1A", "", "IdleLoop2"},
      {"1", {}, "1B", "2", "2", "", "IdleLoop2"},
      {"1A", toOneA, "x", "2", "2", "", "IdleLoop2"},
      {"2", toTwo, "x", "3", "3", "", "IdleLoop2"},
      {"3", toThree, "x", "5", "5", "VO_5", "IdleLoop2", {"darkSphere+"}},
      {"5", toFive, "x", "6", "6", "", "IdleLoopWaxPaper", {"darkSphere-"}},
      {"6", toSix, "x", "7", "7", "VO_7", "IdleLoopWaxPaper"},
      {"7", toSeven, "9", "9", "9", "VO_9", "IdleLoop2", {"darkSphere+"}, {"button13C", "button8C"}},
      {"7", toSeven, "7B 1", "8", "8", "VO_8", "IdleLoopWaxPaper"},
      {"8", toEight, "8A", "16", "16", "VO_16", "", {}, {"button13A", "button15A"}, {.eightA = true}},
      {"8", toEight, "8B", "14", "14", "VO_14", "IdleLoop2", {}, {"button13B"}, {.eightB = true}},
      {"8", toEight, "9", "9", "9", "VO_9", "IdleLoopDARKNESS", {"darkSphere+"}, {"button13C"}},
      {"9", toNineAfterThirteen, "x", "15", "15", "VO_15", "IdleLoop2", {"darkSphere-"}},
      {"9", toNine, "x", "10", "10", "VO_10", "IdleLoop2", {"darkSphere-", "EmptyTraySphere+"}},
      {"10", toTen, "x", "11", "11", "", "IdleLoopMeatScale"},
      {"11", toEleven, "x", "12", "12", "VO_12", "IdleLoop2", {"MeatSphere+"}},
      {"12", toTwelve, "x", "13", "13", "VO_13", "IdleLoop2", {"SidesSphere+"}},
      {"13", toThirteen, "9", "9", "9", "VO_9", "IdleLoopDARKNESS", {"darkSphere+"}, {}, {.thirteenC = true}},
      {"13", toThirteen, "13A", "16", "16", "VO_16", "IdleLoop2"},
      {"13", toThirteen, "8B", "14", "14", "VO_14", "IdleLoop2"},
      {"14",
       toFourteenAfterEight,
       "x",
       "10",
       "10",
       "VO_10",
       "IdleLoop2",
       {"BreadSphere+", "EmptyTraySphere+"}},
      {"14", toFourteen, "x", "15", "15", "VO_15", "IdleLoop2", {"BreadSphere+"}},
      {"15", toFifteen, "15A", "16", "16", "VO_16", "IdleLoop2"},
      {"15", toFifteen, "15B", "18", "18", "VO_18", "IdleLoopDARKNESS", {"darkSphere+"}, {"button17A"}},
      {"15", toFifteen, "15C", "", "15", "", "IdleLoop2", kItemsOut},
      {"16", toSixteenAfterEight, "x", "10", "10", "VO_10", "IdleLoop2", {"CupSphere+", "EmptyTraySphere+"}},
      {"16", toSixteen, "x", "17", "17", "VO_17", "IdleLoop2", {"CupSphere+"}},
      {"16", toSixteen, "17A", "17", "17", "VO_17", "IdleLoopDARKNESS", {"CupSphere+"}},
      {"17", toSeventeen, "x", "18", "18", "VO_18", "IdleLoopDARKNESS", {"darkSphere+"}},
      {"18", toEighteen, "x", "19", "19", "VO_19", "IdleLoop2", {"darkSphere-"}},
      {"19", toNineteen, "19B", "", "19", "", "IdleLoop2", kItemsOut},
      {"19", toNineteen, "x", "", "19", "", "IdleLoop2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("panel ") + r.open + ", answer \"" + r.clip + "\"");
    checkRow(r);
  }
}

// An unknown name still makes the answered panel go away, but flags, voice-overs and the armed
// block must stay as they were. ONE, SEVEN and EIGHT log the message, THIRTEEN and FIFTEEN do not.
TEST(RestaurantGraph, AnUnknownNameOnABranchingPanelMovesNoFlagAndShowsNoPanel) {
  struct Case {
    const char* open;
    routes::Route route;
    const char* clip;
    int goofs;
  };
  const Case cases[] = {
      {"1", {}, "1C", 1},
      {"7", routes::toSeven, "7C", 1},
      {"8", routes::toEight, "8C", 1},
      {"13", routes::toThirteen, "13B", 0},
      {"15", routes::toFifteen, "15D", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("panel ") + c.open + ", answer \"" + c.clip + "\"");
    RestaurantScene s;
    s.build();
    s.finishIntro();
    s.drive(c.route);
    ASSERT_EQ(s.openPanels(), Blocks{c.open});
    const RouteFlags flags = routeFlags(*s.ctl);
    const auto voices = voiceCounts(s);

    s.answer(c.clip);
    // 9 s lies past the 7 s at which a next panel would open and past FIFTEEN's ending at about
    // 7.48 s, so a step taken by mistake has happened by now.
    s.frame(static_cast<int>(s.t.frameAt(RestaurantScene::kClip + 5)));

    EXPECT_EQ(goofs(s), c.goofs);
    EXPECT_EQ(s.ctl->armedBlocks(), Blocks{c.open});
    EXPECT_EQ(routeFlags(*s.ctl), flags);
    EXPECT_EQ(voiceCounts(s), voices);
    for (const char* p : RestaurantScene::kPanels) EXPECT_EQ(s.panel(p).alpha, 0.0f) << "panel " << p;
    // FIFTEEN still opens SIXTEEN, which nothing faded in.
    EXPECT_EQ(s.openPanels(), std::string(c.open) == "15" ? Blocks{"16"} : Blocks{});
    // EIGHT reloads the idle player even for an unknown name: the route left IdleLoopWaxPaper
    // there, and IdleLoop2 replaces it.
    if (std::string(c.open) == "8") {
      EXPECT_EQ(s.idlePlayer().clip()->name, "IdleLoop2");
    }
  }
}

// Counts the fade-ins of the tray: each starts from a lower alpha than the last one written.
struct TrayWatch {
  int fadeIns = 0;
  float last = 0;
  void watch(RestaurantScene& s) {
    s.onFrame = [this, &s] {
      const float a = s.tint("EmptyTraySphere");
      // Alpha rises during a fade-in, so a drop means that a new one began: 0, 0.4, 1, 0.1 counts
      // two. A restart that first writes exactly 0 is caught one frame later by the test of the
      // last value. A fade-out would count on every falling frame, so this suits routes that do
      // not reach an ending.
      if (a > 0 && (last <= 0 || a < last)) ++fadeIns;
      last = a;
    };
  }
};

TEST(RestaurantRoutes, EightAOpensSixteenThenTenAndSwitchesOffTheOtherWaysToSixteen) {
  RestaurantScene s;
  s.build();
  s.finishIntro();
  TrayWatch tray;
  tray.watch(s);
  s.drive(routes::toSeven);
  EXPECT_EQ(s.answerAndWait("7B 1"), "8");
  EXPECT_EQ(s.answerAndWait("8A"), "16");
  EXPECT_EQ(s.answerAndWait("x"), "10");
  EXPECT_EQ(s.voice("VO_17").playCount(), 0);
  EXPECT_EQ(s.answerAndWait("x"), "11");
  EXPECT_EQ(s.answerAndWait("x"), "12");
  EXPECT_EQ(s.answerAndWait("x"), "13");
  EXPECT_FALSE(s.button("button13A").activeInHierarchy());
  EXPECT_TRUE(s.button("button13B").activeInHierarchy());
  EXPECT_TRUE(s.button("button13C").activeInHierarchy());
  EXPECT_EQ(s.answerAndWait("8B"), "14");
  EXPECT_EQ(s.answerAndWait("x"), "15");
  EXPECT_FALSE(s.button("button15A").activeInHierarchy());
  // Blocks 16, 12 and 14 each ran the tray step.
  EXPECT_EQ(tray.fadeIns, 1);
}

TEST(RestaurantRoutes, ThirteenNineLeadsToNineThenFifteenWithItsVoiceOver) {
  RestaurantScene s;
  s.build();
  s.finishIntro();
  TrayWatch tray;
  tray.watch(s);
  s.drive(routes::toThirteen);
  EXPECT_EQ(s.answerAndWait("9"), "9");
  EXPECT_TRUE(s.ctl->thirteenCChosen());
  // The route to THIRTEEN has already passed TEN, so the check below is that this count stays, not
  // that it is 0.
  const int tens = s.voice("VO_10").playCount();
  EXPECT_EQ(s.answerAndWait("x"), "15");
  EXPECT_EQ(s.voice("VO_15").playCount(), 1);
  EXPECT_EQ(s.voice("VO_10").playCount(), tens);
  // Block 9 ran twice and block 12 once.
  EXPECT_EQ(tray.fadeIns, 1);
}

TEST(RestaurantEnd, TheRunClockIsStoredTruncatedJustBeforeTheNextSceneLoads) {
  RestaurantScene s;
  s.build();
  s.finishIntro();
  s.drive(routes::toNineteen);
  // 8.78 s pass between the last answer and the scene change, so the answer is given at about 4
  // min 59.12 s. A target of 7.9 s tells truncation from rounding, which would store 8.
  const double end = RestaurantScene::kClip + 3.0 + 1.78;
  // Answer NINETEEN so that the run ends with 5 min 7.9 s on the clock.
  ASSERT_TRUE(s.runUntil(
      [&] { return s.ctl->runClockMinutes() == 4 && s.ctl->runClockSeconds() >= 67.9f - end; }, 400));
  s.answer("x");
  s.frame(static_cast<int>(s.t.frameAt(end)));
  ASSERT_FALSE(s.ended());
  EXPECT_EQ(s.ctl->runClockMinutes(), 5.0f);
  EXPECT_GT(s.ctl->runClockSeconds(), 7.8f);
  EXPECT_LT(s.ctl->runClockSeconds(), 7.95f);
  // Nothing is stored up to the frame before the change; the single frame below both writes the
  // two values and loads the scene.
  EXPECT_EQ(s.t.host.prefs().getInt(keys::TamwickTimeSec), 0);

  s.frame();
  ASSERT_TRUE(s.ended());
  EXPECT_EQ(s.t.host.prefs().getInt(keys::TamwickTimeSec), 7);
  EXPECT_EQ(s.t.host.prefs().getInt(keys::TamwickTimeMin), 5);
}

}  // namespace
}  // namespace trainer
