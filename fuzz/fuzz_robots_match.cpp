// fuzz-links: qc_engine
//
// The robots rules' pattern matcher against the definition: the first byte
// splits the rest into a pattern and a path, which are matched both by
// RobotsPatternMatches and by a plain dynamic programme over every pattern
// and path position. Any disagreement is a finding; so is a pattern and path
// that take long (the matcher must stay linear however the stars fall).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/robots_rules.h"

namespace {

bool ReferenceMatch(std::string_view pattern, std::string_view path) {
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  std::vector<char> reach(path.size() + 1, 0);
  reach[0] = 1;
  for (const char p : pattern) {
    std::vector<char> next(path.size() + 1, 0);
    for (std::size_t j = 0; j <= path.size(); ++j) {
      next[j] = p == '*' ? (reach[j] || (j > 0 && next[j - 1])) : (j > 0 && reach[j - 1] && path[j - 1] == p);
    }
    reach.swap(next);
  }
  if (anchored) return reach[path.size()] != 0;
  for (const char r : reach) {
    if (r) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = input.empty() ? 0 : data[0] % (input.size() + 1);
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view path = input.substr(cut);
  const bool matched = qc::RobotsPatternMatches(pattern, path);
  // The reference is quadratic: only small inputs are compared.
  if (pattern.size() * path.size() <= 1u << 20 && matched != ReferenceMatch(pattern, path)) std::abort();
  return 0;
}
