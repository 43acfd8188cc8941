# Fails when a source includes a header of a floor above its own.
# Usage: cmake -DROOT=<src> -DFLOORS=<folders, lowest first, comma-separated> -P CheckFloors.cmake
string(REPLACE "," ";" FLOORS ${FLOORS})

# Folders nest, and the inner one is always the lower floor: the first match is the right one.
function(floor_of path result)
    set(level 0)
    foreach(floor IN LISTS FLOORS)
        if(path MATCHES "^${floor}/")
            break()
        endif()
        math(EXPR level "${level} + 1")
    endforeach()
    set(${result} ${level} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
foreach(source IN LISTS sources)
    floor_of(${source} own)
    file(STRINGS ${ROOT}/${source} includes REGEX "^#include \"")
    list(TRANSFORM includes REPLACE "^#include \"([^\"]+)\".*" "\\1")
    foreach(header IN LISTS includes)
        floor_of(${header} other)
        if(other GREATER own)
            message(SEND_ERROR "src/${source} includes ${header}, which is not on its floor or below")
        endif()
    endforeach()
endforeach()
