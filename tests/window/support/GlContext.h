#pragma once
// A window's OpenGL 3.3 core context for tests of the renderer's parts:
// hidden, unless a test reads back what it drew.
#include "platform/render/Gl.h"
#include "platform/render/GlState.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

class GlContext : public ::testing::Test {
  protected:
    void SetUp() override {
        // Linked programs are cached on disk; keep them out of the user's cache.
        const auto cache = std::filesystem::temp_directory_path() / "ringout-gl-program-test";
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window_ = SDL_CreateWindow("gl", 0, 0, width_, height_,
                                   SDL_WINDOW_OPENGL | (shown_ ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN));
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        gl::forget();
    }
    void TearDown() override {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    // A window of that size shown, as a hidden one's pixels cannot be read back.
    void readBack(int width, int height) {
        width_ = width;
        height_ = height;
        shown_ = true;
    }
    int width_ = 16, height_ = 16;
    bool shown_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};
