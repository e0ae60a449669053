# Fails when a physics source reaches past Box2D's public interface. Run with -DPHYSICS_DIR=<dir>.
file(GLOB_RECURSE sources ${PHYSICS_DIR}/*.h ${PHYSICS_DIR}/*.cpp)
set(forbidden
  "B2_USER_SETTINGS"          # changes the library's records behind its back
  "b2_user_settings"
  "#define[ \t]+private"      # opening the library's classes up
  "#define[ \t]+protected"
  "b2ContactManager"          # internal classes
  "b2BroadPhase"
  "GetContactManager"
  "b2Island"
  "b2ContactSolver"
  "b2PolygonContact")
set(failed "")
foreach(src IN LISTS sources)
  if(src MATCHES "/test/")
    continue()
  endif()
  file(READ ${src} text)
  foreach(pattern IN LISTS forbidden)
    if(text MATCHES "${pattern}")
      list(APPEND failed "${src}: ${pattern}")
    endif()
  endforeach()
  # Box2D headers only through <box2d/...>, never a copied or relative path.
  string(REGEX MATCHALL "#include[ \t]+[<\"][^>\"]*b2_[^>\"]*[>\"]" includes "${text}")
  foreach(inc IN LISTS includes)
    if(NOT inc MATCHES "<box2d/b2_[a-z_]+\\.h>")
      list(APPEND failed "${src}: ${inc}")
    endif()
  endforeach()
endforeach()
if(failed)
  string(REPLACE ";" "\n  " lines "${failed}")
  message(FATAL_ERROR "Box2D used past its public interface:\n  ${lines}")
endif()
