# cmake -DPROGRAM=test-program -DFILTERS=a*:b* -P check_registered.cmake:
# fails when the program has tests that none of the filters picks.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests "--gtest_filter=-${FILTERS}"
                OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed: ${status}")
endif()
if(listed MATCHES "\n  [^\n]")
  message(FATAL_ERROR "tests without a CTest entry of their own (petallamp_desktop_test):\n${listed}")
endif()
