#include "pkg/itclient/url.h"

#include <fmt/format.h>

#include <vector>

namespace nav::itclient {
namespace {

struct URL {
  std::string scheme;     // empty for an absolute path
  std::string authority;  // user info, host and port as written
  std::string path;
  std::string rest;  // query and fragment, kept as written
};

bool IsSchemeChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The scheme of `text` when it starts with one ("http:"), else empty.
std::string_view SchemeOf(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ':') return i == 0 ? std::string_view() : text.substr(0, i);
    if (!IsSchemeChar(text[i], i == 0)) return {};
  }
  return {};
}

bool ValidPort(std::string_view port) {
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads an absolute URL or an absolute path as an HTTP request line carries it.
core::Result<URL> ParseRequestURI(std::string_view text) {
  URL url;
  std::string_view rest = text;
  if (auto hash = rest.find_first_of("?#"); hash != std::string_view::npos) {
    url.rest = std::string(rest.substr(hash));
    rest = rest.substr(0, hash);
  }
  std::string_view scheme = SchemeOf(rest);
  if (!scheme.empty()) {
    url.scheme = std::string(scheme);
    rest.remove_prefix(scheme.size() + 1);
  }
  if (rest.empty() || rest[0] != '/') {
    return core::Errorf("parse \"{}\": invalid URI for request", text);
  }
  if (!url.scheme.empty() && rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    url.authority = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    std::string_view host_port = url.authority;
    if (auto at = host_port.rfind('@'); at != std::string_view::npos) host_port.remove_prefix(at + 1);
    size_t colon = host_port.starts_with('[') ? host_port.find("]:") : host_port.find(':');
    if (colon != std::string_view::npos) {
      std::string_view port = host_port.substr(colon + (host_port[colon] == ']' ? 2 : 1));
      if (!ValidPort(port)) {
        return core::Errorf("parse \"{}\": invalid port \"{}\" after host", text,
                            host_port.substr(colon + (host_port[colon] == ']' ? 1 : 0)));
      }
    }
  }
  url.path = std::string(rest);
  return url;
}

// Joins the segments and removes "." and ".." segments, as a slash-separated path is cleaned.
std::string CleanPath(const std::string& joined) {
  std::vector<std::string_view> parts;
  std::string_view text = joined;
  while (!text.empty()) {
    size_t slash = text.find('/');
    std::string_view part = text.substr(0, slash);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string cleaned;
  for (std::string_view part : parts) {
    cleaned += '/';
    cleaned += part;
  }
  return cleaned.empty() ? "/" : cleaned;
}

}  // namespace

core::Result<std::string> GetTibcoURL(std::string_view address, std::string_view endpoint_path) {
  core::Result<URL> parsed = ParseRequestURI(address);
  if (!parsed.ok()) {
    std::string with_port = fmt::format("http://{}:{}", address, defaultPort);
    parsed = ParseRequestURI(with_port);
    if (!parsed.ok()) return parsed.error();
  }
  URL url = *parsed;
  if (endpoint_path.starts_with('/')) endpoint_path.remove_prefix(1);
  std::string path = CleanPath(url.path + "/" + std::string(endpoint_path));
  if (endpoint_path.ends_with('/') && !path.ends_with('/')) path += '/';

  std::string text;
  if (!url.scheme.empty()) text = url.scheme + "://" + url.authority;
  return text + path + url.rest;
}

}  // namespace nav::itclient
