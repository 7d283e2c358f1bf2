# Runs the self-test program in a fresh empty folder and compares its whole
# standard output with the golden listing, and its exit code with 0.
# The listing is kept as one file per top-level suite (in run order), so
# that each suite's expected report sits beside the others in sequence.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND "${EXE}" WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(GLOB parts "${GOLDEN_DIR}/*.txt")
list(SORT parts)
set(expected "")
foreach(part IN LISTS parts)
  file(READ "${part}" text)
  string(APPEND expected "${text}")
endforeach()
file(WRITE "${WORKDIR}/expected.txt" "${expected}")
file(WRITE "${WORKDIR}/actual.txt" "${out}")
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "exit code ${rc}, expected 0\n--- stdout ---\n${out}\n--- stderr ---\n${err}")
endif()
if(NOT out STREQUAL expected)
  execute_process(COMMAND diff -u "${WORKDIR}/expected.txt" "${WORKDIR}/actual.txt" OUTPUT_VARIABLE d)
  message(FATAL_ERROR "output differs from the golden listing:\n${d}")
endif()
