#pragma once

// The exceptions of the dataflow core and the components. Messages are the
// texts users and callers see.

#include <stdexcept>
#include <string>

// The base of every exception the program raises on purpose.
class ESLBaseException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index or a channel outside a buffer: "Index out of range = %u".
class ERangeError : public ESLBaseException {
 public:
  using ESLBaseException::ESLBaseException;
};

// A fault of the pins and links, such as runaway re-entrant dispatch.
class EOWException : public ESLBaseException {
 public:
  using ESLBaseException::ESLBaseException;
};

// A failing device or file that no OnError handler took care of.
class ESLException : public ESLBaseException {
 public:
  using ESLBaseException::ESLBaseException;
};
