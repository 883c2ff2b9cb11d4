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

# Publisher pin (cmake/PublisherKeys.cmake): a malformed list stops the configuration.
include("${CMAKE_CURRENT_LIST_DIR}/PublisherKeys.cmake")
tavrin_read_publisher_keys(TAVRIN_PUBLISHER_KEYS "${_json}" "deploy/${TAVRIN_PROFILE}.json")
list(JOIN TAVRIN_PUBLISHER_KEYS "," _keys)
string(APPEND _body "// Accepted publishers: SHA-256 of the signing certificate's SubjectPublicKeyInfo, 64 hexadecimal
// digits each, separated by commas; empty when packages are checked by MD5 only.
inline constexpr char kPublisherKeys[] = \"${_keys}\";\n")

# The certificate and key that sign what the build makes (the demo package, the program and its
# components). The profile may name them (paths relative to the repository); a maker keeps the
# real ones outside the repository and passes them as TAVRIN_SIGNING_CERTIFICATE/_KEY.
foreach(key signing_certificate signing_key)
  string(JSON _v ERROR_VARIABLE _err GET "${_json}" ${key})
  if(_err)
    set(_v "")
  endif()
  if(_v AND NOT IS_ABSOLUTE "${_v}")
    set(_v "${CMAKE_SOURCE_DIR}/${_v}")
  endif()
  set(_profile_${key} "${_v}")
endforeach()
set(TAVRIN_SIGNING_CERTIFICATE "" CACHE FILEPATH "PEM certificate that signs the build's programs (default: the profile's)")
set(TAVRIN_SIGNING_KEY "" CACHE FILEPATH "PEM private key of TAVRIN_SIGNING_CERTIFICATE (default: the profile's)")
set(TAVRIN_SIGN_CERT "${TAVRIN_SIGNING_CERTIFICATE}")
set(TAVRIN_SIGN_KEY "${TAVRIN_SIGNING_KEY}")
if(NOT TAVRIN_SIGN_CERT)
  set(TAVRIN_SIGN_CERT "${_profile_signing_certificate}")
  set(TAVRIN_SIGN_KEY "${_profile_signing_key}")
endif()

set(_out "${CMAKE_BINARY_DIR}/generated/deployment/values.h")
file(CONFIGURE OUTPUT "${_out}" CONTENT "// Generated from deploy/${TAVRIN_PROFILE}.json; do not edit.
#pragma once
namespace deployment {
inline constexpr char kProfile[] = \"${TAVRIN_PROFILE}\";
${_body}}  // namespace deployment
" @ONLY)
add_library(tavrin_deployment INTERFACE)
target_include_directories(tavrin_deployment INTERFACE "${CMAKE_BINARY_DIR}/generated")
