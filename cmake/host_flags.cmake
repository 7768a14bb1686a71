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

# The libFuzzer targets (clang), with AddressSanitizer and UndefinedBehaviorSanitizer;
# the coverage that guides the fuzzer, and its main, are added by fuzz/.
option(QUARLO_FUZZ "Build the libFuzzer targets with clang and the sanitizers" OFF)
if(QUARLO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUARLO_FUZZ needs clang (libFuzzer)")
  endif()
  # On all code, without two checks:
  # - the function sanitizer: its type descriptors are shared (COMDAT) data, which
  #   the relocatable link of the firmware image would gather into the firmware's
  #   RAM section, and the final link would then drop that section with the
  #   duplicates;
  # - the check of dynamic types (vptr): the firmware has no polymorphic type.
  # The checks of pointers and loads (QUARLO_FUZZ_POINTER_CHECKS) go on the
  # firmware and the harnesses only (fuzz/). On the simulator's models they keep
  # the small accessors of the register path from being inlined, at a fifth of a
  # board target's run, while AddressSanitizer already catches a bad access
  # there; the host-asan tests check the models with them.
  set(QUARLO_FUZZ_POINTER_CHECKS alignment,null,object-size,pointer-overflow,bool)
  add_compile_options(-fsanitize=address,undefined
                      -fno-sanitize=function,vptr,${QUARLO_FUZZ_POINTER_CHECKS}
                      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
