# The local services as CTest fixtures (scripts/services-fixture.sh): a test that needs a role of
# services/ requires the fixture that runs it. Each fixture records into its own state folder
# under <build>/local-services/, which the Windows tests see as C:\build\local-services\.

# tavrin_services_fixture(<fixture> ROLES <role,...>): the roles' state folder is emptied at "up".
function(tavrin_services_fixture fixture)
  cmake_parse_arguments(ARG "" "ROLES" "" ${ARGN})
  set(script "${CMAKE_SOURCE_DIR}/scripts/services-fixture.sh")
  set(state "${CMAKE_BINARY_DIR}/local-services/${fixture}")
  add_test(NAME ${fixture}_up COMMAND "${script}" up "${state}" "${ARG_ROLES}")
  set_tests_properties(${fixture}_up PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 30
                       LABELS services)
  add_test(NAME ${fixture}_down COMMAND "${script}" down "${state}")
  set_tests_properties(${fixture}_down PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 30
                       LABELS services)
endfunction()

# tavrin_requires_services(<test> <fixture>): the test runs with the fixture's services up, and
# alone among the tests of that fixture (they share its scenario file).
function(tavrin_requires_services test fixture)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${fixture})
  set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK ${fixture})
endfunction()
