# Packs the in-game client mod into a Fabric mod archive and writes a C++ file
# carrying its bytes. Called in script mode with -DSRC=<this folder>
# -DICON=<png> -DWORK=<scratch folder> -DOUT=<file.cpp>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/stage/assets/corvane-client)
file(COPY_FILE ${SRC}/fabric.mod.json ${WORK}/stage/fabric.mod.json)
file(COPY_FILE ${ICON} ${WORK}/stage/assets/corvane-client/icon.png)
# A fixed time stamp keeps the archive's bytes the same from build to build.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${WORK}/corvane-client.jar --format=zip
          "--mtime=2026-01-01 00:00:00Z" fabric.mod.json assets/corvane-client/icon.png
  WORKING_DIRECTORY ${WORK}/stage RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not pack the client mod")
endif()
file(READ ${WORK}/corvane-client.jar hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.new "#include \"play/client_mod.hpp\"\n\nnamespace cv::play {\nnamespace {\n"
  "const unsigned char archive[] = {${bytes}};\n}  // namespace\n\n"
  "std::span<const unsigned char> client_mod_archive() { return archive; }\n\n"
  "}  // namespace cv::play\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
