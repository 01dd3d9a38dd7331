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

# petallamp_needs_demo_data(target): the program reads the demo data (written
# by the demo_data target) when it runs. Under Ninja only its link waits for
# the data: its sources compile while the generator is still being built,
# where a target dependency would hold every one of them back to the end.
function(petallamp_needs_demo_data target)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PETALLAMP_DEMO_DATA_STAMP})
  else()
    add_dependencies(${target} demo_data)
  endif()
endfunction()

# petallamp_runs_program(target program...): the test program starts these
# programs (or loads these libraries) when it runs; as with the demo data,
# under Ninja only its link waits for them.
function(petallamp_runs_program target)
  foreach(program IN LISTS ARGN)
    if(CMAKE_GENERATOR MATCHES "Ninja")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
    else()
      add_dependencies(${target} ${program})
    endif()
  endforeach()
endfunction()

# petallamp_test_program(target): links a test program as test programs are
# linked (PETALLAMP_TEST_LINK_OPTIONS); once per target.
function(petallamp_test_program target)
  get_property(done TARGET ${target} PROPERTY PETALLAMP_TEST_PROGRAM)
  if(done)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY PETALLAMP_TEST_PROGRAM ON)
  set_property(GLOBAL APPEND PROPERTY PETALLAMP_TEST_PROGRAMS ${target})
  if("-fuse-ld=lld" IN_LIST PETALLAMP_TEST_LINK_OPTIONS)
    # Packed relocations are for position-independent programs, and this
    # lld spells them otherwise.
    get_target_property(options ${target} LINK_OPTIONS)
    if(options)
      list(REMOVE_ITEM options -Wl,-z,pack-relative-relocs)
      set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
    endif()
  endif()
  target_link_options(${target} PRIVATE ${PETALLAMP_TEST_LINK_OPTIONS})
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
  petallamp_test_program(${name})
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

# petallamp_desktop_test(NAME name TARGET program FILTER gtest-filter TIMEOUT seconds
#                        LABELS label... [XVFB] [XVFB_ARGS args] [SKIPPABLE] [ENV VAR=value ...])
# One scenario of a desktop test program as a CTest entry of its own, so that
# a slow scenario takes none beside it down. FILTER picks its tests
# (--gtest_filter); LABELS names its leg (x, desktop, hand, wayland, ...) for
# `ctest -L`. XVFB runs it on a 1600x1200 virtual X screen of its own
# (scripts/xvfb_run.sh; XVFB_ARGS adds to the server's arguments); without it the
# program brings its own display (an X server or a compositor of the test's). TIMEOUT is its time on two busy cores, times
# three; ENV adds to the desktop environment every entry gets. SKIPPABLE
# reports the entry as skipped when its tests skip (a display server the
# machine lacks), not as passed. The limit is
# multiplied at test time by PETALLAMP_TEST_TIME_FACTOR, as the tests' own
# liveness limits are (tests/support/patience.h).
# Each program's scenarios are remembered: petallamp_desktop_tests_registered()
# adds a check that none of its tests is left without an entry.
function(petallamp_desktop_test)
  if(NOT PETALLAMP_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "XVFB;SKIPPABLE" "NAME;TARGET;FILTER;TIMEOUT;XVFB_ARGS" "LABELS;ENV" ${ARGN})
  if(NOT A_NAME OR NOT A_TARGET OR NOT A_FILTER OR NOT A_TIMEOUT)
    message(FATAL_ERROR "petallamp_desktop_test needs NAME, TARGET, FILTER and TIMEOUT")
  endif()
  set(command "[==[$<TARGET_FILE:${A_TARGET}>]==] [==[--gtest_filter=${A_FILTER}]==]")
  if(A_XVFB)
    set(command "[==[${PROJECT_SOURCE_DIR}/scripts/xvfb_run.sh]==] [==[-screen 0 1600x1200x24 ${A_XVFB_ARGS}]==] ${command}")
  endif()
  set(env "PETALLAMP_BACKEND=desktop" "SDL_AUDIODRIVER=dummy" "NO_AT_BRIDGE=1"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/tests-desktop/lsan.supp")
  # An X display of the test's own has no session bus: every write of the
  # toolkit's own settings (the folder chooser keeps its size and places)
  # would have the settings thread start a bus launcher, a child process per
  # write, up to the moment the process ends and the leak check stops every
  # thread. The settings stay in memory instead; the user's are neither read
  # nor written. A Wayland session brings its own bus and keeps the default.
  if(NOT "wayland" IN_LIST A_LABELS)
    list(APPEND env "GSETTINGS_BACKEND=memory")
  endif()
  list(APPEND env ${A_ENV})
  # Written as a script that CTest reads when it runs, so that the limit
  # follows the factor of that run.
  set(skip "")
  if(A_SKIPPABLE)
    set(skip " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/desktop_test_${A_NAME}.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT
"include([==[${PROJECT_SOURCE_DIR}/cmake/test_time_factor.cmake]==])
petallamp_scaled_timeout(timeout ${A_TIMEOUT})
add_test([==[${A_NAME}]==] ${command})
set_tests_properties([==[${A_NAME}]==] PROPERTIES TIMEOUT \${timeout}
  LABELS [==[${A_LABELS}]==] ENVIRONMENT [==[${env}]==]
  WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]${skip})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  set_property(TARGET ${A_TARGET} APPEND PROPERTY PETALLAMP_DESKTOP_FILTERS "${A_FILTER}")
  petallamp_test_program(${A_TARGET})
  set_property(GLOBAL APPEND PROPERTY PETALLAMP_DESKTOP_PROGRAMS ${A_TARGET})
endfunction()

# desktop_test_programs: the programs of every desktop entry (and what they
# need, the demo data among it), so that a build for the desktop legs alone
# builds no other test; test_programs: those of every test, so that the
# sanitizer build makes no program that no test runs (the runners).
# Called once, after every folder.
function(petallamp_desktop_programs_target)
  foreach(pair "desktop_test_programs;PETALLAMP_DESKTOP_PROGRAMS" "test_programs;PETALLAMP_TEST_PROGRAMS")
    list(GET pair 0 name)
    list(GET pair 1 property)
    add_custom_target(${name})
    get_property(programs GLOBAL PROPERTY ${property})
    if(programs)
      list(REMOVE_DUPLICATES programs)
      add_dependencies(${name} ${programs})
    endif()
  endforeach()
endfunction()

# petallamp_desktop_tests_registered(TARGET program LABELS label...): a check
# that every test of a desktop test program runs in some
# petallamp_desktop_test entry.
function(petallamp_desktop_tests_registered)
  if(NOT PETALLAMP_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TARGET" "LABELS" ${ARGN})
  add_test(NAME ${A_TARGET}_all_registered
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${A_TARGET}>
            "-DFILTERS=$<JOIN:$<TARGET_PROPERTY:${A_TARGET},PETALLAMP_DESKTOP_FILTERS>,:>"
            -P ${PROJECT_SOURCE_DIR}/cmake/check_registered.cmake)
  set_tests_properties(${A_TARGET}_all_registered PROPERTIES LABELS "${A_LABELS}")
endfunction()

# petallamp_unity_batches(): every library's and program's sources compiled a
# batch at a time (PETALLAMP_UNITY_BATCH files a unit): a batch reads the
# headers its files share once. scripts/unity_batches.py keeps apart files
# whose own names would meet in one unit. A batch includes its files by their
# path below the source tree, so that the compiler cache (base_dir) finds the
# same unit in any checkout. Files with options of their own are compiled
# alone. Called once, after every folder.

# The sources of a target that may share a batch, in ${out}.
function(petallamp_unity_candidates target out)
  set(candidates)
  get_target_property(type ${target} TYPE)
  if(type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(src IN LISTS sources)
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${abs} NORMALIZE inside)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${abs} NORMALIZE generated)
      if(NOT abs MATCHES "\\.(cpp|cc)$" OR NOT inside OR generated)
        continue()
      endif()
      set(own_options OFF)
      foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(value ${abs} TARGET_DIRECTORY ${target} ${property})
        if(value)
          set(own_options ON)
        endif()
      endforeach()
      if(NOT own_options)
        list(APPEND candidates ${abs})
      endif()
    endforeach()
  endif()
  set(${out} ${candidates} PARENT_SCOPE)
endfunction()

# The target compiled from its batches (lines "NUMBER PATH" in ${lines}).
function(petallamp_unity_apply target lines)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(bindir ${target} BINARY_DIR)
  set(numbers)
  set(batched)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9]+) (.+)$")
      list(APPEND numbers ${CMAKE_MATCH_1})
      list(APPEND batched ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_2})
      string(APPEND content_${CMAKE_MATCH_1} "#include \"${CMAKE_MATCH_2}\"\n")
    endif()
  endforeach()
  if(NOT numbers)
    return()
  endif()
  # The batched files leave the target's own list (a property of the file
  # would reach every target of its folder that compiles it).
  set(kept)
  foreach(src IN LISTS sources)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE abs)
    if(NOT abs IN_LIST batched)
      list(APPEND kept ${src})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES numbers)
  foreach(n IN LISTS numbers)
    set(unit ${bindir}/unity/${target}_${n}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content_${n}}")
    list(APPEND kept ${unit})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # GCC takes an included file for a header, where a test fixture in an
  # unnamed namespace would be worth a warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(petallamp_unity_batches)
  if(NOT PETALLAMP_UNITY)
    return()
  endif()
  # Every target's candidates to the grouping script at once.
  set(listing "")
  set(all_candidates)
  set(targets_seen)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      petallamp_unity_candidates(${target} candidates)
      list(LENGTH candidates count)
      if(count GREATER 1)
        list(APPEND targets_seen ${target})
        list(APPEND all_candidates ${candidates})
        foreach(src IN LISTS candidates)
          string(APPEND listing "${target}\t${src}\n")
        endforeach()
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  if(NOT targets_seen)
    return()
  endif()
  set(listing_file ${PROJECT_BINARY_DIR}/unity_sources.txt)
  file(WRITE ${listing_file} "${listing}")
  # The interpreter only (the package's search takes seconds of every configure).
  find_program(PETALLAMP_PYTHON3 python3 REQUIRED)
  execute_process(
    COMMAND ${PETALLAMP_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/unity_batches.py ${PETALLAMP_UNITY_BATCH}
            ${PROJECT_SOURCE_DIR} ${listing_file}
    OUTPUT_VARIABLE batches RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/unity_batches.py failed")
  endif()
  # A source edited may move to another batch: the grouping is made again.
  list(REMOVE_DUPLICATES all_candidates)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${all_candidates} ${PROJECT_SOURCE_DIR}/scripts/unity_batches.py)
  string(REPLACE "\n" ";" batches "${batches}")
  foreach(line IN LISTS batches)
    if(line MATCHES "^([^ ]+) (-?[0-9]+ .+)$")
      list(APPEND lines_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  foreach(target IN LISTS targets_seen)
    petallamp_unity_apply(${target} "${lines_${target}}")
  endforeach()
endfunction()
