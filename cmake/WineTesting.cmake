# Test suites of the Windows build: GoogleTest built from the sources that
# Debian's googletest package installs, and every suite run under Wine in a
# prefix of the build tree's own. The "wine" fixture makes the prefix on
# first use and keeps one wineserver alive for the whole run (each program
# would otherwise start its own, at a cost of seconds), then stops it, also
# when tests fail.

set(INSTALL_GTEST OFF)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(WINE_RUN sh ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_RUN} run)

add_test(NAME wine_start COMMAND ${WINE_RUN} start)
add_test(NAME wine_stop COMMAND ${WINE_RUN} stop)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
