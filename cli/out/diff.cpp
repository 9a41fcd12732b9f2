#include "out/diff.h"

#include <algorithm>
#include <cstdint>  // uint32_t

namespace toolgate {
namespace cli {

namespace {

constexpr uint32_t kContext = 3;

// Each line with its terminator; the last one may have none.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

void put_line(std::string& out, char mark, std::string_view line) {
  out += mark;
  out.append(line.data(), line.size());
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

std::string range(uint32_t start, uint32_t count) {
  // An empty range names the line before it, as diff does.
  const uint32_t first = count == 0 ? start : start + 1;
  return std::to_string(first) + (count == 1 ? "" : "," + std::to_string(count));
}

}  // namespace

std::string git_name(std::string_view prefix, std::string_view path) {
  const std::string name = std::string(prefix) + std::string(path);
  bool quote = false;
  for (const char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    quote = quote || b < 0x20 || b >= 0x7F || c == '"' || c == '\\';
  }
  if (!quote) return name;
  std::string out = "\"";
  for (const char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    const char* escape = c == '\a'   ? "\\a"
                         : c == '\b' ? "\\b"
                         : c == '\t' ? "\\t"
                         : c == '\n' ? "\\n"
                         : c == '\v' ? "\\v"
                         : c == '\f' ? "\\f"
                         : c == '\r' ? "\\r"
                         : c == '"'  ? "\\\""
                         : c == '\\' ? "\\\\"
                                     : nullptr;
    if (escape) {
      out += escape;
    } else if (b < 0x20 || b >= 0x7F) {
      out += '\\';
      out += static_cast<char>('0' + (b >> 6));
      out += static_cast<char>('0' + ((b >> 3) & 7));
      out += static_cast<char>('0' + (b & 7));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string unified_diff(const std::string& path, std::string_view text,
                         const std::vector<Edit>& edits) {
  if (edits.empty()) return "";
  const std::vector<std::string_view> old_lines = lines_of(text);
  std::vector<uint32_t> starts;  // byte offset of each line, and the end
  for (std::string_view l : old_lines)
    starts.push_back(static_cast<uint32_t>(l.data() - text.data()));
  starts.push_back(static_cast<uint32_t>(text.size()));
  const uint32_t count = static_cast<uint32_t>(old_lines.size());
  auto line_of = [&](uint32_t offset) {
    return static_cast<uint32_t>(std::upper_bound(starts.begin(), starts.end() - 1, offset) -
                                 starts.begin()) -
           1;
  };

  // The lines each group of edits changes: [lo, hi) of the old text.
  struct Group {
    uint32_t lo, hi;
    size_t first, last;  // edits [first, last)
  };
  std::vector<Group> groups;
  for (size_t k = 0; k < edits.size(); ++k) {
    const Edit& e = edits[k];
    uint32_t lo =
        count == 0 ? 0 : line_of(std::min<uint32_t>(e.begin, starts[count] - (count ? 1 : 0)));
    if (e.begin == text.size() && count > 0) lo = count - 1;
    uint32_t hi;
    if (e.end > e.begin && e.end > 0) {
      hi = line_of(e.end - 1) + 1;
    } else {
      hi = lo + (count ? 1 : 0);
    }
    if (!groups.empty() && lo < groups.back().hi) {
      groups.back().hi = std::max(groups.back().hi, hi);
      groups.back().last = k + 1;
    } else {
      groups.push_back(Group{lo, hi, k, k + 1});
    }
  }

  // A group ends at a line end of the new text too: when its edits join
  // its last line to the next one, that line is part of it.
  auto changed_of = [&](const Group& g) {
    std::string changed;
    uint32_t copied = starts[g.lo];
    for (size_t e = g.first; e < g.last; ++e) {
      changed.append(text.substr(copied, edits[e].begin - copied));
      changed += edits[e].replacement;
      copied = edits[e].end;
    }
    changed.append(text.substr(copied, starts[g.hi] - copied));
    return changed;
  };
  std::vector<Group> joined;
  for (const Group& g : groups) {
    if (!joined.empty() && g.lo < joined.back().hi) {
      joined.back().hi = std::max(joined.back().hi, g.hi);
      joined.back().last = g.last;
    } else {
      joined.push_back(g);
    }
    for (;;) {
      const std::string changed = changed_of(joined.back());
      if (changed.empty() || changed.back() == '\n' || joined.back().hi >= count) break;
      ++joined.back().hi;
    }
  }
  groups.swap(joined);

  const std::string a = git_name("a/", path), b = git_name("b/", path);
  // As git ends them: a name with a space but nothing to quote ends at a tab.
  const char* end = a[0] != '"' && a.find(' ') != std::string::npos ? "\t\n" : "\n";
  std::string out = "diff --git " + a + " " + b + "\n--- " + a + end + "+++ " + b + end;
  int64_t shift = 0;  // new line numbers minus old ones, before the hunk
  for (size_t g = 0; g < groups.size();) {
    // Groups close enough to share their context make one hunk.
    size_t h = g + 1;
    while (h < groups.size() && groups[h].lo <= groups[h - 1].hi + 2 * kContext) ++h;
    const uint32_t lo = groups[g].lo > kContext ? groups[g].lo - kContext : 0;
    const uint32_t hi = std::min(count, groups[h - 1].hi + kContext);
    std::string body;
    uint32_t old_n = 0, new_n = 0;
    uint32_t at = lo;
    for (size_t k = g; k < h; ++k) {
      for (; at < groups[k].lo; ++at, ++old_n, ++new_n) put_line(body, ' ', old_lines[at]);
      const std::string changed = changed_of(groups[k]);
      for (; at < groups[k].hi; ++at, ++old_n) put_line(body, '-', old_lines[at]);
      for (std::string_view l : lines_of(changed)) {
        put_line(body, '+', l);
        ++new_n;
      }
    }
    for (; at < hi; ++at, ++old_n, ++new_n) put_line(body, ' ', old_lines[at]);
    out += "@@ -" + range(lo, old_n) + " +" +
           range(static_cast<uint32_t>(static_cast<int64_t>(lo) + shift), new_n) + " @@\n" + body;
    shift += static_cast<int64_t>(new_n) - static_cast<int64_t>(old_n);
    g = h;
  }
  return out;
}

}  // namespace cli
}  // namespace toolgate
