#pragma once
// The C++20 coroutine library. Older libc++ (emscripten's clang 14) has it
// only as <experimental/coroutine>; the same names are brought into std.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace std
#endif
