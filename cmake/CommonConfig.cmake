# One target that carries the language level, warnings and sanitizer flags;
# every other target links it.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_library(ruvel_common INTERFACE)
target_compile_features(ruvel_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
# clang's -Wconversion also covers sign changes, which g++'s does not in C++:
# one rule for both. g++ 12 at -O3 reports overlapping copies inside
# libstdc++'s string concatenation that cannot happen (-Wrestrict), and with
# the optimiser on it reads a moved or copied std::optional<std::string> as
# "maybe uninitialized" (-Wmaybe-uninitialized; -Wuninitialized stays), and
# a string built by concatenation as an overflowing copy (-Wstringop-overflow,
# -Warray-bounds; clang's -Warray-bounds and AddressSanitizer still check).
# It also asks a designated initializer for the members it leaves to their
# defaults, which is what one is for (-Wmissing-field-initializers).
target_compile_options(ruvel_common INTERFACE -Wall -Wextra -Wshadow -Wconversion
  $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict -Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-array-bounds
    -Wno-missing-field-initializers>)
if(RUVEL_WERROR)
  target_compile_options(ruvel_common INTERFACE -Werror)
endif()
target_compile_definitions(ruvel_common INTERFACE _GNU_SOURCE)

# The older switch RUVEL_SANITIZE=ON|OFF still picks address or none.
if(DEFINED RUVEL_SANITIZE)
  if(RUVEL_SANITIZE)
    set_property(CACHE RUVEL_SANITIZER PROPERTY VALUE address)
  else()
    set_property(CACHE RUVEL_SANITIZER PROPERTY VALUE none)
  endif()
  unset(RUVEL_SANITIZE CACHE)
endif()

if(RUVEL_SANITIZER STREQUAL "address")
  set(sanitizers address,undefined)
elseif(RUVEL_SANITIZER STREQUAL "thread")
  set(sanitizers thread)
elseif(NOT RUVEL_SANITIZER STREQUAL "none")
  message(FATAL_ERROR "RUVEL_SANITIZER is ${RUVEL_SANITIZER}; it must be address, thread or none")
endif()
if(sanitizers)
  target_compile_options(ruvel_common INTERFACE
    -fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(ruvel_common INTERFACE -fsanitize=${sanitizers})
endif()

# lld links the sanitizer builds' many test programs several times faster
# than the default linker.
find_program(RUVEL_LLD ld.lld)
if(RUVEL_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Where the modules are: lib/ruvel in the build folder, <libdir>/ruvel once
# installed; the program finds them through its run path.
include(GNUInstallDirs)
set(RUVEL_MODULE_DIR ${CMAKE_BINARY_DIR}/lib/ruvel)
set(RUVEL_INSTALLED_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/ruvel)

# ruvel_module(<name> <library> [libs...]) makes lib<name>.so, a module that
# the program loads at its first use (app/Platform/LoadedModule.h), of
# <library>'s own objects: the core comes from the program that loads it,
# never a copy of its own. <libs> are what those objects need beside the core.
function(ruvel_module name library)
  set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(${name}_module MODULE $<TARGET_OBJECTS:${library}>)
  target_link_libraries(${name}_module PRIVATE ruvel_common ${ARGN})
  set_target_properties(${name}_module PROPERTIES OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY ${RUVEL_MODULE_DIR})
  install(TARGETS ${name}_module LIBRARY DESTINATION ${RUVEL_INSTALLED_MODULE_DIR})
endfunction()
