#pragma once
// The private folder of one filter run: the exchange pictures and the
// temporary preset file live in a folder made with mkdtemp, mode 0700, under
// $XDG_RUNTIME_DIR (else $TMPDIR, else /tmp), so no other user can read,
// plant or swap them. The pictures go when Start ends; the folder when Finish
// has read the preset file. Folders left behind by runs that never reached
// Finish are removed at a later Start once they are a day old.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace umbrix::plugin {

inline constexpr const char* kExchangeFolderPrefix = "QuillbeckPlugin-";

// Where exchange folders are made.
std::filesystem::path exchangeBaseFolder();

// A new private folder under exchangeBaseFolder(), or none with the reason.
std::optional<std::filesystem::path> makeExchangeFolder(std::string* error = nullptr);

// Whether `folder` is one of ours: named like an exchange folder, a real
// folder (no link) owned by this user with mode 0700.
bool isExchangeFolder(const std::filesystem::path& folder);

// Removes `folder` and what it holds when it is one of ours.
void removeExchangeFolder(const std::filesystem::path& folder);

// Removes our exchange folders in `base` last changed more than `age` ago.
void removeStaleExchangeFolders(const std::filesystem::path& base,
                                std::chrono::seconds age = std::chrono::hours(24));

}  // namespace umbrix::plugin
