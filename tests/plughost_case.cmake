# Runs one script of tests/plughost_cases under plughost and compares its
# standard output, standard error and exit status with NAME.out, NAME.err
# and NAME.status beside it (a missing file: nothing printed, status 0).
#   cmake -DPLUGHOST=... -DPLUGIN=charset -DCASE=name -P plughost_case.cmake
# run in the cases' folder, so that messages name the script as NAME.bas on
# both platforms; with -DWINE_RUN=... -DWINE_PREFIX=... under Wine.
if(WINE_RUN)
    set(runner sh ${WINE_RUN} ${WINE_PREFIX} run)
endif()
execute_process(COMMAND ${runner} ${PLUGHOST} ${PLUGIN} ${CASE}.bas
    OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE status)
set(expected_out "")
set(expected_err "")
set(expected_status 0)
if(EXISTS ${CASE}.out)
    file(READ ${CASE}.out expected_out)
endif()
if(EXISTS ${CASE}.err)
    file(READ ${CASE}.err expected_err)
endif()
if(EXISTS ${CASE}.status)
    file(STRINGS ${CASE}.status expected_status LIMIT_COUNT 1)
endif()
if(NOT status STREQUAL expected_status OR NOT printed STREQUAL expected_out OR NOT errors STREQUAL expected_err)
    message(FATAL_ERROR "${CASE}.bas: status ${status} (expected ${expected_status})\n"
        "--- printed:\n${printed}--- expected:\n${expected_out}"
        "--- errors:\n${errors}--- expected:\n${expected_err}")
endif()
