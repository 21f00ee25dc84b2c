# cmake -DMAP=<layer map> -DROOT=<source folder> -P CheckLayers.cmake
cmake_policy(SET CMP0057 NEW)
# Fails when a file of a layer, of a library beside the core or of a folder of
# the application includes a header of a layer it does not link, and when a
# file outside the application includes a Qt header: Qt belongs to app/ alone.
include(${MAP})
set(violations "")

# check(<folder under ROOT> <name of its allowed list>)
function(check folder allowedList)
  get_filename_component(layer ${folder} NAME)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[A-Za-z]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([A-Za-z]+)/.*" "\\1" included "${line}")
      if(NOT included IN_LIST ${allowedList})
        file(RELATIVE_PATH shown ${ROOT} ${file})
        string(APPEND violations "\n  ${shown}: ${line} (${layer} does not link ${included})")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

foreach(layer ${RUVEL_LAYERS})
  check(core/${layer} RUVEL_ALLOWED_${layer})
endforeach()
foreach(folder ${RUVEL_BESIDE})
  check(${folder} RUVEL_ALLOWED_${folder})
endforeach()
foreach(layer ${RUVEL_APP_LAYERS})
  check(app/${layer} RUVEL_ALLOWED_app_${layer})
endforeach()

# Qt's headers: <QObject>, <QtCore/qobject.h>, <qobject.h>.
file(GLOB_RECURSE outside ${ROOT}/core/*.h ${ROOT}/core/*.cpp ${ROOT}/capture/*.h ${ROOT}/capture/*.cpp
  ${ROOT}/speech/*.h ${ROOT}/speech/*.cpp ${ROOT}/movie/*.h ${ROOT}/movie/*.cpp)
foreach(file ${outside})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(Q|q[a-z0-9_]*\\.h>)")
  foreach(line ${includes})
    file(RELATIVE_PATH shown ${ROOT} ${file})
    string(APPEND violations "\n  ${shown}: ${line} (Qt is for app/ alone)")
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes across the layer graph:${violations}")
endif()
message(STATUS "Layers: every include follows the link graph")
