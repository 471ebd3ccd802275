// database::DbErrors: the exception of the database layer. Its message goes to the standard
// error stream when it is made, and stays readable to the catcher.
#pragma once

#include <exception>
#include <string>

namespace database {

class DbErrors : public std::exception {
public:
  // "\nUnknown CDatabase Error\n".
  DbErrors();
  // The message is formatted into 8192 bytes at most and written as "\nDatabase Error: %s\n".
  explicit DbErrors(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const char* what() const noexcept override { return m_message.c_str(); }

private:
  std::string m_message;
};

}  // namespace database
