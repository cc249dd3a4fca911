#pragma once
// Why a run cannot begin: each driver reports it in its own way (an exit code and a hint on the
// command line, a message on the page).
#include <string>

namespace trainer::run {

struct Failure {
  enum class Kind {
    Content,       // the content folder does not load, or a scene of it has errors
    UnknownScene,  // the scene asked for is not in the scene list, by name or by build index
    SceneFailed,   // the scene is in the list but did not start
  };
  Kind kind;
  std::string message;
  int errors = 0;  // Content: how many errors were printed
};

}  // namespace trainer::run
