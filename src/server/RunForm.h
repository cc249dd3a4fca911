#pragma once
// The forms a finished run arrives as, one per module, and how a received form becomes a run to
// keep. The restaurant's form is the web form's own: 24 "entry." fields and nothing else. The
// other modules name themselves in a "module" field.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/Form.h"
#include "server/ResultsStore.h"

namespace trainer::server {

struct RunField {
  enum class Kind { Module, Initials, Score, Time, Answer, Count };
  std::string_view name;   // the form's key
  std::string_view label;  // what a person calls it: "initials", "record \"7\""
  Kind kind;
  std::string_view question;  // for an answer: its question key ("7", "Bonus Question")
};

struct ModuleForm {
  std::string_view module;           // "tamwick", "interview", "itemselection"
  std::span<const RunField> fields;  // in the order they are kept
};

std::span<const ModuleForm> moduleForms();
const ModuleForm* moduleForm(std::string_view module);

// The run that `fields` describes, kept under `key`; nullopt with `error` naming the field at
// fault (a missing, unknown or malformed field, an unknown module).
std::optional<NewRun> readRunForm(const FormFields& fields, std::string_view key, std::string& error);

// The answers of a stored run, in form order: question key and record.
struct RunAnswer {
  std::string question;
  std::string record;
};
std::vector<RunAnswer> runAnswers(const StoredRun& run);
// The counts a module keeps besides its answers (the item-selection sections): label and value.
FormFields runCounts(const StoredRun& run);

}  // namespace trainer::server
