# veskora_windows_image(<target>): makes <target> the Veskora CRM Windows executable:
# adds the resources (icon group, version information, manifest) and the image header
# values Windows reads: GUI subsystem 6.0, address-space randomisation with 64-bit high
# entropy, no-execute and terminal-server compatibility, 1 MiB stack and heap reserves
# with 4 KiB commits, a debug directory naming the PDB, and static runtime libraries so
# the executable needs no MinGW DLLs. Does nothing outside Windows builds.
#
# Large-address awareness needs no flag: the x86-64 linker always sets it.

function(veskora_windows_image target)
  if(NOT WIN32)
    return()
  endif()
  if(NOT TARGET veskora_resources)
    message(FATAL_ERROR "veskora_windows_image: add_subdirectory(resources) must come first")
  endif()
  get_property(pdb_name GLOBAL PROPERTY VESKORA_PDB_NAME)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:veskora_resources>)
  # SHELL: keeps each -Xlinker pair together; plain options would be de-duplicated.
  target_link_options(
    ${target}
    PRIVATE
    -static
    -mwindows
    -Wl,--subsystem,windows:6.0
    -Wl,--major-os-version,6
    -Wl,--minor-os-version,0
    -Wl,--high-entropy-va
    -Wl,--dynamicbase
    -Wl,--nxcompat
    -Wl,--tsaware
    "SHELL:-Xlinker --stack -Xlinker 0x100000,0x1000"
    "SHELL:-Xlinker --heap -Xlinker 0x100000,0x1000"
    # The linker records only the file name in the CodeView entry, so the PDB itself can
    # sit beside the executable.
    "-Wl,--pdb=$<TARGET_FILE_DIR:${target}>/${pdb_name}")
endfunction()
