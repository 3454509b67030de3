# Runs one example script under plughost --strict and compares what it
# prints, but for the lines that start with "timing:", with the expected
# output written beside it.
#   cmake -DPLUGHOST=... -DPLUGIN=charset -DSCRIPT=x.bas -DEXPECTED=x.out -P run_example.cmake
# With -DWINE_RUN=scripts/wine-run.sh -DWINE_PREFIX=... plughost.exe runs under
# Wine; it writes "\n" as on Linux, so the same expected output serves.
if(WINE_RUN)
    set(runner sh ${WINE_RUN} ${WINE_PREFIX} run)
endif()
execute_process(COMMAND ${runner} ${PLUGHOST} --strict ${PLUGIN} ${SCRIPT}
    OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE status)
# Lines that start with "timing:" differ from run to run and are not compared.
string(REGEX REPLACE "\ntiming:[^\n]*" "" printed "\n${printed}")
string(SUBSTRING "${printed}" 1 -1 printed)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "" OR NOT printed STREQUAL expected)
    message(FATAL_ERROR "${SCRIPT}: status ${status}\n--- errors:\n${errors}--- printed:\n${printed}"
        "--- expected:\n${expected}")
endif()
