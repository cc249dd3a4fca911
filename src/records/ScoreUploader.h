#pragma once
#include <cstdint>
#include <string>

#include "platform/Routine.h"
#include "platform/Script.h"
#include "platform/UploadOutbox.h"

namespace trainer {

// Sends a restaurant run's answers once to the web form when its scene starts. The encoded form
// goes to the host's upload outbox, which keeps it in a file until the server answers it with a
// 2xx status and goes on delivering it when this scene is gone.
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
  // The form's response endpoint: a copy of the upload-endpoint setting taken when the component
  // wakes, empty when none is set. The outbox sends to the setting itself, since a form may wait
  // in it for a later run, so this copy shows the endpoint of this run and steers nothing.
  std::string BASE_URL;

  void awake() override;
  void start() override;

  // Hands this run's form to the outbox (stored before any request starts) and gives back the
  // routine that logs the answer to its first request.
  Routine Post(std::string initials, std::int32_t score, std::string TamwickTime, std::string one,
               std::string oneA, std::string two, std::string three, std::string four, std::string five,
               std::string six, std::string seven, std::string eight, std::string nine, std::string ten,
               std::string eleven, std::string twelve, std::string thirteen, std::string fourteen,
               std::string fifteen, std::string sixteen, std::string seventeen, std::string eighteen,
               std::string nineteen, std::string bonusPoint);

 private:
  Routine reportAnswer(OutboxReceipt receipt);
};

}  // namespace trainer
