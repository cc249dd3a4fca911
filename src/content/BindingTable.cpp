#include "content/BindingTable.h"

#include <fmt/format.h>

namespace trainer::content {

std::string BindingRecord::describeCall() const {
  std::string arg;
  if (argKind == "clip")
    arg = fmt::format("clip \"{}\"", argValue);
  else if (argKind == "string")
    arg = fmt::format("\"{}\"", argValue);
  else if (argKind == "control" || argKind == "object")
    arg = fmt::format("{} {}", argKind, argValue);
  else
    arg = argValue;
  return fmt::format("{}: {}.{}({})", target, script, method, arg);
}

void BindingTable::add(Component& control, BindingRecord record) {
  Entry& e = entries_[&control];
  if (e.control.get() != &control) e = Entry{Ref<Component>(control), {}};
  e.records.push_back(std::move(record));
}

const std::vector<BindingRecord>* BindingTable::find(const Component& control) const {
  auto it = entries_.find(&control);
  if (it == entries_.end() || it->second.control.get() != &control) return nullptr;
  return &it->second.records;
}

void BindingTable::prune() {
  std::erase_if(entries_, [](const auto& item) { return !item.second.control; });
}

}  // namespace trainer::content
