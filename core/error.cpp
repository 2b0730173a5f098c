/*
 * Joins an error's messages into one text, and aborts the process after printing an internal fault
 * to stderr.
 */
#include "error.h"

#include <cstdio>
#include <cstdlib>

std::string Error::whole_chain() const {
  std::string text;
  for (const auto& message : chain_) {
    if (!text.empty()) text += ": ";
    text += message;
  }
  return text;
}

void internal_fault(const std::string& message) {
  std::fprintf(stderr, "internal fault: %s\n", message.c_str());
  std::abort();
}
