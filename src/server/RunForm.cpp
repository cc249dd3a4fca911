/*
 * Checks a submitted form against fixed tables, turns it into a NewRun, and later reads answers
 * and counts back out of the kept text. readRunForm() picks the table by the module field, refuses
 * unknown, missing or malformed fields, and encodes the accepted ones in table order. runAnswers()
 * and runCounts() decode that text and look fields up through the same tables, so renaming a field
 * here also affects how runs already stored are read.
 */
#include "server/RunForm.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>

namespace trainer::server {

namespace {

using Kind = RunField::Kind;

constexpr RunField answer(std::string_view name, std::string_view label, std::string_view question) {
  return {name, label, Kind::Answer, question};
}

// The web form's field identifiers, in the order the form sends them.
constexpr std::array kTamwick{
    RunField{"entry.381855013", "initials", Kind::Initials, {}},
    RunField{"entry.585001410", "score", Kind::Score, {}},
    RunField{"entry.933474716", "time", Kind::Time, {}},
    answer("entry.1928258914", "record \"1\"", "1"),
    answer("entry.56596333", "record \"1A\"", "1A"),
    answer("entry.2126156178", "record \"2\"", "2"),
    answer("entry.927424120", "record \"3\"", "3"),
    answer("entry.1760983292", "record \"4\"", "4"),
    answer("entry.769529876", "record \"5\"", "5"),
    answer("entry.1750165905", "record \"6\"", "6"),
    answer("entry.1331078344", "record \"7\"", "7"),
    answer("entry.430829993", "record \"8\"", "8"),
    answer("entry.1808535847", "record \"9\"", "9"),
    answer("entry.529999547", "record \"10\"", "10"),
    answer("entry.734391711", "record \"11\"", "11"),
    answer("entry.476151559", "record \"12\"", "12"),
    answer("entry.977595962", "record \"13\"", "13"),
    answer("entry.1025523853", "record \"14\"", "14"),
    answer("entry.260836857", "record \"15\"", "15"),
    answer("entry.1931507880", "record \"16\"", "16"),
    answer("entry.1988225426", "record \"17\"", "17"),
    answer("entry.1935543539", "record \"18\"", "18"),
    answer("entry.313177481", "record \"19\"", "19"),
    answer("entry.1033054797", "bonus outcome", "Bonus Question"),
};

// With no Answer or Count fields here, runAnswers() and runCounts() both return an empty list for
// this module.
constexpr std::array kInterview{
    RunField{"module", "module", Kind::Module, {}},
    RunField{"initials", "initials", Kind::Initials, {}},
    RunField{"score", "score", Kind::Score, {}},
    RunField{"time", "time", Kind::Time, {}},
};

constexpr std::array kItemSelection{
    RunField{"module", "module", Kind::Module, {}},  RunField{"initials", "initials", Kind::Initials, {}},
    RunField{"score", "score", Kind::Score, {}},     RunField{"time", "time", Kind::Time, {}},
    RunField{"chairs", "chairs", Kind::Count, {}},   RunField{"windows", "windows", Kind::Count, {}},
    RunField{"outlets", "outlets", Kind::Count, {}}, RunField{"safety", "safety items", Kind::Count, {}},
};

// The module names are stored with each run and looked up again on reading, so a renamed one
// leaves its older runs without answers or counts.
const std::array kForms{
    ModuleForm{"tamwick", kTamwick},
    ModuleForm{"interview", kInterview},
    ModuleForm{"itemselection", kItemSelection},
};

// A whole number of at most 32 bits: digits, an optional '-' before them, nothing else.
bool readInteger(std::string_view text, std::int64_t& out) {
  // Eleven characters is the longest 32-bit value, "-2147483648".
  if (text.empty() || text.size() > 11 || text.front() == '+') return false;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error code catches overflow, such as 2147483648, and text without digits; the end check
  // catches trailing characters, as in "12x". `out` is written only on success.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = value;
  return true;
}

// "mm:ss": two or more digits of minutes, two of seconds below 60.
bool readTime(std::string_view text, std::int64_t& seconds) {
  const auto colon = text.find(':');
  // Allows two to seven digits of minutes and exactly two characters after the colon. The largest
  // total is then 599,999,999 seconds, so the sums cannot overflow.
  if (colon == std::string_view::npos || colon < 2 || colon > 7 || text.size() != colon + 3) return false;
  std::int64_t minutes = 0, secs = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == colon) continue;
    // A second colon is refused here too, as only the first is skipped.
    if (text[i] < '0' || text[i] > '9') return false;
    (i < colon ? minutes : secs) = (i < colon ? minutes : secs) * 10 + (text[i] - '0');
  }
  if (secs >= 60) return false;
  // "03:07" gives 3 * 60 + 7 = 187.
  seconds = minutes * 60 + secs;
  return true;
}

// Null means the field is absent, which differs from present but empty. The first of several equal
// names wins, and the pointer is good only while `fields` is unchanged.
const std::string* valueOf(const FormFields& fields, std::string_view name) {
  for (const auto& [n, v] : fields)
    if (n == name) return &v;
  return nullptr;
}

}  // namespace

std::span<const ModuleForm> moduleForms() { return kForms; }

const ModuleForm* moduleForm(std::string_view module) {
  for (const ModuleForm& f : kForms)
    if (f.module == module) return &f;
  return nullptr;
}

// Stops at the first problem, with its text in `error`: first the module, then unknown fields,
// then each field's presence and value in the form's order. The key is taken as given.
std::optional<NewRun> readRunForm(const FormFields& fields, std::string_view key, std::string& error) {
  const std::string* named = valueOf(fields, "module");
  // Without a module field the form is tamwick's. Sending module=tamwick finds the same form but
  // is refused below, because that form has no such field.
  const ModuleForm* form = moduleForm(named ? std::string_view(*named) : "tamwick");
  // The default name is in kForms, so a failed lookup means `named` is set and can be dereferenced
  // for the message.
  if (!form) {
    error = fmt::format(
        "unknown module {} (known: interview, itemselection; the restaurant's form has "
        "no module field)",
        shownText(*named));
    return std::nullopt;
  }
  for (const auto& [name, value] : fields) {
    bool known = false;
    for (const RunField& f : form->fields) known = known || f.name == name;
    if (!known) {
      error = fmt::format("unknown field {} in the {} form", shownText(name), form->module);
      return std::nullopt;
    }
  }

  NewRun run;
  run.key = key;
  run.module = form->module;
  FormFields kept;
  for (const RunField& f : form->fields) {
    const std::string* value = valueOf(fields, f.name);
    // Only absence is refused here: an empty answer or empty initials pass, while an empty score,
    // time or count fails its own check.
    if (!value) {
      error = fmt::format("missing field {} ({})", f.name, f.label);
      return std::nullopt;
    }
    bool ok = true;
    std::int64_t count = 0;
    switch (f.kind) {
      case Kind::Initials:
        run.initials = *value;
        break;
      case Kind::Score:
        ok = readInteger(*value, run.score);
        break;
      case Kind::Time:
        run.time = *value;
        ok = readTime(*value, run.seconds);
        break;
      case Kind::Count:
        // The number is checked and then dropped; the count lives on only as text in run.fields,
        // where runCounts() finds it. A score, unlike a count, may be negative.
        ok = readInteger(*value, count) && count >= 0;
        break;
      case Kind::Module:
      case Kind::Answer:
        break;
    }
    if (!ok) {
      const char* wanted = f.kind == Kind::Time    ? "minutes and seconds, as in 03:07"
                           : f.kind == Kind::Count ? "a whole number, 0 or more"
                                                   : "a whole number";
      error = fmt::format("field {} ({}) is {}, not {}", f.name, f.label, shownText(*value), wanted);
      return std::nullopt;
    }
    kept.emplace_back(std::string(f.name), *value);
  }
  // Kept in the form's own order, so a copy sent with its fields in another order is the same run.
  run.fields = encodeForm(kept);
  return run;
}

namespace {

FormFields decodeKept(const std::string& text) {
  FormFields fields;
  std::string error;
  parseForm(text, 1000, fields, error);  // written by readRunForm, so it reads back whole
  return fields;
}

}  // namespace

// Goes by the form's table rather than the stored text, so the result has one entry per question
// in form order, with empty text where the run holds none. A module no longer in the tables gives
// an empty list.
std::vector<RunAnswer> runAnswers(const StoredRun& run) {
  std::vector<RunAnswer> out;
  const ModuleForm* form = moduleForm(run.module);
  if (!form) return out;
  const FormFields fields = decodeKept(run.fields);
  for (const RunField& f : form->fields) {
    if (f.kind != Kind::Answer) continue;
    const std::string* value = valueOf(fields, f.name);
    out.push_back({std::string(f.question), value ? *value : std::string()});
  }
  return out;
}

// Pairs each count field's name with its text as sent, not a number: a count sent as "04" comes
// back as "04".
FormFields runCounts(const StoredRun& run) {
  FormFields out;
  const ModuleForm* form = moduleForm(run.module);
  if (!form) return out;
  const FormFields fields = decodeKept(run.fields);
  for (const RunField& f : form->fields) {
    if (f.kind != Kind::Count) continue;
    const std::string* value = valueOf(fields, f.name);
    out.emplace_back(std::string(f.name), value ? *value : std::string());
  }
  return out;
}

}  // namespace trainer::server
