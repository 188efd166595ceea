# Replays a fuzz target's seed corpus with a temporary folder of its own (TMPDIR), then checks
# that the target left nothing there. Called by each test "fuzz.<name>" with PROGRAM, CORPUS
# and SCRATCH (a folder of the build, emptied first and removed after).
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${SCRATCH}" "${PROGRAM}" "${CORPUS}" RESULT_VARIABLE result)
file(GLOB_RECURSE left LIST_DIRECTORIES true "${SCRATCH}/*")
file(REMOVE_RECURSE "${SCRATCH}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
if(left)
  message(FATAL_ERROR "${PROGRAM} left in its temporary folder: ${left}")
endif()
