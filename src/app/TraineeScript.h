#pragma once
// The scripted trainee: a plain-text list of clicks, toggles, typing, waits and expectations,
// one command a line. The whole script is parsed before a run starts, so a typo never stops a
// run half-way.
#include <string>
#include <string_view>
#include <vector>

#include "platform/HeadsetRuntime.h"

namespace trainer::app {

struct TraineeCommand {
  enum class Kind {
    Wait,
    Click,
    Toggle,
    Type,
    Scene,
    ExpectPref,
    ExpectText,
    Headset,
    Remote,
    ActiveRemote,
    Aim,
    Point,
    Touchpad,
    End
  };
  Kind kind = Kind::End;
  int line = 0;        // 1-based line of the script
  std::string source;  // the command as written, echoed when it acts

  double seconds = 0;  // wait
  // click, toggle, point, expect-text and aim: the object path; type: the text; scene: the scene name;
  // expect-pref: the key.
  std::string target;
  std::string value;   // expect-pref: the value; expect-text: the text
  std::string anchor;  // aim with two paths: the anchor to turn; empty: the pointer's anchor
  bool on = false;     // headset on, remote on, touchpad down
  bool left = false;   // remote left
  ControllerId controller = ControllerId::None;  // active-remote
};

struct ScriptError {
  int line = 0;
  std::string message;
};

struct TraineeScript {
  std::string name;  // the file it came from, for messages
  std::vector<TraineeCommand> commands;
};

// Parses a whole script; every error found is appended to `errors`, each naming its line.
TraineeScript parseTraineeScript(std::string_view text, std::string name, std::vector<ScriptError>& errors);

// Reads and parses a script file; a file that cannot be read is one error on line 0.
TraineeScript loadTraineeScript(const std::string& path, std::vector<ScriptError>& errors);

// "demo.trainee:12: unknown command \"clik\"" (the line is left out when it is 0).
std::string formatScriptError(const std::string& name, const ScriptError& error);

}  // namespace trainer::app
