# korv_layer(NAME LINKS deps...): one static library per folder, made of every .cpp in it
# (and in the SUBDIRS given). A folder with no sources yet is an interface library, so the
# layers above can already name it.
function(korv_layer name)
  cmake_parse_arguments(K "" "" "LINKS;SUBDIRS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${K_SUBDIRS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${K_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${K_LINKS})
  endif()
endfunction()

# korv_tests(DIR LINKS deps... [SUPPORT dirs...]): every *_test.cpp in tests/DIR becomes its
# own GoogleTest executable, so one suite's compile error does not hide the others. Each is
# built with the .cpp files of tests/DIR/support and of every SUPPORT folder.
function(korv_tests dir)
  cmake_parse_arguments(K "" "" "LINKS;SUPPORT" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  set(support_globs ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/support/*.cpp)
  foreach(sub ${K_SUPPORT})
    list(APPEND support_globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB support CONFIGURE_DEPENDS ${support_globs})
  string(REPLACE "/" "_" prefix ${dir})
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe ${prefix}_${base})
    add_executable(${exe} ${t} ${support})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${exe} PRIVATE ${K_LINKS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endforeach()
endfunction()
