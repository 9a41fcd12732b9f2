// The formats of the findings: what each writes of one finding, where a
// fault would mislead the program that reads it (a column off by one, an
// escape missed, an edit given to the wrong finding).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cargo/json.h"
#include "out/cargo_json.h"
#include "out/format.h"
#include "out/github.h"
#include "out/json.h"
#include "out/sarif.h"
#include "out/short.h"

namespace toolgate {
namespace cli {
namespace {

const std::string kText =
    "fn f() {}\r\n"
    "\t#[toolgate::since(1.2)] fn é() {}\n"
    "    #[toolgate::before(1.2)]\n"
    "    fn g() {}\n"
    "    fn h() {}\n";

struct Fixture {
  Lines lines{kText};
  TargetInfo target{{"lib"}, {"lib"}, "pkg", "/w/a/src/lib.rs", "2021", true, true, false};
  Subject subject{"pkg",
                  "path+file:///w/a#pkg@0.1.0",
                  "/w/a/Cargo.toml",
                  &target,
                  "src/x.rs",
                  "src/x.rs",
                  "a/src/x.rs",
                  kText,
                  lines};
};

TEST(Format, CargoJsonSpansAreRustcs) {
  Fixture fx;
  // The tab and the `é` are a character each, as rustc counts columns.
  const uint32_t since = static_cast<uint32_t>(kText.find("#[toolgate::since"));
  const uint32_t e = static_cast<uint32_t>(kText.find("é"));
  const uint32_t before = static_cast<uint32_t>(kText.find("    #[toolgate::before"));
  const uint32_t h = static_cast<uint32_t>(kText.find("    fn h"));
  Diagnosis d{&kind_of(Finding::Verdict::Always),
              "the message",
              Bytes{since, since + 23},
              {Edit{e, e + 2, "e", "always", Bytes{since, since + 23}},
               Edit{before, h, "", "always", Bytes{since, since + 23}}}};
  std::string error;
  const auto doc = json::parse(cargo_json(fx.subject, d), &error);
  ASSERT_TRUE(doc) << error;
  const json::Value& m = (*doc)["message"];
  EXPECT_EQ((*doc)["reason"].text, "compiler-message");
  EXPECT_EQ((*doc)["package_id"].text, "path+file:///w/a#pkg@0.1.0");
  EXPECT_EQ((*doc)["target"]["src_path"].text, "/w/a/src/lib.rs");
  EXPECT_EQ(m["code"]["code"].text, "toolgate::always");
  EXPECT_EQ(m["level"].text, "warning");
  const json::Value& primary = m["spans"].items.at(0);
  EXPECT_EQ(primary["file_name"].text, "a/src/x.rs");
  EXPECT_EQ(primary["line_start"].text, "2");
  EXPECT_EQ(primary["column_start"].text, "2");
  EXPECT_EQ(primary["column_end"].text, "25");
  EXPECT_EQ(primary["text"].items.at(0)["text"].text, "\t#[toolgate::since(1.2)] fn é() {}");
  const std::vector<json::Value>& spans = m["children"].items.at(0)["spans"].items;
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0]["column_start"].text, "29");
  EXPECT_EQ(spans[0]["column_end"].text, "30");
  EXPECT_EQ(spans[0]["suggested_replacement"].text, "e");
  EXPECT_EQ(spans[0]["suggestion_applicability"].text, "MachineApplicable");
  // Lines that begin with blanks, deleted from column 1, would trip
  // rustfix 0.6: the deletion moves past the blanks that follow it too.
  EXPECT_EQ(spans[1]["byte_start"].text, std::to_string(before + 4));
  EXPECT_EQ(spans[1]["byte_end"].text, std::to_string(h + 4));
  EXPECT_EQ(spans[1]["suggestion_applicability"].text, "MachineApplicable");
  const std::vector<json::Value>& lines = spans[1]["text"].items;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["highlight_start"].text, "5");
  EXPECT_EQ(lines[0]["highlight_end"].text, "29");  // past the line's end
  EXPECT_EQ(lines[1]["text"].text, "    fn g() {}");
  EXPECT_EQ(lines[2]["text"].text, "    fn h() {}");
  EXPECT_EQ(lines[2]["highlight_end"].text, "5");
}

TEST(Format, CargoJsonOfAFilesLaterFindingsIsTheirOwn) {
  // What a file's first finding writes once serves the others: each must
  // read as it does rendered alone, the package's members and its lines.
  const uint32_t before = static_cast<uint32_t>(kText.find("#[toolgate::before"));
  const Diagnosis first{&kind_of(Finding::Verdict::Always), "first", Bytes{0, 2}};
  const Diagnosis second{&kind_of(Finding::Verdict::Never),
                         "second",
                         Bytes{before, before + 25},
                         {Edit{before - 4, before + 40, "", "never", Bytes{before, before + 25}}}};
  Fixture shared;
  Fixture alone;
  cargo_json(shared.subject, first);
  EXPECT_EQ(cargo_json(shared.subject, second), cargo_json(alone.subject, second));
  Fixture untargeted;
  untargeted.subject.target = nullptr;
  std::string error;
  const auto doc = json::parse(cargo_json(untargeted.subject, first), &error);
  ASSERT_TRUE(doc) << error;
  EXPECT_EQ((*doc)["target"]["src_path"].text, "/w/a/Cargo.toml");
}

TEST(Format, JsonStringsEscapeWhateverTheirPlace) {
  // Plain text is passed over eight bytes at a time: a byte to escape is
  // found at every place in such a run, and past its end.
  const struct {
    const char* raw;
    const char* quoted;
  } cases[] = {{"\"", "\\\""},           {"\\", "\\\\"},           {"\n", "\\n"},
               {"\x01", "\\u0001"},      {"\x7f", "\\u007f"},      {"\x1f", "\\u001f"},
               {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\xEF\xBF\xBD"}, {" ", " "}};
  for (const auto& c : cases) {
    for (size_t at = 0; at <= 17; ++at) {
      const std::string before(at, 'a'), after(17 - at, '~');
      EXPECT_EQ(json::quote(before + c.raw + after), "\"" + before + c.quoted + after + "\"")
          << c.quoted << " at " << at;
    }
  }
}

TEST(Format, EditsGoToTheFindingTheyComeOf) {
  const Finding a{Finding::Verdict::Always, "f", Bytes{10, 20}, std::nullopt, std::nullopt, "a"};
  const Finding b{Finding::Verdict::Never, "f", Bytes{30, 40}, std::nullopt, std::nullopt, "b"};
  const std::vector<Edit> edits{
      {10, 20, "", "always", Bytes{10, 20}},
      {12, 12, "x", "always", Bytes{15, 15}},  // a later round's, inside `a`
      {30, 41, "", "never", Bytes{30, 40}},
      {50, 60, "", "import", Bytes{50, 60}},
  };
  std::vector<Edit> rest;
  const auto of = edits_of({a, b}, edits, &rest);
  ASSERT_EQ(of.size(), 2u);
  EXPECT_EQ(of[0].size(), 2u);
  EXPECT_EQ(of[1].size(), 1u);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].verdict, "import");
}

TEST(Format, GithubShortAndSarifLines) {
  Fixture fx;
  fx.subject.path = "a/src/x,y:z.rs";
  const Diagnosis d{&kind_of(Finding::Verdict::Error), "100% wrong,\nsurely: so", Bytes{11, 12}};
  EXPECT_EQ(github_command(fx.subject, d),
            "::error file=a/src/x%2Cy%3Az.rs,line=2,col=1,endLine=2,endColumn=2,"
            "title=toolgate%3A%3Aerror::100%25 wrong,%0Asurely: so\n");
  EXPECT_EQ(short_line(fx.subject, d, false), "src/x.rs:2:1: error: 100% wrong,\nsurely: so\n");
  const struct {
    const char* path;
    const char* uri;
  } uris[] = {{"src/lib.rs", "src/lib.rs"}, {"a b/é.rs", "a%20b/%C3%A9.rs"}, {"x#y", "x%23y"}};
  for (const auto& u : uris) EXPECT_EQ(uri_path(u.path), u.uri) << u.path;
  std::string error;
  const auto log = json::parse(sarif_log(sarif_result(fx.subject, d), "0.1.0", "C:\\w"), &error);
  ASSERT_TRUE(log) << error;
  const json::Value& run = (*log)["runs"].items.at(0);
  EXPECT_EQ(run["originalUriBaseIds"]["WORKSPACE"]["uri"].text, "file:///C:/w/");
  EXPECT_EQ(run["results"].items.at(0)["ruleIndex"].text, "2");
  EXPECT_EQ(run["tool"]["driver"]["rules"].items.at(2)["id"].text, "toolgate::error");
}

}  // namespace
}  // namespace cli
}  // namespace toolgate
