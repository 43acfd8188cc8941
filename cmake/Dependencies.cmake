# The header-only libraries come from the build machine's packages. Its include folder also holds its own
# C library, which must never reach the cross compiler, so each library is linked into a folder of ours.
set(NEROVAST_PACKAGE_HEADERS /usr/include CACHE PATH "Folder that holds Boost, sparsehash, utfcpp and stb")
set(NEROVAST_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "Sources of GoogleTest")

set(third_party_dir ${PROJECT_BINARY_DIR}/third-party)
file(MAKE_DIRECTORY ${third_party_dir})
foreach(entry boost sparsehash stb utf8 utf8.h)
    if(NOT EXISTS ${NEROVAST_PACKAGE_HEADERS}/${entry})
        message(FATAL_ERROR "${NEROVAST_PACKAGE_HEADERS}/${entry} is missing; scripts/test.sh installs it.")
    endif()
    file(CREATE_LINK ${NEROVAST_PACKAGE_HEADERS}/${entry} ${third_party_dir}/${entry} SYMBOLIC)
endforeach()

add_library(third_party INTERFACE)
target_include_directories(third_party SYSTEM INTERFACE ${third_party_dir})
