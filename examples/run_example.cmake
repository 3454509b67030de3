# Runs one example script under plughost --strict and compares what it
# prints with the expected output written beside it.
#   cmake -DPLUGHOST=... -DPLUGIN=charset -DSCRIPT=x.bas -DEXPECTED=x.out -P run_example.cmake
# A line "' needs: NAME..." in the script names routines and classes that
# must be registered; while one is missing the test reports SKIPPED.
file(STRINGS ${SCRIPT} needs REGEX "^' needs: ")
if(needs)
    string(REGEX REPLACE "^' needs: " "" needs "${needs}")
    separate_arguments(needs)
    execute_process(COMMAND ${PLUGHOST} --list ${PLUGIN} OUTPUT_VARIABLE registered RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "plughost --list ${PLUGIN} failed with status ${status}")
    endif()
    foreach(name ${needs})
        if(NOT registered MATCHES " ${name}[ (]")
            message("SKIPPED: ${name} is not registered by ${PLUGIN} yet")
            return()
        endif()
    endforeach()
endif()
execute_process(COMMAND ${PLUGHOST} --strict ${PLUGIN} ${SCRIPT}
    OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "" OR NOT printed STREQUAL expected)
    message(FATAL_ERROR "${SCRIPT}: status ${status}\n--- errors:\n${errors}--- printed:\n${printed}"
        "--- expected:\n${expected}")
endif()
