# Builds that prove the plug-in survives hostile input: the whole tree under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the libFuzzer targets in fuzz/ (which need the sanitizers too).
option(QUORVANE_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang)" OFF)
option(QUORVANE_FUZZ "Build the libFuzzer targets in fuzz/ (clang; implies QUORVANE_SANITIZE)" OFF)

if(QUORVANE_FUZZ)
  set(QUORVANE_SANITIZE ON)
  # Coverage feedback from every library the fuzzers reach, the plug-in included.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(QUORVANE_SANITIZE)
  # g++ 12's sanitizers misreport on this code: its pointer-overflow check takes any index past
  # 2 GiB (which the host's unsigned length allows) for an overflow, its ASan loses track of frames
  # on the 4-byte-aligned stacks old hosts call with, and it ignores no_sanitize on a caller.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the sanitizer and fuzz builds need clang: configure with CC=clang CXX=clang++")
  endif()
  # A finding stops the process, so it fails the test or the fuzz run instead of scrolling past.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A sanitized plug-in takes the sanitizer runtime from the executable that loads it, so it links
# with those symbols undefined. It still exports only what it declares: the function-type check
# would export type information for every function type the plug-in calls through a pointer.
function(quorvane_sanitized_plugin plugin codecs)
  if(NOT QUORVANE_SANITIZE)
    return()
  endif()
  get_target_property(link_options ${plugin} LINK_OPTIONS)
  list(REMOVE_ITEM link_options -Wl,--no-undefined)
  set_target_properties(${plugin} PROPERTIES LINK_OPTIONS "${link_options}")
  target_compile_options(${plugin} PRIVATE -fno-sanitize=function)
  target_compile_options(${codecs} PRIVATE -fno-sanitize=function)
endfunction()
