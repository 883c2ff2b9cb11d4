# Authenticode signing of what the build makes, with the certificate of the deployment profile
# (cmake/Deployment.cmake: TAVRIN_SIGN_CERT, TAVRIN_SIGN_KEY) and Debian's osslsigncode. No time
# stamp (that would ask a server on the network). Without a certificate nothing is signed and
# the build says so.
set(TAVRIN_SIGNING OFF)
if(NOT TAVRIN_WINDOWS)
  return()
endif()
find_program(TAVRIN_OSSLSIGNCODE osslsigncode)
find_program(TAVRIN_OPENSSL openssl)

# tavrin_publisher_key_of(<out> <PEM certificate>): the certificate's publisher key (SHA-256 of
# its DER SubjectPublicKeyInfo, lower-case hexadecimal), as the profile's publisher_keys name it.
function(tavrin_publisher_key_of out certificate)
  set(_pem "${CMAKE_BINARY_DIR}/signing/publisher-key.pem")
  set(_der "${CMAKE_BINARY_DIR}/signing/publisher-key.der")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/signing")
  execute_process(COMMAND "${TAVRIN_OPENSSL}" x509 -in "${certificate}" -noout -pubkey
                  OUTPUT_FILE "${_pem}" RESULT_VARIABLE _rc1)
  execute_process(COMMAND "${TAVRIN_OPENSSL}" pkey -pubin -in "${_pem}" -outform DER -out "${_der}"
                  RESULT_VARIABLE _rc2)
  if(NOT _rc1 EQUAL 0 OR NOT _rc2 EQUAL 0)
    message(FATAL_ERROR "Signing: cannot read the public key of ${certificate}")
  endif()
  file(SHA256 "${_der}" _hash)
  set(${out} "${_hash}" PARENT_SCOPE)
endfunction()

# tavrin_sign_command(<out list> <input> <output> [CERT <pem> KEY <pem>]): the commands that sign
# <input> into <output> (the same file is allowed).
function(tavrin_sign_command out input output)
  cmake_parse_arguments(ARG "" "CERT;KEY" "" ${ARGN})
  if(NOT ARG_CERT)
    set(ARG_CERT "${TAVRIN_SIGN_CERT}")
    set(ARG_KEY "${TAVRIN_SIGN_KEY}")
  endif()
  set(${out}
    COMMAND "${TAVRIN_OSSLSIGNCODE}" sign -certs "${ARG_CERT}" -key "${ARG_KEY}" -h sha256
            -n "Tavrin Orvik" -in "${input}" -out "${output}.signing"
    COMMAND "${CMAKE_COMMAND}" -E rename "${output}.signing" "${output}"
    PARENT_SCOPE)
endfunction()

# tavrin_sign_target(<target>): signs the target's file right after it is linked, so that every
# later step (an archive that carries it, a copy) takes the signed file.
function(tavrin_sign_target target)
  if(NOT TAVRIN_SIGNING)
    return()
  endif()
  tavrin_sign_command(_cmds "$<TARGET_FILE:${target}>" "$<TARGET_FILE:${target}>")
  add_custom_command(TARGET ${target} POST_BUILD ${_cmds} VERBATIM)
endfunction()

if(NOT TAVRIN_SIGN_CERT)
  message(STATUS "Signing: profile ${TAVRIN_PROFILE} names no signing certificate; the programs are "
                 "built unsigned (set TAVRIN_SIGNING_CERTIFICATE and TAVRIN_SIGNING_KEY to sign)")
  return()
endif()
if(NOT EXISTS "${TAVRIN_SIGN_CERT}" OR NOT EXISTS "${TAVRIN_SIGN_KEY}")
  message(FATAL_ERROR "Signing: certificate ${TAVRIN_SIGN_CERT} or key ${TAVRIN_SIGN_KEY} does not exist")
endif()
if(NOT TAVRIN_OSSLSIGNCODE)
  message(FATAL_ERROR "Signing: osslsigncode is missing (scripts/setup.sh installs it)")
endif()
# A build whose own packages its pin would refuse is a mistake: stop here and name the key.
if(TAVRIN_PUBLISHER_KEYS)
  if(TAVRIN_OPENSSL)
    tavrin_publisher_key_of(_key "${TAVRIN_SIGN_CERT}")
    if(NOT _key IN_LIST TAVRIN_PUBLISHER_KEYS)
      message(FATAL_ERROR "Signing: the key of ${TAVRIN_SIGN_CERT} (${_key}) is not among the "
                          "publisher_keys of deploy/${TAVRIN_PROFILE}.json")
    endif()
  else()
    message(STATUS "Signing: openssl is missing; the certificate's key is not compared with the pin")
  endif()
endif()
set(TAVRIN_SIGNING ON)
message(STATUS "Signing: with ${TAVRIN_SIGN_CERT}")

