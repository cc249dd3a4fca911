#pragma once
// The one place that includes coroutine support; one toolchain we target still ships it as
// <experimental/coroutine>.
#if __has_include(<coroutine>)
#include <coroutine>
namespace trainer::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace trainer::coro
#else
#include <experimental/coroutine>
namespace trainer::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace trainer::coro
#endif
