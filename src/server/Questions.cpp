/*
 * Turns stored answer records into chosen answers and a verdict, and counts them per question
 * beside the wording found in the content. loadQuestionTexts walks the scene files through
 * findPanels into a map keyed by panel name; countAnswers then drains a run cursor, reads the
 * records with readRecord and adds them up. The counts point into that map, so it must outlive
 * them. Unreadable content costs only the texts, since counting takes its questions from the
 * module's form.
 */
#include "server/Questions.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>

#include "content/Content.h"
#include "server/RunForm.h"

namespace trainer::server {

namespace {

using json = nlohmann::json;

// Both markers are six characters long, and readRecord relies on that when it steps past either
// one with kRight.size().
constexpr std::string_view kRight = " [C], ";
constexpr std::string_view kWrong = " [I], ";

bool hasComponent(const json& object, std::initializer_list<std::string_view> types) {
  const auto it = object.find("components");
  if (it == object.end() || !it->is_array()) return false;
  for (const json& c : *it)
    if (c.is_object() && c.contains("type") && c["type"].is_string())
      for (std::string_view t : types)
        if (c["type"].get<std::string>() == t) return true;
  return false;
}

// The pointer leads into `object`, so it holds only while the parsed document lives. Null stands
// for a missing list as well as for one that is not an array.
const json* children(const json& object) {
  const auto it = object.find("children");
  return it != object.end() && it->is_array() ? &*it : nullptr;
}

// The text of the object's own TextLabel, or of the first one below it.
std::optional<std::string> labelText(const json& object) {
  if (const auto it = object.find("components"); it != object.end() && it->is_array())
    for (const json& c : *it)
      if (c.is_object() && c.value("type", "") == "TextLabel" && c.contains("fields") &&
          c["fields"].is_object() && c["fields"].contains("text") && c["fields"]["text"].is_string())
        return c["fields"]["text"].get<std::string>();
  if (const json* kids = children(object))
    for (const json& k : *kids)
      if (k.is_object())
        if (auto text = labelText(k)) return text;
  return std::nullopt;
}

// Looks at an object before its children, depth first, so the panel met first keeps the entry for
// its name. An object without a child array ends its branch.
void findPanels(const json& object, const std::set<std::string, std::less<>>& keys, QuestionTexts& out) {
  if (!object.is_object()) return;
  const json* kids = children(object);
  if (!kids) return;
  const std::string name = object.value("name", "");
  if (keys.contains(name) && !out.contains(name)) {
    QuestionText q;
    bool text = false;
    // On a multi-select panel the toggles are the answers; its button only submits them.
    const bool multi =
        std::any_of(kids->begin(), kids->end(), [](const json& k) { return hasComponent(k, {"Toggle"}); });
    for (const json& k : *kids) {
      if (!k.is_object()) continue;
      if (hasComponent(k, multi ? std::initializer_list<std::string_view>{"Toggle"}
                                : std::initializer_list<std::string_view>{"Button"})) {
        q.answers.push_back({k.value("name", ""), labelText(k).value_or("")});
      } else if (!text) {
        if (auto t = labelText(k)) {
          q.text = *t;
          text = true;
        }
      }
    }
    // A matching panel without answers is left out, so a later one of the same name can still fill
    // the entry.
    if (!q.answers.empty()) out.emplace(name, std::move(q));
  }
  for (const json& k : *kids) findPanels(k, keys, out);
}

}  // namespace

ReadRecord readRecord(std::string_view question, std::string_view record) {
  ReadRecord r;
  if (record.empty()) return r;
  if (question == "Bonus Question") {
    r.chosen.emplace_back(record);
    if (record == "Correct" || record == "Incorrect") r.right = record == "Correct";
    return r;
  }
  // A record without ", " can be a bare count such as "0/2", where no toggle is named, so it takes
  // the toggle path too.
  const bool multi = record.find(kRight) != std::string_view::npos ||
                     record.find(kWrong) != std::string_view::npos ||
                     record.find(", ") == std::string_view::npos;
  if (!multi) {
    // Splitting at the last ", " lets an answer name hold one itself: "Red, blue, Correct" gives
    // "Red, blue" and right.
    const auto comma = record.rfind(", ");
    const std::string_view verdict = record.substr(comma + 2);
    r.chosen.emplace_back(record.substr(0, comma));
    if (verdict == "Correct" || verdict == "Incorrect") r.right = verdict == "Correct";
    return r;
  }
  // Toggle entries, each its name and a marker, then the submitted count "right/all".
  bool wrong = false;
  std::string_view rest = record;
  // "A [C], C [I], 1/2" gives A, then C with `wrong` set, and leaves "1/2" in `rest`. npos is the
  // largest value, so min picks the nearer marker, and npos only once neither is left.
  while (true) {
    const auto c = rest.find(kRight), i = rest.find(kWrong);
    const auto at = std::min(c, i);
    if (at == std::string_view::npos) break;
    r.chosen.emplace_back(rest.substr(0, at));
    wrong = wrong || at == i;
    rest.remove_prefix(at + kRight.size());
  }
  const auto slash = rest.find('/');
  int found = -1, all = -1;
  if (slash != std::string_view::npos) {
    // Both numbers must fill their side of the slash; otherwise both return to -1 and `right`
    // stays empty.
    const auto [e1, ec1] = std::from_chars(rest.data(), rest.data() + slash, found);
    const auto [e2, ec2] = std::from_chars(rest.data() + slash + 1, rest.data() + rest.size(), all);
    if (ec1 != std::errc() || e1 != rest.data() + slash || ec2 != std::errc() ||
        e2 != rest.data() + rest.size())
      found = all = -1;
  }
  // The count catches right toggles left out, as in "1/2", while `wrong` catches a wrong one
  // chosen beside a full count.
  if (all > 0) r.right = !wrong && found == all;
  return r;
}

QuestionTexts loadQuestionTexts(const std::string& dir, const std::vector<std::string>& keys,
                                std::string& why) {
  QuestionTexts out;
  std::string text;
  if (!content::readContentFile(dir, "scenes.json", text, why)) return out;
  // With exceptions turned off, a failed parse yields a discarded value, which the is_object test
  // refuses.
  const json list = json::parse(text, nullptr, false);
  if (!list.is_object() || !list.contains("scenes") || !list["scenes"].is_array()) {
    why = "scenes.json holds no scene list";
    return out;
  }
  const std::set<std::string, std::less<>> wanted(keys.begin(), keys.end());
  for (const json& scene : list["scenes"]) {
    if (!scene.is_object() || !scene.contains("file") || !scene["file"].is_string()) continue;
    std::string sceneText, sceneWhy;
    // A scene that cannot be read or parsed is skipped and its reason dropped, so one bad file
    // does not cost the other scenes their texts.
    if (!content::readContentFile(dir, scene["file"].get<std::string>(), sceneText, sceneWhy)) continue;
    const json file = json::parse(sceneText, nullptr, false);
    if (!file.is_object() || !file.contains("objects") || !file["objects"].is_array()) continue;
    for (const json& o : file["objects"]) findPanels(o, wanted, out);
  }
  return out;
}

std::vector<QuestionCount> countAnswers(RunCursor& cursor, std::string_view module,
                                        const QuestionTexts& texts) {
  std::vector<QuestionCount> counts;
  if (const ModuleForm* form = moduleForm(module)) {
    for (const RunField& f : form->fields) {
      if (f.kind != RunField::Kind::Answer) continue;
      QuestionCount& q = counts.emplace_back();
      q.question = f.question;
      if (auto it = texts.find(f.question); it != texts.end()) {
        q.text = &it->second;
        // Starting at zero keeps answers nobody chose in the list; tally appends names the content
        // does not have.
        for (const auto& a : it->second.answers) q.chosen.emplace_back(a.name, 0);
      }
    }
  }
  auto tally = [](QuestionCount& q, const std::string& name) {
    for (auto& [n, c] : q.chosen)
      if (n == name) return void(++c);
    q.chosen.emplace_back(name, 1);
  };
  for (StoredRun run; cursor.next(run);) {
    const std::vector<RunAnswer> answers = runAnswers(run);
    // Answers meet their counts by position, so runAnswers must follow the order of the form's
    // Answer fields, and the sort has to wait until the last run is counted.
    for (std::size_t i = 0; i < answers.size() && i < counts.size(); ++i) {
      const ReadRecord r = readRecord(answers[i].question, answers[i].record);
      // "0/2" names no answer but has a verdict, so it counts as answered; an empty record does
      // not.
      if (r.chosen.empty() && !r.right) continue;
      QuestionCount& q = counts[i];
      ++q.answered;
      if (r.right.value_or(false)) ++q.right;
      for (const std::string& name : r.chosen) tally(q, name);
    }
  }
  // Hardest first: compare right/answered shares without division.
  std::stable_sort(counts.begin(), counts.end(), [](const QuestionCount& a, const QuestionCount& b) {
    if ((a.answered == 0) != (b.answered == 0)) return b.answered == 0;
    if (a.answered == 0) return false;
    // 1 right of 2 sorts before 2 of 3, because 1*3 < 2*2.
    return a.right * b.answered < b.right * a.answered;
  });
  return counts;
}

}  // namespace trainer::server
