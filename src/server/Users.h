#pragma once
// The trainers who may read results: a name and an argon2id hash of a password each, kept in the
// results database beside the runs, so every server on that database knows the same trainers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/ResultsStore.h"

namespace trainer::server {

struct TrainerUser {
  std::string name;
  std::int64_t createdAt = 0;  // ms since 1970 UTC
};

class UserStore {
 public:
  static constexpr std::size_t kMaxNameLength = 64;
  static constexpr std::size_t kMinPasswordLength = 8;
  static constexpr std::size_t kMaxPasswordLength = 1024;

  explicit UserStore(ResultsStore& store) : store_(store) {}

  // Why `name` cannot be a trainer's name, or nullopt when it can: 1 to 64 visible ASCII
  // characters without ':' (HTTP Basic ends the name at the first colon).
  static std::optional<std::string> nameProblem(std::string_view name);
  static std::optional<std::string> passwordProblem(std::string_view password);

  enum class Added { New, Replaced, Exists };
  // Adds the trainer; an existing name is left alone unless `replace`, which sets the new password
  // and ends the trainer's sessions. The name and password must have passed the checks above.
  Added add(std::string_view name, std::string_view password, bool replace);
  // Removes the trainer and ends their sessions; false when there was none of that name.
  bool remove(std::string_view name);
  std::vector<TrainerUser> list();

  // Whether `password` is that trainer's. Takes as long for an unknown name as for a known one,
  // so the time taken does not tell which names exist.
  bool check(std::string_view name, std::string_view password);

 private:
  ResultsStore& store_;
};

}  // namespace trainer::server
