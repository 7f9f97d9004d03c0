# The Windows build's tests, cross-built and run under Wine (the toolchain
# file names it as the emulator). GoogleTest comes from the sources Debian
# ships, built with the cross compiler. Each test program is one CTest test:
# starting Wine for every case would cost more than the cases.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL)

add_library(varniskii_test_support STATIC core/pe_builder.cc core/test_files.cc)
target_include_directories(varniskii_test_support PUBLIC ${CMAKE_SOURCE_DIR})

# The same lists as the Linux build's (varniskii_tests): tests of what only
# POSIX has (io_uring, archives, devices, FIFOs, signals, permissions) are
# named *_posix_test.cc and stay with the Linux build.
varniskii_tests(CORE_TESTS core)
add_executable(core_tests ${CORE_TESTS})
target_link_libraries(core_tests PRIVATE varniskii_core varniskii_test_support
                      GTest::gtest_main)
target_compile_definitions(core_tests PRIVATE
  VARNISKII_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
add_test(NAME core_tests COMMAND core_tests)

# What both windows do, against a fake window and host.
varniskii_tests(APP_TESTS app)
add_executable(app_tests ${APP_TESTS})
target_link_libraries(app_tests PRIVATE varniskii_app varniskii_test_support
                      GTest::gtest_main)
add_test(NAME app_tests COMMAND app_tests)

# The window's tests drive it in-process on a display (xvfb-run's in CI).
add_subdirectory(winui)

# The command-line tests run the real varniskii-cli.exe as a child. Those
# that need what only POSIX has (signals, rlimits, devices, FIFOs, links,
# permissions, io_uring, archives, a terminal) stay with the Linux build:
# whole files of them by their names, single cases inside a shared file.
# The runner script names the known PE files' folder as a Windows path for
# the known-keys test.
varniskii_tests(CLI_TESTS cli)
add_executable(cli_tests ${CLI_TESTS} cli/cli_runner.cc cli/cli_runner_win32.cc
               cli/known_key_rows.cc)
target_link_libraries(cli_tests PRIVATE varniskii_cli_lib varniskii_test_support
                      GTest::gtest_main)
target_compile_definitions(cli_tests PRIVATE
  VARNISKII_CLI="$<TARGET_FILE:varniskii-cli>"
  VARNISKII_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
add_dependencies(cli_tests varniskii-cli)
add_test(NAME cli_tests
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run_under_wine.sh
                 $<TARGET_FILE:cli_tests>)

# Trees only POSIX can make (links, names no Win32 path holds), as Wine
# shows them; a script run on this machine.
add_test(NAME win32_wine_tree
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/cli/win32_wine_tree_test.sh
                 $<TARGET_FILE:varniskii-cli>)

# The console as Wine gives one to a program run on a terminal (script(1)
# makes the terminal), and the same commands redirected.
add_test(NAME win32_console
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/cli/win32_console_test.sh
                 $<TARGET_FILE:varniskii-cli>)

# Wine takes the ANSI code page (936, as on Chinese Windows) and the
# encoding of POSIX file names (UTF-8) from the locale.
set_tests_properties(core_tests app_tests cli_tests win32_wine_tree win32_console PROPERTIES
  ENVIRONMENT "LC_ALL=zh_CN.UTF-8;WINEDEBUG=-all")
