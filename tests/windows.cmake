# The Windows build's tests, cross-built and run under Wine (the toolchain
# file names it as the emulator). GoogleTest comes from the sources Debian
# ships, built with the cross compiler. Each test program is one CTest test:
# starting Wine for every case would cost more than the cases.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL)

add_library(varniskii_test_support STATIC core/pe_builder.cc core/test_files.cc)
target_include_directories(varniskii_test_support PUBLIC ${CMAKE_SOURCE_DIR})

# What the Windows file layer must do like the POSIX one, and what only it
# does; tests of POSIX-only features (io_uring, archives, devices, FIFOs,
# permissions) stay with the Linux build.
add_executable(core_tests
  core/crc32_test.cc
  core/entry_crc_test.cc
  core/key_table_test.cc
  core/matcher_test.cc
  core/name_pattern_test.cc
  core/pe_layout_test.cc
  core/pe_probe_test.cc
  core/signature_check_test.cc
  core/signature_file_test.cc
  core/signature_key_test.cc
  core/signature_line_test.cc
  core/signature_merge_test.cc
  core/stop_bytes_test.cc
  core/text_encoding_test.cc
  core/wide_text_test.cc
  core/win32_file_layer_test.cc
)
target_link_libraries(core_tests PRIVATE varniskii_core varniskii_test_support
                      GTest::gtest_main)
target_compile_definitions(core_tests PRIVATE
  VARNISKII_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
add_test(NAME core_tests COMMAND core_tests)

# What both windows do, against a fake window and host.
add_executable(app_tests app/command_controller_test.cc)
target_link_libraries(app_tests PRIVATE varniskii_app varniskii_test_support
                      GTest::gtest_main)
add_test(NAME app_tests COMMAND app_tests)

# The window's tests drive it in-process on a display (xvfb-run's in CI).
add_subdirectory(winui)

# The command-line tests run the real varniskii-cli.exe as a child. Those
# that need what only POSIX has (signals, rlimits, devices, FIFOs, links,
# permissions, io_uring, archives, a terminal) stay with the Linux build, as
# do whole files of them. The runner script names the known PE files'
# folder as a Windows path for the known-keys test.
add_executable(cli_tests
  cli/cli_runner.cc
  cli/cli_runner_win32.cc
  cli/known_key_rows.cc
  cli/key_command_test.cc
  cli/db_commands_test.cc
  cli/interrupted_save_win32_test.cc
  cli/known_keys_test.cc
  cli/options_test.cc
  cli/output_targets_test.cc
  cli/rescan_test.cc
  cli/sign_scan_test.cc
)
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
