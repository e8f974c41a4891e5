# Takes the Vazirmatn variable font and its licence from the npm package, pinned by
# version and by the SHA-256 of the package tarball.
# Inputs: NPM, VERSION, SHA256, WORK (a folder of the build), TARBALL (optional, a
# pre-fetched tarball), FONT_OUT, LICENSE_OUT.

cmake_minimum_required(VERSION 3.25)
set(_tgz "${WORK}/vazirmatn-${VERSION}.tgz")
if(TARBALL)
  set(_tgz "${TARBALL}")
endif()

set(_have FALSE)
if(EXISTS "${_tgz}")
  file(SHA256 "${_tgz}" _sum)
  if(_sum STREQUAL SHA256)
    set(_have TRUE)
  elseif(TARBALL)
    message(FATAL_ERROR "${_tgz}: SHA-256 ${_sum}, expected ${SHA256}")
  endif()
endif()

if(NOT _have)
  file(MAKE_DIRECTORY "${WORK}")
  file(REMOVE "${_tgz}")
  execute_process(
    COMMAND "${NPM}" pack "vazirmatn@${VERSION}" --pack-destination "${WORK}" --cache "${WORK}/npm-cache"
            --ignore-scripts --silent
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT EXISTS "${_tgz}")
    message(FATAL_ERROR "npm pack vazirmatn@${VERSION} failed (${_rc})")
  endif()
  file(SHA256 "${_tgz}" _sum)
  if(NOT _sum STREQUAL SHA256)
    file(REMOVE "${_tgz}")
    message(FATAL_ERROR "vazirmatn-${VERSION}.tgz: SHA-256 ${_sum}, expected ${SHA256}")
  endif()
endif()

set(_font "package/fonts/webfonts/Vazirmatn[wght].woff2")
set(_ofl "package/OFL.txt")
set(_x "${WORK}/extract")
file(REMOVE_RECURSE "${_x}")
# The brackets of the font name are a character class to the pattern matcher.
file(ARCHIVE_EXTRACT INPUT "${_tgz}" DESTINATION "${_x}"
     PATTERNS "package/fonts/webfonts/Vazirmatn*wght*.woff2" "${_ofl}")
if(NOT EXISTS "${_x}/${_font}" OR NOT EXISTS "${_x}/${_ofl}")
  message(FATAL_ERROR "vazirmatn-${VERSION}.tgz lacks ${_font} or ${_ofl}")
endif()
file(COPY_FILE "${_x}/${_font}" "${FONT_OUT}" ONLY_IF_DIFFERENT)
file(COPY_FILE "${_x}/${_ofl}" "${LICENSE_OUT}" ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE "${_x}")
