# Locates the LibreOffice UNO SDK and generates the C++ headers of the office API types.
# The SDK ships none, so they are generated once per build (stamp file). All types are
# generated: it takes about a second, and a hand-kept list misses indirect dependencies.

set(LIBREOFFICE_ROOT "/usr/lib/libreoffice" CACHE PATH "LibreOffice installation root")
set(UNO_PROGRAM_DIR "${LIBREOFFICE_ROOT}/program")
set(UNO_SDK_DIR "${LIBREOFFICE_ROOT}/sdk")
set(UNO_CPPUMAKER "${UNO_SDK_DIR}/bin/cppumaker")
set(UNO_TYPES_RDB "${UNO_PROGRAM_DIR}/types.rdb")
set(UNO_OFFAPI_RDB "${UNO_PROGRAM_DIR}/types/offapi.rdb")

foreach(f IN ITEMS "${UNO_CPPUMAKER}" "${UNO_TYPES_RDB}" "${UNO_OFFAPI_RDB}")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "LibreOffice SDK file missing: ${f} (run scripts/setup.sh)")
  endif()
endforeach()


set(UNO_GENERATED_DIR "${CMAKE_BINARY_DIR}/uno-include")
set(UNO_STAMP "${UNO_GENERATED_DIR}/.stamp")
add_custom_command(
  OUTPUT "${UNO_STAMP}"
  COMMAND "${UNO_CPPUMAKER}" -Gc "-O${UNO_GENERATED_DIR}" "${UNO_TYPES_RDB}" "${UNO_OFFAPI_RDB}"
  COMMAND ${CMAKE_COMMAND} -E touch "${UNO_STAMP}"
  DEPENDS "${UNO_TYPES_RDB}" "${UNO_OFFAPI_RDB}" "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Generating UNO C++ headers"
  VERBATIM)
add_custom_target(uno_headers DEPENDS "${UNO_STAMP}")

add_library(uno_sdk INTERFACE)
add_dependencies(uno_sdk uno_headers)
target_include_directories(uno_sdk SYSTEM INTERFACE "${UNO_GENERATED_DIR}" /usr/include/libreoffice)
target_compile_definitions(uno_sdk INTERFACE LINUX UNX CPPU_ENV=gcc3
  TESSALY_UNO_PROGRAM_DIR="${UNO_PROGRAM_DIR}")
target_link_directories(uno_sdk INTERFACE "${UNO_SDK_DIR}/lib")
target_link_libraries(uno_sdk INTERFACE uno_cppu uno_cppuhelpergcc3 uno_sal)
target_link_options(uno_sdk INTERFACE "-Wl,-rpath,${UNO_PROGRAM_DIR}")
