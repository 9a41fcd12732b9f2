/*
 * Finds the programs cargo would run as rustc and its wrappers, reading just as much TOML as that
 * needs. cargo_compiler() lists the config files nearest first, loads their texts, then resolves
 * three settings by one search: variables first, files after. A text is searched by toml_string(),
 * which goes line by line, tracks the current table and leans on key_at() and string_at(). Those
 * two move a shared cursor `at` forward; after a failure its position means nothing, and the
 * caller gives up on the line.
 */
#include "cargo/config.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

namespace toolgate {
namespace cli {
namespace {

namespace fs = std::filesystem;

bool bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

void skip_blanks(std::string_view text, size_t* at) {
  while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\t')) ++*at;
}

// Encodes one code point in 1 to 4 bytes. string_at() has already refused surrogates and values
// over 0x10FFFF, which are not checked here. 0xE9 takes the two-byte branch: 0xC0 | 3 is 0xC3, and
// 0x80 | 0x29 is 0xA9.
void put_utf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A one-line TOML string at `*at`, basic ("…", with escapes) or literal
// ('…'); `*at` ends past its closing quote.
std::optional<std::string> string_at(std::string_view text, size_t* at) {
  if (*at >= text.size() || (text[*at] != '"' && text[*at] != '\'')) return std::nullopt;
  const char quote = text[(*at)++];
  // The opening quote is already consumed, so two more make three. An empty `""` at the end of the
  // line has just one quote left and goes on to give an empty string.
  if (*at + 1 < text.size() && text[*at] == quote && text[*at + 1] == quote) {
    return std::nullopt;  // a multi-line string: no setting of ours is one
  }
  std::string out;
  while (*at < text.size() && text[*at] != quote) {
    char c = text[(*at)++];
    if (c != '\\' || quote == '\'') {
      out.push_back(c);
      continue;
    }
    if (*at >= text.size()) return std::nullopt;
    c = text[(*at)++];
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'u':
      case 'U': {
        const size_t digits = c == 'u' ? 4 : 8;
        if (*at + digits > text.size()) return std::nullopt;
        uint32_t code = 0;
        for (size_t i = 0; i < digits; ++i) {
          const char d = text[*at + i];
          const int v = d >= '0' && d <= '9'   ? d - '0'
                        : d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                               : -1;
          if (v < 0) return std::nullopt;
          // Eight hex digits fill 32 bits exactly, so this cannot overflow before the range check
          // below.
          code = code * 16 + static_cast<uint32_t>(v);
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        *at += digits;
        put_utf8(code, &out);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  if (*at >= text.size()) return std::nullopt;
  ++*at;
  return out;
}

// A dotted key (`build.rustc`, `"build" . rustc`), its parts joined by dots.
std::optional<std::string> key_at(std::string_view text, size_t* at) {
  std::string key;
  for (;;) {
    skip_blanks(text, at);
    if (*at < text.size() && (text[*at] == '"' || text[*at] == '\'')) {
      const std::optional<std::string> part = string_at(text, at);
      if (!part) return std::nullopt;
      key += *part;
    } else {
      const size_t start = *at;
      while (*at < text.size() && bare_key_char(text[*at])) ++*at;
      // No bare character here means an empty part, as in `build..rustc`, which is no key.
      if (*at == start) return std::nullopt;
      key += text.substr(start, *at - start);
    }
    skip_blanks(text, at);
    // Blanks after the key are already skipped, so `at` stands on whatever follows: `=` in a
    // setting, `]` in a header.
    if (*at >= text.size() || text[*at] != '.') return key;
    ++*at;
    key += '.';
  }
}

// Takes `at` by value, so the caller's cursor stays put. A `\r` counts as the end because lines
// are cut at `\n`, and a CRLF file leaves it behind.
bool rest_is_comment(std::string_view line, size_t at) {
  skip_blanks(line, &at);
  return at >= line.size() || line[at] == '#' || line[at] == '\r';
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The config file in `dir/.cargo/`: `config`, which cargo prefers when both
// exist, or `config.toml`.
std::optional<fs::path> config_in(const fs::path& dir) {
  std::error_code ec;
  for (const char* name : {"config", "config.toml"}) {
    const fs::path file = dir / ".cargo" / name;
    if (fs::is_regular_file(file, ec)) return file;
  }
  return std::nullopt;
}

// Tells a path from a bare name. Both slashes count on every platform, so `tools\rustc` is a path
// on Linux too.
bool has_separator(const std::string& program) {
  return program.find('/') != std::string::npos || program.find('\\') != std::string::npos;
}

}  // namespace

std::optional<std::string> build_setting(const std::string& text, const std::string& key,
                                         std::string* error) {
  return toml_string(text, "build." + key, error);
}

// The current table's name is put before each key, so `rustc` under `[build]` and `build.rustc`
// before any header both become `build.rustc`. The first line that assigns the wanted key decides:
// its string is returned, or none with `error` set if it holds no one-line string. None without an
// error means that no line assigned the key. `error` may be null.
std::optional<std::string> toml_string(const std::string& text, const std::string& wanted,
                                       std::string* error) {
  std::string table;
  size_t line_start = 0;
  while (line_start < text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    const std::string_view line(text.data() + line_start, line_end - line_start);
    // For a last line without `\n` this is one past the size, which ends the loop.
    line_start = line_end + 1;
    size_t at = 0;
    skip_blanks(line, &at);
    // Also makes sure that `line[at]` below is in range.
    if (rest_is_comment(line, at)) continue;
    if (line[at] == '[') {
      const bool array = line.substr(at, 2) == "[[";
      at += array ? 2 : 1;
      const std::optional<std::string> header = key_at(line, &at);
      // An array of tables is never `build`; a header we cannot read is
      // taken for some other table rather than failing on it.
      table = header && !array ? *header : std::string("?");
      continue;
    }
    const std::optional<std::string> k = key_at(line, &at);
    if (!k) continue;  // inside a multi-line value of some other key
    const std::string full = table.empty() ? *k : table + "." + *k;
    if (full != wanted) continue;
    skip_blanks(line, &at);
    if (at >= line.size() || line[at] != '=') continue;
    ++at;
    skip_blanks(line, &at);
    std::optional<std::string> value = string_at(line, &at);
    if (!value || !rest_is_comment(line, at)) {
      if (error) *error = "`" + wanted + "` is not a string on one line";
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

std::vector<std::string> CargoCompiler::command() const {
  std::vector<std::string> out;
  if (wrapper) out.push_back(wrapper->value);
  if (workspace_wrapper) out.push_back(workspace_wrapper->value);
  out.push_back(rustc.value);
  return out;
}

CargoCompiler cargo_compiler(const fs::path& cwd, const Environment& env) {
  // The config files, nearest first, each once.
  std::vector<fs::path> files;
  std::set<fs::path> seen;
  auto add = [&](const fs::path& dir) {
    const std::optional<fs::path> file = config_in(dir);
    if (!file) return;
    std::error_code ec;
    // Home's file is met twice when `cwd` lies under home; the canonical path shows that, and the
    // nearer place in the order is kept. It serves for comparing only: `files` keeps the path as
    // found, from which messages and base folders are made.
    fs::path canonical = fs::weakly_canonical(*file, ec);
    if (ec) canonical = *file;
    if (seen.insert(canonical).second) files.push_back(*file);
  };
  for (fs::path dir = cwd;; dir = dir.parent_path()) {
    add(dir);
    // The root and the empty path are their own parents, so the walk ends after either has been
    // tried.
    if (dir == dir.parent_path() || dir.empty()) break;
  }
  if (const std::optional<std::string> home = env("CARGO_HOME"); home && !home->empty()) {
    const fs::path cargo_home = fs::path(*home).is_absolute() ? fs::path(*home) : cwd / *home;
    // CARGO_HOME holds config.toml itself, not a `.cargo/` of its own.
    for (const char* name : {"config", "config.toml"}) {
      std::error_code ec;
      const fs::path file = cargo_home / name;
      if (!fs::is_regular_file(file, ec)) continue;
      fs::path canonical = fs::weakly_canonical(file, ec);
      if (ec) canonical = file;
      if (seen.insert(canonical).second) files.push_back(file);
      break;
    }
  } else {
    std::optional<std::string> user = env("HOME");
    if (!user || user->empty()) user = env("USERPROFILE");
    if (user && !user->empty()) add(fs::path(*user));
  }

  CargoCompiler out;
  std::vector<std::optional<std::string>> texts;
  // Kept by index beside `files`, so that the three searches below share one reading of each file.
  for (const fs::path& file : files) texts.push_back(read_file(file));

  // `variables` in order, then the config files' `build.<key>`, then none.
  auto find = [&](std::initializer_list<const char*> variables, const char* key,
                  bool empty_turns_off) -> std::optional<Setting> {
    for (const char* name : variables) {
      const std::optional<std::string> value = env(name);
      if (!value) continue;
      // Set but empty ends the search for a wrapper and is passed over for rustc. An empty RUSTC
      // leaves the choice to CARGO_BUILD_RUSTC, while an empty RUSTC_WRAPPER means no wrapper even
      // if CARGO_BUILD_RUSTC_WRAPPER names one.
      if (value->empty()) {
        if (empty_turns_off) return std::nullopt;
        continue;
      }
      return Setting{*value, name};
    }
    // Reached only when no variable decided, so a malformed setting goes unreported while a
    // variable overrides it. Otherwise it is added to `problems` and the search moves on to the
    // next file.
    for (size_t i = 0; i < files.size(); ++i) {
      if (!texts[i]) continue;
      std::string error;
      const std::optional<std::string> value = build_setting(*texts[i], key, &error);
      if (!error.empty()) out.problems.push_back(files[i].string() + ": " + error);
      if (!value) continue;
      // The nearest file that sets the key decides, as cargo merges them;
      // an empty wrapper there is none, whatever a file further out names.
      if (value->empty()) {
        if (empty_turns_off) return std::nullopt;
        continue;
      }
      // The folder that holds `.cargo/` (or cargo's home's parent).
      const fs::path base = files[i].parent_path().parent_path();
      // `tools/rustc` in `/w/.cargo/config.toml` has the base `/w` and becomes `/w/tools/rustc`; a
      // bare `rustc-dev` stays as it is.
      const std::string program = has_separator(*value) && !fs::path(*value).is_absolute()
                                      ? (base / *value).lexically_normal().string()
                                      : *value;
      // named_by() cuts this text apart at ` (build.`, so the two must change together.
      return Setting{program, files[i].string() + " (build." + key + ")"};
    }
    return std::nullopt;
  };

  const std::optional<Setting> rustc = find({"RUSTC", "CARGO_BUILD_RUSTC"}, "rustc", false);
  out.rustc = rustc ? *rustc : Setting{"rustc", "cargo's default"};
  out.wrapper = find({"RUSTC_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER"}, "rustc-wrapper", true);
  out.workspace_wrapper = find({"RUSTC_WORKSPACE_WRAPPER", "CARGO_BUILD_RUSTC_WORKSPACE_WRAPPER"},
                               "rustc-workspace-wrapper", true);
  return out;
}

}  // namespace cli
}  // namespace toolgate
