# Host build settings shared by simulator, tools, tests and benchmarks.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options(-funsigned-char)

option(QUARLO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUARLO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The libFuzzer targets (clang): the sanitizers on all code; the coverage that
# guides the fuzzer, and its main, are added by fuzz/.
option(QUARLO_FUZZ "Build the libFuzzer targets with clang, sanitizers on all code" OFF)
if(QUARLO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUARLO_FUZZ needs clang (libFuzzer)")
  endif()
  # Without the function sanitizer: its type descriptors are shared (COMDAT)
  # data, which the relocatable link of the firmware image would gather into the
  # firmware's RAM section, and the final link would then drop that section with
  # the duplicates. Without the check of dynamic types (vptr) too: the firmware
  # has no polymorphic type, so it would check only the simulator's models, at a
  # fifth of each board target's run; the host-asan tests check those with it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=function,vptr
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
