#pragma once
// What the loader bound to each control, kept per host so that inspection can show it.
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Component.h"
#include "platform/Handle.h"

namespace trainer::content {

struct BindingRecord {
  std::string event;   // "onClick", "onValueChanged"
  std::string target;  // object path of the script
  std::string script;  // its type
  std::string method;
  std::string argKind;   // "clip", "control", "object", "number", "string", "flag"; empty: none
  std::string argValue;  // the argument as the file gave it
  // `waitThenPlay(clip "7B 2")`
  std::string describeCall() const;
};

// One per host (a class-wide value). Entries of destroyed controls are ignored and replaced,
// since a new control may reuse the address.
class BindingTable {
 public:
  void add(Component& control, BindingRecord record);
  const std::vector<BindingRecord>* find(const Component& control) const;
  void prune();

 private:
  struct Entry {
    Ref<Component> control;
    std::vector<BindingRecord> records;
  };
  std::unordered_map<const Component*, Entry> entries_;
};

}  // namespace trainer::content
