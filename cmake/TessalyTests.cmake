# tessaly_add_tests(<dir> LIBS <libs...> [LOGIC | LOGIC_TESTS <names...>])
# Every <name>Test.cpp in <dir> becomes a GoogleTest executable, every tst_<name>.cpp a QtTest one.
# LOGIC labels all of them "logic", LOGIC_TESTS the ones named: tests of the window-free
# logic, which need no office and no display. The sanitizer pass of scripts/test.sh builds
# them with the target tessaly_logic_tests and runs them by that label.
# Tests run offscreen with a private home under the build tree (cache, configuration and
# data too), so they never touch the user's settings, office profiles or desktop; the test
# mains set the same again (tests/support/TestEnvironment.cpp), also when run by hand.
# Nothing when BUILD_TESTING is off.
function(tessaly_add_tests dir)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "LOGIC" "" "LIBS;LOGIC_TESTS" ${ARGN})
  if(NOT TARGET tessaly_logic_tests)
    add_custom_target(tessaly_logic_tests)
  endif()
  file(GLOB gtests CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  file(GLOB qtests CONFIGURE_DEPENDS "${dir}/tst_*.cpp")
  set(home "${CMAKE_BINARY_DIR}/test-home")
  set(test_env
    "QT_QPA_PLATFORM=offscreen"
    "TESSALY_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "HOME=${home}"
    "XDG_CACHE_HOME=${home}/.cache"
    "XDG_CONFIG_HOME=${home}/.config"
    "XDG_DATA_HOME=${home}/.local/share"
    "XDG_STATE_HOME=${home}/.local/state")
  foreach(src IN LISTS gtests)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tessaly_test_support GTest::gtest GTest::gmock)
    # Some tests run the program itself, with the files it keeps beside it. The sanitizer
    # build runs only logic tests, which do not.
    if(NOT TESSALY_SANITIZE)
      add_dependencies(${name} tessaly)
    endif()
    # Discovery passes only the first entry of a list-valued property on; the rest of the
    # environment is set by the tests' own main (tests/support/TestMain.cpp).
    # Test names as the tests give them: printed parameter values would put the bytes of
    # pointers into the names, which change from build to build.
    set(labels "")
    if(ARG_LOGIC OR name IN_LIST ARG_LOGIC_TESTS)
      set(labels logic)
      add_dependencies(tessaly_logic_tests ${name})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${labels}")
  endforeach()
  foreach(src IN LISTS qtests)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tessaly_test_support Qt6::Test)
    if(NOT TESSALY_SANITIZE)
      add_dependencies(${name} tessaly)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${test_env}")
  endforeach()
endfunction()
