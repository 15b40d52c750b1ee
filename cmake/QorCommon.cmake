# Warnings, sanitizers and small helpers shared by every target of the tree.
add_library(qor_warnings INTERFACE)
target_compile_options(qor_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wformat=2)

if(QOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A fuzz build instruments the whole tree for the fuzzer's coverage and the sanitizers, so that
# every fuzz target links the libraries it tests as they are; qor_add_fuzzer (fuzz/) adds the
# fuzzer's entry point.
if(QOR_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The platform's shared libraries are installed here, beside no one else's; the programs that
# link them find them through their RPATH.
set(QOR_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/quorvan")

# qor_path_from_program(VAR DIR): the installed folder DIR as an installed program finds it: as
# it is when absolute, else relative to the program's folder, so that an install can be moved.
function(qor_path_from_program var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    file(RELATIVE_PATH relative "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${dir}")
    set(${var} "${relative}" PARENT_SCOPE)
  endif()
endfunction()

# qor_install_rpath(TARGET): the installed program finds the shared libraries of
# QOR_PRIVATE_LIBDIR.
function(qor_install_rpath target)
  qor_path_from_program(libdir "${QOR_PRIVATE_LIBDIR}")
  if(NOT IS_ABSOLUTE "${libdir}")
    set(libdir "$ORIGIN/${libdir}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${libdir}")
endfunction()

# qor_add_test(NAME [OFFSCREEN] SOURCES... LIBS ... ENV ...): one GoogleTest executable per
# folder, linked with the test helpers (tests/support). OFFSCREEN runs the tests in one headless
# QApplication with a pinned style and font.
function(qor_add_test name)
  cmake_parse_arguments(T "OFFSCREEN" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_OFFSCREEN)
    set(main qor_test_offscreen_main)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE
    ${T_LIBS} qor_test_support ${main} GTest::gtest GTest::gmock qor_warnings)
  # gtest_discover_tests splits list-valued properties, so the environment is set by
  # running each test (and the discovery) through `cmake -E env`.
  if(T_ENV)
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${T_ENV})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
