# Writes a C++ file holding every resources/icons/icon-*.png as bytes.
# Called with -DDIR=<icons folder> -DOUT=<file.cpp>.
file(GLOB icons ${DIR}/icon-*.png)
list(SORT icons)
set(body "#include \"shell/icons.hpp\"\n\nnamespace cv::shell {\nnamespace {\n")
set(entries "")
set(n 0)
foreach(icon ${icons})
  file(READ ${icon} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char icon${n}[] = {${bytes}};\n")
  string(APPEND entries "    IconImage{icon${n}, sizeof icon${n}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND body "const IconImage table[] = {\n${entries}};\n}  // namespace\n\n"
  "std::span<const IconImage> window_icons() { return table; }\n\n}  // namespace cv::shell\n")
file(WRITE ${OUT}.new "${body}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
