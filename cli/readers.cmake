# The tool's readers of users' text files (channels, profiles, points,
# scans, run results) and the errors they throw (the HDF5 readers stay
# with the tool): one library, so that the tool and
# the Python package read a file by the same rules and say the same about it.
add_library(railmeas_readers STATIC
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/channelinput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/channelinput.h
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/pointinput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/pointinput.h
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/profileinput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/profileinput.h
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/rowcheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/rowcheck.h
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/runresults.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/runresults.h
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/scaninput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/scaninput.h
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/valuetextfile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/readers/valuetextfile.h
    ${CMAKE_CURRENT_LIST_DIR}/src/batch/clierrors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/batch/clierrors.h
    ${CMAKE_CURRENT_LIST_DIR}/src/batch/printabletext.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/batch/printabletext.h)
target_include_directories(railmeas_readers PUBLIC
    ${CMAKE_CURRENT_LIST_DIR}/src/readers
    ${CMAKE_CURRENT_LIST_DIR}/src/batch)
target_link_libraries(railmeas_readers PUBLIC railmeas)
# Linked into the Python extension module as well.
set_target_properties(railmeas_readers PROPERTIES POSITION_INDEPENDENT_CODE ON)
