#include "edit/manifest.h"

#include <vector>

namespace toolgate {
namespace cli {

namespace {

// One `key = value` of a TOML file: its full key (table and dotted key,
// quotes dropped, `.` between the parts), and its value's bytes.
struct Entry {
  std::string key;
  uint32_t begin, end;  // the value, quotes included
};

bool space(char c) { return c == ' ' || c == '\t'; }

// The end of a string starting at `i` (its opening quote), past its close.
size_t string_end(std::string_view t, size_t i) {
  const char q = t[i];
  const bool triple = t.substr(i, 3) == std::string(3, q);
  size_t k = i + (triple ? 3 : 1);
  while (k < t.size()) {
    if (q == '"' && t[k] == '\\') {
      k += 2;
      continue;
    }
    if (triple ? t.substr(k, 3) == std::string(3, q) : t[k] == q) return k + (triple ? 3 : 1);
    if (!triple && t[k] == '\n') return k;
    ++k;
  }
  return t.size();
}

// Key parts up to `stop` (`=` or `]`), quotes dropped, joined by `.`.
std::string key_at(std::string_view t, size_t& i, char stop) {
  std::string key;
  while (i < t.size() && t[i] != stop && t[i] != '\n') {
    if (t[i] == '"' || t[i] == '\'') {
      const size_t end = string_end(t, i);
      key.append(t.substr(i + 1, end > i + 1 ? end - i - 2 : 0));
      i = end;
      continue;
    }
    if (!space(t[i])) key += t[i];
    ++i;
  }
  return key;
}

// The end of the value starting at `i`: a string, an array or inline
// table (nested, strings inside skipped), or a bare word.
size_t value_end(std::string_view t, size_t i) {
  if (i >= t.size()) return i;
  if (t[i] == '"' || t[i] == '\'') return string_end(t, i);
  if (t[i] == '[' || t[i] == '{') {
    int depth = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '"' || c == '\'') {
        i = string_end(t, i);
        continue;
      }
      if (c == '#') {
        while (i < t.size() && t[i] != '\n') ++i;
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  while (i < t.size() && t[i] != '\n' && t[i] != '#') ++i;
  return i;
}

std::vector<Entry> entries(std::string_view t) {
  std::vector<Entry> out;
  std::string table;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && (space(t[i]) || t[i] == '\n' || t[i] == '\r')) ++i;
    if (i >= t.size()) break;
    if (t[i] == '#') {
      while (i < t.size() && t[i] != '\n') ++i;
      continue;
    }
    if (t[i] == '[') {
      const bool array = i + 1 < t.size() && t[i + 1] == '[';
      i += array ? 2 : 1;
      table = key_at(t, i, ']');
      // An array of tables (`[[bin]]`) holds no key looked for here.
      if (array) table = "[[" + table;
      while (i < t.size() && t[i] != '\n') ++i;
      continue;
    }
    const std::string key = key_at(t, i, '=');
    if (i >= t.size() || t[i] != '=') {
      while (i < t.size() && t[i] != '\n') ++i;
      continue;
    }
    ++i;
    while (i < t.size() && space(t[i])) ++i;
    const size_t end = value_end(t, i);
    out.push_back(Entry{table.empty() ? key : table + "." + key, static_cast<uint32_t>(i),
                        static_cast<uint32_t>(end)});
    i = end;
    while (i < t.size() && t[i] != '\n') ++i;
  }
  return out;
}

VersionAt version_at(std::string_view t, const std::string& key) {
  VersionAt out;
  for (const Entry& e : entries(t)) {
    const std::string_view value = t.substr(e.begin, e.end - e.begin);
    if (e.key == key + ".workspace" && value.substr(0, 4) == "true") {
      out.kind = VersionAt::Kind::Inherited;
    } else if (e.key == key && !value.empty() && value[0] == '{' &&
               value.find("workspace") != std::string_view::npos &&
               value.find("true") != std::string_view::npos) {
      out.kind = VersionAt::Kind::Inherited;
    } else if (e.key == key && value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
               value.back() == value[0] && value.substr(0, 3) != std::string(3, value[0])) {
      out.kind = VersionAt::Kind::Set;
      out.value = Bytes{e.begin + 1, e.end - 1};
      out.text = std::string(value.substr(1, value.size() - 2));
    }
  }
  return out;
}

}  // namespace

VersionAt rust_version_in(std::string_view manifest, bool workspace) {
  return version_at(manifest,
                    workspace ? "workspace.package.rust-version" : "package.rust-version");
}

VersionAt msrv_in(std::string_view clippy) { return version_at(clippy, "msrv"); }

Edit raise_to(const VersionAt& at, const std::string& to, const char* verdict) {
  return Edit{at.value.begin, at.value.end, to, verdict, at.value};
}

}  // namespace cli
}  // namespace toolgate
