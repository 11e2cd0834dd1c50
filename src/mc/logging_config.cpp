/*
 * Turns a version's decoded logging entry into one queued download and one finished argument; the
 * download itself is left to whoever runs the list, so the argument may name a file that is not
 * there yet.
 */
#include "mc/logging_config.hpp"

#include "mc/assets.hpp"
#include "mc/instance.hpp"
#include "base/text.hpp"

namespace cv::mc {

Result<std::optional<std::string>> prepare_logging_config(const VersionDocument& document,
                                                          DownloadList& downloads) {
  if (!document.logging) return std::optional<std::string>();
  const LoggingSource& logging = *document.logging;
  // The id becomes a file name under a shared folder, so it has to pass before any path is built
  // or download queued.
  if (auto named = check_name(logging.id); !named) return std::unexpected(named.error());

  auto path = assets_dir() / "log_configs" / logging.id;
  downloads.push_back({logging.file.url, path, logging.file.sha1, logging.file.size});

  // The argument goes into JSON and onto a command line: it must be UTF-8.
  std::string text = utf8_lossy(path.string());
  std::string argument = logging.argument;
  // The search resumes behind the inserted text, so a path that itself contains "${path}" is not
  // expanded again and the loop ends.
  for (auto at = argument.find("${path}"); at != std::string::npos;
       at = argument.find("${path}", at + text.size()))
    argument.replace(at, 7, text);
  return std::optional<std::string>(std::move(argument));
}

}  // namespace cv::mc
