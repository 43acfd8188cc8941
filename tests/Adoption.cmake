# Does what a stranger would: installs the library, builds the sample and the README's smallest use against
# the installed package as projects of their own, and plays them. Run by CTest, with SOURCE, BUILD, TOOLCHAIN
# and OBJDUMP given.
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

set(work ${BUILD}/adoption)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

run(${CMAKE_COMMAND} --install ${BUILD} --prefix prefix)
run(${CMAKE_COMMAND} -S ${SOURCE}/samples/hud -B hud -G Ninja --toolchain ${TOOLCHAIN}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${work}/prefix)
run(${CMAKE_COMMAND} --build hud)
file(COPY ${work}/prefix/bin/NerovastUI.dll ${BUILD}/bin/NerovastUI_Host.exe DESTINATION ${work}/hud)
run(wine hud/hud.exe --headless demo.png)

# The README's program has no page of its own: the stand-in host shows it a card. The driver around it gives
# it a game's loop and ends once a frame has arrived.
take_program("## The smallest real use" ${work}/readme/SmallestUse.inc)
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/adoption -B first -G Ninja --toolchain ${TOOLCHAIN}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${work}/prefix -DSMALLEST_USE=${work}/readme)
run(${CMAKE_COMMAND} --build first)
file(COPY ${work}/prefix/bin/NerovastUI.dll ${BUILD}/bin/NerovastUI_Host.exe DESTINATION ${work}/first)
execute_process(COMMAND wine first.exe WORKING_DIRECTORY ${work}/first COMMAND_ERROR_IS_FATAL ANY)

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
