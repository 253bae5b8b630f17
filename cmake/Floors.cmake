# The folders of src/ stand on floors, declared lowest first: velra_floor(<folder> USES <folder>...)
# builds src/<folder> as the library velra_<folder>, linked to the floors it uses. Its units see
# only their own folder and those the floors it uses see in turn: the include path holds a folder
# of links (build/floors/<folder>/) to exactly these, never src/ itself, so an include of any other
# folder, "folder/X.h" or <folder/X.h>, fails to compile. A floor can use only one declared before
# it, so none includes a floor above it. tools/check-sources reads these declarations for what the
# compiler cannot see: "../folder/X.h", and a header that only higher floors include.
#
# EXCLUDE names files of the folder (paths inside it) that the library leaves out.
function(velra_floor folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;EXCLUDE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velra_floor(${folder}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(seen ${folder})
  foreach(used ${arg_USES})
    if(NOT TARGET velra_${used})
      message(FATAL_ERROR "velra_floor(${folder}): ${used} is not on a lower floor; declare the floors lowest first")
    endif()
    get_property(theirs GLOBAL PROPERTY velra_floor_sees_${used})
    list(APPEND seen ${theirs})
  endforeach()
  list(REMOVE_DUPLICATES seen)
  set_property(GLOBAL PROPERTY velra_floor_sees_${folder} ${seen})
  set_property(GLOBAL APPEND PROPERTY velra_floors ${folder})

  velra_floor_links(${folder} ${seen})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(excluded ${arg_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${folder}/${excluded})
  endforeach()
  add_library(velra_${folder} STATIC ${sources})
  target_include_directories(velra_${folder} PRIVATE ${CMAKE_BINARY_DIR}/floors/${folder})
  foreach(used ${arg_USES})
    target_link_libraries(velra_${folder} PUBLIC velra_${used})
  endforeach()
endfunction()

# build/floors/<folder>/ holds a link to src/<name> for each name given, and nothing else.
function(velra_floor_links folder)
  set(links ${CMAKE_BINARY_DIR}/floors/${folder})
  file(REMOVE_RECURSE ${links})
  file(MAKE_DIRECTORY ${links})
  foreach(name ${ARGN})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${links}/${name} SYMBOLIC)
  endforeach()
endfunction()

# After the last floor: every folder of src/ with code is on a floor, and the up-includes still to
# be taken out (`src/<folder>/file -> <folder>/header` a line, # comments) compile. Such a folder
# sees all that the floor of the header sees and links it; tools/check-sources still holds every
# other file of the folder to its floor.
function(velra_floors_done exceptions)
  get_property(floors GLOBAL PROPERTY velra_floors)
  file(GLOB folders LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/src/*)
  foreach(dir ${folders})
    get_filename_component(name ${dir} NAME)
    file(GLOB_RECURSE code ${dir}/*.cpp ${dir}/*.h)
    if(code AND NOT name IN_LIST floors)
      message(FATAL_ERROR "src/${name} is on no floor: declare it with velra_floor() in CMakeLists.txt")
    endif()
  endforeach()

  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exceptions})
  if(NOT EXISTS ${exceptions})
    return()
  endif()
  file(STRINGS ${exceptions} lines)
  foreach(line ${lines})
    string(REGEX REPLACE "#.*" "" line "${line}")
    if(line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*src/([^/ \t]+)/[^ \t]+[ \t]*->[ \t]*([^/ \t]+)/[^ \t]+[ \t]*$")
      message(FATAL_ERROR "${exceptions}: not `src/<folder>/file -> <folder>/header`: ${line}")
    endif()
    set(folder ${CMAKE_MATCH_1})
    set(higher ${CMAKE_MATCH_2})
    if(NOT folder IN_LIST floors OR NOT higher IN_LIST floors)
      continue()
    endif()
    # A header of the folder may be the excepted file: whatever sees the folder sees what it needs.
    get_property(theirs GLOBAL PROPERTY velra_floor_sees_${higher})
    foreach(floor ${floors})
      get_property(seen GLOBAL PROPERTY velra_floor_sees_${floor})
      if(folder IN_LIST seen)
        list(APPEND seen ${theirs})
        list(REMOVE_DUPLICATES seen)
        set_property(GLOBAL PROPERTY velra_floor_sees_${floor} ${seen})
        velra_floor_links(${floor} ${seen})
      endif()
    endforeach()
    target_link_libraries(velra_${folder} PRIVATE velra_${higher})
  endforeach()
endfunction()
