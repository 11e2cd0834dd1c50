# The in-game client mod is packed at build time and carried inside corvane_core.
set(CLIENT_MOD_CPP ${CMAKE_BINARY_DIR}/generated/client_mod_archive.cpp)
add_custom_command(
  OUTPUT ${CLIENT_MOD_CPP}
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/resources/client-mod
          -DICON=${CMAKE_SOURCE_DIR}/resources/icons/icon-128.png
          -DWORK=${CMAKE_BINARY_DIR}/client-mod -DOUT=${CLIENT_MOD_CPP}
          -P ${CMAKE_SOURCE_DIR}/resources/client-mod/pack.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/client-mod/fabric.mod.json
          ${CMAKE_SOURCE_DIR}/resources/client-mod/pack.cmake
          ${CMAKE_SOURCE_DIR}/resources/icons/icon-128.png
  COMMENT "Packing the client mod")
target_sources(corvane_core PRIVATE ${CLIENT_MOD_CPP})
