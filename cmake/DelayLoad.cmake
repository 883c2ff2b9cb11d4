# tavrin_delay_load(<target> <library>...): links the named system libraries of <target> as
# delay loads. Each -l<library> of the target's link (its own or inherited) then finds a delay
# import library first, so the DLL is not in the loader's import table and is loaded on the first
# call, by the program's delay-load hook, from the system folder only (core/support/
# library_search.cpp). Only system-protected known DLLs stay ordinary imports.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(tavrin_delay_load target)
  set(folder "${CMAKE_BINARY_DIR}/delayload")
  file(MAKE_DIRECTORY "${folder}")
  find_program(TAVRIN_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool dlltool REQUIRED)
  foreach(library ${ARGN})
    set(output "${folder}/lib${library}.a")
    set(script "${CMAKE_SOURCE_DIR}/cmake/delay_import_lib.py")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}")
    if(NOT EXISTS "${output}" OR "${script}" IS_NEWER_THAN "${output}")
      set(import "${CMAKE_FIND_ROOT_PATH}/lib/lib${library}.a")
      if(NOT EXISTS "${import}")
        message(FATAL_ERROR "no import library for ${library}")
      endif()
      execute_process(
        COMMAND ${Python3_EXECUTABLE} "${script}"
                "${CMAKE_NM}" "${TAVRIN_DLLTOOL}" "${import}" "${library}.dll" "${output}"
        WORKING_DIRECTORY "${folder}"
        RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "delay import library for ${library} failed")
      endif()
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${output}")
  endforeach()
  target_link_directories(${target} BEFORE PRIVATE "${folder}")
  # Keeps the delay-import tables whole and in order (--gc-sections would drop the name tables).
  target_link_options(${target} PRIVATE "-Wl,-T,${CMAKE_SOURCE_DIR}/cmake/delay_load.ld")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/delay_load.ld")
endfunction()
