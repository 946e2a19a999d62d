# Client and server code for Wayland protocols, generated from their XML at
# build time by wayland-scanner (protocols/CMakeLists.txt calls it once per
# protocol, into one library): vs_wayland_protocol(<target> <xml>) adds the
# protocol's marshalling code to <target> and puts <name>-client-protocol.h and
# <name>-server-protocol.h on its include path.
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

function(vs_wayland_protocol target xml)
  get_filename_component(name ${xml} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/wayland-protocols)
  file(MAKE_DIRECTORY ${out})
  set(code ${out}/${name}-protocol.c)
  add_custom_command(
    OUTPUT ${out}/${name}-client-protocol.h ${out}/${name}-server-protocol.h ${code}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${out}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} server-header ${xml} ${out}/${name}-server-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml}
    COMMENT "wayland-scanner ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${code} ${out}/${name}-client-protocol.h ${out}/${name}-server-protocol.h)
  target_include_directories(${target} PUBLIC ${out})
endfunction()
