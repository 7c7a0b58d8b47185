#include "app/start_folder.h"

#include <cstddef>

namespace quenlow {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring_view without_trailing_separators(std::wstring_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_inside_folder(std::wstring_view folder, std::wstring_view parent) {
  folder = without_trailing_separators(folder);
  parent = without_trailing_separators(parent);
  // An empty parent would be the root of nothing: "C:\" trimmed is "C:", never "".
  if (parent.empty() || folder.size() < parent.size()) return false;
  for (std::size_t i = 0; i < parent.size(); ++i) {
    const bool same =
        folder[i] == parent[i] || (is_separator(folder[i]) && is_separator(parent[i]));
    if (!same) return false;
  }
  // "Temp2" is not inside "Temp": the match must end at a component's end.
  return folder.size() == parent.size() || is_separator(folder[parent.size()]);
}

}  // namespace quenlow
