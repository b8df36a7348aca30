# Run after the unit test program links: writes one CTest test per GoogleTest suite into CTEST_FILE.
#
# One process per suite instead of one per test: starting the program (Qt, the test fixtures' static
# set-up) costs a few tenths of a second, which over some 1,400 tests was most of a CTest run on a
# small machine, and again under the sanitizers. A suite still runs alone in its process, so a
# failure names its suite and `ctest -R <Suite>` reruns it; the program itself takes
# `--gtest_filter=Suite.Test` for one test.
#
cmake_minimum_required(VERSION 3.25)

# Variables: TEST_EXECUTABLE, CTEST_FILE, PROCESS_FILTER (a GoogleTest filter: the suites holding a
# test it matches are labelled `process`), WORKING_DIRECTORY.

function(list_suites out filter)
    execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests "--gtest_filter=${filter}"
                    WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                    OUTPUT_VARIABLE listing
                    RESULT_VARIABLE status
                    TIMEOUT 60)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}")
    endif()
    # A suite heads its block of indented test names: "Suite." or "Instance/Suite." for the
    # parameterised ones, sometimes followed by "  # TypeParam = ...".
    string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\." heads "${listing}")
    set(suites)
    foreach(head IN LISTS heads)
        string(STRIP "${head}" head)
        string(REGEX REPLACE "\\.$" "" suite "${head}")
        if(NOT suite MATCHES "^DISABLED_")
            list(APPEND suites "${suite}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES suites)
    set(${out} "${suites}" PARENT_SCOPE)
endfunction()

list_suites(all "*")
list_suites(process "${PROCESS_FILTER}")
if(NOT all)
    message(FATAL_ERROR "${TEST_EXECUTABLE} listed no test suite")
endif()

set(text "")
foreach(suite IN LISTS all)
    string(APPEND text "add_test([=[${suite}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n")
    string(APPEND text "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=]")
    if(suite IN_LIST process)
        string(APPEND text " LABELS process")
    endif()
    string(APPEND text ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${text}")
