/*
 * Makes a shell script that can be started in place of a real program.
 */
#include "support/fake_program.hpp"

#include <sys/stat.h>

#include <fstream>

namespace cv::test {

std::filesystem::path fake_program(const std::filesystem::path& dir, const std::string& name,
                                   const std::filesystem::path& record) {
  std::filesystem::create_directories(dir);
  auto path = dir / name;
  // The stream is a temporary, closed when this statement ends: Linux refuses to execute a file
  // still open for writing.
  std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                      << record.string() << ".part'\nmv '" << record.string() << ".part' '"
                      << record.string() << "'\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace cv::test
