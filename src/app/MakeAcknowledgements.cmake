# Writes the acknowledgements text (OUT) from the Debian copyright files of
# the libraries the program links and of its fonts. Run with
#   cmake -DOUT=file -P MakeAcknowledgements.cmake
# Each entry: a title and a glob of the package's folder under DOC (default
# /usr/share/doc); the first matching folder with a copyright file is used.
if(NOT OUT)
  message(FATAL_ERROR "OUT is required")
endif()
if(NOT DOC)
  set(DOC /usr/share/doc)
endif()
set(_entries
  "Qt 6|libqt6widgets6"
  "OpenImageIO|libopenimageio[0-9]*"
  "Little CMS 2|liblcms2-2"
  "LibTIFF|libtiff[0-9]"
  "LibRaw|libraw[0-9][0-9]"
  "oneTBB|libtbb[0-9][0-9]"
  "OpenCV|libopencv-core[0-9]*"
  "libplist|libplist[0-9]"
  "OpenSSL (libcrypto)|libssl[0-9]"
  "Roboto (font)|fonts-roboto-unhinted"
  "Open Sans (font)|fonts-open-sans")
set(_text "Umbrix RW is built on the work of others. Their notices and licences follow.\n")
foreach(_entry IN LISTS _entries)
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 0 _title)
  list(GET _parts 1 _glob)
  file(GLOB _dirs LIST_DIRECTORIES true "${DOC}/${_glob}")
  list(SORT _dirs)
  set(_found "")
  foreach(_dir IN LISTS _dirs)
    if(NOT _found AND EXISTS "${_dir}/copyright")
      set(_found "${_dir}/copyright")
    endif()
  endforeach()
  if(_found)
    file(READ "${_found}" _body)
    get_filename_component(_pkg "${_found}" DIRECTORY)
    get_filename_component(_pkg "${_pkg}" NAME)
    string(APPEND _text "\n==== ${_title} (Debian package ${_pkg}) ====\n\n${_body}")
  else()
    string(APPEND _text "\n==== ${_title} ====\n\n(The copyright file of this package was not found when this program was built.)\n")
  endif()
endforeach()
# Written beside the target and renamed, so a failed run leaves the old text.
file(WRITE "${OUT}.tmp" "${_text}")
file(RENAME "${OUT}.tmp" "${OUT}")
