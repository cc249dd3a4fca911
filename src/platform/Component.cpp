/*
 * Gives components pooled storage and passes their requests on to the host, reached through
 * object_, so a component must have joined an object before host, transform or startRoutine is
 * called.
 */
#include "platform/Component.h"

#include "platform/ComponentPool.h"
#include "platform/Host.h"

namespace trainer {

void* Component::operator new(std::size_t size) { return takeFromPool(PoolKind::Component, size); }
// The size picks the free list the memory returns to; the virtual destructor makes it that of the
// complete object.
void Component::operator delete(void* p, std::size_t size) noexcept {
  giveToPool(PoolKind::Component, p, size);
}

Host& Component::host() const { return object_->host(); }
void Component::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // Runs after enabled_ has changed, so the host sees the new state.
  if (auto* s = kindCast<Script>(this)) host().refreshRunnable(*s);
}
Transform& Component::transform() const { return object_->transform(); }
bool Component::isActiveAndEnabled() const { return enabled_ && isAlive() && object_->activeInHierarchy(); }
void Component::startRoutine(Routine routine) { host().startRoutine(*this, std::move(routine)); }

}  // namespace trainer
