# Configures, builds and runs a consumer project (SOURCE, in BINARY), with the
# compiler and flags of the build under test; ARGS are extra configure
# arguments (a ;-list). The consumer must print the library's own message.
file(REMOVE_RECURSE "${BINARY}")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BINARY}"
                        -DCMAKE_CXX_COMPILER=${CXX}
                        "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}" ${ARGS}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}" --parallel 2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the consumer failed")
endif()
execute_process(COMMAND "${BINARY}/consumer" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer returned ${rc}: ${out}")
endif()
if(NOT out MATCHES "Expression \"1 \\+ 1 == 3\" failed in file main.cpp on line ")
  message(FATAL_ERROR "unexpected consumer output: ${out}")
endif()
