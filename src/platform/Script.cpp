/*
 * Takes script memory from a pool and forwards logging, preferences and frame time to the host.
 */
#include "platform/Script.h"

#include "platform/ComponentPool.h"
#include "platform/Host.h"

namespace trainer {

void* Script::operator new(std::size_t size) { return takeFromPool(PoolKind::Script, size); }
void Script::operator delete(void* p, std::size_t size) noexcept { giveToPool(PoolKind::Script, p, size); }

// Both parameters are taken by value, so the coroutine keeps its own action alive across the wait.
Routine Script::Delay(float seconds, std::function<void()> action) {
  co_await waitSeconds(seconds);
  action();
}

void Script::log(std::string_view line) const { host().log().write(line); }
PrefStore& Script::prefs() const { return host().prefs(); }
float Script::deltaTime() const { return host().deltaTime(); }

}  // namespace trainer
