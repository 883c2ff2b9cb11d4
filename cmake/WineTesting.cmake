# Windows tests run under Wine in a test-owned prefix inside the build folder; one wineserver is
# kept alive for the whole run (fixture wine_prefix) and stopped at its end.
set(TAVRIN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of the tests")
set(_scripts "${CMAKE_SOURCE_DIR}/scripts")
set(CMAKE_CROSSCOMPILING_EMULATOR "${_scripts}/wine-run.sh;${TAVRIN_WINEPREFIX};${CMAKE_BINARY_DIR}")

add_test(NAME wine_prefix_up
  COMMAND "${_scripts}/wine-fixture.sh" up "${TAVRIN_WINEPREFIX}" "${CMAKE_BINARY_DIR}")
set_tests_properties(wine_prefix_up PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300 LABELS wine)
add_test(NAME wine_prefix_down
  COMMAND "${_scripts}/wine-fixture.sh" down "${TAVRIN_WINEPREFIX}" "${CMAKE_BINARY_DIR}")
set_tests_properties(wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60 LABELS wine)

function(tavrin_wine_test name timeout labels)
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:C:\\build\\test-results\\${name}.xml)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT ${timeout}
                       LABELS "wine;${labels}")
endfunction()
