# support/ and console/ reach DOS, BIOS and the clock only through pc/: their
# sources may include project headers and pure language headers, nothing that
# talks to the system (POSIX, C stdio and time, streams, threads, curses).
set(allowed algorithm array cassert cctype cstddef cstdint cstdlib cstring functional
    initializer_list iterator limits memory optional span stdexcept string string_view
    type_traits utility vector)
set(bad "")
foreach(layer support console)
  file(GLOB files ${SRC}/${layer}/*.cpp ${SRC}/${layer}/*.h)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(l ${lines})
      if(l MATCHES "<([^>]+)>")
        list(FIND allowed "${CMAKE_MATCH_1}" at)
        if(at EQUAL -1)
          list(APPEND bad "${f}: ${l}")
        endif()
      elseif(NOT l MATCHES "\"(pc|support|console|host|io|door)/[^\"]+\"")
        list(APPEND bad "${f}: ${l}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "system services used around pc/:\n${bad}")
endif()
