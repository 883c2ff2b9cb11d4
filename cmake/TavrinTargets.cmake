# Helpers that keep per-target settings out of global flags.

# Warnings as errors in both builds, and the sanitizers in the native build.
function(tavrin_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(TAVRIN_WINDOWS)
    # Built for the oldest Windows we run on (XP SP3, NT 5.1): anything newer is looked up at run
    # time, so the headers do not offer it by accident.
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                               _WIN32_WINNT=0x0501 WINVER=0x0501)
    # Lets the program's link drop what it does not use (it ships as one small static file).
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    # The shipped files are downloaded: optimised for size. Unwind tables only where an exception
    # can pass (C++ code keeps them for every function that may throw or let one through).
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Os>
                           -fno-asynchronous-unwind-tables)
  elseif(TAVRIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                           -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# tavrin_shipped_binary(<target>): a file we ship (the program and its components): linked for
# size, symbols stripped. Section garbage collection drops only functions without unwind
# information (the unwind table refers to the others), so it helps little in C++.
# std::terminate goes straight to abort(): the default handler first writes the exception's type
# to the standard error stream, which these GUI programs and libraries do not have, and brings in
# the C++ name demangler and the C library's full formatter for that (about 80 KB per file).
function(tavrin_shipped_binary target)
  if(TAVRIN_WINDOWS)
    target_link_options(${target} PRIVATE -Wl,--gc-sections -s
                        "-Wl,--defsym,__ZN9__gnu_cxx27__verbose_terminate_handlerEv=_abort")
  endif()
endfunction()

# tavrin_library(<name> PURE <platform-free sources> WIN <Windows-only sources>
#                DEPS <libraries> WIN_DEPS <Windows-only libraries>)
# Platform-free sources include no windows.h and are built by both builds; the Windows sources
# only by the Windows build. A library without sources for the current build is an INTERFACE
# target so that its users can still name it.
function(tavrin_library name)
  cmake_parse_arguments(ARG "" "" "PURE;WIN;DEPS;WIN_DEPS" ${ARGN})
  set(sources ${ARG_PURE})
  if(TAVRIN_WINDOWS)
    list(APPEND sources ${ARG_WIN})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    tavrin_target_defaults(${name})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(TAVRIN_WINDOWS)
      target_link_libraries(${name} PUBLIC ${ARG_WIN_DEPS})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    if(TAVRIN_WINDOWS)
      target_link_libraries(${name} INTERFACE ${ARG_WIN_DEPS})
    endif()
  endif()
endfunction()

# tavrin_test(<name> SOURCES ... LIBS ... [WINDOWS_ONLY] [GUI] [LABELS ...] [TIMEOUT s])
# A GoogleTest executable registered with CTest. In the Windows build it runs under Wine in the
# test prefix (cmake/WineTesting.cmake); platform-free tests run in both builds. GUI: the test
# shows windows on the shared display and reads the screen back, so under `ctest -j` it never runs
# beside another GUI test (a window of one would cover or take the focus from the other's).
function(tavrin_test name)
  cmake_parse_arguments(ARG "WINDOWS_ONLY;GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ARG_WINDOWS_ONLY AND NOT TAVRIN_WINDOWS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  tavrin_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tavrin_gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(TAVRIN_WINDOWS)
    tavrin_wine_test(${name} ${ARG_TIMEOUT} "${ARG_LABELS}")
    if(ARG_GUI)
      set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK display)
    endif()
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${name}.xml)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "native;${ARG_LABELS}")
  endif()
endfunction()
