# Runs one example script under plughost --strict and compares what it
# prints, but for the lines that start with "timing:", with the expected
# output written beside it.
#   cmake -DPLUGHOST=... -DPLUGIN=charset -DSCRIPT=x.bas -DEXPECTED=x.out -P run_example.cmake
execute_process(COMMAND ${PLUGHOST} --strict ${PLUGIN} ${SCRIPT}
    OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE status)
# Lines that start with "timing:" differ from run to run and are not compared.
string(REGEX REPLACE "\ntiming:[^\n]*" "" printed "\n${printed}")
string(SUBSTRING "${printed}" 1 -1 printed)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "" OR NOT printed STREQUAL expected)
    message(FATAL_ERROR "${SCRIPT}: status ${status}\n--- errors:\n${errors}--- printed:\n${printed}"
        "--- expected:\n${expected}")
endif()
