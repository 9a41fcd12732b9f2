// JSON as the tool writes it: the lines of the audit and of the fix.
#ifndef TOOLGATE_CLI_OUT_JSON_H_
#define TOOLGATE_CLI_OUT_JSON_H_

#include <string>
#include <string_view>

namespace toolgate {
namespace cli {
namespace json {

// `text` as a JSON string, quotes included. Bytes that are not UTF-8 become
// U+FFFD, so that the output is always valid JSON.
std::string quote(std::string_view text);
// The same, appended to `out`.
void quote_to(std::string& out, std::string_view text);

}  // namespace json
}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_JSON_H_
