# The sanitizer build's tests run with ASan's runtime and Mesa's driver preloaded, in that
# order: Mesa unloads its driver before the leak check at exit, which would leave the
# driver's own leaks without a module name for tests/lsan.supp to suppress them by. ctest
# reads the file written here before it starts a test, and passes the variable on.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB mesa_driver /usr/lib/*/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so)
if(NOT mesa_driver)
    message(FATAL_ERROR "Mesa's swrast_dri.so not found (libgl1-mesa-dri)")
endif()
list(SORT mesa_driver)
list(GET mesa_driver 0 mesa_driver)
file(WRITE ${CMAKE_BINARY_DIR}/asan_preload.cmake
     "set(ENV{LD_PRELOAD} \"${asan_runtime} ${mesa_driver}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/asan_preload.cmake)
