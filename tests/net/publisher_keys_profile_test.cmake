# The profile's publisher keys as the build reads them (cmake/PublisherKeys.cmake): well-formed
# lists give their keys in lower case, and every malformed one stops the configuration.
# Run: cmake -DREPO=<repository> -P publisher_keys_profile_test.cmake
if(DEFINED CASE_JSON)
  # One case, in a child process (a FATAL_ERROR ends only the child).
  include("${REPO}/cmake/PublisherKeys.cmake")
  tavrin_read_publisher_keys(_keys "${CASE_JSON}" "case")
  list(JOIN _keys "," _keys)
  message(STATUS "keys=[${_keys}]")
  return()
endif()

set(K "99520f9a942b4cff0fd5bf2ab832784c75befb50bb5464427260805891d3a517")
string(TOUPPER "${K}" KU)
string(REPEAT "a" 64 A)
string(SUBSTRING "${K}" 1 63 K63)
set(_failures 0)
# <json>|<expected keys joined by commas, or FAIL>
set(_cases
  "{}|"
  "{\"publisher_keys\": []}|"
  "{\"publisher_keys\": [\"${K}\"]}|${K}"
  "{\"publisher_keys\": [\"${KU}\"]}|${K}"
  "{\"publisher_keys\": [\"${A}\", \"${K}\"]}|${A},${K}"
  "{\"publisher_keys\": \"${K}\"}|FAIL"
  "{\"publisher_keys\": [\"${K63}\"]}|FAIL"
  "{\"publisher_keys\": [\"${K}0\"]}|FAIL"
  "{\"publisher_keys\": [\"g${K63}\"]}|FAIL"
  "{\"publisher_keys\": [\" ${K}\"]}|FAIL"
  "{\"publisher_keys\": [\"\"]}|FAIL"
  "{\"publisher_keys\": [\"${K},${A}\"]}|FAIL"
  "{\"publisher_keys\": [42]}|FAIL"
  "{\"publisher_keys\": null}|FAIL")
foreach(_case IN LISTS _cases)
  string(FIND "${_case}" "|" _bar REVERSE)
  string(SUBSTRING "${_case}" 0 ${_bar} _json)
  math(EXPR _from "${_bar} + 1")
  string(SUBSTRING "${_case}" ${_from} -1 _want)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DREPO=${REPO}" "-DCASE_JSON=${_json}" -P "${CMAKE_CURRENT_LIST_FILE}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_want STREQUAL "FAIL")
    if(_rc EQUAL 0)
      message(SEND_ERROR "accepted a malformed pin: ${_json} -> ${_out}")
      math(EXPR _failures "${_failures} + 1")
    endif()
  elseif(NOT _rc EQUAL 0 OR NOT _out MATCHES "keys=\\[${_want}\\]")
    message(SEND_ERROR "${_json}: expected [${_want}], got rc ${_rc}: ${_out}${_err}")
    math(EXPR _failures "${_failures} + 1")
  endif()
endforeach()
if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} case(s) failed")
endif()
message(STATUS "all cases passed")
