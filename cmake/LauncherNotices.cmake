# velkorand_launcher_notices(<target> OUT_DIR <folder> [FONT_LICENCE <OFL.txt> FONT_VERSION <v>]
#                            GAME_LICENCES <folder>)
#
# Embeds into <target>, as Qt resources, the notices of the software the launcher carries
# ("Velkorand.LauncherNotices.json") and the game's licence index with the licence files beside it
# ("Velkorand.GameLicences/…"), and writes THIRD-PARTY-NOTICES.txt into OUT_DIR, beside the
# launcher. The components and their versions come from what this configure found; their licence
# texts are read at build time from the Debian packages' copyright files (and the font's own
# licence), so the notices follow the packages the build really uses.

# The upstream version of an installed Debian package, without Debian's repacking suffix; empty
# when dpkg-query doesn't know the package.
function(velkorand_debian_version package out)
  execute_process(COMMAND dpkg-query -W "-f=\${source:Upstream-Version}" ${package}
    OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    set(version "")
  endif()
  string(REGEX REPLACE "[+.~]dfsg.*$" "" version "${version}")
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

function(velkorand_launcher_notices target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUT_DIR;FONT_LICENCE;FONT_VERSION;GAME_LICENCES" "")
  velkorand_debian_version(libre2-dev re2_version)
  velkorand_debian_version(libutf8proc-dev utf8proc_version)
  if(utf8proc_version STREQUAL "")
    set(utf8proc_version "${UTF8PROC_VERSION}")
  endif()

  # title | Debian package | version | licence (SPDX) | home page
  set(rows
    "Qt Base (Core, Gui)|qt6-base-dev|${Qt6Core_VERSION}|LGPL-3.0-only|https://www.qt.io/"
    "Qt Declarative (Qml, Quick)|qt6-declarative-dev|${Qt6Quick_VERSION}|LGPL-3.0-only|https://www.qt.io/"
    "libcurl|libcurl4-openssl-dev|${CURL_VERSION_STRING}|curl|https://curl.se/"
    "OpenSSL|libssl-dev|${OPENSSL_VERSION}|Apache-2.0|https://www.openssl.org/"
    "zlib|zlib1g-dev|${ZLIB_VERSION_STRING}|Zlib|https://zlib.net/"
    "JSON for Modern C++ (nlohmann/json)|nlohmann-json3-dev|${nlohmann_json_VERSION}|MIT|https://github.com/nlohmann/json"
    "RE2|libre2-dev|${re2_version}|BSD-3-Clause|https://github.com/google/re2"
    "utf8proc|libutf8proc-dev|${utf8proc_version}|MIT|https://github.com/JuliaStrings/utf8proc"
    "{fmt}|libfmt-dev|${fmt_VERSION}|MIT|https://fmt.dev/"
    "libsecret|libsecret-1-dev|${LIBSECRET_VERSION}|LGPL-2.1-or-later|https://gitlab.gnome.org/GNOME/libsecret")

  set(list "[]")
  set(licence_files)
  set(i 0)
  foreach(row ${rows})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 title)
    list(GET fields 1 package)
    list(GET fields 2 version)
    list(GET fields 3 licence)
    list(GET fields 4 url)
    set(file /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${file} is missing: the launcher's notices need the licence of ${title} (scripts/setup installs ${package})")
    endif()
    list(APPEND licence_files ${file})
    string(JSON list SET "${list}" ${i}
      "{\"title\":\"${title}\",\"package\":\"${package}\",\"version\":\"${version}\",\"licence\":\"${licence}\",\"url\":\"${url}\",\"licence_file\":\"${file}\"}")
    math(EXPR i "${i} + 1")
  endforeach()
  if(ARG_FONT_LICENCE)
    list(APPEND licence_files ${ARG_FONT_LICENCE})
    string(JSON list SET "${list}" ${i}
      "{\"title\":\"Oxanium (font)\",\"package\":\"@expo-google-fonts/oxanium\",\"version\":\"${ARG_FONT_VERSION}\",\"licence\":\"OFL-1.1\",\"url\":\"https://github.com/sevmeyer/oxanium\",\"licence_file\":\"${ARG_FONT_LICENCE}\"}")
  endif()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/notices)
  file(CONFIGURE OUTPUT ${dir}/components.json CONTENT "${list}\n")
  set(json ${dir}/Velkorand.LauncherNotices.json)
  set(text ${ARG_OUT_DIR}/THIRD-PARTY-NOTICES.txt)
  add_custom_command(
    OUTPUT ${json} ${text}
    COMMAND velkorand-launcher-notices --components=${dir}/components.json --json=${json} --text=${text}
    DEPENDS velkorand-launcher-notices ${dir}/components.json ${licence_files}
    COMMENT "Gathering the launcher's licence notices"
    VERBATIM)
  set_source_files_properties(${json} PROPERTIES QT_RESOURCE_ALIAS Velkorand.LauncherNotices.json)

  file(GLOB game_files CONFIGURE_DEPENDS ${ARG_GAME_LICENCES}/*)
  set(resources ${json})
  foreach(file ${game_files})
    get_filename_component(name ${file} NAME)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS Velkorand.GameLicences/${name})
    list(APPEND resources ${file})
  endforeach()
  qt_add_resources(${target} velkorand_notices PREFIX / FILES ${resources})
endfunction()
