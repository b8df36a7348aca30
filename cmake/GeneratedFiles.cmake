# quendal_generate(<output> FROM <input> WITH <script> WHAT <kind> [STAMP <stamp>] COMMENT <text>)
# Makes <output> at build time by running the generator <script> (`cmake -P`) with INPUT, WHAT and
# OUT. An output kept in the source tree (a page script the page tests read without a build) is
# written only when its text changes, so the build follows it through <stamp> instead.
function(quendal_generate output)
  cmake_parse_arguments(ARG "" "FROM;WITH;WHAT;STAMP;COMMENT" "" ${ARGN})
  set(steps COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_FROM} -DWHAT=${ARG_WHAT} -DOUT=${output} -P ${ARG_WITH})
  set(outputs ${output})
  if(ARG_STAMP)
    list(APPEND steps COMMAND ${CMAKE_COMMAND} -E touch ${ARG_STAMP})
    set(outputs ${ARG_STAMP})
  endif()
  add_custom_command(
    OUTPUT ${outputs} ${steps}
    DEPENDS ${ARG_FROM} ${ARG_WITH} ${CMAKE_SOURCE_DIR}/cmake/WriteIfChanged.cmake
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
endfunction()
