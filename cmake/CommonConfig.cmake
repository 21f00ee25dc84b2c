# One target that carries the language level, warnings and sanitizer flags;
# every other target links it.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_library(ruvel_common INTERFACE)
target_compile_features(ruvel_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(ruvel_common INTERFACE -Wall -Wextra)
target_compile_definitions(ruvel_common INTERFACE _GNU_SOURCE)

if(RUVEL_SANITIZE)
  target_compile_options(ruvel_common INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(ruvel_common INTERFACE -fsanitize=address,undefined)
endif()
