# GLUT on Windows, as GLUT::GLUT. freeglut's own CMake package says whether its library is
# static, and then its target carries what users need: FREEGLUT_STATIC (or the headers
# ask for the DLL's imports) and the system libraries winmm and gdi32. FindGLUT, the
# fallback for freeglut packages without a CMake package, knows neither.
find_package(FreeGLUT CONFIG QUIET)
if(TARGET FreeGLUT::freeglut_static OR TARGET FreeGLUT::freeglut)
    add_library(GLUT::GLUT INTERFACE IMPORTED)
    if(TARGET FreeGLUT::freeglut_static)
        target_link_libraries(GLUT::GLUT INTERFACE FreeGLUT::freeglut_static)
    else()
        target_link_libraries(GLUT::GLUT INTERFACE FreeGLUT::freeglut)
    endif()
else()
    find_package(GLUT REQUIRED)
endif()
