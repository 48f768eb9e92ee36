# tandemo_folder_library(target FOLDER path [INTERFACE] SOURCES ... [LINKS ...])
#
# One library per source folder. Each library publishes an include root that holds only its own
# folder (a link named after it), so a file can include the folders its library links and no
# others: an include that points up a layer fails to build.
function(tandemo_folder_library target)
  cmake_parse_arguments(ARG "INTERFACE" "FOLDER" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  set(root "${PROJECT_BINARY_DIR}/include-roots/${target}")
  get_filename_component(parent "${root}/${ARG_FOLDER}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${ARG_FOLDER}" "${root}/${ARG_FOLDER}" SYMBOLIC)
  if(ARG_INTERFACE)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${root}")
    target_link_libraries(${target} INTERFACE ${ARG_LINKS})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "${root}")
    target_link_libraries(${target} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
    tandemo_warnings(${target})
  endif()
endfunction()
