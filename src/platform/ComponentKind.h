#pragma once
// A constant-time answer to "is this component a T?" for the per-frame paths. The language's own
// type tests compare type names as strings whenever a class's type information is not merged,
// and they were most of the time a frame spent outside the scripts.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>

namespace trainer {

class Component;

// A small number per component class, given out as each class is first seen in this process.
using ComponentKind = std::uint16_t;

namespace detail {

// The kind of the class with this type information; the first call for a class gives it one.
ComponentKind kindOfClass(const std::type_info& type);

// A small number per class of class-wide values, as kinds are given: where a host keeps them.
std::size_t classWideIndex(const std::type_info& type);

// Kinds up to this many have their answers kept; a later one is asked of the language each time.
inline constexpr std::size_t kKeptKinds = 1024;

// What a test for class Q has learnt of each kind: 0 not asked yet, 1 no, 2 yes. Written at most
// once per kind with the same answer, so relaxed order is enough.
template <class Q>
struct KindAnswers {
  static inline std::atomic<std::uint8_t> answers[kKeptKinds] = {};
};

}  // namespace detail

namespace detail {
// Set before main, so reading it needs no guard of a function's static.
template <class T>
inline const ComponentKind kKindOf = kindOfClass(typeid(T));
}  // namespace detail

template <class T>
ComponentKind componentKind() {
  const ComponentKind kind = detail::kKindOf<T>;
  // Zero only while the program's statics are still being set.
  return kind ? kind : detail::kindOfClass(typeid(T));
}

}  // namespace trainer
