# Locates the LibreOffice UNO SDK and generates the C++ headers of the office API types
# we use. The SDK ships none, so they are generated once per build (stamp file).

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

# Only the types the office layer uses; cppumaker adds their dependencies.
set(UNO_TYPES
  com.sun.star.beans.PropertyValue
  com.sun.star.bridge.UnoUrlResolver
  com.sun.star.bridge.XUnoUrlResolver
  com.sun.star.connection.NoConnectException
  com.sun.star.document.MacroExecMode
  com.sun.star.document.UpdateDocMode
  com.sun.star.frame.Desktop
  com.sun.star.frame.DispatchHelper
  com.sun.star.frame.DispatchResultEvent
  com.sun.star.frame.DispatchResultState
  com.sun.star.frame.XComponentLoader
  com.sun.star.frame.XController
  com.sun.star.frame.XDesktop
  com.sun.star.frame.XDispatchHelper
  com.sun.star.frame.XDispatchProvider
  com.sun.star.frame.XFrame
  com.sun.star.frame.XModel
  com.sun.star.frame.XStorable
  com.sun.star.lang.DisposedException
  com.sun.star.lang.XComponent
  com.sun.star.lang.XMultiComponentFactory
  com.sun.star.lang.XServiceInfo
  com.sun.star.task.ErrorCodeIOException
  com.sun.star.uno.XComponentContext
  com.sun.star.util.CloseVetoException
  com.sun.star.util.XCloseable
)
list(JOIN UNO_TYPES ";" UNO_TYPES_ARG)

set(UNO_GENERATED_DIR "${CMAKE_BINARY_DIR}/uno-include")
set(UNO_STAMP "${UNO_GENERATED_DIR}/.stamp")
add_custom_command(
  OUTPUT "${UNO_STAMP}"
  COMMAND "${UNO_CPPUMAKER}" -Gc "-O${UNO_GENERATED_DIR}" "-T${UNO_TYPES_ARG}" "${UNO_TYPES_RDB}" "${UNO_OFFAPI_RDB}"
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
