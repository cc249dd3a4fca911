// Prints, as one JSON array, every xAPI statement of a few runs of each module with the bundled
// content's question texts, for the validator that tests/server/xapi/validate.mjs runs.
#include <iostream>

#include "server/RunForm.h"
#include "server/XapiRuns.h"
#include "server/XapiStatements.h"

// Collects the keys of the answer fields, loads the question texts for those keys from the
// directory given as the only argument, then turns five stored runs into statements and prints
// them. Exit code 2 means a wrong argument count and 1 means that no texts were loaded; both
// messages go to stderr, so stdout carries nothing but the JSON.
int main(int argc, char** argv) {
  using namespace trainer;
  if (argc != 2) {
    std::cerr << "usage: xapi_samples CONTENT_DIR\n";
    return 2;
  }
  std::vector<std::string> keys;
  for (const server::RunField& f : server::moduleForm("tamwick")->fields)
    if (f.kind == server::RunField::Kind::Answer) keys.emplace_back(f.question);
  std::string why;
  const server::QuestionTexts texts = server::loadQuestionTexts(argv[1], keys, why);
  if (texts.empty()) {
    std::cerr << "no question texts in " << argv[1] << ": " << why << '\n';
    return 1;
  }
  const server::XapiSite site{"https://training.site.test/", 0.8};
  const server::StoredRun runs[] = {
      testing::stored(testing::restaurantRun("r-1"), 1),
      testing::stored(testing::restaurantRun("r-2", "", "104"), 2),
      testing::stored(testing::restaurantRun("r-3", "Z", "-4"), 3),
      testing::stored(testing::moduleRun("i-1", "interview", "3"), 4),
      testing::stored(
          testing::moduleRun("s-1", "itemselection", "17",
                             {{"chairs", "9"}, {"windows", "4"}, {"outlets", "2"}, {"safety", "2"}}),
          5),
  };
  nlohmann::json all = nlohmann::json::array();
  // The statements of all runs land in one flat array, in run order, not in one array per run.
  for (const auto& run : runs)
    for (auto& s : server::xapiStatements(run, texts, site)) all.push_back(std::move(s));
  std::cout << all.dump(2) << '\n';
  return 0;
}
