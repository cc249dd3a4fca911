// Bad input to the program: a broken copy of the bundled content, and a trainee script with typos.
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "BundledRun.h"
#include "content/BundledTypes.h"
#include "platform/TypeRegistry.h"

namespace trainer::bundled {
namespace {

// Changes the first match only. The text is read in full before the file is opened, because
// opening truncates it, and the temporary stream closes at the end of its statement, so a program
// started next sees the finished file. A failed ASSERT leaves only this helper: the caller goes on
// with an unchanged file.
void replaceOnce(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = readFile(file);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << file;
  text.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

TEST_F(BundledRun, TheBundledContentChecksClean) {
  const Result r = program("check --content " + quoted(content()));
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The leading colon and space keep a count such as "10 errors" from matching.
  EXPECT_NE(r.out.find(": 0 errors, 0 warnings"), std::string::npos) << r.out;
}

// Every script of the system is placed and wired in at least one bundled scene.
TEST_F(BundledRun, EveryScriptAppearsInABundledScene) {
  std::set<std::string> placed;
  // A std::function, because the lambda has to call itself for the children. Objects without
  // components or children fall back to an empty array, while a component without a type throws
  // and fails the test.
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& object) {
    for (const auto& component : object.value("components", nlohmann::json::array()))
      placed.insert(component.at("type").get<std::string>());
    for (const auto& child : object.value("children", nlohmann::json::array())) walk(child);
  };
  for (const auto& entry : fs::directory_iterator(content() / "scenes")) {
    const auto scene = nlohmann::json::parse(readFile(entry.path()));
    for (const auto& root : scene.at("objects")) walk(root);
  }
  std::vector<std::string> missing;
  // Types that are not scripts are skipped here, though they do count towards the total checked
  // below.
  for (const TypeInfo* type : content::bundledTypes().all())
    if (type->isScript && !placed.count(type->name)) missing.push_back(type->name);
  EXPECT_TRUE(missing.empty()) << "not in any scene: " << ::testing::PrintToString(missing);
  EXPECT_GT(placed.size(), 50u);
}

TEST_F(BundledRun, ABrokenSceneFileStopsCheckAndRun) {
  struct Case {
    const char* file;
    std::string from, to;
    std::string message;  // part of the error line after "file:line:column: error: "
  };
  // One case for each stage that can fail: a binding's argument that names no clip, a field whose
  // path leads to no object, and a missing brace that stops the file from parsing.
  const Case cases[] = {
      {"scenes/interview.json", R"("clip": "Interview 2 Stayed Calm")",
       R"("clip": "Interview 2 Stayed Clam")",
       R"(Canvas/Question 2/Stayed Calm: binding 'onClick #2': VideoController.waitThenPlay: no clip named "Interview 2 Stayed Clam")"},
      {"scenes/interview_scoreboard.json", R"("scoreText": "Canvas/Board/Scores")",
       R"("scoreText": "Canvas/Board/Score")", R"(Scoreboard: field 'scoreText')"},
      {"scenes/item_selection.json", R"({"type": "FadeInOut"})", R"({"type": "FadeInOut")", "malformed JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path broken = dir_ / "content";
    // Each case starts from a fresh copy; otherwise the earlier damage would remain and the count
    // of exactly one error would not hold.
    fs::remove_all(broken);
    fs::copy(content(), broken, fs::copy_options::recursive);
    replaceOnce(broken / c.file, c.from, c.to);

    Result r = program("check --content " + quoted(broken));
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(c.file) + ":"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": 1 error, "), std::string::npos) << r.out;

    // A run of any scene refuses the folder before it starts, and touches no store.
    r = program("run --script " + quoted(script("interview_route.trainee")) +
                " --scene '7. Interview' --content " + quoted(broken) + " --data-dir " + quoted(data_));
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot be run; `trainer check --content " + broken.string() + "` lists its issues"),
              std::string::npos)
        << r.err;
    // The interview logs "Clip Length" as it starts, so its absence shows that the scene never
    // came up. The data folder can serve as evidence too, since SetUp only names it and does not
    // create it.
    EXPECT_EQ(r.out.find("Clip Length"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(data_));
  }
}

TEST_F(BundledRun, ATraineeScriptWithTyposIsRefusedBeforeAnythingRuns) {
  const fs::path typo = dir_ / "interview_typo.trainee";
  std::ofstream(typo) << "click Canvas/Question 1/Helping People\n"
                         "clik Canvas/Question 2/Stayed Calm\n"
                         "# a comment is fine\n"
                         "expect-pref InterviewScore\n";
  const Result r = runScript(typo, "7. Interview");
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("interview_typo.trainee:2: unknown command \"clik\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("interview_typo.trainee:4: missing the expected value"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Clip Length"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(data_));
}

}  // namespace
}  // namespace trainer::bundled
