/*
 * Copies a request with the text of each password element replaced by a fixed mask, keeping
 * everything else as it stands, even when the text begins or ends inside such an element.
 */
#include "delta/request_mask.h"

namespace {
constexpr const char* password_mask = "********";
}

std::string masked_request(std::string_view request) {
  std::string out;
  std::string_view rest = request;
  const std::string_view open = password_open;
  const std::string_view close = password_close;
  // A fragment that starts inside the element: mask up to its end tag.
  std::size_t first_open = rest.find(open);
  std::size_t first_close = rest.find(close);
  // A close tag before any open tag means the text began inside the element, e.g.
  // "abc</wsse:Password>x" becomes "********</wsse:Password>x".
  if (first_close != std::string_view::npos && first_close < first_open) {
    out += password_mask;
    rest.remove_prefix(first_close);
  }
  for (;;) {
    std::size_t at = rest.find(open);
    if (at == std::string_view::npos) {
      out += rest;
      return out;
    }
    out += rest.substr(0, at + open.size());
    out += password_mask;
    rest.remove_prefix(at + open.size());
    std::size_t end = rest.find(close);
    // Nothing after the mask is kept, so the cut password never shows.
    if (end == std::string_view::npos) return out;  // cut inside the element
    rest.remove_prefix(end);
  }
}

