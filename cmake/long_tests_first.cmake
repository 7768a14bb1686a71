# long_tests_first(NAME SECONDS ...): the tests named, defined in this directory
# (also by gtest_discover_tests, called before), get their usual length under the
# sanitizers as their cost, so a parallel run starts them first. Started late,
# one of them keeps the run going long after the others have ended. A later
# run's own measured times take over from these.
function(long_tests_first)
  set(lines "")
  while(ARGN)
    list(POP_FRONT ARGN name seconds)
    string(APPEND lines "set_tests_properties([=[${name}]=] PROPERTIES COST ${seconds})\n")
  endwhile()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/long_tests_first.cmake)
  file(WRITE ${file} "${lines}")
  # After the discovered tests' own include files, so the names exist.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
