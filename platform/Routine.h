/*
 * Wraps a coroutine in a move-only object that its holder resumes step by step. Awaiting wait(s)
 * stores s in the promise and suspends; the holder reads it with pendingWait and decides when to
 * call step again, as no timer runs here.
 */
#pragma once
// Resumable sequences of game-time steps: `co_await wait(0.25f);`.
#include "platform/Coroutine.h"
#include <exception>
#include <functional>
#include <utility>

class Routine {
  public:
    struct promise_type {
        float waitSeconds = 0;
        Routine get_return_object() {
            return Routine{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        // Nothing in the body runs until the first step.
        std::suspend_always initial_suspend() noexcept { return {}; }
        // Staying suspended at the end keeps the frame alive, so done can still be asked and reset
        // is what destroys it.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    // The source is left empty, so each frame is destroyed once.
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    ~Routine() { reset(); }

    // Runs up to the next wait; false once the routine has finished.
    bool step() {
        if (!handle_ || handle_.done()) return false;
        handle_.resume();
        return !handle_.done();
    }
    float pendingWait() const { return handle_ ? handle_.promise().waitSeconds : 0; }
    bool done() const { return !handle_ || handle_.done(); }

  private:
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_{};
};

struct WaitSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    // Control then returns to the caller of step.
    void await_suspend(Routine::Handle h) const noexcept { h.promise().waitSeconds = seconds; }
    void await_resume() const noexcept {}
};

// Game-time wait inside a Routine.
inline WaitSeconds wait(float seconds) {
    return {seconds};
}
