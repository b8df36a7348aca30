# write_if_changed(<path> <text>): writes the file only when its text differs, so that an unchanged
# input rebuilds nothing. Included by the generators.
function(write_if_changed path text)
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${path}" "${text}")
  endif()
endfunction()
