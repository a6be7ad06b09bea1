# tessaly_add_tests(<dir> LIBS <libs...>)
# Every <name>Test.cpp in <dir> becomes a GoogleTest executable, every tst_<name>.cpp a QtTest one.
# Tests run offscreen with a private home, so they never touch the user's settings or office profile.
# Nothing when BUILD_TESTING is off.
function(tessaly_add_tests dir)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB gtests CONFIGURE_DEPENDS "${dir}/*Test.cpp")
  file(GLOB qtests CONFIGURE_DEPENDS "${dir}/tst_*.cpp")
  set(test_env
    "QT_QPA_PLATFORM=offscreen"
    "TESSALY_BUILD_DIR=${CMAKE_BINARY_DIR}")
  foreach(src IN LISTS gtests)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tessaly_test_support GTest::gtest GTest::gmock)
    # Some tests run the program itself, with the files it keeps beside it.
    add_dependencies(${name} tessaly)
    # Discovery passes only the first entry of a list-valued property on; the rest of the
    # environment is set by the tests' own main (tests/support/TestMain.cpp).
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endforeach()
  foreach(src IN LISTS qtests)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tessaly_test_support Qt6::Test)
    add_dependencies(${name} tessaly)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${test_env}")
  endforeach()
endfunction()
