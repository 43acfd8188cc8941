# Does what a stranger would: installs the library, builds the sample and the README's smallest use against
# the installed package as projects of their own, with nothing from this tree but their sources, and plays
# them beside the package's DLL and stand-in host. Run by CTest, with SOURCE, BUILD and OBJDUMP given.
function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The first C++ block after the heading, as the reader sees it.
function(take_program heading into)
    file(READ ${SOURCE}/README.md readme)
    string(FIND "${readme}" "${heading}" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "The README has no \"${heading}\"")
    endif()
    string(SUBSTRING "${readme}" ${start} -1 readme)
    string(FIND "${readme}" "\n```cpp\n" open)
    string(FIND "${readme}" "\n```\n" close)
    if(open EQUAL -1 OR close LESS open)
        message(FATAL_ERROR "No program follows \"${heading}\" in the README")
    endif()
    math(EXPR open "${open} + 8")
    math(EXPR length "${close} + 1 - ${open}")
    string(SUBSTRING "${readme}" ${open} ${length} program)
    file(WRITE ${into} "${program}")
endfunction()

# A project of the game's own, configured and built as the README says: the package's toolchain file, and
# find_package(NerovastUI) given the package's folder.
function(build_against_package source folder)
    run(${CMAKE_COMMAND} -S ${source} -B ${folder} -G Ninja --toolchain ${package}/lib/cmake/NerovastUI/mingw-w64.cmake
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${package} ${ARGN})
    run(${CMAKE_COMMAND} --build ${folder})
    file(COPY ${package}/bin/NerovastUI.dll ${package}/bin/NerovastUI_Host.exe DESTINATION ${work}/${folder})
endfunction()

set(work ${BUILD}/adoption)
set(package ${work}/prefix)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix prefix)

build_against_package(${SOURCE}/samples/hud hud)
run(wine hud/hud.exe --headless demo.png)

# The README's program has no page of its own: the stand-in host shows it a card. The driver around it gives
# it a game's loop and ends once a frame has arrived.
take_program("## The smallest real use" ${work}/readme/SmallestUse.inc)
build_against_package(${SOURCE}/tests/adoption first -DSMALLEST_USE=${work}/readme)
execute_process(COMMAND wine first.exe WORKING_DIRECTORY ${work}/first COMMAND_ERROR_IS_FATAL ANY)

# Without the toolchain file, the package says what is missing before anything is compiled.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/adoption -B native -G Ninja
                        -DCMAKE_PREFIX_PATH=${package} -DSMALLEST_USE=${work}/readme
                WORKING_DIRECTORY ${work} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0 OR NOT output MATCHES "--toolchain[ \n]+[^ \n]*/prefix/lib/cmake/NerovastUI/mingw-w64\\.cmake")
    message(FATAL_ERROR "A native configure did not name the package's toolchain file:\n${output}")
endif()

# The DLL needs only Windows, and exports nothing that the headers do not name.
execute_process(COMMAND ${OBJDUMP} -p ${work}/prefix/bin/NerovastUI.dll OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)

string(REGEX MATCHALL "DLL Name: [^\n]+" strangers "${dump}")
list(TRANSFORM strangers TOLOWER)
list(FILTER strangers EXCLUDE REGEX " (advapi32|bcrypt|kernel32|msvcrt|ole32|shell32|user32)\\.dll$")

string(REGEX MATCH "Name Pointer\\] Table\n([^\n]+\n)+" exports "${dump}")
string(REGEX MATCHALL "[0-9]\\] [^\n]+" exports "${exports}")
if(NOT exports MATCHES InitializeNerovastUI)
    message(FATAL_ERROR "The exports of the DLL could not be read")
endif()
set(classes "Array|Binder|HTTPHeader|IAllocator|IEventHandler|ILogHandler|Object|Property|TypeDescription|Value")
list(FILTER exports EXCLUDE REGEX " _Z(T[IV])?NK?8Nerovast(2UI|7Logging|16MemoryManagement)[0-9]+(${classes}|Allocate|Deallocate|Nerovast)")
list(FILTER exports EXCLUDE REGEX " (InitializeNerovastUI|CheckUISDK[A-Za-z]+|RequestContextInfo|NerovastGetURLParser|GetScriptEventWriter)$")

if(strangers OR exports)
    message(FATAL_ERROR "Unexpected imports or exports: ${strangers} ${exports}")
endif()
