# The pytest suite of the package, run with the interpreter the module is
# built for, against the package folder in the build tree.
add_executable(railmeas-python-reference ${CMAKE_CURRENT_SOURCE_DIR}/tests/reference_driver.cpp)
target_link_libraries(railmeas-python-reference PRIVATE railmeas)

execute_process(COMMAND ${Python3_EXECUTABLE} -c "import pytest, numpy"
                RESULT_VARIABLE RAILMEAS_PYTEST_MISSING OUTPUT_QUIET ERROR_QUIET)
if(RAILMEAS_PYTEST_MISSING)
  message(STATUS "pytest or numpy missing for ${Python3_EXECUTABLE}: the Python tests are not run "
                 "(apt-get install python3-pytest python3-numpy)")
  return()
endif()

set(RAILMEAS_PYTEST_ENVIRONMENT
    "PYTHONPATH=${CMAKE_CURRENT_BINARY_DIR};RAILMEAS_REFERENCE_DRIVER=$<TARGET_FILE:railmeas-python-reference>;RAILMEAS_EXAMPLEGEN=$<TARGET_FILE:railmeas-examplegen>;RAILMEAS_EXE=$<TARGET_FILE:railmeas-cli>;PYTHONDONTWRITEBYTECODE=1")
add_test(NAME python.pytest
         COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/tests
                 --ignore=${CMAKE_CURRENT_SOURCE_DIR}/tests/test_distributed.py -k "not release_the_gil"
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(python.pytest PROPERTIES ENVIRONMENT "${RAILMEAS_PYTEST_ENVIRONMENT}" TIMEOUT 600)
# The GIL check watches another thread run during a long call: it runs alone,
# so that the other tests do not crowd that thread out.
add_test(NAME python.gil
         COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_filters.py
                 -k release_the_gil
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(python.gil PROPERTIES ENVIRONMENT "${RAILMEAS_PYTEST_ENVIRONMENT}" RUN_SERIAL TRUE TIMEOUT 300)

# The installed package imports on its own (no build tree on the path).
add_test(NAME python.installed
         COMMAND ${Python3_EXECUTABLE} -c "import railmeas, numpy; railmeas.filter_height(numpy.full(3, 5000.0)); print(railmeas.__file__, railmeas.__version__)"
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
set_tests_properties(python.installed PROPERTIES
    ENVIRONMENT "PYTHONPATH=${PROJECT_BINARY_DIR}/tests/install-prefix/${RAILMEAS_PYTHON_INSTALL_DIR};PYTHONDONTWRITEBYTECODE=1"
    FIXTURES_REQUIRED railmeas_installed
    PASS_REGULAR_EXPRESSION "install-prefix/.*/railmeas/__init__.py ${PROJECT_VERSION}")

# railmeas.distributed on a real Dask LocalCluster (label dask; skipped by
# pytest where python3-distributed is missing).
add_test(NAME python.distributed
         COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_distributed.py
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(python.distributed PROPERTIES
    ENVIRONMENT "PYTHONPATH=${CMAKE_CURRENT_BINARY_DIR};RAILMEAS_TOOL=$<TARGET_FILE:railmeas-cli>;PYTHONDONTWRITEBYTECODE=1"
    LABELS dask
    TIMEOUT 600)
