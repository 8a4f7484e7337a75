# Shared compile settings and helpers for libraries, tests and benchmarks.

add_library(pravix_options INTERFACE)
target_compile_options(pravix_options INTERFACE -Wall -Wextra -Wpedantic)
if(PRAVIX_WERROR)
  target_compile_options(pravix_options INTERFACE -Werror)
endif()
# NaN and infinity behaviour is part of the contract: never fast-math.
target_compile_options(pravix_options INTERFACE -fno-fast-math)
target_compile_definitions(pravix_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_URL_CAST_FROM_STRING)
if(PRAVIX_SANITIZE)
  target_compile_options(pravix_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(pravix_options INTERFACE -fsanitize=address,undefined)
endif()

# pravix_library(NAME <target> DIRS <dir>... LIBS <libs>...)
# Every .cpp/.hpp/.ui file below the given folders belongs to the library.
function(pravix_library)
  cmake_parse_arguments(P "" "NAME" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(d ${P_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/src/${d}/*.cpp ${CMAKE_SOURCE_DIR}/src/${d}/*.hpp
      ${CMAKE_SOURCE_DIR}/src/${d}/*.h ${CMAKE_SOURCE_DIR}/src/${d}/*.ui
      ${CMAKE_SOURCE_DIR}/src/${d}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  add_library(${P_NAME} STATIC ${sources})
  target_include_directories(${P_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${P_NAME} PUBLIC pravix_options ${P_LIBS})
endfunction()

# pravix_gtest(NAME <test> [SEVERAL_THREADS] SOURCES <files>... LIBS <libs>...)
# A GoogleTest executable registered with ctest; tests/data is its DATA_DIR.
# Its splits weigh the machine as in the program, except with SEVERAL_THREADS
# (programs that check results on several threads), where they use the pool
# however busy the machine (tests/support/pool_in_tests.cpp).
function(pravix_gtest)
  cmake_parse_arguments(P "SEVERAL_THREADS" "NAME" "SOURCES;LIBS" ${ARGN})
  if(P_SEVERAL_THREADS)
    add_executable(${P_NAME} ${P_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/pool_in_tests.cpp)
  else()
    add_executable(${P_NAME} ${P_SOURCES})
  endif()
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} pravix_core GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${P_NAME} PRIVATE
    PRAVIX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    PRAVIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${P_NAME} COMMAND ${P_NAME})
  set_tests_properties(${P_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# pravix_qttest(NAME <test> SOURCES <files>... LIBS <libs>...)
# A Qt Test executable (QTEST_MAIN) registered with ctest under the offscreen platform.
function(pravix_qttest)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  set_target_properties(${P_NAME} PROPERTIES AUTOMOC ON)
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} Qt6::Test)
  target_compile_definitions(${P_NAME} PRIVATE
    PRAVIX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    PRAVIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${P_NAME} COMMAND ${P_NAME})
  set_tests_properties(${P_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# pravix_bench(NAME <bench> SOURCES <files>... LIBS <libs>...)
function(pravix_bench)
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS} benchmark::benchmark)
  target_compile_definitions(${P_NAME} PRIVATE PRAVIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(pravix_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
