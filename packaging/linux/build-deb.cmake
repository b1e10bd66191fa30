# Builds the .deb the way Debian's helpers lay a binary package out: the stripped program
# under /usr/bin with its packaging-kind code rewritten to "DEB", its web process extension
# stripped as a private shared module under /usr/lib/<package>/, a desktop entry, the icons in the hicolor theme, a manual page, copyright and
# changelog, and a control file whose Depends come from dpkg-shlibdeps on the packaged
# program and module, and which recommends a spelling dictionary. Run as a script:
#
#   cmake -DPROGRAM=... -DEXTENSION=<module> -DEXTENSION_DIR=<its folder under usr/>
#         -DMARKER=... -DSTRIP=... -DSOURCE_DIR=<packaging/linux> -DICONS=<icons>
#         -DWORK=<dir> -DOUTPUT=<.deb> -DPACKAGE=... -DPRODUCT_NAME=... -DVERSION=<deb version>
#         -DCOMPANY=... -DDESCRIPTION=... -DIDENTIFIER=... -DMAINTAINER=... -DADDRESS=<url>
#         -DARCH=... -DDEV_BUILD=ON|OFF -P build-deb.cmake
cmake_minimum_required(VERSION 3.25)

foreach(name PROGRAM EXTENSION EXTENSION_DIR MARKER STRIP SOURCE_DIR ICONS WORK OUTPUT PACKAGE
             PRODUCT_NAME VERSION COMPANY DESCRIPTION IDENTIFIER MAINTAINER ADDRESS ARCH)
  if("${${name}}" STREQUAL "")
    message(FATAL_ERROR "build-deb.cmake: ${name} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors
                  OUTPUT_VARIABLE output)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "build-deb.cmake: ${command} failed (${status}):\n${errors}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
  set(run_errors "${errors}" PARENT_SCOPE)
endfunction()

function(gzip_into source destination)
  # -n leaves the name and time out of the header, so the same input gives the same file.
  execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${destination}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "build-deb.cmake: gzip ${source} failed")
  endif()
endfunction()

# The values the templates use.
set(VESKORA_PACKAGE_NAME "${PACKAGE}")
string(TOUPPER "${PACKAGE}" VESKORA_PACKAGE_NAME_UPPER)
set(VESKORA_PRODUCT_NAME "${PRODUCT_NAME}")
set(VESKORA_COMPANY "${COMPANY}")
set(VESKORA_DESCRIPTION "${DESCRIPTION}")
set(VESKORA_IDENTIFIER "${IDENTIFIER}")
set(VESKORA_DEB_MAINTAINER "${MAINTAINER}")
set(VESKORA_DEB_VERSION "${VERSION}")
set(VESKORA_DEB_ADDRESS "${ADDRESS}")

# dpkg-shlibdeps finds the package's folder from the layout debian/<package>/ under the
# folder it runs in, beside a debian/control that names the package.
set(root "${WORK}/debian/${PACKAGE}")
file(REMOVE_RECURSE "${WORK}")
set(doc "${root}/usr/share/doc/${PACKAGE}")
file(MAKE_DIRECTORY "${root}/DEBIAN" "${root}/usr/bin" "${root}/usr/share/applications"
     "${root}/usr/share/man/man1" "${doc}")

# The program: stripped as dh_strip strips executables, then stamped.
set(binary "${root}/usr/bin/${PACKAGE}")
run("${STRIP}" --remove-section=.comment --remove-section=.note -o "${binary}" "${PROGRAM}")
run("${MARKER}" set "${binary}" DEB)
run("${MARKER}" get "${binary}")
if(NOT run_output STREQUAL "DEB\n")
  message(FATAL_ERROR "build-deb.cmake: the packaged program reads \"${run_output}\", not DEB")
endif()

# The web process extension, which the program loads from usr/bin/../${EXTENSION_DIR}:
# stripped as dh_strip strips shared objects. Its symbols for the dynamic linker stay, the
# engine's entry point among them.
get_filename_component(extension_name "${EXTENSION}" NAME)
set(extension "${root}/usr/${EXTENSION_DIR}/${extension_name}")
file(MAKE_DIRECTORY "${root}/usr/${EXTENSION_DIR}")
run("${STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note
    -o "${extension}" "${EXTENSION}")
# The module reads the system's random source itself (getrandom), so libc is in its NEEDED
# and lintian needs no override for it.

configure_file("${SOURCE_DIR}/veskora-crm.desktop.in"
               "${root}/usr/share/applications/${PACKAGE}.desktop" @ONLY)

# icons/NxN.png is the NxN icon, icons/NxN@2x.png the NxN icon at scale 2.
file(GLOB icons RELATIVE "${ICONS}" "${ICONS}/*.png")
list(SORT icons)
if(NOT icons)
  message(FATAL_ERROR "build-deb.cmake: no PNG icons in ${ICONS}")
endif()
foreach(icon IN LISTS icons)
  if(icon MATCHES "^([0-9]+x[0-9]+)\\.png$")
    set(size "${CMAKE_MATCH_1}")
  elseif(icon MATCHES "^([0-9]+x[0-9]+)@([0-9])x\\.png$")
    set(size "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
  else()
    message(FATAL_ERROR "build-deb.cmake: ${ICONS}/${icon} is not named NxN.png or NxN@Sx.png")
  endif()
  set(dir "${root}/usr/share/icons/hicolor/${size}/apps")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${ICONS}/${icon}" "${dir}/${PACKAGE}.png")
endforeach()

configure_file("${SOURCE_DIR}/copyright.in" "${doc}/copyright" @ONLY)
configure_file("${SOURCE_DIR}/veskora-crm.1.in" "${WORK}/${PACKAGE}.1" @ONLY)
gzip_into("${WORK}/${PACKAGE}.1" "${root}/usr/share/man/man1/${PACKAGE}.1.gz")

# The changelog's newest entry must be the version being packaged. A development build
# gets an entry of its own above the released ones.
file(READ "${SOURCE_DIR}/changelog.in" changelog)
string(CONFIGURE "${changelog}" changelog @ONLY)
if(DEV_BUILD)
  string(REGEX MATCH "\n -- [^\n]*  ([^\n]+)" trailer "${changelog}")
  set(date "${CMAKE_MATCH_1}")
  string(PREPEND changelog
         "${PACKAGE} (${VERSION}) UNRELEASED; urgency=low\n\n"
         "  * Development build: opens ${ADDRESS}.\n\n -- ${MAINTAINER}  ${date}\n\n")
endif()
string(REGEX MATCH "^${PACKAGE} \\(([^)]+)\\)" top "${changelog}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "build-deb.cmake: the newest entry of ${SOURCE_DIR}/changelog.in is "
                      "\"${CMAKE_MATCH_1}\", not the version being packaged, ${VERSION}: "
                      "add an entry")
endif()
file(WRITE "${WORK}/changelog" "${changelog}")
gzip_into("${WORK}/changelog" "${doc}/changelog.gz")

# Modes as Debian's helpers leave them, whatever the umask was.
file(CHMOD_RECURSE "${root}/usr" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                           WORLD_READ WORLD_EXECUTE)
file(CHMOD "${binary}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)

# Dependencies from the libraries the program and the module link, as dpkg-shlibdeps maps
# them to packages: the module runs in the engine's web processes, not in the program, and
# may need libraries the program does not.
file(WRITE "${WORK}/debian/control"
     "Source: ${PACKAGE}\n\nPackage: ${PACKAGE}\nArchitecture: any\n")
run(dpkg-shlibdeps -O "-e${binary}" "-e${extension}" WORKING_DIRECTORY "${WORK}")
if(NOT run_output MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR
          "build-deb.cmake: dpkg-shlibdeps gave no dependencies:\n${run_output}${run_errors}")
endif()
set(depends "${CMAKE_MATCH_1}")
if(run_errors MATCHES "warning")
  message(FATAL_ERROR "build-deb.cmake: dpkg-shlibdeps warned:\n${run_errors}")
endif()
file(REMOVE_RECURSE "${WORK}/debian/control")
# What the engine plays media with, which no library link shows: H.264 and AAC come from
# libav, the parsers its players need from the "bad" set; the engine's library only
# recommends them, and without them a CRM's interview recordings in MP4 do not play.
# Capture runs through the "base" set (the capture pipeline's conversions, scaling and
# sinks) and the "good" one (cameras through Video4Linux, microphones through PulseAudio);
# the engine's library depends on both today, and the program names them itself, since its
# video calls need them whatever the engine's packaging comes to.
string(APPEND depends ", gstreamer1.0-libav, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-good"
                      ", gstreamer1.0-plugins-base")

# Installed-Size and md5sums over the files, as dpkg-gencontrol and dh_md5sums count them:
# each file in KiB rounded up, each folder 1 KiB.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/usr/*")
file(GLOB_RECURSE dirs LIST_DIRECTORIES true RELATIVE "${root}" "${root}/usr/*")
list(SORT files)
set(size_kib 0)
set(md5sums "")
foreach(file IN LISTS files)
  file(SIZE "${root}/${file}" bytes)
  math(EXPR size_kib "${size_kib} + (${bytes} + 1023) / 1024")
  file(MD5 "${root}/${file}" md5)
  string(APPEND md5sums "${md5}  ${file}\n")
endforeach()
list(REMOVE_ITEM dirs ${files})
list(LENGTH dirs dir_count)
math(EXPR size_kib "${size_kib} + ${dir_count} + 1")
file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")

string(CONCAT extended
       " ${PRODUCT_NAME} shows the hosted Veskora recruitment CRM in a desktop window of\n"
       " its own, with an Edit menu, and lets the CRM's own pages call a fixed set of\n"
       " desktop functions. Pages from other addresses may call none of them.\n")
if(DEV_BUILD)
  string(APPEND extended " .\n This is a development build: it opens ${ADDRESS}.\n")
endif()
# Spell checking needs a dictionary of the user's language. It is recommended, not a
# dependency: the program runs without one (its fields are just not checked), and which
# one a user needs is their language's choice, not ours; apt installs recommendations by
# default, the English one when the system has no dictionary at all (any hunspell
# dictionary satisfies it). The engine's checker, enchant, is a dependency through the
# program's own library dependencies.
set(recommends "hunspell-en-us | hunspell-dictionary")
file(WRITE "${root}/DEBIAN/control"
     "Package: ${PACKAGE}\n"
     "Version: ${VERSION}\n"
     "Architecture: ${ARCH}\n"
     "Maintainer: ${MAINTAINER}\n"
     "Installed-Size: ${size_kib}\n"
     "Depends: ${depends}\n"
     "Recommends: ${recommends}\n"
     "Section: misc\n"
     "Priority: optional\n"
     "Description: ${DESCRIPTION}\n"
     "${extended}")
file(CHMOD "${root}/DEBIAN/control" "${root}/DEBIAN/md5sums"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD "${root}/DEBIAN" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
set(partial "${OUTPUT}.partial")
file(REMOVE "${partial}")
run(dpkg-deb --root-owner-group -Zxz --build "${root}" "${partial}")
file(RENAME "${partial}" "${OUTPUT}")
