# Games are compiled against the public records, so a change of their layout must stop the build. For each
# record, a copy of the headers gets one more pointer at the record's start, and the compiler must refuse it on
# the record's own pin. Run by CTest, with SOURCE, BUILD and COMPILER given.
set(records ContextInfo ContextSettings CustomSchemeList ErrorInfo FactorySettings KeyEventData MouseEventData
    NewViewParams TouchEventData ViewOptions)

set(work ${BUILD}/pinned-records)
file(REMOVE_RECURSE ${work})
file(WRITE ${work}/probe.cpp "#include <Nerovast/NerovastUI.h>\n")

# Empty when the copy in FOLDER compiles.
function(compile folder result)
    execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I ${folder} ${work}/probe.cpp
        RESULT_VARIABLE failed ERROR_VARIABLE errors)
    if(NOT failed)
        set(errors "")
    elseif(errors STREQUAL "")
        set(errors "the compiler failed without a word")
    endif()
    set(${result} "${errors}" PARENT_SCOPE)
endfunction()

compile(${SOURCE}/include errors)
if(errors)
    message(FATAL_ERROR "The headers as they stand do not compile:\n${errors}")
endif()

file(GLOB headers ${SOURCE}/include/Nerovast/*.h)
foreach(record IN LISTS records)
    set(copy ${work}/${record})
    file(COPY ${SOURCE}/include/Nerovast DESTINATION ${copy})
    set(found "")
    foreach(header IN LISTS headers)
        cmake_path(GET header FILENAME name)
        file(READ ${header} text)
        string(REPLACE "struct ${record}\n{\n" "struct ${record}\n{\n    void* MovesEverything;\n" moved "${text}")
        if(NOT moved STREQUAL text)
            file(WRITE ${copy}/Nerovast/${name} "${moved}")
            set(found ${name})
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "No header defines ${record}")
    endif()

    compile(${copy} errors)
    if(NOT errors MATCHES "${found}:[0-9]+:[0-9]+: error: static assertion failed[^\n]*\n[^\n]*${record}")
        message(SEND_ERROR "A change of the layout of ${record} goes unnoticed:\n${errors}")
    endif()
endforeach()
