#pragma once
// Runs of each module as the ingest keeps them, for the xAPI tests and the statements that the
// validator checks.
#include <stdexcept>
#include <string>
#include <utility>

#include "server/Form.h"
#include "server/RunForm.h"

namespace trainer::testing {

// A restaurant run: question 1 right, question 5 (several choices) half right, the bonus
// question wrong, the rest unanswered.
inline server::NewRun restaurantRun(std::string key, std::string initials = "ABC", std::string score = "35") {
  FormFields f;
  for (const server::RunField& field : server::moduleForm("tamwick")->fields)
    f.emplace_back(std::string(field.name), "");
  f[0].second = std::move(initials);
  f[1].second = std::move(score);
  f[2].second = "03:07";
  f[3].second = "Greet and smile, Correct";
  f[8].second = "Wax paper [C], Serrated knife [I], 1/2";
  f[23].second = "Incorrect";
  std::string error;
  auto run = server::readRunForm(f, key, error);
  if (!run) throw std::runtime_error(error);
  return *run;
}

inline server::NewRun moduleRun(std::string key, std::string module, std::string score,
                                FormFields more = {}) {
  FormFields f{
      {"module", std::move(module)}, {"initials", "JO"}, {"score", std::move(score)}, {"time", "00:41"}};
  for (auto& field : more) f.push_back(std::move(field));
  std::string error;
  auto run = server::readRunForm(f, key, error);
  if (!run) throw std::runtime_error(error);
  return *run;
}

inline server::StoredRun stored(server::NewRun run, std::int64_t id, std::int64_t at = 1'772'356'400'000) {
  server::StoredRun s;
  static_cast<server::NewRun&>(s) = std::move(run);
  s.id = id;
  s.receivedAt = at;
  return s;
}

}  // namespace trainer::testing
