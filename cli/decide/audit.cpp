#include "decide/audit.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "constfn.h"
#include "decide/select.h"
#include "decide/simplify.h"
#include "lexer.h"
#include "read/item.h"
#include "read/resolve.h"
#include "read/scan.h"
#include "read/source.h"

namespace toolgate {
namespace cli {

namespace lexer = native::lexer;

namespace {

std::string_view slice(std::string_view text, uint32_t begin, uint32_t end) {
  return end > begin ? text.substr(begin, end - begin) : std::string_view();
}

std::string verdict_message(Macro macro, bool always, bool makes_const, const std::string& selector,
                            const Settings& settings, bool schedule) {
  const std::string under = "rust-version " + settings.rust_version;
  std::string out;
  if (macro == Macro::Cfg) {
    out = "`cfg!(" + selector + ")` is `" + (always ? "true" : "false") +
          "` on every compiler that " + under + " allows";
  } else {
    out = "`" + selector + "` " + (always ? "always holds" : "never holds") + " under " + under;
    if (macro == Macro::Attr && makes_const) {
      out += always ? ": the fn can be made `const` outright" : ": the fn is never made `const`";
    } else if (macro == Macro::Attr) {
      out += always ? ": the attributes can be written without `attr`"
                    : ": the attributes that `attr` adds are never added";
    } else {
      out += always ? ": the gate can go and the item stay" : ": the item under it is dead code";
    }
  }
  if (schedule) {
    out +=
        " (assuming the six-week release schedule, which ties a nightly's date to its "
        "release number)";
  }
  return out;
}

// The selector of `use` as `simplify` reads it.
Written written_of(const Source& s, const Use& use) {
  if (use.macro == Macro::Cfg || use.macro == Macro::Attr) return written_at(s, use.args_first);
  return Written{name_of(use.macro), use.group == kNoPartner ? kNoPartner : use.group + 1,
                 use.group == kNoPartner ? kNoPartner : use.args_last};
}

// What the macro `attr(…, const)` says of the item under it when its
// selector holds: nothing, or that there is no `fn` to make `const`.
std::optional<std::string> const_error(const Source& s, const Use& use) {
  if (use.hash == kNoPartner || use.inner) return std::nullopt;
  const std::optional<Item> item = item_at(s, use.hash);
  if (!item) return std::nullopt;
  Arena arena;
  const uint32_t after = s.partner[use.hash + 1] + 1;
  const proc_macro::TokenStream stream = to_stream(arena, s, after, item->last);
  const Result<proc_macro::TokenStream> made = insert_const(arena, stream, proc_macro::Span());
  if (made.ok && !arena.failed()) return std::nullopt;
  return std::string(made.error.msg.ptr, made.error.msg.len);
}

// A `const` among the attributes that `attr` adds: no attribute, and rustc
// says so.
std::optional<Bytes> const_in_list(const Source& s, const Use& use) {
  const auto& t = s.tokens;
  bool selector = true;
  for (uint32_t k = use.args_first; k < use.args_last;) {
    uint32_t end = k;
    while (end < use.args_last && !t[end].is_punct(',')) {
      end = t[end].kind == lexer::Kind::Open ? s.partner[end] + 1 : end + 1;
    }
    if (!selector && end == k + 1 && t[k].kind == lexer::Kind::Ident &&
        lexer::text_of(t[k], s.text) == "const") {
      return Bytes{t[k].start, t[k].end()};
    }
    selector = false;
    k = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// Whitespace runs as one space, so that a selector written over several
// lines reads as one in a message.
std::string one_line(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string selector_text(const Source& s, const Use& use) {
  const auto& t = s.tokens;
  if (use.macro == Macro::Cfg || use.macro == Macro::Attr) {
    if (use.args_first >= use.args_last) return "";
    uint32_t last = use.args_last;
    if (use.macro == Macro::Attr) {
      for (uint32_t k = use.args_first; k < use.args_last;) {
        if (t[k].is_punct(',')) {
          last = k;
          break;
        }
        k = t[k].kind == lexer::Kind::Open ? std::min(s.partner[k], use.args_last) + 1 : k + 1;
      }
      if (last == use.args_first) return "";
    }
    return std::string(slice(s.text, t[use.args_first].start, t[last - 1].end()));
  }
  std::string out = name_of(use.macro);
  if (use.group != kNoPartner) {
    const uint32_t close = s.partner[use.group];
    const uint32_t end = close < t.size() ? t[close].end() : static_cast<uint32_t>(s.text.size());
    out += slice(s.text, t[use.group].start, end);
  }
  return out;
}

const char* verdict_name(Finding::Verdict verdict) {
  switch (verdict) {
    case Finding::Verdict::Always:
      return "always";
    case Finding::Verdict::Never:
      return "never";
    case Finding::Verdict::Error:
      return "error";
    case Finding::Verdict::Simplify:
      return "simplify";
  }
  return "error";
}

FileAudit audit_text(const std::string& file, std::string_view text, const Settings& settings) {
  return audit_alone(file, "crate", text, settings);
}

FileAudit audit_alone(const std::string& file, const std::string& module, std::string_view text,
                      const Settings& settings) {
  FileAudit out;
  read_alone(text, module, settings.crates, [&](Parsed& parsed, Alone& alone) {
    out = audit_read(file, parsed.source, std::move(parsed.problems), parsed.lexed, alone.uses,
                     settings);
    out.leaning = std::move(alone.leaning);
    out.preludes = std::move(alone.preludes);
  });
  return out;
}

std::vector<FileAudit> audit_crate(const std::vector<CrateText>& files, const Settings& crate) {
  std::vector<FileAudit> out(files.size());
  read_crate(files, crate.crates, [&](size_t k, Parsed& parsed, const Uses& uses) {
    const Settings& settings = files[k].settings ? *files[k].settings : crate;
    out[k] = audit_read(files[k].rel, parsed.source, std::move(parsed.problems), parsed.lexed, uses,
                        settings);
  });
  return out;
}

std::string apart(const std::string& crates) {
  return "the crates that compile this file (" + crates + ") do not read this gate alike";
}

namespace {

bool same(const Finding& a, const Finding& b) {
  return a.verdict == b.verdict && a.at == b.at && a.macro == b.macro && a.selector == b.selector &&
         a.message == b.message && a.replacement == b.replacement;
}

}  // namespace

FileAudit agreed(std::vector<FileAudit> views, const std::string& crates) {
  if (views.empty()) return FileAudit{};
  FileAudit out;
  for (size_t v = 0; v < views.size(); ++v) {
    out.gates = std::max(out.gates, views[v].gates);
    out.unresolved = std::max(out.unresolved, views[v].unresolved);
    for (const Finding& f : views[v].findings) {
      bool everywhere = true;
      for (size_t w = 0; w < views.size() && everywhere; ++w) {
        if (w == v) continue;
        bool found = false;
        for (const Finding& g : views[w].findings) found = found || same(f, g);
        everywhere = found;
      }
      if (everywhere) {
        if (v == 0) out.findings.push_back(f);
        continue;
      }
      bool said = false;
      for (const Note& n : out.notes) {
        said = said || n.at == f.at;
      }
      if (!said) out.notes.push_back(Note{f.at, apart(crates) + ": the fix leaves it as it is", f});
    }
  }
  std::stable_sort(out.notes.begin(), out.notes.end(),
                   [](const Note& a, const Note& b) { return a.at.begin < b.at.begin; });
  return out;
}

FileAudit audit_read(const std::string& file, const Source& source, std::vector<Problem> problems,
                     bool lexed, const Uses& uses, const Settings& settings) {
  FileAudit out;
  for (Problem& p : problems) {
    out.findings.push_back(Finding{Finding::Verdict::Error, file, Bytes{p.offset, p.offset},
                                   std::nullopt, std::nullopt, std::move(p.message)});
  }
  if (!lexed) return out;
  out.unresolved = uses.unresolved;
  out.gates = static_cast<uint32_t>(uses.uses.size());
  std::vector<Finding> found = audit_uses(file, source, uses, settings);
  out.findings.insert(out.findings.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
  std::stable_sort(out.findings.begin(), out.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.at.begin < b.at.begin; });
  return out;
}

namespace {

// What a selector that reads without error comes to under one package's
// settings. It rests on the text of the macro's group alone: the same text
// lexes to the same tokens, reads to the same selector and is decided and
// simplified alike wherever it stands. Only where it stands differs (the
// finding's bytes, and the item that `attr(…, const)` makes `const`).
struct Outcome {
  Decision decision;
  bool makes_const;
  // makes_const: the `const`, counted from the group's open; 0 when the
  // macro spans it otherwise.
  uint32_t const_token;
  std::optional<Simplified> smaller;
  std::string message;  // Always and Never; Depends when `smaller`
};

// A package repeats a few gates thousands of times: the outcomes reached are
// kept, keyed by the macro, the settings and the group's text
// (the 500,000-line bench package has 12,236 gates of nine kinds). Bounded,
// so that no package's variety can grow it without end.
constexpr size_t kOutcomesKept = 4096;

std::string outcome_key(const Source& source, const Use& use, const Settings& settings) {
  std::string key;
  key += static_cast<char>(use.macro);
  key.append(reinterpret_cast<const char*>(&settings.floor.minor), sizeof settings.floor.minor);
  key.append(reinterpret_cast<const char*>(&settings.floor.patch), sizeof settings.floor.patch);
  key += settings.rust_version;
  key += '\0';
  if (use.group == kNoPartner) return key;
  const Bytes group = bytes_of(source, proc_macro::Span(use.group + 1), use.call_site);
  key += '(';
  key += source.text.substr(group.begin, group.end - group.begin);
  return key;
}

Outcome outcome_of(const Source& source, const Use& use, const Reading& reading,
                   const std::string& selector, const Settings& settings) {
  Outcome o{decide(reading.selector, settings.floor), reading.makes_const, 0, std::nullopt, ""};
  if (reading.makes_const && reading.const_span.id > use.group + 1) {
    o.const_token = reading.const_span.id - 1 - use.group;
  }
  if (o.decision.verdict == Verdict::Depends) {
    o.smaller = simplify(source, written_of(source, use), reading.selector, settings.floor);
    if (!o.smaller) return o;
    o.message = "`" + one_line(selector) + "` is `" + one_line(o.smaller->text) +
                "` under rust-version " + settings.rust_version +
                ": the selector can be simplified";
    if (o.smaller->schedule) {
      o.message +=
          " (assuming the six-week release schedule, which ties a nightly's date to its "
          "release number)";
    }
    return o;
  }
  o.message = verdict_message(use.macro, o.decision.verdict == Verdict::Always, reading.makes_const,
                              one_line(selector), settings, o.decision.schedule);
  return o;
}

// One table for the threads that decide a package's files, each entry
// copied out under the lock: a table of each thread's own, destroyed as its
// worker thread ends, corrupted the heap of the Windows build (mingw-w64,
// under wine).
std::mutex kept_lock;
std::unordered_map<std::string, Outcome> kept;

// The outcome of `use`, reached once for each text; nothing when its
// arguments do not read, with the error in `error`.
std::optional<Outcome> outcome(const std::string& file, const Source& source, const Use& use,
                               const std::string& selector, const Settings& settings,
                               std::optional<Finding>& error) {
  // An unclosed group runs to the end of the file: not worth a key.
  const bool keyed = use.group == kNoPartner || source.partner[use.group] < source.tokens.size();
  std::string key;
  if (keyed) {
    key = outcome_key(source, use, settings);
    const std::lock_guard<std::mutex> hold(kept_lock);
    const auto found = kept.find(key);
    if (found != kept.end()) return found->second;
  }
  Arena arena;
  const proc_macro::TokenStream args = to_stream(arena, source, use.args_first, use.args_last);
  const Reading reading = read(arena, use.macro, args);
  if (!reading.ok || arena.failed()) {
    const Bytes begin = bytes_of(source, reading.error.begin, use.call_site);
    const Bytes end = bytes_of(source, reading.error.end, use.call_site);
    error = Finding{Finding::Verdict::Error,
                    file,
                    Bytes{begin.begin, std::max(begin.end, end.end)},
                    use.macro,
                    selector,
                    message_of(reading, arena)};
    return std::nullopt;
  }
  Outcome fresh = outcome_of(source, use, reading, selector, settings);
  if (!keyed) return fresh;
  const std::lock_guard<std::mutex> hold(kept_lock);
  if (kept.size() >= kOutcomesKept) kept.clear();
  kept.emplace(std::move(key), fresh);
  return fresh;
}

std::optional<Finding> audit_use(const std::string& file, const Source& source, const Use& use,
                                 const Settings& settings) {
  const std::string selector = selector_text(source, use);
  std::optional<Finding> error;
  const std::optional<Outcome> o = outcome(file, source, use, selector, settings, error);
  if (!o) return error;
  if (use.macro == Macro::Attr && o->decision.verdict != Verdict::Never) {
    // Errors of the macro's that its arguments alone do not show.
    if (o->makes_const) {
      if (const std::optional<std::string> why = const_error(source, use)) {
        const proc_macro::Span span(o->const_token ? use.group + o->const_token + 1 : 0);
        const Bytes at = bytes_of(source, span, use.call_site);
        error = Finding{Finding::Verdict::Error, file, at, use.macro, selector, *why};
      }
    } else if (const std::optional<Bytes> at = const_in_list(source, use)) {
      error = Finding{Finding::Verdict::Error,
                      file,
                      *at,
                      use.macro,
                      selector,
                      "expected identifier, found keyword `const`: `attr` makes a fn `const` "
                      "only with `const` alone after the selector"};
    }
    if (error) return error;
  }
  if (o->decision.verdict == Verdict::Depends) {
    if (!o->smaller) return std::nullopt;
    return Finding{Finding::Verdict::Simplify,
                   file,
                   use.call_site,
                   use.macro,
                   selector,
                   o->message,
                   o->smaller->text};
  }
  const bool always = o->decision.verdict == Verdict::Always;
  return Finding{always ? Finding::Verdict::Always : Finding::Verdict::Never,
                 file,
                 use.call_site,
                 use.macro,
                 selector,
                 o->message};
}

}  // namespace

std::vector<Finding> audit_uses(const std::string& file, const Source& source, const Uses& uses,
                                const Settings& settings) {
  std::vector<Finding> out;
  for (uint32_t index = 0; index < uses.uses.size(); ++index) {
    if (uses.uses[index].macro == Macro::Select) {
      for (Finding& f : audit_select(file, source, uses.uses[index], settings)) {
        f.use_index = index;
        out.push_back(std::move(f));
      }
      continue;
    }
    std::optional<Finding> f = audit_use(file, source, uses.uses[index], settings);
    if (!f) continue;
    f->use_index = index;
    out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace cli
}  // namespace toolgate
