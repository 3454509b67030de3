# version_resource(target description): on Windows, gives the target a
# version resource with the project's version, the description, the product
# name and the file's own name (FILEOS 0x40004 is 32-bit Windows; FILETYPE 2
# a DLL, 1 a program). Elsewhere it does nothing.
function(version_resource target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(VERSION_FILE_TYPE 1)
        set(VERSION_FILE_NAME ${target}${CMAKE_EXECUTABLE_SUFFIX})
    else()
        set(VERSION_FILE_TYPE 2)
        set(VERSION_FILE_NAME ${target}${CMAKE_SHARED_MODULE_SUFFIX})
    endif()
    set(VERSION_DESCRIPTION ${description})
    set(VERSION_INTERNAL_NAME ${target})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()
