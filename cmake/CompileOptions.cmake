# Options shared by every target, and the stricter set for plug-in code.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

option(CHARSET_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(CHARSET_SANITIZE)
    # Halt on the first report; vptr checks need RTTI, which plug-in code lacks.
    set(SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr
        -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${SANITIZER_FLAGS})
    add_link_options(${SANITIZER_FLAGS})
endif()

add_compile_options(-Wall -Wextra)

# Reuse objects between build trees when ccache is there; nothing needs it.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Code that ends up inside a plug-in: no exceptions, no RTTI, nothing visible
# but the entry point, no warnings.
function(plugin_code target)
    target_compile_options(${target} PRIVATE
        -fno-exceptions -fno-rtti -fvisibility=hidden -fvisibility-inlines-hidden -Werror)
endfunction()

# A plug-in library: named without prefix, exporting only VESKPluginMain and
# needing nothing at run time beyond the C library.
function(plugin_library target)
    plugin_code(${target})
    set_target_properties(${target} PROPERTIES PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
    if(NOT WIN32)
        target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs)
    endif()
endfunction()
