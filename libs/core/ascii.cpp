/*
 * Compares strings byte by byte with A to Z folded to lower case; other bytes and the lengths must
 * match exactly.
 */
#include "libs/core/ascii.h"

#include <algorithm>

namespace core {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace core
