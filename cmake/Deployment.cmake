# Turns deploy/<profile>.json into the generated header <deployment/values.h>, target tavrin_deployment.
set(_file "${CMAKE_SOURCE_DIR}/deploy/${TAVRIN_PROFILE}.json")
if(NOT EXISTS "${_file}")
  message(FATAL_ERROR "No deployment profile ${_file}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_file}")
file(READ "${_file}" _json)

set(_body "")
function(_tavrin_camel out key)
  string(REPLACE "_" ";" _pieces "${key}")
  set(_r "")
  foreach(p ${_pieces})
    string(SUBSTRING "${p}" 0 1 _h)
    string(SUBSTRING "${p}" 1 -1 _t)
    string(TOUPPER "${_h}" _h)
    string(APPEND _r "${_h}${_t}")
  endforeach()
  set(${out} "${_r}" PARENT_SCOPE)
endfunction()

foreach(key gateway_host gateway_address cdn_host support_host analytics_host conversion_host
            product_web_host default_welcome_url test_proxy)
  string(JSON _v GET "${_json}" ${key})
  _tavrin_camel(_name ${key})
  string(APPEND _body "inline constexpr char k${_name}[] = \"${_v}\";\n")
endforeach()
string(JSON _n LENGTH "${_json}" public_resolvers)
string(APPEND _body "inline constexpr const char* kPublicResolvers[] = {")
math(EXPR _last "${_n} - 1")
foreach(i RANGE ${_last})
  string(JSON _v GET "${_json}" public_resolvers ${i})
  string(APPEND _body "\"${_v}\", ")
endforeach()
string(APPEND _body "};\n")
# Optional keys that later parts of the build add to the profile (analytics keys and the like).
foreach(key analytics_app_key analytics_public_key analytics_private_key)
  string(JSON _v ERROR_VARIABLE _err GET "${_json}" ${key})
  if(_err)
    set(_v "")
  endif()
  _tavrin_camel(_name ${key})
  string(APPEND _body "inline constexpr char k${_name}[] = R\"tavrin(${_v})tavrin\";\n")
endforeach()

set(_out "${CMAKE_BINARY_DIR}/generated/deployment/values.h")
file(CONFIGURE OUTPUT "${_out}" CONTENT "// Generated from deploy/${TAVRIN_PROFILE}.json; do not edit.
#pragma once
namespace deployment {
inline constexpr char kProfile[] = \"${TAVRIN_PROFILE}\";
${_body}}  // namespace deployment
" @ONLY)
add_library(tavrin_deployment INTERFACE)
target_include_directories(tavrin_deployment INTERFACE "${CMAKE_BINARY_DIR}/generated")
