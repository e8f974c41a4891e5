# One static library per folder, built from its *.cpp files; its *_test.cpp files form
# one GoogleTest program registered with CTest.
function(orlim_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ORLIM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 at -O3 reports overlapping copies inside the standard library's own string
    # code (a known false positive); it stays a warning there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=restrict)
    endif()
  endif()
endfunction()

function(orlim_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_src "")
  set(_tests "")
  foreach(f IN LISTS _all)
    get_filename_component(_n ${f} NAME)
    if(_n MATCHES "_test\\.cpp$")
      list(APPEND _tests ${f})
    elseif(NOT _n IN_LIST ARG_EXCLUDE)
      list(APPEND _src ${f})
    endif()
  endforeach()
  if(NOT _src)
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_empty} "")
    set(_src ${_empty})
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  orlim_warnings(${name})
  if(_tests)
    add_executable(${name}_tests ${_tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} orlim_testing GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      ORLIM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      ORLIM_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
      ORLIM_BINARY_DIR="${CMAKE_BINARY_DIR}")
    orlim_warnings(${name}_tests)
    # Suites named *Scenario (a private keyring session) and GtkSmoke (a display) are run
    # by their own CTest entries inside that environment, not as discovered tests.
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
      TEST_FILTER "-*Scenario.*:GtkSmoke.*" NO_PRETTY_VALUES)
  endif()
endfunction()
