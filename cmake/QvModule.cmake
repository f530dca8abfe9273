# qv_module(<target> [SHARED <dir> <name>] DEPS <targets...>)
# Builds every *.cc of the calling directory except *_test.cc and *_fuzz.cc
# into a static library <target>, and every *_test.cc into one GoogleTest
# program <target>_test run by CTest.
#
# With SHARED the library is instead the shared library lib<name>.so in
# <dir> of the install tree ("." for its top): code whose state must exist
# once in a process (the store's open folders, caches, counters) that the
# programs and the plug-ins all use. Everything finds it through a RUNPATH
# relative to $ORIGIN, so the install tree works wherever it is moved. The
# fuzz build links it statically all the same.
function(qv_module target)
  cmake_parse_arguments(M "" "" "DEPS;SHARED" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cc)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(fuzzers)
    list(REMOVE_ITEM srcs ${fuzzers})
  endif()
  if(srcs AND M_SHARED AND NOT QV_FUZZ)
    list(GET M_SHARED 0 dir)
    list(GET M_SHARED 1 name)
    add_library(${target} SHARED ${srcs})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name}
                          LIBRARY_OUTPUT_DIRECTORY ${QV_DIST}/${dir})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${QV_WARNINGS})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
    # Every symbol it uses itself resolves inside it.
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions -Wl,--no-undefined)
  elseif(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${QV_WARNINGS})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
  if(QV_TESTS AND tests)
    add_executable(${target}_test ${tests})
    target_compile_options(${target}_test PRIVATE ${QV_WARNINGS})
    target_link_libraries(${target}_test PRIVATE ${target} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${target}_test PRIVATE
      QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_DIST_DIR="${QV_DIST}")
    add_test(NAME ${target} COMMAND ${target}_test)
    set_tests_properties(${target} PROPERTIES TIMEOUT 600)
  endif()
endfunction()
