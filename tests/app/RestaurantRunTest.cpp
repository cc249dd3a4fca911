// Whole restaurant runs of the bundled content, through the built program: the demo, the routes
// that together pass every row of the scenario graph, the board across runs, and the upload.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRun.h"
#include "support/FormServer.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = TRAINER_SOURCE_DIR;
const std::string kContent = kSource + "/content";
const std::string kScripts = kSource + "/tests/app/scripts/";
constexpr double kFrame = 1.0 / 72.0;
const char* kResults = "Saved_Information_TamwickModule.csv";

using trainer::apptest::readFile;
using trainer::apptest::Result;
using trainer::testing::FormServer;
const auto& shellQuoted = trainer::apptest::quoted;

// The scene time of the first echoed action after the echo of `action`: the scripted trainee
// echoes its next command in the frame in which the previous one was done.
double timeOfNextAction(const std::string& out, const std::string& action) {
  std::istringstream lines(out);
  std::string line;
  bool seen = false;
  while (std::getline(lines, line)) {
    const auto close = line.find("] ");
    if (line.rfind('[', 0) != 0 || close == std::string::npos) continue;
    const std::string rest = line.substr(close + 2);
    if (seen && rest.rfind("> ", 0) == 0) return std::stod(line.substr(1, close - 1));
    seen = seen || rest == action;
  }
  return -1;
}

// The scene time of the echo of `action` itself.
double timeOf(const std::string& out, const std::string& action) {
  const std::string needle = "] " + action + "\n";
  const auto at = out.find(needle);
  if (at == std::string::npos) return -1;
  const auto open = out.rfind('[', at);
  return std::stod(out.substr(open + 1, at - open - 1));
}

double clipLength(const std::string& name) {
  const auto list = nlohmann::json::parse(readFile(kContent + "/scenes.json"));
  for (const auto& clip : list["clips"])
    if (clip["name"] == name) return clip["length"].get<double>();
  ADD_FAILURE() << "no clip " << name;
  return 0;
}

class RestaurantRun : public trainer::apptest::ProgramRun {
 protected:
  Result run(const std::string& args) { return program(args + " --content " + shellQuoted(kContent)); }
  // A route script of tests/app/scripts on a data directory of its own (or a shared one).
  Result route(const std::string& script, const fs::path& data) {
    return run("run --click-timeout 40 --script " + shellQuoted(kScripts + script) + " --data-dir " +
               shellQuoted(data));
  }
  // Every stored key with its value as text, read back through `trainer prefs dump`.
  std::map<std::string, std::string> prefs(const fs::path& data) {
    const std::string cmd = std::string("'") + TRAINER_BINARY + "' prefs --data-dir " + shellQuoted(data) +
                            " dump >" + shellQuoted(dir_ / "dump");
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::istringstream lines(readFile(dir_ / "dump"));
    std::string line, body;
    while (std::getline(lines, line)) body += (body.empty() ? "" : ",") + line;
    std::map<std::string, std::string> out;
    const auto dump = nlohmann::json::parse("{" + body + "}");
    for (const auto& [key, value] : dump.items())
      out[key] = value.is_string() ? value.get<std::string>() : value.dump();
    return out;
  }
  // The run clock stored at the scenario end, in seconds.
  static int storedRunSeconds(std::map<std::string, std::string>& p) {
    return std::stoi(p["TamwickTimeMin"]) * 60 + std::stoi(p["TamwickTimeSec"]);
  }
  static std::string storedRunTime(std::map<std::string, std::string>& p) {
    const auto two = [](const std::string& n) { return n.size() < 2 ? "0" + n : n; };
    return two(p["TamwickTimeMin"]) + ":" + two(p["TamwickTimeSec"]);
  }
};

// The answer records of the demo's route, every answer right.
const std::map<std::string, std::string> kPerfectRecords = {
    {"1", "Greet and smile, Correct"},
    {"1A", "Recommend the lunch special, Correct"},
    {"2", "Repeat the order back, Correct"},
    {"3", "Wash hands and put on gloves, Correct"},
    {"4", ""},
    {"5", "Wax paper [C], Clean cutting board [C], Serrated knife [C], 3/3"},
    {"6", "On the cutting board, Correct"},
    {"7", "Plan the order out loud, Correct"},
    {"8", "Toast the bread, Correct"},
    {"9", "Check the allergen chart, Correct"},
    {"10", "Take slices off until it reads 4 oz, Correct"},
    {"11", "Onto the wax paper, Correct"},
    {"12", "Coleslaw [C], Potato salad [C], 2/2"},
    {"13", "Ask if they need anything else, Correct"},
    {"14", "Use the tongs, Correct"},
    {"15", "Offer the drink, Correct"},
    {"16", "Ice first, then tea, lid on, Correct"},
    {"17", "Apologise and call the manager, Correct"},
    {"18", "Cash [C], Card [C], 2/2"},
    {"19", "Hand over the tray and thank them, Correct"},
    {"Bonus Question", "Correct"},
    {"TamwickInitials", "ABC"},
    {"TamwickScore", "100"},
    {"ScoreUploaded", "1"},
};

TEST_F(RestaurantRun, DemoPlaysAPerfectRunAndEndsWithTheSummary) {
  const fs::path data = dir_ / "data";
  const Result r = run("demo --data-dir " + shellQuoted(data));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* line : {"] > type ABC\n", "] Tamwick Initials ABC\n", "] > scene 3. Tamwick Restaurant\n",
                           "] Current Score: 94\n", "] Confetti!\n", "] Confetti Pop\n",
                           "] Missin' the save file boss, gonna make it then do the stuff.\n", "] ABC 100\n",
                           "] upload failed (no upload endpoint set); kept in the outbox\n",
                           "] upload attempted\n", "] > scene 6. Tamwick Scoreboard\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  EXPECT_EQ(r.out.find("Menu choosing is goofed"), std::string::npos);

  auto p = prefs(data);
  for (const auto& [key, value] : kPerfectRecords) EXPECT_EQ(p[key], value) << key;
  const std::string time = storedRunTime(p);
  EXPECT_GT(storedRunSeconds(p), 0);

  EXPECT_EQ(readFile(data / kResults), "Initials,Score\nABC,100\n");
  const std::string outbox = readFile(data / "Upload_Outbox.txt");
  EXPECT_EQ(std::count(outbox.begin(), outbox.end(), '\n'), 1) << outbox;
  // The run's identity in the outbox, a tab, then the form exactly as it is sent.
  const auto tab = outbox.find('\t');
  ASSERT_NE(tab, std::string::npos) << outbox;
  EXPECT_EQ(outbox.find("entry.381855013=ABC&entry.585001410=100&entry.933474716="), tab + 1) << outbox;
  const std::string id = outbox.substr(0, tab);

  const std::string summary =
      "Summary\n  initials: ABC\n  score:    100\n  time:     " + time +
      "\n  results:  " + (data / kResults).string() +
      " (1 run, the last \"ABC,100\")\n  endpoint: (none set)\n  upload:   run " + id +
      " failed (no upload endpoint set); kept in the outbox; \"upload attempted\" logged";
  const auto at = r.out.find(summary);
  ASSERT_NE(at, std::string::npos) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
  EXPECT_EQ(r.out.find('\n', at + summary.size()), r.out.size() - 1) << "the summary ends the output";
}

struct Route {
  const char* script;
  const char* row;                 // the results row
  std::vector<std::string> unset;  // question keys the route never answers
  bool answersOneA;
};

// Together with the demo, these pass every row of the scenario graph; the scripts check the
// records, the score, the end scene's summary and the board as they go.
const Route kRoutes[] = {
    {"restaurant_drink_first.trainee", "DRK,48", {"4", "9", "17"}, false},
    {"restaurant_rushed.trainee", "RSH,57", {"4", "8", "14", "15"}, true},
    {"restaurant_break.trainee", "BRK,37", {"4", "16", "17", "18", "19"}, false},
};

TEST_F(RestaurantRun, RoutesPassEveryRowOfTheScenarioGraph) {
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.script);
    const fs::path data = dir_ / route.script;
    const Result r = this->route(route.script, data);
    ASSERT_EQ(r.code, 0) << r.err << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_EQ(r.out.find("Menu choosing is goofed"), std::string::npos);
    EXPECT_EQ(readFile(data / kResults), std::string("Initials,Score\n") + route.row + "\n");

    auto p = prefs(data);
    for (const auto& key : route.unset) EXPECT_EQ(p.at(key), "") << key;
    // A new run leaves "1A" alone, and the start scene wiped the store before this one.
    EXPECT_EQ(p.count("1A") == 1, route.answersOneA);

    // The run clock stored at the end is the restaurant's stay, to within the fractions that the
    // clock drops at each whole minute.
    const double begun = timeOfNextAction(r.out, "> scene 3. Tamwick Restaurant");
    const double ended = timeOfNextAction(r.out, "> scene 4. Bonus Point Scene");
    ASSERT_GT(begun, 0);
    ASSERT_GT(ended, begun);
    EXPECT_NEAR(storedRunSeconds(p), ended - begun, 1.0);
  }
}

// "15C" ends the run 0.48 s after the clip's end (T = clip + 3 s), NINETEEN's answers 1.78 s after it.
TEST_F(RestaurantRun, EndingsLoadTheBonusSceneAtTheirOwnDelay) {
  struct Ending {
    const char* script;
    const char* answer;
    const char* clip;
    double afterClip;
  };
  const Ending endings[] = {
      {"restaurant_break.trainee", "> click Canvas/15/Leave for your break", "15C", 0.48},
      {"restaurant_rushed.trainee", "> click Canvas/19/Hand over the tray and thank them", "19B", 1.78}};
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.clip);
    const Result r = route(e.script, dir_ / e.clip);
    ASSERT_EQ(r.code, 0) << r.err;
    // The click lands in the frame after its echo.
    const double answered = timeOf(r.out, e.answer) + kFrame;
    const double loaded = timeOfNextAction(r.out, "> scene 4. Bonus Point Scene");
    ASSERT_GT(answered, 0);
    EXPECT_NEAR(loaded - answered, clipLength(e.clip) + 3.0 + e.afterClip, 2 * kFrame);
  }
}

TEST_F(RestaurantRun, TwoRunsRankOnTheBoardUntilItIsCleared) {
  const fs::path data = dir_ / "data";
  ASSERT_EQ(route("restaurant_break.trainee", data).code, 0);
  const Result demo = run("demo --data-dir " + shellQuoted(data));
  ASSERT_EQ(demo.code, 0) << demo.err;
  EXPECT_NE(demo.out.find(" (2 runs, the last \"ABC,100\")\n"), std::string::npos);
  // Without an endpoint the first run's form stays in the outbox, and the summary says so.
  EXPECT_NE(demo.out.find("] 1 earlier upload kept in the outbox (no upload endpoint set)\n"),
            std::string::npos);
  EXPECT_NE(demo.out.find(" of BRK failed (no upload endpoint set); kept in the outbox\n"),
            std::string::npos);
  EXPECT_EQ(readFile(data / kResults), "Initials,Score\nBRK,37\nABC,100\n");

  // Deleting asks first: "No" keeps every run.
  const auto onBoard = [&](const std::string& script) {
    return run("run --scene '6. Tamwick Scoreboard' --script " + shellQuoted(write("board.trainee", script)) +
               " --data-dir " + shellQuoted(data));
  };
  Result r = onBoard(
      "expect-text Canvas/Names Name:\\nABC\\nBRK\\n\n"
      "expect-text Canvas/Scores Score:\\n100/100\\n37/100\\n\n"
      "click Canvas/Clear List\n"
      "click Canvas/Confirm/Keep\n"
      "wait 2\n"
      "expect-text Canvas/Names Name:\\nABC\\nBRK\\n\n");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(readFile(data / kResults), "Initials,Score\nBRK,37\nABC,100\n");

  // "Yes" deletes the file and builds the board again, empty.
  r = onBoard(
      "click Canvas/Clear List\n"
      "click Canvas/Confirm/Delete\n"
      "wait 3\n"
      "expect-text Canvas/Names \"\"\n"
      "expect-text Canvas/Scores \"\"\n"
      "click Canvas/Back to Start\n"
      "scene 0. Start\n"
      "scene 1. Initials\n");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_FALSE(fs::exists(data / kResults));
}

// The module select's help pages, and in author mode its shortcut to the end scene with 89
// points, a test run that is neither saved nor uploaded.
TEST_F(RestaurantRun, AuthorModeShortcutSkipsToTheEndWithEightyNinePointsAndSavesNothing) {
  const fs::path script = write("shortcut.trainee",
                                "type SHT\n"
                                "click Canvas/Submit\n"
                                "scene 2. Module Select\n"
                                "click Canvas/Help/Next\n"
                                "click Canvas/Help/Next\n"
                                "click Canvas/Help/Page 3/Log Check\n"
                                "click Canvas/Help/Previous\n"
                                "click Canvas/Shortcut\n"
                                "scene 5. Tamwick End\n"
                                "expect-text Canvas/Score 89/100\n"
                                "expect-text Canvas/Initials SHT\n"
                                "scene 6. Tamwick Scoreboard\n"
                                "expect-text Canvas/Scores \"\"\n");
  const fs::path data = dir_ / "data";
  const Result r = run("run --author --click-timeout 5 --script " + shellQuoted(script) + " --data-dir " +
                       shellQuoted(data));
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("] Hello World\n"), std::string::npos);
  EXPECT_NE(r.out.find("] A test run: it is neither saved nor uploaded\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("upload attempted"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(data / kResults));
  EXPECT_FALSE(fs::exists(data / "Upload_Outbox.txt"));
  auto p = prefs(data);
  EXPECT_EQ(p["TamwickScore"], "89");
  EXPECT_EQ(p.count("1"), 0u) << "the restaurant never ran";

  // A real run afterwards is a trainee's again: the restaurant lifts the mark.
  const Result played = route("restaurant_break.trainee", data);
  ASSERT_EQ(played.code, 0) << played.err;
  EXPECT_EQ(readFile(data / kResults), "Initials,Score\nBRK,37\n");
}

// A trainee's module select has neither the shortcut nor the log check.
TEST_F(RestaurantRun, TraineesMeetNeitherTheShortcutNorTheLogCheck) {
  for (const char* control : {"Canvas/Shortcut", "Canvas/Help/Page 3/Log Check"}) {
    SCOPED_TRACE(control);
    const fs::path script =
        write("trainee.trainee",
              std::string("click Canvas/Help/Next\nclick Canvas/Help/Next\nclick ") + control + "\n");
    const Result r = run("run --scene '2. Module Select' --click-timeout 3 --script " + shellQuoted(script) +
                         " --data-dir " + shellQuoted(dir_ / "data"));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("hidden"), std::string::npos) << r.err;
  }
}

// The bonus question and the tip jar each take one press a run, so a run tops out at 100: the
// answer shows its verdict and the tip jar thanks the trainee, and a second press finds nothing
// to press.
TEST_F(RestaurantRun, TheBonusAnswerAndTheTipJarTakeOnePressEach) {
  const std::string once =
      "wait 9.5\n"
      "click Canvas/Bonus Question/At 135 F or above\n"
      "click Canvas/Tip/Tip Jar\n"
      "expect-pref TamwickScore 6\n"
      "expect-text \"Canvas/Bonus Question/Verdict\" Right! Five more points.\n"
      "expect-text \"Canvas/Tip/Tip Jar/Label\" Thank you! The tip is in the jar: one more point.\n";
  for (const char* again : {"Canvas/Bonus Question/At 100 F or above", "Canvas/Tip/Tip Jar"}) {
    SCOPED_TRACE(again);
    const fs::path data = dir_ / again;
    const Result r = run("run --scene '4. Bonus Point Scene' --click-timeout 2 --script " +
                         shellQuoted(write("bonus.trainee", once + "click " + again + "\n")) +
                         " --data-dir " + shellQuoted(data));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.err.find("bonus.trainee:7: click " + std::string(again) + ": not clickable"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(prefs(data)["TamwickScore"], "6");
  }
}

// Each module button of the module select fades out to its own scene.
TEST_F(RestaurantRun, ModuleButtonsLoadTheirScenes) {
  const std::pair<const char*, const char*> buttons[] = {{"Restaurant", "3. Tamwick Restaurant"},
                                                         {"Interview", "7. Interview"},
                                                         {"Item Selection", "8. Item Selection"},
                                                         {"Interview Scoreboard", "9. Interview Scoreboard"}};
  for (const auto& [button, scene] : buttons) {
    SCOPED_TRACE(button);
    const fs::path script =
        write("module.trainee", std::string("type MOD\nclick Canvas/Submit\nscene 2. Module Select\n") +
                                    "click Canvas/" + button + "\nscene " + scene + "\n");
    const Result r = run("run --max-seconds 30 --script " + shellQuoted(script) + " --data-dir " +
                         shellQuoted(dir_ / button));
    EXPECT_EQ(r.code, 0) << r.err;
  }
}

std::string formDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> formFields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::istringstream parts(body);
  std::string part;
  while (std::getline(parts, part, '&')) {
    const auto eq = part.find('=');
    fields.emplace_back(formDecoded(part.substr(0, eq)),
                        formDecoded(eq == std::string::npos ? "" : part.substr(eq + 1)));
  }
  return fields;
}

TEST_F(RestaurantRun, UploadReachesTheFormEndpointWithTheTwentyFourFields) {
  // The demo's route up to the bonus question, as fast as the machine allows; then the end scene
  // paced to the clock, so the request has wall time to finish before the scene moves on.
  std::istringstream demo(readFile(kContent + "/demo.trainee"));
  std::string line, toBonus;
  while (std::getline(demo, line) && line != "scene 5. Tamwick End") toBonus += line + "\n";
  const fs::path data = dir_ / "data";
  Result r = run("run --script " + shellQuoted(write("to_bonus.trainee", toBonus + "end\n")) +
                 " --data-dir " + shellQuoted(data));
  ASSERT_EQ(r.code, 0) << r.err;

  FormServer server;
  r = run("run --scene '5. Tamwick End' --realtime --time-scale 4 --upload-url " + server.url() +
          " --script " + shellQuoted(write("end.trainee", "scene 6. Tamwick Scoreboard\n")) + " --data-dir " +
          shellQuoted(data));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("] upload delivered (status 200)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("] upload attempted\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(data / "Upload_Outbox.txt")) << "a delivered form leaves the outbox";

  ASSERT_EQ(server.bodies().size(), 1u);
  EXPECT_EQ(server.contentTypes().front(), "application/x-www-form-urlencoded");
  auto p = prefs(data);
  const std::string time = storedRunTime(p);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"entry.381855013", "ABC"},
      {"entry.585001410", "100"},
      {"entry.933474716", time},
      {"entry.1928258914", kPerfectRecords.at("1")},
      {"entry.56596333", kPerfectRecords.at("1A")},
      {"entry.2126156178", kPerfectRecords.at("2")},
      {"entry.927424120", kPerfectRecords.at("3")},
      {"entry.1760983292", ""},
      {"entry.769529876", kPerfectRecords.at("5")},
      {"entry.1750165905", kPerfectRecords.at("6")},
      {"entry.1331078344", kPerfectRecords.at("7")},
      {"entry.430829993", kPerfectRecords.at("8")},
      {"entry.1808535847", kPerfectRecords.at("9")},
      {"entry.529999547", kPerfectRecords.at("10")},
      {"entry.734391711", kPerfectRecords.at("11")},
      {"entry.476151559", kPerfectRecords.at("12")},
      {"entry.977595962", kPerfectRecords.at("13")},
      {"entry.1025523853", kPerfectRecords.at("14")},
      {"entry.260836857", kPerfectRecords.at("15")},
      {"entry.1931507880", kPerfectRecords.at("16")},
      {"entry.1988225426", kPerfectRecords.at("17")},
      {"entry.1935543539", kPerfectRecords.at("18")},
      {"entry.313177481", kPerfectRecords.at("19")},
      {"entry.1033054797", "Correct"},
  };
  EXPECT_EQ(formFields(server.bodies().front()), expected);
}

}  // namespace
