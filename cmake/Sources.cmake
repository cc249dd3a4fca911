# The source folders of the core, read by both builds (CMakeLists.txt for the native presets,
# cmake/Web.cmake for the browser), so a new folder is named once.

# The scripts, one folder per subsystem.
set(TRAINER_SCRIPT_FOLDERS flow scenario answers records)
# Everything that builds for the native program and the browser alike, lowest first.
set(TRAINER_CORE_FOLDERS platform ${TRAINER_SCRIPT_FOLDERS} content run view)

# The sources of one folder of src/.
function(trainer_folder_sources out dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()
