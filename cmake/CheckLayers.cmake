# Fails when a source file includes a header from a folder above its own. The folders form a chain,
# lowest first; each may include only from itself and the folders before it.
# Run as: cmake -DSOURCE_DIR=<root> -P CheckLayers.cmake
set(chain context platform core calldata calls maintenance app)

set(violations "")
foreach(folder IN LISTS chain)
  list(FIND chain ${folder} own_rank)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.h.in")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z_]+)/.*" "\\1" included "${line}")
      list(FIND chain "${included}" included_rank)
      if(included_rank GREATER own_rank)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        string(STRIP "${line}" line)
        list(APPEND violations "${shown}: ${line} (${included}/ is above ${folder}/)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " listed)
  message(FATAL_ERROR "includes that point up a layer:\n  ${listed}")
endif()
message(STATUS "layers: every include points down the chain ${chain}")
