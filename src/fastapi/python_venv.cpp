#include <unistd.h>

#include <vector>

#include "fastapi/backend.hpp"

namespace brisel {

namespace {

// "." dropped, ".." takes away the component before it (when there is one); links stay unresolved.
std::filesystem::path normalise_by_text(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  std::filesystem::path root;
  for (const auto& part : path) {
    if (part == "/" && parts.empty() && root.empty()) {
      root = part;
    } else if (part == "." || part.empty()) {
      continue;
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::filesystem::path out = root;
  for (const auto& part : parts) out /= part;
  return out;
}

// The parent as a path of fewer components; none for a root or a lone component.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

}  // namespace

std::optional<PythonVenv> find_python_from(const std::filesystem::path& cwd,
                                           const std::function<bool(const std::filesystem::path&)>& exists) {
  // The farthest candidate first: a project two levels up wins over a .venv right here.
  for (const char* candidate : {"../../.venv/bin/python", "../.venv/bin/python", ".venv/bin/python"}) {
    if (!exists(cwd / candidate)) continue;
    auto interpreter = normalise_by_text(cwd / candidate);
    std::optional<std::filesystem::path> root = interpreter;
    for (int level = 0; level < 3 && root; ++level) root = parent_of(*root);
    if (!root) return std::nullopt;
    return PythonVenv{interpreter, *root};
  }
  return std::nullopt;
}

std::optional<PythonVenv> find_python() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return find_python_from(cwd, [](const std::filesystem::path& path) {
    std::error_code exists_ec;
    return std::filesystem::exists(path, exists_ec);
  });
}

}  // namespace brisel
