#pragma once

// Why something that caseren needs cannot be had: a call that failed, or a refusal. It is carried
// as a value, the cause with the whole of what caseren says of it, so that whoever gets it decides
// on the cause, never on the words.

#include <cstring>
#include <string>
#include <utility>

struct Problem {
  int error = 0;     // the errno value of the call that failed; 0 for a refusal
  std::string text;  // the message, whole
};

// A call that failed with `error`, in the system's words.
inline Problem failed_call(int error) {
  return {error, std::strerror(error)};
}

// A refusal, said by `text`.
inline Problem refusal(std::string text) {
  return {0, std::move(text)};
}
