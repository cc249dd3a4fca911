#pragma once
// The size-class pools behind the operator new of Component and Script.
#include <cstddef>

namespace trainer {

enum class PoolKind { Component, Script, Transform };

void* takeFromPool(PoolKind kind, std::size_t size);
void giveToPool(PoolKind kind, void* p, std::size_t size) noexcept;

}  // namespace trainer
