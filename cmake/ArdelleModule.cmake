# ardelle_module(NAME <name> [DEPS <targets>...])
#
# Builds core/<name>/*.cpp (without *_test.cpp and *_fuzz.cpp) into the static
# library ardelle_<name>, and, when the folder has tests, the executable
# <name>_tests registered with ctest. Each module is its own target so that a
# change in one folder rebuilds and retests only what depends on it.
function(ardelle_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_src "")
  set(_tests "")
  set(_fuzz "")
  foreach(f IN LISTS _all)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    elseif(f MATCHES "_fuzz\\.cpp$")
      list(APPEND _fuzz ${f})
    else()
      list(APPEND _src ${f})
    endif()
  endforeach()
  add_library(ardelle_${M_NAME} STATIC ${_src})
  target_include_directories(ardelle_${M_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(ardelle_${M_NAME} PUBLIC ${M_DEPS} nlohmann_json::nlohmann_json Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ARDELLE_CORE_MODULES ardelle_${M_NAME})
  if(_tests)
    add_executable(${M_NAME}_tests ${_tests})
    target_link_libraries(${M_NAME}_tests PRIVATE ardelle_${M_NAME} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${M_NAME}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "core;${M_NAME}")
  endif()
  # Fuzz targets build as plain programs that replay their corpus; with clang
  # and -fsanitize=fuzzer they become real fuzzers (see bench/README.md).
  foreach(f IN LISTS _fuzz)
    get_filename_component(_n ${f} NAME_WE)
    add_executable(${_n} ${f} ${PROJECT_SOURCE_DIR}/cmake/fuzz_main.cpp)
    target_link_libraries(${_n} PRIVATE ardelle_${M_NAME})
  endforeach()
endfunction()
