# Tests of the shared sign-in that need more than one process: each keyring test case runs in
# its own private D-Bus session with an unlocked keyring (tests/tools/with-keyring); the
# lock's heartbeat test holds a lock for 25 s and is labelled slow.
set(MV_WITH_KEYRING ${CMAKE_SOURCE_DIR}/tests/tools/with-keyring)
set(keyring_dir ${CMAKE_CURRENT_SOURCE_DIR}/keyring)

# Stands in for the shell's entry: the command-line step first, as the shell runs it.
add_executable(signin_probe ${keyring_dir}/signin_probe.cpp)
target_link_libraries(signin_probe PRIVATE mv_shared_signin)

add_executable(signin_keyring_tests ${keyring_dir}/cli_keyring_test.cpp ${keyring_dir}/signout_keyring_test.cpp
                                    ${keyring_dir}/vault_keyring_test.cpp)
target_link_libraries(signin_keyring_tests PRIVATE mv_shared_signin PkgConfig::SECRET GTest::gtest_main)
target_compile_definitions(signin_keyring_tests PRIVATE
  SIGNIN_PROBE="$<TARGET_FILE:signin_probe>"
  MOVRI_BINARY="$<TARGET_FILE:movri-field-inventory>")
# The command-line tests also run the shell itself.
add_dependencies(signin_keyring_tests signin_probe movri-field-inventory)
# Listing and every run go through the script, so each case gets a keyring of its own.
set_target_properties(signin_keyring_tests PROPERTIES CROSSCOMPILING_EMULATOR ${MV_WITH_KEYRING})
gtest_discover_tests(signin_keyring_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS keyring TIMEOUT 120)

add_executable(signin_slow_tests ${CMAKE_CURRENT_SOURCE_DIR}/slow/heartbeat_test.cpp)
target_link_libraries(signin_slow_tests PRIVATE mv_shared_signin GTest::gtest_main)
gtest_discover_tests(signin_slow_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS slow TIMEOUT 90)
