# Shared helpers of the build.

# Warnings for our own code.
function(petallamp_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# petallamp_library(name SOURCES ... DEPS ...): one library per subsystem folder.
# Includes are written from the repository root ("engine/core/glib_object.h").
function(petallamp_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  petallamp_warnings(${name})
endfunction()

# petallamp_hot(target [SOURCES file ...]): code that runs per pixel or per
# byte in every whole-game test. The sanitizer build optimises it lightly, so
# that those tests stay quick while the rest of that build stays quick to
# compile; without SOURCES the whole target.
function(petallamp_hot target)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  if(NOT (PETALLAMP_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug"))
    return()
  endif()
  if(A_SOURCES)
    set_source_files_properties(${A_SOURCES} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -O1)
  else()
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

# petallamp_test(name SOURCES ... DEPS ...): a GoogleTest executable registered with CTest.
function(petallamp_test name)
  if(NOT PETALLAMP_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_home.cpp)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  petallamp_warnings(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "PETALLAMP_BACKEND=headless;${A_ENV}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# petallamp_fuzzer(name SOURCES ... DEPS ...): a libFuzzer program, built only
# by clang in a build configured with -DPETALLAMP_FUZZ=ON (scripts/fuzz.sh).
function(petallamp_fuzzer name)
  if(NOT PETALLAMP_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
