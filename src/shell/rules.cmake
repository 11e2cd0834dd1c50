# The shell's rules that need no display (configuration, admission, addresses,
# the bridge script and what both transports do with a call), a library of
# their own so the unit tests and the loopback test host can link them.
if(NOT TARGET corvane_shell_rules)
  # The policy's script hashes, worked out once from the asset table at build
  # time; the tool is relinked, and so run again, whenever the table changes.
  add_executable(cv_script_hashes ${CMAKE_SOURCE_DIR}/tools/script_hashes/script_hashes.cpp)
  target_link_libraries(cv_script_hashes PRIVATE corvane_assets)
  set(script_hashes_cpp ${CMAKE_CURRENT_BINARY_DIR}/script_hashes.cpp)
  add_custom_command(
    OUTPUT ${script_hashes_cpp}
    COMMAND cv_script_hashes ${script_hashes_cpp}
    DEPENDS cv_script_hashes
    COMMENT "Hashing the page's scripts"
    VERBATIM)
  add_library(corvane_shell_rules STATIC ${CMAKE_SOURCE_DIR}/src/shell/config.cpp
    ${CMAKE_SOURCE_DIR}/src/shell/bridge_rules.cpp ${CMAKE_SOURCE_DIR}/src/shell/page_script.cpp
    ${CMAKE_SOURCE_DIR}/src/shell/bridge_calls.cpp ${CMAKE_SOURCE_DIR}/src/shell/page_event_queue.cpp
    ${CMAKE_SOURCE_DIR}/src/shell/page_restarts.cpp ${script_hashes_cpp})
  target_link_libraries(corvane_shell_rules PUBLIC corvane_core corvane_assets)
endif()
