# The browser build's libraries and page. scripts/web builds SDL 2 and
# SDL_mixer with emscripten into RINGOUT_WEB_PREFIX (Bullet and Recast/Detour
# are built as on the desktop, by cmake/third_party/);
# the header-only libraries come from Debian through a folder that holds only
# them, never all of /usr/include.
set(RINGOUT_WEB_PREFIX "" CACHE PATH "Libraries built for the browser (scripts/web)")
if(NOT EXISTS "${RINGOUT_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "RINGOUT_WEB_PREFIX (${RINGOUT_WEB_PREFIX}) holds no browser libraries: build with scripts/web")
endif()
set(web_lib ${RINGOUT_WEB_PREFIX}/lib)
set(web_include ${RINGOUT_WEB_PREFIX}/include)

set(header_only ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${header_only})
foreach(header nlohmann glm stb/stb_truetype.h stb/stb_image_write.h)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} is missing: run scripts/install-deps")
  endif()
  get_filename_component(name ${header} NAME)
  file(CREATE_LINK /usr/include/${header} ${header_only}/${name} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${header_only})
set(STB_INCLUDE_DIR ${header_only})

add_library(SDL2::SDL2 INTERFACE IMPORTED)
target_include_directories(SDL2::SDL2 SYSTEM INTERFACE ${web_include}/SDL2)
target_link_libraries(SDL2::SDL2 INTERFACE ${web_lib}/libSDL2.a)
add_library(ringout_mixer INTERFACE)
target_link_libraries(ringout_mixer INTERFACE ${web_lib}/libSDL2_mixer.a SDL2::SDL2)
# WebGL 2 comes with emscripten's GLES 3 headers and library.
add_library(ringout_gl INTERFACE)

# Exceptions are WebAssembly's own: with emscripten's JavaScript-based ones,
# every call that may throw past a destructor goes out to JavaScript and back.
# clang 14 names the coroutine traits it finds in std::experimental deprecated.
add_compile_options(-fwasm-exceptions -Wno-deprecated-experimental-coroutine)
add_link_options(-fwasm-exceptions)

# Function names kept in the wasm, for a CPU profile that names the game's own
# (web/test/bench.mjs --profile); the page is larger with them.
option(RINGOUT_WEB_FUNCTION_NAMES "Keep function names in the page's wasm" OFF)

# The page: ringout.js and .wasm, the preloaded scenes and font, and web/'s
# files. The font is cut down at build time to what the game draws (the
# scenes' texts, the code's own symbols, Latin-1 and Latin Extended-A for
# typed names); any other character is drawn as the font's missing-glyph box.
# After every link, Page.cmake writes the page's sizes and version into
# index.html and sw.js and compresses each file beside itself (.gz, .br).
function(ringout_web_page target)
  set(page ${CMAKE_BINARY_DIR}/page)
  set(font_source /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
  set(font ${CMAKE_BINARY_DIR}/font/DejaVuSans.ttf)
  find_program(PYFTSUBSET pyftsubset)
  if(NOT PYFTSUBSET)
    message(FATAL_ERROR "pyftsubset is missing: run scripts/install-deps")
  endif()
  file(GLOB scenes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scenes/*)
  file(GLOB texts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scenes/*.json)
  file(GLOB_RECURSE code_texts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/match/*.cpp
       ${CMAKE_SOURCE_DIR}/fighters/*.cpp ${CMAKE_SOURCE_DIR}/presentation/*.cpp)
  set(text_files)
  foreach(file ${texts} ${code_texts})
    list(APPEND text_files --text-file=${file})
  endforeach()
  add_custom_command(OUTPUT ${font}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/font
    COMMAND ${PYFTSUBSET} ${font_source} --output-file=${font} --no-hinting --notdef-outline
            --unicodes=U+0020-007E,U+00A0-017F ${text_files}
    DEPENDS ${font_source} ${texts} ${code_texts}
    COMMENT "Cutting the font down to the characters the game draws")
  add_custom_target(ringout_font DEPENDS ${font})
  add_dependencies(${target} ringout_font)

  set_target_properties(${target} PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${page})
  # A session of three matches reaches 14.3 MB of wasm memory (its data, stack
  # and heap; web/test/bench.mjs --session 3); 16 MB holds it, and the memory
  # grows should a longer one need more.
  target_link_options(${target} PRIVATE
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB
    -sENVIRONMENT=web -sEXPORTED_RUNTIME_METHODS=FS,ENV,ccall -lidbfs.js
    "SHELL:--js-library ${CMAKE_SOURCE_DIR}/web/sdl-audio.js" -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=[ringoutSdlAudio]
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/scenes@/scenes"
    "SHELL:--preload-file ${font}@/fonts/DejaVuSans.ttf")
  if(RINGOUT_WEB_FUNCTION_NAMES)
    target_link_options(${target} PRIVATE --profiling-funcs)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${font} ${CMAKE_SOURCE_DIR}/web/sdl-audio.js)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${scenes})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.webmanifest
       ${CMAKE_SOURCE_DIR}/web/*.png ${CMAKE_SOURCE_DIR}/web/*.svg ${CMAKE_SOURCE_DIR}/web/*.css)
  add_custom_target(ringout_page_files ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${page}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${files} ${page}
    DEPENDS ${files})
  # The page's own index.html and service worker are written from the built
  # files, so they are remade whenever the code, the data or they change.
  add_custom_command(OUTPUT ${page}/index.html ${page}/sw.js
    COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -DSOURCE=${CMAKE_SOURCE_DIR}/web -P ${CMAKE_SOURCE_DIR}/web/Page.cmake
    DEPENDS ${target} ringout_page_files ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/sw.js
            ${CMAKE_SOURCE_DIR}/web/Page.cmake ${files}
    COMMENT "Writing the page's index.html and service worker, and compressing its files")
  add_custom_target(ringout_page ALL DEPENDS ${page}/index.html ${page}/sw.js)
endfunction()
