# The shell's rules that need no display (configuration, admission, addresses,
# the bridge script and what both transports do with a call), a library of
# their own so the unit tests and the loopback test host can link them.
if(NOT TARGET corvane_shell_rules)
  add_library(corvane_shell_rules STATIC ${CMAKE_SOURCE_DIR}/src/shell/config.cpp
    ${CMAKE_SOURCE_DIR}/src/shell/bridge_rules.cpp ${CMAKE_SOURCE_DIR}/src/shell/page_script.cpp
    ${CMAKE_SOURCE_DIR}/src/shell/bridge_calls.cpp)
  target_link_libraries(corvane_shell_rules PUBLIC corvane_core corvane_assets)
endif()
