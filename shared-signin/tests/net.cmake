# The sign-on client's tests. Each starts its own scripted HTTPS server on loopback
# (net_server/server.py: Python 3, with a test CA made by openssl), so they build into their own
# runner, apart from the folder's plain unit tests.
set(net_tests net_client_test.cpp net_reply_test.cpp net_timeout_test.cpp)

find_package(Python3 COMPONENTS Interpreter)
find_program(MV_OPENSSL_PROGRAM openssl)
if(Python3_Interpreter_FOUND AND MV_OPENSSL_PROGRAM)
  add_executable(signin_net_tests ${net_tests})
  target_include_directories(signin_net_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(signin_net_tests PRIVATE
    MV_PYTHON="${Python3_EXECUTABLE}"
    MV_NET_SERVER="${CMAKE_CURRENT_LIST_DIR}/net_server/server.py")
  target_link_libraries(signin_net_tests PRIVATE mv_shared_signin GTest::gtest_main)
  gtest_discover_tests(signin_net_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS net TIMEOUT 60)
else()
  # Reported as skipped, never as passed.
  add_test(NAME signin_net_tests
           COMMAND sh -c "echo 'python3 or openssl not found: sign-on client tests not run' >&2; exit 77")
  set_tests_properties(signin_net_tests PROPERTIES SKIP_RETURN_CODE 77)
endif()
