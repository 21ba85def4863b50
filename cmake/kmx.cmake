# kmx_add_test(NAME SOURCES ... LIBS ...)
# A GoogleTest binary whose cases are registered one by one, labelled by the
# top-level folder it lives in, so `ctest -L video` runs just that part.
function(kmx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" label "${rel}")
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# kmx_add_resources(TARGET SCRIPT [INCLUDES dir...] [DEPENDS file...])
# Compiles a resource script with kmxrc into the resource table of TARGET (a
# library or a program). Files the script names are found beside it, then in
# INCLUDES and the current binary folder (for pictures made at build time).
function(kmx_add_resources target script)
  cmake_parse_arguments(R "" "" "INCLUDES;DEPENDS" ${ARGN})
  get_filename_component(base ${script} NAME_WE)
  get_filename_component(src ${script} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${base}_res.cpp)
  set(flags -I ${CMAKE_CURRENT_BINARY_DIR})
  foreach(dir ${R_INCLUDES})
    get_filename_component(abs ${dir} ABSOLUTE)
    list(APPEND flags -I ${abs})
  endforeach()
  # Everything beside the script may be read by it (ids headers, pixel maps).
  get_filename_component(dir ${src} DIRECTORY)
  file(GLOB beside ${dir}/*)
  add_custom_command(OUTPUT ${out}
    COMMAND kmxrc ${flags} ${src} ${out}
    DEPENDS kmxrc ${src} ${beside} ${R_DEPENDS}
    COMMENT "Compiling resources ${base}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # Every module exports its table under the same name; instrumented copies in
  # a program and the libraries it loads trip AddressSanitizer's ODR check,
  # and constant data gains nothing from instrumentation.
  if(KMX_SANITIZE OR KMX_FUZZ)
    set_source_files_properties(${out} PROPERTIES COMPILE_OPTIONS "-fno-sanitize=address")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  endif()
endfunction()
