# Builds that prove the plug-in survives hostile input: the whole tree under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the libFuzzer targets in fuzz/ (which need the sanitizers too).
option(QUORVANE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUORVANE_FUZZ "Build the libFuzzer targets in fuzz/ (clang only; implies QUORVANE_SANITIZE)" OFF)

if(QUORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUORVANE_FUZZ needs clang (libFuzzer): configure with CXX=clang++ CC=clang")
  endif()
  set(QUORVANE_SANITIZE ON)
  # Coverage feedback from every library the fuzzers reach, the plug-in included.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(QUORVANE_SANITIZE)
  # A finding stops the process, so it fails the test or the fuzz run instead of scrolling past.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
