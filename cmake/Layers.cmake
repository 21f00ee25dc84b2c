# One static library per folder of the core. A layer links only the layers
# it names, and may include only their headers; the layering test checks the
# includes against that graph, so a cycle or an upward include fails.
set(RUVEL_LAYER_MAP "" CACHE INTERNAL "")

# With RUVEL_UNITY_BUILD each library and test program compiles as one unity
# source: the headers its files share (the standard library, Qt, the core's)
# are parsed, and their templates instantiated and compiled, once instead of
# once a file (a fifth less than batches of eight files). A file-local name
# (in an anonymous namespace, or static) must therefore be unique within its
# folder.
# g++ takes every file of a unity source but the first for a header, where a
# class that uses a type of an anonymous namespace would break the one
# definition rule (-Wsubobject-linkage); in a source file that is sound.
function(ruvel_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${RUVEL_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 0)
  if(RUVEL_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# ruvel_layer(<Folder> [LAYERS <Folder>...] [PUBLIC <lib>...] [PRIVATE <lib>...])
function(ruvel_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LAYERS;PUBLIC;PRIVATE")
  string(TOLOWER "ruvel_${folder}" target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A layer of headers alone is an interface library.
  set(scope PUBLIC)
  if(sources)
    add_library(${target} STATIC ${sources})
    ruvel_unity(${target})
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${RUVEL_CORE_DIR} ${RUVEL_GENERATED_DIR})
  set(allowed ${folder})
  foreach(layer ${arg_LAYERS})
    string(TOLOWER "ruvel_${layer}" dependency)
    if(NOT TARGET ${dependency})
      message(FATAL_ERROR "${folder} names ${layer}, which is not built before it")
    endif()
    target_link_libraries(${target} ${scope} ${dependency})
    get_property(below GLOBAL PROPERTY RUVEL_LAYER_ALLOWED_${layer})
    list(APPEND allowed ${below})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  target_link_libraries(${target} ${scope} ruvel_common ${arg_PUBLIC})
  if(arg_PRIVATE)
    target_link_libraries(${target} PRIVATE ${arg_PRIVATE})
  endif()
  set_property(GLOBAL PROPERTY RUVEL_LAYER_ALLOWED_${folder} ${allowed})
  set_property(GLOBAL APPEND PROPERTY RUVEL_LAYERS ${folder})
  target_link_libraries(ruvel_core INTERFACE ${target})
endfunction()

# ruvel_beside_core(<folder> [LAYERS <Folder>...]): a library beside the core
# (ruvel_<folder>, from the folder's sources) that links the core layers it
# names. Its files include the core's headers as the core does and their own
# as "<folder>/..."; nothing in the core includes them.
function(ruvel_beside_core folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LAYERS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(ruvel_${folder} STATIC ${sources})
  ruvel_unity(ruvel_${folder})
  target_include_directories(ruvel_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(ruvel_${folder} PUBLIC ruvel_common)
  set(allowed ${folder})
  foreach(layer ${arg_LAYERS})
    string(TOLOWER "ruvel_${layer}" dependency)
    target_link_libraries(ruvel_${folder} PUBLIC ${dependency})
    get_property(below GLOBAL PROPERTY RUVEL_LAYER_ALLOWED_${layer})
    list(APPEND allowed ${below})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY RUVEL_LAYER_ALLOWED_${folder} ${allowed})
  set_property(GLOBAL APPEND PROPERTY RUVEL_BESIDE ${folder})
endfunction()

# ruvel_app_layer(<Folder> [LAYERS <app folder>...] [CORE all | <layer>...] [BESIDE <folder>...]
#                 [QT <module>...])
# One static library of the application, ruvel_app_<folder>, from the folder's
# sources (an interface library while it has none), over Qt Widgets and the
# further Qt modules it names. Its files
# include the app's headers as "<Folder>/..." from app/; it links, and may
# include, the app folders it names, the core layers it names (all: the whole
# core) and the libraries beside the core it names. Every app library and test
# reuses the one precompiled header of the Qt headers (app/CMakeLists.txt).
function(ruvel_app_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LAYERS;CORE;BESIDE;QT")
  string(TOLOWER "ruvel_app_${folder}" target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(scope PUBLIC)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_precompile_headers(${target} REUSE_FROM ruvel_app_pch)
    ruvel_unity(${target})
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${RUVEL_APP_DIR})
  # ruvel_common first: its sanitizer flags come before the ones ruvel_qt turns off again.
  target_link_libraries(${target} ${scope} ruvel_common ruvel_qt)
  foreach(module ${arg_QT})
    target_link_libraries(${target} ${scope} Qt6::${module})
  endforeach()
  set(allowed ${folder})
  foreach(layer ${arg_LAYERS})
    string(TOLOWER "ruvel_app_${layer}" dependency)
    if(NOT TARGET ${dependency})
      message(FATAL_ERROR "app/${folder} names ${layer}, which is not built before it")
    endif()
    target_link_libraries(${target} ${scope} ${dependency})
    get_property(below GLOBAL PROPERTY RUVEL_LAYER_ALLOWED_app_${layer})
    list(APPEND allowed ${below})
  endforeach()
  if(arg_CORE STREQUAL "all")
    target_link_libraries(${target} ${scope} ruvel_core)
    get_property(core GLOBAL PROPERTY RUVEL_LAYERS)
    list(APPEND allowed ${core})
  else()
    foreach(layer ${arg_CORE})
      string(TOLOWER "ruvel_${layer}" dependency)
      target_link_libraries(${target} ${scope} ${dependency})
      get_property(below GLOBAL PROPERTY RUVEL_LAYER_ALLOWED_${layer})
      list(APPEND allowed ${below})
    endforeach()
  endif()
  foreach(library ${arg_BESIDE})
    target_link_libraries(${target} ${scope} ruvel_${library})
    get_property(below GLOBAL PROPERTY RUVEL_LAYER_ALLOWED_${library})
    list(APPEND allowed ${below})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY RUVEL_LAYER_ALLOWED_app_${folder} ${allowed})
  set_property(GLOBAL APPEND PROPERTY RUVEL_APP_LAYERS ${folder})
endfunction()

# Writes the allowed-includes map read by the layering test.
function(ruvel_write_layer_map file)
  get_property(layers GLOBAL PROPERTY RUVEL_LAYERS)
  get_property(beside GLOBAL PROPERTY RUVEL_BESIDE)
  get_property(app GLOBAL PROPERTY RUVEL_APP_LAYERS)
  set(text "set(RUVEL_LAYERS \"${layers}\")\nset(RUVEL_BESIDE \"${beside}\")\nset(RUVEL_APP_LAYERS \"${app}\")\n")
  foreach(layer ${layers} ${beside})
    get_property(allowed GLOBAL PROPERTY RUVEL_LAYER_ALLOWED_${layer})
    string(APPEND text "set(RUVEL_ALLOWED_${layer} \"${allowed}\")\n")
  endforeach()
  foreach(layer ${app})
    get_property(allowed GLOBAL PROPERTY RUVEL_LAYER_ALLOWED_app_${layer})
    string(APPEND text "set(RUVEL_ALLOWED_app_${layer} \"${allowed}\")\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
