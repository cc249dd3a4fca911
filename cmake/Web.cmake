# The browser build (preset "web"): the core compiled to WebAssembly by emscripten, and the site
# folder that serves it. Included from the top-level CMakeLists.txt instead of the native build.

# The core's header-only dependencies come from the build machine's packages. The emscripten
# sysroot must not see the rest of /usr/include, so each one is linked into a folder of its own.
set(web_deps ${CMAKE_BINARY_DIR}/deps/include)
file(MAKE_DIRECTORY ${web_deps})
foreach(dep fmt nlohmann glm)
  if(NOT EXISTS /usr/include/${dep})
    message(FATAL_ERROR "The web build needs the headers of /usr/include/${dep} (scripts/bootstrap installs them)")
  endif()
  if(NOT EXISTS ${web_deps}/${dep})
    file(CREATE_LINK /usr/include/${dep} ${web_deps}/${dep} SYMBOLIC)
  endif()
endforeach()

# emcc's JavaScript passes need node to find Debian's node modules (acorn).
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")

# Exceptions are ignored by emscripten unless asked for; wasm's own are the faster kind.
# clang 14 ships coroutines as <experimental/coroutine> only, and warns that it does.
add_compile_options(-fwasm-exceptions -Wall -Wextra -Wpedantic -Werror -Wno-deprecated-experimental-coroutine)
add_link_options(-fwasm-exceptions)

# The core: every source of the folders the host, the content loader and the scripts live in, as
# one object library, so the registrations in static initialisers are all linked.
set(web_core_srcs)
foreach(dir platform flow scenario answers records content)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  list(APPEND web_core_srcs ${srcs})
endforeach()
add_library(trainer_web_core OBJECT ${web_core_srcs})
target_include_directories(trainer_web_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_include_directories(trainer_web_core SYSTEM PUBLIC ${web_deps})
target_compile_definitions(trainer_web_core PUBLIC FMT_HEADER_ONLY)
# clang 14 crashes compiling this file's routine (a loop with two awaits) at -O2 and above.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/flow/Loading_Button.cpp PROPERTIES COMPILE_OPTIONS -O1)

# The browser's services and the C entry points.
file(GLOB web_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/web/*.cpp)
add_library(trainer_web_backend OBJECT ${web_srcs})
target_link_libraries(trainer_web_backend PUBLIC trainer_web_core)

set(web_exports trainer_start trainer_input trainer_frame trainer_view trainer_view_layout trainer_last_error
                trainer_stop malloc free)
list(TRANSFORM web_exports PREPEND _)
string(JOIN "," web_exports ${web_exports})

# The module: trainer.js (a factory, `createTrainer(options)`), trainer.wasm, and trainer.data,
# the bundled content packed at /content of the module's file system.
add_executable(trainer_wasm $<TARGET_OBJECTS:trainer_web_core> $<TARGET_OBJECTS:trainer_web_backend>)
target_link_libraries(trainer_wasm PRIVATE trainer_web_backend)
set_target_properties(trainer_wasm PROPERTIES OUTPUT_NAME trainer SUFFIX .js)
file(GLOB_RECURSE content_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/content/*.json ${CMAKE_SOURCE_DIR}/content/*.trainee)
set_property(TARGET trainer_wasm PROPERTY LINK_DEPENDS ${content_files})
target_link_options(trainer_wasm PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createTrainer
  -sALLOW_MEMORY_GROWTH=1
  -sEXPORTED_FUNCTIONS=${web_exports}
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content@/content --exclude-file *media*")

# ---- tests, run in node
if(TRAINER_BUILD_TESTS)
  enable_testing()
  find_program(NODE node REQUIRED)
  # Programs of the browser build in node: the page's storage comes from a shim, and node's own
  # fetch stays out of the module's way when it loads its .wasm from disk.
  set(web_node ${NODE} --no-experimental-fetch --require ${CMAKE_SOURCE_DIR}/tests/web/node/node_storage.cjs)
  set(web_node_link -sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)

  # A whole demo run with the scripted trainee on the page's services.
  add_executable(web_demo ${CMAKE_SOURCE_DIR}/tests/web/node/demo_in_node.cpp ${CMAKE_SOURCE_DIR}/src/app/Runner.cpp
                          ${CMAKE_SOURCE_DIR}/src/app/TraineeScript.cpp $<TARGET_OBJECTS:trainer_web_core>
                          $<TARGET_OBJECTS:trainer_web_backend>)
  target_link_libraries(web_demo PRIVATE trainer_web_backend)
  target_link_options(web_demo PRIVATE ${web_node_link})
  add_test(NAME web_demo COMMAND ${web_node} $<TARGET_FILE:web_demo> ${CMAKE_SOURCE_DIR}/content)
  set_tests_properties(web_demo PROPERTIES TIMEOUT 600)
endif()

# ---- the site folder: the page (web/: its npm packages, the bundle, the browser tests), the module
# beside it, and the content's media
set(TRAINER_SITE_DIR ${CMAKE_BINARY_DIR}/site)
add_subdirectory(web)
# The module beside the page: trainer.js loads trainer.wasm and trainer.data from its own folder.
set(site_module ${TRAINER_SITE_DIR}/trainer.js ${TRAINER_SITE_DIR}/trainer.wasm ${TRAINER_SITE_DIR}/trainer.data)
add_custom_command(
  OUTPUT ${site_module}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TRAINER_SITE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/trainer.js ${CMAKE_BINARY_DIR}/trainer.wasm
          ${CMAKE_BINARY_DIR}/trainer.data ${TRAINER_SITE_DIR}
  DEPENDS trainer_wasm
  VERBATIM)
add_custom_target(trainer_site_module ALL DEPENDS ${site_module})
# The stand-in clips and sounds the content names, at their content paths under site/content/
# (where the page looks for media). They are generated into the content folder, as the native
# build does, so the two builds share the generator's cache, and copied from there.
if(TRAINER_GENERATE_MEDIA)
  add_custom_target(trainer_site_media ALL
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/gen-media --content ${CMAKE_SOURCE_DIR}/content
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/content/media ${TRAINER_SITE_DIR}/content/media
    COMMENT "Stand-in media of the bundled content, into ${TRAINER_SITE_DIR}/content/media"
    VERBATIM)
endif()
