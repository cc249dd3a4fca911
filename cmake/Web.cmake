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
# one object library.
set(web_core_srcs)
foreach(dir ${TRAINER_CORE_FOLDERS})
  trainer_folder_sources(srcs ${dir})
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
# The JavaScript the services call, linked into every module built from them.
set(web_js_library ${CMAKE_SOURCE_DIR}/web/lib/services.js)
target_link_options(trainer_web_backend INTERFACE "SHELL:--js-library ${web_js_library}")
# The site's upload endpoint is fixed when it is built: a static site has no other settings.
set(TRAINER_UPLOAD_URL "" CACHE STRING "The upload endpoint of the built site (https; empty: none)")
if(TRAINER_UPLOAD_URL MATCHES "[\"\\ ]")
  message(FATAL_ERROR "TRAINER_UPLOAD_URL holds a quote, a backslash or a space: \"${TRAINER_UPLOAD_URL}\"")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/web/Api.cpp PROPERTIES
  COMPILE_DEFINITIONS "TRAINER_WEB_UPLOAD_URL=\"${TRAINER_UPLOAD_URL}\"")

set(web_exports trainer_start trainer_set_author_mode trainer_input trainer_frame trainer_view trainer_view_layout trainer_last_error
                trainer_control_at trainer_press_key trainer_key_with_label trainer_storage_note trainer_stop trainer_in_module trainer_network_back trainer_recordings
                trainer_recording trainer_recording_size trainer_recording_runs trainer_recording_taken trainer_recording_address trainer_replay_open trainer_replay_to
                trainer_replay_state trainer_replay_marks malloc free)
list(TRANSFORM web_exports PREPEND _)
string(JOIN "," web_exports ${web_exports})

# The module: trainer.js (a factory, `createTrainer(options)`), trainer.wasm, and trainer.data,
# the bundled content packed at /content of the module's file system.
add_executable(trainer_wasm $<TARGET_OBJECTS:trainer_web_core> $<TARGET_OBJECTS:trainer_web_backend>)
target_link_libraries(trainer_wasm PRIVATE trainer_web_backend)
set_target_properties(trainer_wasm PROPERTIES OUTPUT_NAME trainer SUFFIX .js)
file(GLOB_RECURSE content_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/content/*.json ${CMAKE_SOURCE_DIR}/content/*.trainee)
list(FILTER content_files EXCLUDE REGEX "/content/media/")
set_property(TARGET trainer_wasm PROPERTY LINK_DEPENDS ${content_files} ${web_js_library})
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
  # A whole demo run through the C entry points of the site's own module, the page's storage
  # coming from a shim; node's own fetch stays out of the module's way when it loads its .wasm.
  # Its recording is played again by the release build's program too (scripts/test builds it first).
  add_test(NAME web_demo
           COMMAND ${NODE} --no-experimental-fetch --require ${CMAKE_SOURCE_DIR}/tests/web/node/node_storage.cjs
                   ${CMAKE_SOURCE_DIR}/tests/web/node/demo_through_api.mjs ${CMAKE_BINARY_DIR}/site-parts
                   ${CMAKE_SOURCE_DIR}/content/demo.trainee ${CMAKE_SOURCE_DIR}/build/default/trainer)
  set_tests_properties(web_demo PROPERTIES TIMEOUT 300)
  # The page's store and files held to the contract that the native backends keep.
  add_executable(page_services_contract ${CMAKE_SOURCE_DIR}/tests/web/node/PageServicesContract.cpp
                                        $<TARGET_OBJECTS:trainer_web_core> $<TARGET_OBJECTS:trainer_web_backend>)
  target_include_directories(page_services_contract PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(page_services_contract PRIVATE trainer_web_backend)
  set_property(TARGET page_services_contract PROPERTY LINK_DEPENDS ${web_js_library})
  target_link_options(page_services_contract PRIVATE -sENVIRONMENT=node -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1)
  add_test(NAME web_services_contract
           COMMAND ${NODE} --no-experimental-fetch --require ${CMAKE_SOURCE_DIR}/tests/web/node/node_storage.cjs
                   $<TARGET_FILE:page_services_contract>)
  set_tests_properties(web_services_contract PROPERTIES TIMEOUT 120)
endif()

# ---- the benchmark of the frame in WebAssembly, for headless Chromium, built only when asked for
# (bench/web_vs_native): bench-page/ holds its page, module and the bundled content
if(TRAINER_BUILD_BENCH)
  set(bench_page ${CMAKE_BINARY_DIR}/bench-page)
  add_executable(bench_web_frame EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/bench_web_frame.cpp
                                 $<TARGET_OBJECTS:trainer_web_core> $<TARGET_OBJECTS:trainer_web_backend>)
  target_link_libraries(bench_web_frame PRIVATE trainer_web_backend)
  set_target_properties(bench_web_frame PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${bench_page})
  set_property(TARGET bench_web_frame PROPERTY LINK_DEPENDS ${content_files} ${web_js_library})
  # The content lies at /content of the module's file system.
  target_compile_definitions(bench_web_frame PRIVATE TRAINER_SOURCE_DIR="")
  target_link_options(bench_web_frame PRIVATE -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content@/content --exclude-file *media*")
  # Function names in the module, for a profile in the browser (bench/web_frame_chromium.mjs
  # --profile); the code is optimised the same.
  option(TRAINER_WEB_BENCH_NAMES "Keep function names in the WebAssembly frame benchmark" OFF)
  if(TRAINER_WEB_BENCH_NAMES)
    target_link_options(bench_web_frame PRIVATE --profiling-funcs)
  endif()
  add_custom_command(TARGET bench_web_frame POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/bench/bench_web_frame.html ${bench_page}/index.html)
endif()

# ---- the site: the page (web/: its npm packages, the bundle, the browser tests), the module
# beside it and the content's media are put together in site-parts/; the finished site/ has them
# under names made from their contents, with compressed copies, the icons, the web manifest and
# the service worker. The page's source map goes to site-maps/, beside the site.
set(TRAINER_SITE_DIR ${CMAKE_BINARY_DIR}/site)
set(TRAINER_SITE_PARTS_DIR ${CMAKE_BINARY_DIR}/site-parts)
set(TRAINER_SITE_MAPS_DIR ${CMAKE_BINARY_DIR}/site-maps)
add_subdirectory(web)
# The module beside the page: trainer.js loads trainer.wasm and trainer.data from its own folder.
set(site_module ${TRAINER_SITE_PARTS_DIR}/trainer.js ${TRAINER_SITE_PARTS_DIR}/trainer.wasm ${TRAINER_SITE_PARTS_DIR}/trainer.data)
add_custom_command(
  OUTPUT ${site_module}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TRAINER_SITE_PARTS_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_BINARY_DIR}/trainer.js ${CMAKE_BINARY_DIR}/trainer.wasm
          ${CMAKE_BINARY_DIR}/trainer.data ${TRAINER_SITE_PARTS_DIR}
  DEPENDS trainer_wasm
  VERBATIM)
add_custom_target(trainer_site_module ALL DEPENDS ${site_module})
# The stand-in clips and sounds the content names, at their content paths under content/ (where
# the page looks for media). They are generated into the content folder, as the native build does,
# so the two builds share the generator's cache, and copied from there.
if(TRAINER_GENERATE_MEDIA)
  add_custom_target(trainer_site_media ALL
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/gen-media --content ${CMAKE_SOURCE_DIR}/content
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/content/media ${TRAINER_SITE_PARTS_DIR}/content/media
    COMMENT "Stand-in media of the bundled content, into ${TRAINER_SITE_PARTS_DIR}/content/media"
    VERBATIM)
endif()
# The finished site, what `trainer serve` needs (scripts/run builds this target). Quick when
# nothing changed: a file named after its contents that is there already is kept, with its
# compressed copies.
add_custom_target(trainer_site ALL
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/web/finish-site.mjs ${TRAINER_SITE_PARTS_DIR} ${TRAINER_SITE_DIR}
          ${TRAINER_SITE_MAPS_DIR}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
  COMMENT "Finishing the site in ${TRAINER_SITE_DIR}"
  VERBATIM)
add_dependencies(trainer_site trainer_page trainer_site_module)
if(TARGET trainer_site_media)
  add_dependencies(trainer_site trainer_site_media)
endif()
