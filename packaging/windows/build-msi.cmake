# Builds the .msi: stages a copy of the program, rewrites the copy's packaging-kind code to
# "MSI" with casement-marker, and runs wixl on veskora-crm.wxs. The build output itself is
# never changed. Run as a script:
#
#   cmake -DWIXL=... -DMARKER=... -DEXE=... -DICON=... -DWXS=... -DSTAGE=<dir> -DOUTPUT=<.msi>
#         -DPRODUCT_NAME=... -DVERSION=... -DMANUFACTURER=... -DDESCRIPTION=...
#         [-DWEBVIEW2_LOADER=<WebView2Loader.dll>] -P build-msi.cmake
#
# The program needs nothing beside it: it finds the WebView2 runtime itself. WEBVIEW2_LOADER
# optionally ships Microsoft's loader with it, which the program then uses. The tests run this
# too, to build a package with the loader double as that file.
cmake_minimum_required(VERSION 3.25)

foreach(name WIXL MARKER EXE ICON WXS STAGE OUTPUT PRODUCT_NAME VERSION MANUFACTURER DESCRIPTION)
  if("${${name}}" STREQUAL "")
    message(FATAL_ERROR "build-msi.cmake: ${name} is not set")
  endif()
endforeach()

# Windows Installer versions are major.minor.build, each a number (255.255.65535 at most).
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$"
   OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
  message(FATAL_ERROR "build-msi.cmake: the version \"${VERSION}\" is not a Windows Installer "
                      "product version (major.minor.build, at most 255.255.65535)")
endif()

# The 16-bit machine field of a PE file: 0x8664 for x86-64.
function(pe_machine file out)
  file(READ "${file}" dos LIMIT 64 HEX)
  string(SUBSTRING "${dos}" 0 4 mz)
  if(NOT mz STREQUAL "4d5a")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  # e_lfanew, little-endian, at offset 0x3c.
  string(SUBSTRING "${dos}" 120 8 lfanew_le)
  set(lfanew_hex "")
  foreach(i 6 4 2 0)
    string(SUBSTRING "${lfanew_le}" ${i} 2 byte)
    string(APPEND lfanew_hex "${byte}")
  endforeach()
  math(EXPR lfanew "0x${lfanew_hex}")
  file(READ "${file}" header OFFSET ${lfanew} LIMIT 6 HEX)
  string(SUBSTRING "${header}" 0 8 signature)
  if(NOT signature STREQUAL "50450000")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${header}" 8 2 low)
  string(SUBSTRING "${header}" 10 2 high)
  set(${out} "${high}${low}" PARENT_SCOPE)
endfunction()

set(defines -D "ProductName=${PRODUCT_NAME}" -D "Version=${VERSION}"
            -D "Manufacturer=${MANUFACTURER}" -D "Description=${DESCRIPTION}"
            -D "ExeFile=veskora-crm.exe" -D "IconFile=icon.ico")

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
file(COPY_FILE "${EXE}" "${STAGE}/veskora-crm.exe")
file(COPY_FILE "${ICON}" "${STAGE}/icon.ico")

if(WEBVIEW2_LOADER)
  if(NOT EXISTS "${WEBVIEW2_LOADER}" OR IS_DIRECTORY "${WEBVIEW2_LOADER}")
    message(FATAL_ERROR "build-msi.cmake: the WebView2 loader \"${WEBVIEW2_LOADER}\" is not a file")
  endif()
  pe_machine("${WEBVIEW2_LOADER}" machine)
  if(NOT machine STREQUAL "8664")
    message(FATAL_ERROR "build-msi.cmake: \"${WEBVIEW2_LOADER}\" is not an x64 Windows DLL; "
                        "the package needs the x64 WebView2Loader.dll")
  endif()
  file(COPY_FILE "${WEBVIEW2_LOADER}" "${STAGE}/WebView2Loader.dll")
  list(APPEND defines -D "WebView2Loader=WebView2Loader.dll")
endif()

execute_process(COMMAND "${MARKER}" set "${STAGE}/veskora-crm.exe" MSI RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "build-msi.cmake: casement-marker could not stamp the program (${status})")
endif()
execute_process(COMMAND "${MARKER}" get "${STAGE}/veskora-crm.exe" OUTPUT_VARIABLE code
                RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT code STREQUAL "MSI")
  message(FATAL_ERROR "build-msi.cmake: the staged program reads \"${code}\" instead of MSI")
endif()

# wixl reads the sources by relative names only, so it runs in the staging folder; it
# writes beside the final name first, so a failed run leaves no half-written package.
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
set(partial "${OUTPUT}.partial")
file(REMOVE "${partial}")
execute_process(COMMAND "${WIXL}" --arch x64 ${defines} --output "${partial}" "${WXS}"
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT EXISTS "${partial}")
  file(REMOVE "${partial}")
  message(FATAL_ERROR "build-msi.cmake: wixl failed (${status}):\n${errors}")
endif()
# wixl reports unknown attributes as GLib warnings and goes on; an attribute it drops
# would silently change the package, so any warning is an error.
if(errors MATCHES "WARNING|CRITICAL")
  file(REMOVE "${partial}")
  message(FATAL_ERROR "build-msi.cmake: wixl warned:\n${errors}")
endif()
file(RENAME "${partial}" "${OUTPUT}")
