# What a game needs: the headers, the DLL, its import library, find_package(NerovastUI) for Nerovast::UI, and
# the toolchain that the DLL was built with, for the game's own project.
include(CMakePackageConfigHelpers)

set(package_folder lib/cmake/NerovastUI)
install(TARGETS NerovastUI EXPORT NerovastUI RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
install(DIRECTORY include/Nerovast DESTINATION include)
install(EXPORT NerovastUI NAMESPACE Nerovast:: FILE NerovastUITargets.cmake DESTINATION ${package_folder})
install(FILES cmake/NerovastUIConfig.cmake cmake/mingw-w64.cmake DESTINATION ${package_folder})

write_basic_package_version_file(NerovastUIConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/NerovastUIConfigVersion.cmake DESTINATION ${package_folder})
