# vesk_glob_sources(<out-var> <dir>...): every .cpp/.h below the given folders.
function(vesk_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${dir}/*.cpp ${dir}/*.h ${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Hot pixel/audio/inference kernels: sources named *Kernels.cpp are built with -O3
# even in the sanitizer build, so per-pixel loops vectorise everywhere.
function(vesk_mark_hot_kernels)
  foreach(f IN LISTS ARGN)
    if(f MATCHES "Kernels\\.cpp$")
      set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS "-O3")
    endif()
  endforeach()
endfunction()

# vesk_add_library(<name> SOURCES <dirs...> LINK <libs...>)
function(vesk_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINK" ${ARGN})
  vesk_glob_sources(srcs ${ARG_DIRS})
  vesk_mark_hot_kernels(${srcs})
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    # Nothing written yet: keep the target so dependants still link.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// placeholder until the library has sources\nnamespace {}\n")
    list(APPEND srcs ${stub})
  endif()
  add_library(${name} ${VESK_LIBRARY_TYPE} ${srcs})
  target_include_directories(${name} PUBLIC ${ARG_DIRS})
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# vesk_add_test_suites(<prefix> <dir> LINK <libs...>): one gtest binary per subfolder
# of <dir> (named <prefix>_<Subfolder>), so one area's tests build and run apart.
function(vesk_add_test_suites prefix dir)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  foreach(child IN LISTS children)
    if(NOT IS_DIRECTORY ${child})
      continue()
    endif()
    get_filename_component(area ${child} NAME)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${child}/*.cpp ${child}/*.h)
    if(NOT srcs)
      continue()
    endif()
    set(name ${prefix}_${area})
    add_executable(${name} ${srcs})
    target_include_directories(${name} PRIVATE ${child})
    target_link_libraries(${name} PRIVATE ${ARG_LINK} VeskTestSupport GTest::gtest GTest::gmock)
    # Shared rig state never serves two tests at once: keyboard, pointer and window
    # focus are global to the X display, the null sink's monitor hears every tone
    # played into it, and the settings sheet's microphones are sinks loaded into the
    # rig's sound server.
    set(lock "")
    if(area MATCHES "^(System|Keystrokes|WindowChrome|ScreenCapture|Teleprompter|Audio|Soundboard|CompanionBridge|InspectorSound|CompanionSheet|SettingsSheet)$")
      set(lock RESOURCE_LOCK rig-shared)
    elseif(area MATCHES "^(RTMP|Live|StreamSheet)$")
      # One stream key slot per platform in the rig's one keyring: a test that
      # deletes it at its end must not pull it from under another.
      set(lock RESOURCE_LOCK stream-keys)
    elseif(area STREQUAL "RecordingSync")
      # Measures when a recording's frames show what was on the screen: with other
      # tests' recordings and encoders on the processor its grabs come late.
      set(lock RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "VESK_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};VESK_SHARED_DIR=${VESK_SHARED_DIR};VESK_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output"
                 LABELS ${prefix} ${lock})
  endforeach()
endfunction()
