#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Routine.h"
#include "platform/Script.h"

namespace trainer {

// Sends a restaurant run's answers once to the web form when its scene starts. Every encoded
// form is kept in an outbox file until the server answers it with a 2xx status, and each start
// first sends what earlier runs left there.
class ScoreUploader : public Script {
 public:
  std::string Initials;
  std::int32_t Score = 0;
  std::int32_t interviewTimeSec = 0;  // the restaurant run's seconds
  std::int32_t interviewTimeMin = 0;
  std::string TamwickTime;
  std::string one, oneA, two, three, four, five, six, seven, eight, nine, ten, eleven, twelve, thirteen,
      fourteen, fifteen, sixteen, seventeen, eighteen, nineteen;
  std::string bonusPoint;
  // The form's response endpoint; from the upload-endpoint setting, empty when none is set.
  std::string BASE_URL;

  void awake() override;
  void start() override;

  // The sending routine of this run's form (stored in the outbox before any request starts),
  // preceded by whatever the outbox holds from earlier runs.
  Routine Post(std::string initials, std::int32_t score, std::string TamwickTime, std::string one,
               std::string oneA, std::string two, std::string three, std::string four, std::string five,
               std::string six, std::string seven, std::string eight, std::string nine, std::string ten,
               std::string eleven, std::string twelve, std::string thirteen, std::string fourteen,
               std::string fifteen, std::string sixteen, std::string seventeen, std::string eighteen,
               std::string nineteen, std::string bonusPoint);

 private:
  // Sends `forms` one at a time, oldest first; the last one is this run's when `lastIsCurrent`.
  Routine deliver(std::vector<std::string> forms, bool lastIsCurrent);
  std::string outboxPath() const;
  std::vector<std::string> loadOutbox() const;
  bool storeOutbox(const std::vector<std::string>& forms);
  void removeFromOutbox(const std::string& form);
};

}  // namespace trainer
