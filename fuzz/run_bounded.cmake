# One bounded fuzzing run: a fresh working corpus in WORK_DIR (new inputs land
# there, in the first corpus directory), the seeds read from SEED_CORPUS, crash
# files in WORK_DIR. Fails when the fuzzer reports a finding.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
execute_process(
  COMMAND ${FUZZER} ${OPTIONS} -artifact_prefix=${WORK_DIR}/ ${WORK_DIR}/corpus ${SEED_CORPUS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${result}); the input is in ${WORK_DIR}")
endif()
