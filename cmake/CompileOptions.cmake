# Options shared by every target, and the stricter set for plug-in code.
#
# The fuzz build (fuzz/CMakeLists.txt) includes this too, with
# CHARSET_FUZZ_BUILD set: clang with libFuzzer's flags and its own
# sanitizers, whose run time the fuzzer program carries. Its plug-in code is
# built without -Werror (clang's warnings are not the ones the plug-in build
# is kept clean of), without the checked calls (AddressSanitizer checks
# them), and its plug-ins are linked as plain modules that leave the run
# time's symbols to the program.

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

# gcov counters in every object, for the coverage report (make coverage).
option(CHARSET_COVERAGE "Build with gcov coverage counters" OFF)
if(CHARSET_COVERAGE)
    add_compile_options(--coverage)
    add_link_options(--coverage)
endif()

add_compile_options(-Wall -Wextra)

# A build of one commit is the same in whatever folder it is made: the paths
# in debugging information and in __FILE__ are written relative to the source
# folder (the build trees lie inside it), and Windows images get no link time
# stamp. The paths of coverage data stay whole (the rest of
# -ffile-prefix-map), so that gcov finds the sources.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.>
                    $<$<COMPILE_LANGUAGE:C,CXX>:-fmacro-prefix-map=${PROJECT_SOURCE_DIR}=.>)
if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
endif()

# Windows programs and DLLs carry their C and C++ runtime support inside, so
# that they need no MinGW DLL beside them, only the system's.
if(WIN32)
    add_link_options(-static)
endif()

# Reuse objects between build trees when ccache is there; nothing needs it.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Code that ends up inside a plug-in: no exceptions, no RTTI, nothing visible
# but the entry point, no warnings; on Linux also stack canaries and checked
# memory and string calls (the checks need optimisation: a Debug build gets
# plain calls).
function(plugin_code target)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fvisibility=hidden -fvisibility-inlines-hidden)
    if(CHARSET_FUZZ_BUILD)
        return()
    endif()
    target_compile_options(${target} PRIVATE -Werror)
    if(NOT WIN32)
        target_compile_options(${target} PRIVATE -fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
    endif()
    # The host on 32-bit Windows keeps only 4-byte stack alignment at a call:
    # a routine that needs more (SSE spills) realigns its own frame. MinGW's
    # compilers assume this already; it is stated here so that no other
    # toolchain's default can change it. Nor do our routines keep 16 bytes
    # for the routines they call, which would make every one that calls
    # another realign its frame.
    if(WIN32)
        target_compile_options(${target} PRIVATE -mincoming-stack-boundary=2 -mpreferred-stack-boundary=2)
    endif()
endfunction()

# A plug-in library: named without prefix, exporting only VESKPluginMain and
# needing nothing at run time beyond the C library.
function(plugin_library target)
    plugin_code(${target})
    set_target_properties(${target} PROPERTIES PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    if(CHARSET_FUZZ_BUILD)
        return()
    endif()
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
    # Hardened images: on Linux relocations read-only after start-up (full
    # RELRO) and a stack that cannot run code; on Windows ASLR and DEP.
    if(WIN32)
        target_link_options(${target} PRIVATE -Wl,--dynamicbase -Wl,--nxcompat)
    else()
        target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,defs
            -Wl,-z,relro,-z,now -Wl,-z,noexecstack)
    endif()
endfunction()
