#include "mc/logging_config.hpp"

#include "mc/assets.hpp"
#include "mc/instance.hpp"
#include "mc/version_files.hpp"
#include "main/text.hpp"

namespace cv {

Result<std::optional<std::string>> prepare_logging_config(const json& merged,
                                                          DownloadList& downloads) {
  const json* argument_value = json_member(merged, {"logging", "client", "argument"});
  const json* file_value = json_member(merged, {"logging", "client", "file"});
  if (!argument_value || !argument_value->is_string() || !file_value)
    return std::optional<std::string>();
  const json& file = *file_value;
  const json* id_value = json_member(file, {"id"});
  std::string id = id_value && id_value->is_string() ? id_value->get<std::string>() : "";
  if (auto named = check_name(id); !named) return std::unexpected(named.error());

  auto path = assets_dir() / "log_configs" / id;
  downloads.push_back({json_url(file), path, json_sha1(file), json_size(file)});

  // The argument goes into JSON and onto a command line: it must be UTF-8.
  std::string text = utf8_lossy(path.string());
  std::string argument = argument_value->get<std::string>();
  for (auto at = argument.find("${path}"); at != std::string::npos;
       at = argument.find("${path}", at + text.size()))
    argument.replace(at, 7, text);
  return std::optional<std::string>(std::move(argument));
}

}  // namespace cv
