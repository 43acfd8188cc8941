# find_package(NerovastUI) gives Nerovast::UI. The DLL is 64-bit Windows code, and its API is C++ with GCC's
# ABI: a program built by another compiler, or for another system, cannot use it, and would otherwise fail
# only later, on a missing windows.h or at link time.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows" OR NOT MINGW OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(NerovastUI_FOUND FALSE)
    string(CONCAT NerovastUI_NOT_FOUND_MESSAGE
        "NerovastUI is a 64-bit Windows DLL built with MinGW-w64's GCC, and this project is not built so. "
        "Configure it with the package's toolchain file: --toolchain ${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
    return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/NerovastUITargets.cmake)
