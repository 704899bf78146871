# Shared build settings and the helpers every deliverable uses.

find_program(CCACHE_EXE ccache)
if(CCACHE_EXE)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_EXE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_EXE})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

add_library(quendra_options INTERFACE)
target_compile_options(quendra_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
# GCC 12's flow-based diagnostics report false positives inside libstdc++'s
# own containers at -O2 (vector inserts, set swaps); the sanitizer build
# checks the same accesses at run time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    target_compile_options(quendra_options INTERFACE -Wno-dangling-pointer -Wno-array-bounds
                                                     -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
endif()
if(QUENDRA_WERROR)
    target_compile_options(quendra_options INTERFACE -Werror)
endif()
target_include_directories(quendra_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(quendra_options INTERFACE QUENDRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

if(QUENDRA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(QUENDRA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# quendra_library(<target> [LINKS <targets...>])
# A shared library of the system; subsystem folders add their sources with
# target_sources() from their own CMakeLists.txt.
function(quendra_library target)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    # A library starts with one empty translation unit so it links before its
    # first subsystem lands.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_library.cpp)
    if(NOT EXISTS ${stub})
        file(WRITE ${stub} "// ${target}\n")
    endif()
    add_library(${target} SHARED ${stub})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target})
    target_link_libraries(${target} PUBLIC quendra_options ${ARG_LINKS})
endfunction()

# quendra_test(<name> SOURCES <files...> [LINKS <targets...>] [LABELS <labels...>])
# One GoogleTest executable per subsystem; each test case becomes a CTest test.
function(quendra_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;LABELS" ${ARGN})
    if(NOT QUENDRA_TESTS)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quendra_options GTest::gtest GTest::gtest_main GTest::gmock
                                          ${ARG_LINKS})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# quendra_bench(<name> SOURCES <files...> [LINKS <targets...>])
function(quendra_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    if(NOT QUENDRA_BENCH)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quendra_options benchmark::benchmark benchmark::benchmark_main
                                          ${ARG_LINKS})
endfunction()

# quendra_subsystems(<folders...>)
# Adds each subsystem folder of the current deliverable that exists.
function(quendra_subsystems)
    foreach(folder ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
            add_subdirectory(${folder})
        endif()
    endforeach()
endfunction()

# quendra_public_headers_test(<library>)
# A test that includes every public header of the library (every header
# under the calling folder but those of tests/, fuzz/, demo/ and gallery/)
# in one translation unit, so that no two of them declare the same name
# differently. The list is made at configure time and follows new headers.
function(quendra_public_headers_test library)
    if(NOT QUENDRA_TESTS)
        return()
    endif()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER headers EXCLUDE REGEX "(^|/)(tests|fuzz|demo|gallery)/")
    list(SORT headers)
    set(includes "")
    foreach(header ${headers})
        string(APPEND includes "#include \"${header}\"\n")
    endforeach()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${library}_PublicHeaders.cpp)
    file(CONFIGURE OUTPUT ${source} @ONLY
         CONTENT "// Every public header of @library@, made at configure time.\n@includes@\n#include <gtest/gtest.h>\n\nTEST(PublicHeaders, CompileTogether) {\n    SUCCEED();\n}\n")
    quendra_test(${library}_PublicHeaders_tests SOURCES ${source} LINKS ${library})
endfunction()
