# Does what a stranger would: installs the library, builds the sample against the installed package as a
# project of its own, and plays it. Run by CTest, with SOURCE, BUILD, TOOLCHAIN and OBJDUMP given.
function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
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
