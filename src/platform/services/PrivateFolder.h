#pragma once
// A folder only this user can enter, for files handed to other programs:
//   $XDG_RUNTIME_DIR/umbrix-rw/<name>   when the runtime folder is usable
//   <cache folder>/umbrix-rw/<name>     otherwise ($XDG_CACHE_HOME or ~/.cache)
// Both levels are made with mode 0700. An existing folder is used only when it
// is a real folder (not a link) owned by this user; a wider mode is narrowed
// to 0700. Anything else is refused, so nobody else can read or swap what we
// put there.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace umbrix {

std::optional<std::filesystem::path> privateUserFolder(std::string_view name, std::string* error = nullptr);

// `name` made safe as one file name: control characters and "/" become "_",
// "." and ".." become "_", an empty name becomes "Untitled", and the result
// is cut (at a character boundary) so that it plus `reserve` bytes fit in
// `maxBytes`.
std::string safeFileName(std::string_view name, std::size_t maxBytes = 200, std::size_t reserve = 0);

}  // namespace umbrix
