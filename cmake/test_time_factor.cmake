# Read by CTest: the suite's time factor (PETALLAMP_TEST_TIME_FACTOR, a
# number such as 2 or 1.5; 1 when unset) applied to a limit in seconds.
function(petallamp_scaled_timeout out seconds)
  set(factor "$ENV{PETALLAMP_TEST_TIME_FACTOR}")
  if(factor MATCHES "^([0-9]+)(\\.([0-9]*))?$")
    set(whole "${CMAKE_MATCH_1}")
    string(SUBSTRING "${CMAKE_MATCH_3}00" 0 2 hundredths)
    math(EXPR percent "${whole} * 100 + 1${hundredths} - 100")
  else()
    set(percent 100)
  endif()
  if(percent LESS 100)
    set(percent 100)  # a limit is never shortened
  endif()
  math(EXPR scaled "(${seconds} * ${percent} + 99) / 100")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()
