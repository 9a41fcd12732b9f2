#!/usr/bin/env bash
# Asks whether the fix target still finds faults: eight faults that a rewriter
# of users' files could have, each put by hand into a copy of cli/, the
# target built on each copy (build-and-run.sh, FUZZ_CLI=copy FUZZ_TARGETS=fix)
# and run from the committed seeds for 60 s, one job, all side by side. Each
# must stop on a broken invariant or a sanitizer report, and on an input that
# the unmutated copy, built and run beside them, passes; the unmutated copy
# itself must last its 60 s. Fails if any mutant survives.
#
#   bash fuzz/mutants.sh
#
#   MUTANTS_DIR    the copies, builds and logs, one directory each, made anew
#                  (default target/mutants)
#   MUTANTS_JOBS   how many copies (the mutants and the unmutated one) build
#                  and run at once (default 7)
#   MUTANTS_ONLY   the mutants to try, by name (default all eight)
#   MUTANTS_SEEDS  seeds in place of the committed ones (e.g. a directory
#                  holding only fuzz/seeds-fix/01-one: what the fuzzer finds
#                  by itself rather than what the seeds already hold)
#   CXX            as for build-and-run.sh
#
# Not a stage of scripts/test.sh: it costs a build of the target per mutant.
# The real cli/ is only read.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
work="${MUTANTS_DIR:-$root/target/mutants}"
jobs="${MUTANTS_JOBS:-7}"
all=(item-end crlf doc-comment prune-used const-next const-before-fn select-arm select-parens)
read -r -a only <<<"${MUTANTS_ONLY:-${all[*]}}"
seeds="${MUTANTS_SEEDS:-}"
seconds=60

die() {
  echo "mutants: $*" >&2
  exit 1
}

[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || die "MUTANTS_JOBS must be a positive number, got '$jobs'"
((${#only[@]} > 0)) || die "MUTANTS_ONLY is empty"
for name in "${only[@]}"; do
  [[ " ${all[*]} " == *" $name "* ]] || die "no mutant '$name'; there are: ${all[*]}"
done
command -v python3 >/dev/null 2>&1 || die "python3 is needed to edit the copies"
if [[ -n "$seeds" ]]; then
  [[ -d "$seeds" ]] || die "MUTANTS_SEEDS '$seeds' is not a directory"
  seeds="$(cd "$seeds" && pwd)"
fi

# What each mutant changes, for the table.
declare -A what=(
  [item-end]="read/item.cpp: an item ends before its \`;\` (\`return i\` for \`return i + 1\`)"
  [crlf]="edit/fix.cpp: attributes written on lines of their own joined by \\n in a CRLF file"
  [doc-comment]="read/item.cpp: an item's bytes start at its first attribute, not its first doc comment"
  [prune-used]="edit/fix.cpp: an import pruned without asking whether the fixed text uses it"
  [const-next]="edit/fix.cpp: \`const\` inserted one token late (\`fn const f\`, \`unsafe const extern\`)"
  [const-before-fn]="edit/fix.cpp: \`const\` after the qualifiers, before \`fn\` (\`unsafe extern \"C\" const fn\`)"
  [select-arm]="edit/select.cpp: a select always taking one arm becomes its last arm's tokens"
  [select-parens]="edit/select.cpp: an arm written into an expression without parentheses where they are needed"
)

# Replaces the one occurrence of OLD in FILE by NEW; a text found no time or
# twice ends the script, so that no mutant is an unchanged copy.
replace() { # FILE OLD NEW
  python3 - "$@" <<'EOF'
import sys

path, old, new = sys.argv[1:4]
with open(path, encoding="utf-8") as f:
    text = f.read()
count = text.count(old)
if count != 1:
    sys.exit(f"mutants: {path}: the text to mutate is there {count} times, not once:\n{old}")
with open(path, "w", encoding="utf-8") as f:
    f.write(text.replace(old, new))
EOF
}

mutate() { # NAME CLI-COPY
  local c="$2"
  case "$1" in
    item-end)
      replace "$c/read/item.cpp" "if (t.is_punct(';')) return i + 1;" "if (t.is_punct(';')) return i;"
      ;;
    crlf)
      # Both arms alike rather than the test gone: an unused `crlf` would
      # not build with -Werror.
      replace "$c/edit/fix.cpp" 'std::string(crlf ? "\r\n" : "\n")' 'std::string(crlf ? "\n" : "\n")'
      ;;
    doc-comment)
      replace "$c/read/item.cpp" 'Bytes{doc_start(s_, first), t_[*last - 1].end()}' \
        'Bytes{t_[first].start, t_[*last - 1].end()}'
      ;;
    prune-used)
      # `by` still read, or an unused variable would not build with -Werror.
      replace "$c/edit/fix.cpp" 'if (!i.pub && !i.in_macro_rules && by.others == 0 &&' \
        'if (!i.pub && !i.in_macro_rules && (static_cast<void>(by), true) &&'
      ;;
    const-next)
      replace "$c/edit/fix.cpp" \
        'if (tree->span.id >= 1 && tree->span.id <= n_) at = t_[tree->span.id - 1].start;' \
        'if (tree->span.id >= 1 && tree->span.id < n_) at = t_[tree->span.id].start;'
      ;;
    const-before-fn)
      replace "$c/edit/fix.cpp" \
        'if (tree->span.id >= 1 && tree->span.id <= n_) at = t_[tree->span.id - 1].start;' \
        'for (uint32_t k = tree->span.id - 1; tree->span.id >= 1 && k < n_ && !at; ++k) {
            if (lexer::text_of(t_[k], text_) == "fn") at = t_[k].start;
          }'
      ;;
    select-arm)
      replace "$c/edit/select.cpp" 'const ArmAt& arm = plan.reading.arms[*plan.taken];' \
        'const ArmAt& arm = plan.reading.arms.back();'
      ;;
    select-parens)
      # `several` still called, or an unused function would not build with -Werror.
      replace "$c/edit/select.cpp" '((place.binds && several(' '((!place.binds && several('
      ;;
    original) ;;
  esac
}

# The copies, each changed by its mutation alone.
names=(original "${only[@]}")
mkdir -p "$work"
work="$(cd "$work" && pwd)"
for name in "${names[@]}"; do
  dir="$work/$name"
  rm -rf "$dir"
  mkdir -p "$dir/cli"
  # The build reads the tool's sources from FUZZ_CLI and nothing else there:
  # the library and the native layer come from src/core and native/, not
  # through cli/'s links to them, which find does not follow.
  (cd "$root/cli" && find . -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%P\0' |
    xargs -0 cp --parents -t "$dir/cli")
  mutate "$name" "$dir/cli"
  if [[ "$name" != original ]]; then
    : >"$dir/mutation.diff"
    while IFS= read -r -d '' file; do
      diff -u "$root/cli/$file" "$dir/cli/$file" >>"$dir/mutation.diff" || true
    done < <(cd "$dir/cli" && find . -type f -printf '%P\0')
    [[ -s "$dir/mutation.diff" ]] || die "$name: the copy is the same as cli/"
  fi
done

echo "mutants: building and running ${names[*]} (${seconds}s each, $jobs at a time, from" \
  "${seeds:-the committed seeds}) in $work"
# A caught mutant fails its run: what each run found is read from its log.
run() { # NAME
  local dir="$work/$1"
  FUZZ_TARGETS=fix FUZZ_CLI="$dir/cli" FUZZ_BUILD="$dir/build" FUZZ_SECONDS="$seconds" \
    FUZZ_JOBS=1 FUZZ_SEEDS="$seeds" bash "$here/build-and-run.sh" >"$dir/run.log" 2>&1 || true
}
running=0
for name in "${names[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run "$name" &
  running=$((running + 1))
done
wait

# The report of a run: its first line of a broken invariant or a sanitizer.
report_of() { # LOG
  { grep -m1 -E 'invariant broken|ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$1" ||
    true; } | sed -E 's/^toolgate fuzz: invariant broken: //; s/^==[0-9]+==//' | cut -c1-110
}
# How many inputs ran up to the report: libFuzzer's count when it printed
# one, else the number of the last input it logged before.
inputs_of() { # LOG
  awk '/^stat::number_of_executed_units:/ { print $2; found = 1; exit }
    !report && /^#[0-9]+/ { n = substr($1, 2) }
    /invariant broken|ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:/ { report = 1 }
    END { if (!found) print n + 0 }' "$1"
}
# Wall clock of the run: the log is made when libFuzzer starts and last
# written with its report.
seconds_of() { # LOG
  stat -c '%.3W %.3Y' "$1" | awk '$1 > 0 { printf "%.1f s", $2 - $1; next } { print "?" }'
}

control="$work/original/build/fix/fuzz.log"
[[ -x "$work/original/build/fuzz_fix" && -f "$control" ]] ||
  die "the unmutated copy did not build or run; see $work/original/run.log"
failed=0
if [[ -n "$(report_of "$control")" ]] || ! grep -q '^Done [0-9]* runs' "$control"; then
  echo "mutants: the unmutated copy did not last ${seconds}s: $(report_of "$control")" >&2
  echo "mutants: log in $control; what the mutants stop on may be that fault" >&2
  failed=1
else
  echo "mutants: the unmutated copy ran ${seconds}s with no report ($(inputs_of "$control") inputs)"
fi

printf '\n%-16s %-9s %-7s %-8s %s\n' mutant result time inputs "caught by"
for name in "${only[@]}"; do
  dir="$work/$name"
  log="$dir/build/fix/fuzz.log"
  result=caught report="" time="" inputs=""
  if [[ ! -f "$log" ]]; then
    result=unbuilt report="no run; see $dir/run.log"
  else
    report="$(report_of "$log")"
    time="$(seconds_of "$log")"
    inputs="$(inputs_of "$log")"
    artifact="$(find "$dir/build/fix/artifacts" -type f -print -quit)"
    if [[ -z "$report" ]]; then
      if grep -q '^Done [0-9]* runs' "$log"; then
        result=survived report="no report in ${seconds}s"
      else
        result=other report="$(grep -m1 'ERROR: libFuzzer' "$log" || echo "the run did not finish")"
      fi
    elif [[ -z "$artifact" ]]; then
      result=other report="$report (no reproducer written)"
    elif ! replay="$("$work/original/build/fuzz_fix" "$artifact" 2>&1)" ||
      grep -qE 'invariant broken|ERROR: |runtime error:' <<<"$replay"; then
      # The fault it found is the unmutated copy's too, not the mutation.
      result=unmutated report="$report (the unmutated copy fails on $artifact too)"
    fi
  fi
  [[ "$result" == caught ]] || failed=1
  printf '%-16s %-9s %-7s %-8s %s\n' "$name" "$result" "$time" "$inputs" "$report"
  printf '%-16s   %s\n' "" "${what[$name]}"
done
echo
echo "mutants: the diffs, logs and reproducers are in $work/NAME/"
((failed == 0)) || die "a mutant survived or failed otherwise, or the unmutated copy failed"
echo "mutants: OK, every mutant caught"
